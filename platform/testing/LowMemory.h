// Memory below 4 GB, where a 32-bit process keeps its buffers: tests that play a 32-bit caller put the
// buffers they hand to a driver here. Freed with the object.
#pragma once

#include <cstddef>

namespace tessel
{

class LowMemory
{
public:
    explicit LowMemory(size_t bytes);
    ~LowMemory();
    LowMemory(const LowMemory&) = delete;
    LowMemory& operator=(const LowMemory&) = delete;
    // Null when no memory below 4 GB was available.
    void* Data() const { return data_; }

private:
    void* data_;
    size_t bytes_;
};

} // namespace tessel
