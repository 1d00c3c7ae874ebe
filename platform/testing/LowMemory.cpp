/*
 * Takes private zeroed pages from the low 2 GB through MAP_32BIT and turns a failed mapping into a
 * null pointer, which the destructor skips.
 */
#include "LowMemory.h"

#include <sys/mman.h>

namespace tessel
{

LowMemory::LowMemory(size_t bytes) : bytes_(bytes)
{
    data_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (data_ == MAP_FAILED)
    {
        data_ = nullptr;
    }
}

LowMemory::~LowMemory()
{
    if (data_ != nullptr)
    {
        munmap(data_, bytes_);
    }
}

} // namespace tessel
