// Pool and contiguous memory with per-tag accounting, leak tracking and failure injection.
#include <wdm.h>

#include <km/standin/Pool.h>
#include <km/verifier.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tessel::km::pool
{
namespace
{

constexpr ULONG kBadPoolCaller = 0xC2;
constexpr ULONG_PTR kFreeOfUnknownBlock = 0x07; // BAD_POOL_CALLER: block not allocated or already freed
constexpr ULONG_PTR kFreeWithWrongTag = 0x0A;   // BAD_POOL_CALLER: tag differs from the allocation's
// Must stay a power of two, since AllocateFor rounds sizes with a bit mask built from it.
constexpr size_t kPoolAlignment = 16;
constexpr unsigned char kFreshFill = 0xC5; // new blocks are not zeroed on Windows either

// State shared by all allocation, free and query functions here, guarded by mutex. Entries in live
// go away when a block is freed, while stats keep their totals for the life of the process.
struct Tracker
{
    std::mutex mutex;
    std::unordered_map<const void*, Allocation> live;
    std::map<uint32_t, TagStats> stats;
    // Number of the latest recorded block, pool or contiguous. It only grows, which is what lets
    // Mark and LeaksSince separate old blocks from new ones.
    uint64_t sequence = 0;
    // Attempts left until the one that fails; 0 means no countdown is armed.
    uint64_t failCountdown = 0;
    std::set<uint32_t> failingTags;
    // Stored counts are at least 1, as an entry is erased when it reaches zero.
    std::map<uint32_t, uint64_t> tagFailuresLeft;

    // Under the mutex: whether this allocation attempt is to fail.
    bool InjectFailure(uint32_t tag, bool tagged)
    {
        // No early return: one attempt advances the countdown and also uses up a failure of its
        // tag, even if another rule has already decided that it fails.
        bool fail = false;
        // With 2 armed, the first attempt leaves 1 and passes; the second reaches 0, fails and so
        // disarms the countdown. The test for zero first keeps the unsigned value from wrapping.
        if (failCountdown > 0 && --failCountdown == 0)
        {
            fail = true;
        }
        // Contiguous requests come with tagged false, so their placeholder tag 0 cannot match a
        // tag rule.
        if (tagged && failingTags.count(tag) != 0)
        {
            fail = true;
        }
        if (auto left = tagFailuresLeft.find(tag); tagged && left != tagFailuresLeft.end())
        {
            fail = true;
            if (--left->second == 0)
            {
                tagFailuresLeft.erase(left);
            }
        }
        return fail;
    }

    // Needs the mutex held by the caller. The sequence passed in is overwritten. Contiguous blocks
    // enter live, so they can show up as leaks, but they have no tag and stay out of the
    // statistics.
    void Record(const void* block, Allocation allocation)
    {
        allocation.sequence = ++sequence;
        if (!allocation.contiguous)
        {
            auto& tagStats = stats[allocation.tag];
            ++tagStats.allocations;
            tagStats.bytesInUse += allocation.size;
            tagStats.peakBytes = std::max(tagStats.peakBytes, tagStats.bytesInUse);
        }
        live.emplace(block, allocation);
    }
};

Tracker& TheTracker()
{
    static Tracker* tracker = new Tracker; // outlives static destructors of other objects
    return *tracker;
}

const char* PoolTypeName(int type)
{
    switch (type)
    {
    case NonPagedPool:
        return "NonPagedPool";
    case PagedPool:
        return "PagedPool";
    case NonPagedPoolNx:
        return "NonPagedPoolNx";
    default:
        return "pool";
    }
}

} // namespace

// Returns the number of the last recorded block. After five allocations the mark is 5, the next
// block gets 6, and LeaksSince(5) reports it while it is live.
uint64_t Mark()
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    return tracker.sequence;
}

