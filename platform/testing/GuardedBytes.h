// A copy of bytes that ends where an unreadable page begins: a parser that reads one byte past them faults
// at once, where a read past an ordinary buffer would go unseen.
#pragma once

#include <cstddef>

namespace tessel
{

class GuardedBytes
{
public:
    GuardedBytes(const void* bytes, size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const unsigned char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    size_t mapped_;
    unsigned char* base_;
    unsigned char* data_;
    size_t size_;
};

} // namespace tessel
