// MDLs and user buffers. Kernel side and user side share the process, so locking a range checks it
// and mapping it returns it unchanged.
#include <wdm.h>

#include <km/standin/Pool.h>
#include <km/standin/UserMemory.h>
#include <km/verifier.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace tessel::km::usermem
{
namespace
{

constexpr uintptr_t kLowestUserAddress = 0x10000; // the first 64 KB are never user memory

// Covers the bytes from its map key up to, but not including, end.
struct MarkedRange
{
    uintptr_t end;
    Access access;
};

// Guards marks, which is shared by all threads of the process.
std::mutex marksMutex;
std::map<uintptr_t, MarkedRange> marks; // by start

// Widens the range to whole pages, as msync needs a page-aligned start. With 4 KB pages, start
// 0x10FF0 and length 0x20 give first 0x10000 and last 0x11000, so two pages are asked about. The
// length must not be 0.
bool IsMapped(uintptr_t start, size_t length)
{
    uintptr_t first = start & ~static_cast<uintptr_t>(PAGE_SIZE - 1);
    // The - 1 takes the last byte inside the range, so a range ending exactly on a page boundary
    // does not pull in the next page.
    uintptr_t last = (start + length - 1) & ~static_cast<uintptr_t>(PAGE_SIZE - 1);
    // msync answers ENOMEM for a range that is not (entirely) mapped.
    return msync(reinterpret_cast<void*>(first), last - first + PAGE_SIZE, MS_ASYNC) == 0 || errno != ENOMEM;
}

} // namespace

// Ranges are keyed by start address: marking the same start again replaces the earlier length and
// access.
void Mark(const void* start, size_t length, Access access)
{
    std::lock_guard lock(marksMutex);
    auto begin = reinterpret_cast<uintptr_t>(start);
    marks[begin] = MarkedRange{begin + length, access};
}

// Needs the exact start given to Mark; an address inside a marked range removes nothing.
void Unmark(const void* start)
{
    std::lock_guard lock(marksMutex);
    marks.erase(reinterpret_cast<uintptr_t>(start));
}

void ClearMarks()
{
    std::lock_guard lock(marksMutex);
    marks.clear();
}

// Decides from the address limits first, then the marks, then the real mappings. An empty range
// passes whatever its address.
bool IsAccessible(const void* start, size_t length, bool write)
{
    auto begin = reinterpret_cast<uintptr_t>(start);
    if (length == 0)
    {
        return true;
    }
    // The second test catches a range that wraps past the top of the address space, where the end
    // would come out below the start.
    if (begin < kLowestUserAddress || begin + length < begin)
    {
        return false;
    }
    {
        std::lock_guard lock(marksMutex);
        for (const auto& [markStart, range] : marks)
        {
            // Both ranges are half-open, so touching is not overlapping: a request for [0x20000,
            // 0x21000) is not affected by a mark that starts at 0x21000.
            bool overlaps = markStart < begin + length && begin < range.end;
            // Access::None blocks reads and writes; a mark with other access blocks writes alone.
            if (overlaps && (range.access == Access::None || write))
            {
                return false;
            }
        }
    }
    return IsMapped(begin, length);
}

} // namespace tessel::km::usermem

namespace
{
constexpr ULONG kDriverVerifierDetectedViolation = 0xC4;
// Puts 'M' in the lowest byte, so the tag reads "Mdl " in little-endian memory. IoAllocateMdl and
// IoFreeMdl must use the same tag.
constexpr ULONG kMdlTag = 'M' | 'd' << 8 | 'l' << 16 | ' ' << 24;
} // namespace

extern "C" PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer,
                                    BOOLEAN ChargeQuota, PIRP Irp)
{
    UNREFERENCED_PARAMETER(ChargeQuota);
    // Counts pages touched, not length divided by page size: 8192 bytes starting 100 bytes into a
    // 4 KB page touch 3 pages.
    ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(VirtualAddress, Length);
    size_t size = sizeof(MDL) + pages * sizeof(ULONG_PTR); // the page frame array follows the header
    auto mdl = static_cast<PMDL>(
        tessel::km::pool::AllocateFor(NonPagedPoolNx, size, kMdlTag, __builtin_return_address(0)));
    if (mdl == nullptr)
    {
        return nullptr;
    }
    // Zeroing leaves Next null, which ends the chain walk below, and MdlFlags clear, so the MDL
    // starts out unlocked and unmapped.
    RtlZeroMemory(mdl, size);
    mdl->Size = static_cast<CSHORT>(size);
    mdl->StartVa = PAGE_ALIGN(VirtualAddress);
    mdl->ByteOffset = BYTE_OFFSET(VirtualAddress);
    mdl->ByteCount = Length;
    if (Irp != nullptr)
    {
        if (!SecondaryBuffer)
        {
            Irp->MdlAddress = mdl;
        }
        else
        {
            // Following the address of each link lets an empty chain and a filled one be handled
            // alike: last ends at the null pointer to fill in.
            PMDL* last = &Irp->MdlAddress;
            while (*last != nullptr)
            {
                last = &(*last)->Next;
            }
            *last = mdl;
        }
    }
    return mdl;
}

