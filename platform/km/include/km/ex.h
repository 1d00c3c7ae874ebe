// Executive services: pool memory, contiguous memory, raising a status.
// Stand-in extras (accounting, leak report, failure injection): <km/standin/Pool.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>

#ifndef NTAPI
#define NTAPI
#endif
#ifndef DECLSPEC_NORETURN
#define DECLSPEC_NORETURN [[noreturn]]
#endif

typedef enum _POOL_TYPE
{
    NonPagedPool = 0,
    NonPagedPoolExecute = NonPagedPool,
    PagedPool = 1,
    NonPagedPoolMustSucceed = 2,
    NonPagedPoolCacheAligned = 4,
    PagedPoolCacheAligned = 5,
    NonPagedPoolNx = 512,
} POOL_TYPE;

typedef enum _MEMORY_CACHING_TYPE
{
    MmNonCached = 0,
    MmCached = 1,
    MmWriteCombined = 2,
} MEMORY_CACHING_TYPE;

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

#ifndef PAGE_SIZE
#define PAGE_SIZE 0x1000
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Pool blocks are 16-byte aligned. Returns NULL when the allocation fails (or an injected failure
    // applies). Every block is accounted to its tag until it is freed.
    PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
    // Frees a block; a pointer that is not a live pool block, or a tag other than the allocation's,
    // stops the process (BAD_POOL_CALLER).
    VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag);
    VOID NTAPI ExFreePool(PVOID P);

    // Page-aligned memory below HighestAcceptableAddress (addresses below 4 GB come from the low
    // address range of the process). Accounted like pool (without a tag).
    PVOID NTAPI MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes,
                                                       PHYSICAL_ADDRESS LowestAcceptableAddress,
                                                       PHYSICAL_ADDRESS HighestAcceptableAddress,
                                                       PHYSICAL_ADDRESS BoundaryAddressMultiple,
                                                       MEMORY_CACHING_TYPE CacheType);
    PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
    // Must be called at PASSIVE_LEVEL (verifier check).
    VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress);

    // Raises Status as a structured exception: control goes to the innermost __except of the thread
    // (<km/seh.h>); without one the process stops (KMODE_EXCEPTION_NOT_HANDLED).
    DECLSPEC_NORETURN VOID NTAPI ExRaiseStatus(NTSTATUS Status);

#ifdef __cplusplus
}
#endif