std::vector<Allocation> LeaksSince(uint64_t mark)
{
    auto& tracker = TheTracker();
    std::vector<Allocation> leaks;
    {
        // The lock covers only the copying; sorting works on the local vector.
        std::lock_guard lock(tracker.mutex);
        for (const auto& [block, allocation] : tracker.live)
        {
            if (allocation.sequence > mark)
            {
                leaks.push_back(allocation);
            }
        }
    }
    // The live map has no useful order, so sorting by sequence puts the report in order of
    // allocation.
    std::sort(leaks.begin(), leaks.end(),
              [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return leaks;
}

// Reads the lowest byte first, so 0x774E6350 becomes PcNw. Bytes outside printable ASCII turn into
// question marks.
std::string TagText(uint32_t tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
    {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Builds one line per block, such as 'PcNw' 100 bytes (NonPagedPoolNx), or contiguous 4096 bytes
// without tag and pool type. An empty list gives an empty string.
std::string FormatLeaks(const std::vector<Allocation>& leaks)
{
    std::string report;
    for (const auto& leak : leaks)
    {
        report += leak.contiguous ? std::string("contiguous") : "'" + TagText(leak.tag) + "'";
        report += " " + std::to_string(leak.size) + " bytes";
        if (!leak.contiguous)
        {
            report += std::string(" (") + PoolTypeName(leak.poolType) + ")";
        }
        report += "\n";
    }
    return report;
}

TagStats StatsForTag(uint32_t tag)
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    // Uses find because operator[] would add an entry for a tag that was merely asked about.
    auto it = tracker.stats.find(tag);
    return it == tracker.stats.end() ? TagStats{} : it->second;
}

// Counts from this call on, over pool and contiguous attempts alike. A new value replaces a
// countdown still running, and 0 cancels it.
void FailNthAllocation(uint64_t n)
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    tracker.failCountdown = n;
}

// Holds until it is switched off or ClearFailures runs, unlike FailNextOfTag, which wears off by
// itself.
void FailTag(uint32_t tag, bool enabled)
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    if (enabled)
    {
        tracker.failingTags.insert(tag);
    }
    else
    {
        tracker.failingTags.erase(tag);
    }
}

void FailNextOfTag(uint32_t tag, uint64_t count)
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    if (count == 0)
    {
        tracker.tagFailuresLeft.erase(tag);
    }
    else
    {
        // Replaces what was left of an earlier count instead of adding to it.
        tracker.tagFailuresLeft[tag] = count;
    }
}

// Removes the armed failures only; live blocks and statistics stay as they are.
void ClearFailures()
{
    auto& tracker = TheTracker();
    std::lock_guard lock(tracker.mutex);
    tracker.tagFailuresLeft.clear();
    tracker.failCountdown = 0;
    tracker.failingTags.clear();
}

} // namespace tessel::km::pool

using namespace tessel::km::pool;

// Takes the lock twice, to decide on a failure and to record the block, so that allocating and
// filling run without it. Injected and real failures both count under the tag.
void* tessel::km::pool::AllocateFor(int poolType, size_t bytes, uint32_t tag, const void* caller)
{
    auto& tracker = TheTracker();
    {
        std::lock_guard lock(tracker.mutex);
        if (tracker.InjectFailure(tag, true))
        {
            ++tracker.stats[tag].failures;
            return nullptr;
        }
    }
    // Rounds up to a multiple of 16, so 100 becomes 112. A request for 0 bytes is treated as 1 and
    // still gets a block of 16.
    size_t rounded = (std::max<size_t>(bytes, 1) + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
    void* block = std::aligned_alloc(kPoolAlignment, rounded);
    if (block == nullptr)
    {
        std::lock_guard lock(tracker.mutex);
        ++tracker.stats[tag].failures;
        return nullptr;
    }
    std::memset(block, kFreshFill, rounded);
    std::lock_guard lock(tracker.mutex);
    // Records the size asked for, not the rounded one, so reports and statistics match the
    // caller's request.
    tracker.Record(block, Allocation{tag, bytes, poolType, false, 0, caller});
    return block;
}

extern "C" PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    // The return address has to be taken here, in the exported function; inside AllocateFor it
    // would point back into this wrapper.
    return AllocateFor(PoolType, NumberOfBytes, Tag, __builtin_return_address(0));
}

