/*
 * Gets ring memory from tagged kernel pool or from physically contiguous pages, and returns it
 * through the matching kernel free routine. Both allocators store the pointer itself as the
 * handle, null included when allocation fails, and both ignore the handle in Free.
 */
#include "engine/BufferAllocator.h"

PVOID PoolAllocator::Allocate(ULONG bytes, PVOID* handle)
{
    const PVOID memory = ExAllocatePoolWithTag(static_cast<POOL_TYPE>(m_PoolType), bytes, m_PoolTag);
    *handle = memory;
    return memory;
}

VOID PoolAllocator::Free(PVOID pointer, PVOID handle)
{
    UNREFERENCED_PARAMETER(handle);
    ExFreePoolWithTag(pointer, m_PoolTag);
}

PVOID ContiguousAllocator::Allocate(ULONG bytes, PVOID* handle)
{
    PHYSICAL_ADDRESS lowest;
    PHYSICAL_ADDRESS highest;
    PHYSICAL_ADDRESS boundary;
    lowest.QuadPart = 0;
    highest.QuadPart = 0xFFFFFFFF;
    boundary.QuadPart = 0;
    const PVOID memory = MmAllocateContiguousMemorySpecifyCache(bytes, lowest, highest, boundary, MmCached);
    *handle = memory;
    return memory;
}

VOID ContiguousAllocator::Free(PVOID pointer, PVOID handle)
{
    UNREFERENCED_PARAMETER(handle);
    MmFreeContiguousMemory(pointer);
}
