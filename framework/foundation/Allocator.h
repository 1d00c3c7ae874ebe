// The allocator interface of the framework's buffers and the process-wide allocator over the C
// run-time heap.
#pragma once

#include <cstddef>

namespace Vosk
{

class IAllocator
{
public:
    // A new block, or null.
    virtual void* Allocate(std::size_t size) = 0;
    // A zero-filled block of count times size bytes, or null.
    virtual void* AllocateZeroed(std::size_t count, std::size_t size) = 0;
    // The block moved or resized with its contents kept; a null block allocates. Size 0 frees the
    // block and returns null. On failure the block is left as it was and null returned.
    virtual void* Reallocate(void* block, std::size_t size) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

class SystemAllocator final : public IAllocator
{
public:
    void* Allocate(std::size_t size) override;
    void* AllocateZeroed(std::size_t count, std::size_t size) override;
    void* Reallocate(void* block, std::size_t size) override;
    void Free(void* block) override;
};

// The one process-wide instance, created on first use and never destroyed.
IAllocator& GetSystemAllocator();

} // namespace Vosk
