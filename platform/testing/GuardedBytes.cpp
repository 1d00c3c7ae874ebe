/*
 * Maps whole pages, revokes all access to the last one and places the copy so that its final byte
 * touches that page.
 */
#include "GuardedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tessel
{

GuardedBytes::GuardedBytes(const void* bytes, size_t size) : size_(size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds size up to whole pages and adds one for the guard: with 4096-byte pages, 5000 bytes
    // give 3 pages, 12288 bytes.
    mapped_ = ((size + page - 1) / page + 1) * page;
    void* mapped = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
    {
        std::abort(); // a test without its guard would prove nothing
    }
    base_ = static_cast<unsigned char*>(mapped);
    unsigned char* guard = base_ + mapped_ - page;
    if (mprotect(guard, page, PROT_NONE) != 0)
    {
        std::abort();
    }
    data_ = guard - size;
    if (size != 0)
    {
        std::memcpy(data_, bytes, size);
    }
}

GuardedBytes::~GuardedBytes()
{
    munmap(base_, mapped_);
}

} // namespace tessel