extern "C" VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag)
{
    auto& tracker = TheTracker();
    ULONG_PTR problem = kFreeOfUnknownBlock;
    ULONG_PTR ownerTag = 0;
    {
        std::lock_guard lock(tracker.mutex);
        auto it = tracker.live.find(P);
        // A contiguous block counts as unknown here, since it came from mmap and must not reach
        // std::free.
        if (it != tracker.live.end() && !it->second.contiguous)
        {
            // Tag 0 matches any owner, which is how ExFreePool frees without knowing the tag.
            if (Tag == 0 || it->second.tag == Tag)
            {
                // Uses the recorded tag because the argument may be 0.
                auto& tagStats = tracker.stats[it->second.tag];
                ++tagStats.frees;
                tagStats.bytesInUse -= it->second.size;
                // The entry goes before the memory does. Otherwise the heap could hand the same
                // address to another thread while the old entry remained, and emplace would not
                // replace it.
                tracker.live.erase(it);
                std::free(P);
                return;
            }
            problem = kFreeWithWrongTag;
            ownerTag = it->second.tag;
        }
    }
    // Reached only when nothing was freed, and after the lock scope has ended.
    KeBugCheckEx(kBadPoolCaller, problem, reinterpret_cast<ULONG_PTR>(P), Tag, ownerTag);
}

extern "C" VOID NTAPI ExFreePool(PVOID P)
{
    ExFreePoolWithTag(P, 0);
}

namespace
{

PVOID AllocateContiguousFor(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS LowestAcceptableAddress,
                            PHYSICAL_ADDRESS HighestAcceptableAddress, const void* caller)
{
    auto& tracker = TheTracker();
    {
        std::lock_guard lock(tracker.mutex);
        // The size is tested first, so a request for zero bytes does not advance the failure
        // countdown.
        if (NumberOfBytes == 0 || tracker.InjectFailure(0, false))
        {
            return nullptr;
        }
    }
    size_t rounded = (NumberOfBytes + PAGE_SIZE - 1) & ~static_cast<size_t>(PAGE_SIZE - 1);
    auto highest = static_cast<ULONGLONG>(HighestAcceptableAddress.QuadPart);
    // For limits below 4 GB, MAP_32BIT asks Linux for a low address; the range check below still
    // decides whether the result is acceptable.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (highest < 0x100000000ULL ? MAP_32BIT : 0);
    void* block = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (block == MAP_FAILED)
    {
        return nullptr;
    }
    auto first = reinterpret_cast<ULONGLONG>(block);
    // The mapping's virtual address is held against the physical limits, including its last byte.
    // A highest address of -1 becomes the largest unsigned value and so sets no upper bound.
    if (first < static_cast<ULONGLONG>(LowestAcceptableAddress.QuadPart) || first + rounded - 1 > highest)
    {
        munmap(block, rounded);
        return nullptr;
    }
    std::lock_guard lock(tracker.mutex);
    // Stores the rounded size, because MmFreeContiguousMemory passes it to munmap.
    tracker.Record(block, Allocation{0, rounded, NonPagedPool, true, 0, caller});
    return block;
}

} // namespace

extern "C" PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes,
                                                              PHYSICAL_ADDRESS LowestAcceptableAddress,
                                                              PHYSICAL_ADDRESS HighestAcceptableAddress,
                                                              PHYSICAL_ADDRESS BoundaryAddressMultiple,
                                                              MEMORY_CACHING_TYPE CacheType)
{
    UNREFERENCED_PARAMETER(BoundaryAddressMultiple);
    UNREFERENCED_PARAMETER(CacheType);
    return AllocateContiguousFor(NumberOfBytes, LowestAcceptableAddress, HighestAcceptableAddress,
                                 __builtin_return_address(0));
}

extern "C" PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes,
                                                  PHYSICAL_ADDRESS HighestAcceptableAddress)
{
    return AllocateContiguousFor(NumberOfBytes, PHYSICAL_ADDRESS{}, HighestAcceptableAddress,
                                 __builtin_return_address(0));
}

extern "C" VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress)
{
    KmAssertPassive("MmFreeContiguousMemory");
    auto& tracker = TheTracker();
    // Recorded contiguous sizes are at least one page, so 0 can mean that no matching block was
    // found.
    size_t size = 0;
    {
        std::lock_guard lock(tracker.mutex);
        auto it = tracker.live.find(BaseAddress);
        if (it != tracker.live.end() && it->second.contiguous)
        {
            size = it->second.size;
            tracker.live.erase(it);
        }
    }
    if (size == 0)
    {
        KeBugCheckEx(kBadPoolCaller, kFreeOfUnknownBlock, reinterpret_cast<ULONG_PTR>(BaseAddress), 0, 0);
    }
    // Unmapped only after the entry is gone, because the address may be reused at once and Record
    // needs its slot in live free.
    munmap(BaseAddress, size);
}
