/*
 * Implements the framework's allocator interface on the C run-time heap.
 */
#include "foundation/Allocator.h"

#include <cstdlib>

namespace Vosk
{

void* SystemAllocator::Allocate(std::size_t size)
{
    return std::malloc(size);
}

void* SystemAllocator::AllocateZeroed(std::size_t count, std::size_t size)
{
    return std::calloc(count, size);
}

void* SystemAllocator::Reallocate(void* block, std::size_t size)
{
    // What realloc does with size 0 varies between C libraries, so that case is settled here.
    if (size == 0)
    {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void SystemAllocator::Free(void* block)
{
    std::free(block);
}

IAllocator& GetSystemAllocator()
{
    // Never deleted, so static objects destroyed at exit can still free their buffers through it.
    static SystemAllocator* const instance = new SystemAllocator;
    return *instance;
}

} // namespace Vosk