// Frees the header alone. It neither unlocks pages nor unlinks the MDL from an IRP or chain, so
// read Next before calling it.
extern "C" VOID NTAPI IoFreeMdl(PMDL Mdl)
{
    ExFreePoolWithTag(Mdl, kMdlTag);
}

extern "C" VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                          LOCK_OPERATION Operation)
{
    // User pages may have to be brought in, which cannot happen at DISPATCH_LEVEL.
    KmAssertIrqlAtMost(AccessMode == UserMode ? APC_LEVEL : DISPATCH_LEVEL, "MmProbeAndLockPages");
    PMDL mdl = MemoryDescriptorList;
    if (mdl->MdlFlags & MDL_PAGES_LOCKED)
    {
        KmVerifierStop(kDriverVerifierDetectedViolation,
                       "MmProbeAndLockPages of an MDL whose pages are already locked",
                       reinterpret_cast<ULONG_PTR>(mdl), 0, 0, 0);
    }
    // Kernel-mode requests skip this check. The raise comes before a flag is set, so after a
    // failure the MDL counts as unlocked and can be freed without MmUnlockPages.
    if (AccessMode == UserMode && !tessel::km::usermem::IsAccessible(
                                      MmGetMdlVirtualAddress(mdl), mdl->ByteCount, Operation != IoReadAccess))
    {
        ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    }
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    // IoReadAccess means that the buffer is read from; the other operations may store into it and
    // so needed a writable range above.
    if (Operation != IoReadAccess)
    {
        mdl->MdlFlags |= MDL_WRITE_OPERATION;
    }
}

extern "C" VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList)
{
    PMDL mdl = MemoryDescriptorList;
    if (!(mdl->MdlFlags & MDL_PAGES_LOCKED))
    {
        KmVerifierStop(kDriverVerifierDetectedViolation, "MmUnlockPages of an MDL whose pages are not locked",
                       reinterpret_cast<ULONG_PTR>(mdl), 0, 0, 0);
    }
    // Undoes a system mapping that is still recorded, so drivers need not unmap before unlocking.
    // It has to happen while the pages still count as locked.
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA)
    {
        MmUnmapLockedPages(mdl->MappedSystemVa, mdl);
    }
    mdl->MdlFlags &= ~(MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
}

extern "C" PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                                    MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                                    ULONG BugCheckOnFailure, ULONG Priority)
{
    UNREFERENCED_PARAMETER(CacheType);
    UNREFERENCED_PARAMETER(RequestedAddress);
    UNREFERENCED_PARAMETER(BugCheckOnFailure);
    UNREFERENCED_PARAMETER(Priority);
    PMDL mdl = MemoryDescriptorList;
    // Either state will do: nonpaged pool is resident without having been locked.
    if (!(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)))
    {
        KmVerifierStop(kDriverVerifierDetectedViolation,
                       "MmMapLockedPagesSpecifyCache of an MDL whose pages are not locked",
                       reinterpret_cast<ULONG_PTR>(mdl), 0, 0, 0);
    }
    PVOID address = MmGetMdlVirtualAddress(mdl);
    // A kernel mapping is recorded in the MDL so that it can be reused and later undone; a
    // user-mode mapping just returns the address.
    if (AccessMode == KernelMode)
    {
        mdl->MappedSystemVa = address;
        mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    }
    return address;
}

extern "C" VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList)
{
    // An address other than the recorded one leaves the flag alone. There is no real mapping to
    // tear down.
    if (BaseAddress == MemoryDescriptorList->MappedSystemVa)
    {
        MemoryDescriptorList->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    }
}

// Takes the place of MmProbeAndLockPages for pool buffers: it fills in the system address at once,
// so that later address lookups can use it directly.
extern "C" VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList)
{
    MemoryDescriptorList->MappedSystemVa = MmGetMdlVirtualAddress(MemoryDescriptorList);
    MemoryDescriptorList->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}
