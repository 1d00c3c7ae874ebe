// Interlocked singly linked lists: lock-free pushes and pops with a 16-byte compare-and-exchange of the
// header, whose second half carries the depth and a sequence number so that a pop racing with pop-push-pop
// fails.
#include <interlockedapi.h>

namespace
{

using Header = unsigned __int128;

Header Pack(PSLIST_ENTRY first, ULONGLONG region)
{
    return static_cast<Header>(reinterpret_cast<ULONG_PTR>(first)) | (static_cast<Header>(region) << 64);
}

PSLIST_ENTRY FirstOf(Header header)
{
    return reinterpret_cast<PSLIST_ENTRY>(static_cast<ULONG_PTR>(header));
}

ULONGLONG RegionOf(Header header)
{
    return static_cast<ULONGLONG>(header >> 64);
}

Header* Raw(PSLIST_HEADER list)
{
    return reinterpret_cast<Header*>(list);
}

// An atomic read: a compare-and-exchange that writes back only the value it found.
Header Read(PSLIST_HEADER list)
{
    return __sync_val_compare_and_swap(Raw(list), Header(0), Header(0));
}

ULONGLONG NextRegion(ULONGLONG region, int depthChange)
{
    const ULONGLONG depth = (region + depthChange) & 0xFFFF;
    const ULONGLONG sequence = (region >> 16) + 1;
    return (sequence << 16) | depth;
}

} // namespace

extern "C" VOID WINAPI InitializeSListHead(PSLIST_HEADER ListHead)
{
    ListHead->s.Alignment = 0;
    ListHead->s.Region = 0;
}

extern "C" PSLIST_ENTRY WINAPI InterlockedPushEntrySList(PSLIST_HEADER ListHead, PSLIST_ENTRY ListEntry)
{
    Header seen = Read(ListHead);
    for (;;)
    {
        __atomic_store_n(&ListEntry->Next, FirstOf(seen), __ATOMIC_RELAXED);
        const Header wanted = Pack(ListEntry, NextRegion(RegionOf(seen), +1));
        const Header found = __sync_val_compare_and_swap(Raw(ListHead), seen, wanted);
        if (found == seen)
            return FirstOf(seen);
        seen = found;
    }
}

extern "C" PSLIST_ENTRY WINAPI InterlockedPopEntrySList(PSLIST_HEADER ListHead)
{
    Header seen = Read(ListHead);
    for (;;)
    {
        PSLIST_ENTRY first = FirstOf(seen);
        if (first == nullptr)
            return nullptr;
        // The entry may be popped and reused by another thread meanwhile; then the sequence number has moved
        // and the exchange below fails.
        PSLIST_ENTRY next = __atomic_load_n(&first->Next, __ATOMIC_RELAXED);
        const Header wanted = Pack(next, NextRegion(RegionOf(seen), -1));
        const Header found = __sync_val_compare_and_swap(Raw(ListHead), seen, wanted);
        if (found == seen)
            return first;
        seen = found;
    }
}

extern "C" PSLIST_ENTRY WINAPI InterlockedFlushSList(PSLIST_HEADER ListHead)
{
    Header seen = Read(ListHead);
    for (;;)
    {
        if (FirstOf(seen) == nullptr)
            return nullptr;
        const Header wanted = Pack(nullptr, NextRegion(RegionOf(seen) & ~ULONGLONG(0xFFFF), 0));
        const Header found = __sync_val_compare_and_swap(Raw(ListHead), seen, wanted);
        if (found == seen)
            return FirstOf(seen);
        seen = found;
    }
}

extern "C" USHORT WINAPI QueryDepthSList(PSLIST_HEADER ListHead)
{
    return static_cast<USHORT>(RegionOf(Read(ListHead)) & 0xFFFF);
}
