// Where ring memory comes from. The driver allocates from non-paged pool or physically contiguous memory;
// each implementation keeps in the handle what it needs to give the memory back.
#pragma once

#include <ntddk.h>

class BufferAllocator
{
public:
    // Returns the memory, or null when none is available; *handle receives what Free needs (at least the
    // pointer itself).
    virtual PVOID Allocate(ULONG bytes, PVOID* handle) = 0;
    virtual VOID Free(PVOID pointer, PVOID handle) = 0;

protected:
    ~BufferAllocator() = default;
};

// Pool memory of one type with one tag.
class PoolAllocator final : public BufferAllocator
{
public:
    PoolAllocator(ULONG poolType, ULONG poolTag) : m_PoolType(poolType), m_PoolTag(poolTag) {}

    PVOID Allocate(ULONG bytes, PVOID* handle) override;
    VOID Free(PVOID pointer, PVOID handle) override;

private:
    const ULONG m_PoolType;
    const ULONG m_PoolTag;
};

// Physically contiguous, cached memory below 4 GB, for rings the USB transfers read directly.
class ContiguousAllocator final : public BufferAllocator
{
public:
    PVOID Allocate(ULONG bytes, PVOID* handle) override;
    VOID Free(PVOID pointer, PVOID handle) override;
};
