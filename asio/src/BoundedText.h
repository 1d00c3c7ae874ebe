// Copying narrow text into fixed buffers: always terminated, never past the buffer.
#pragma once

#include <cstddef>
#include <cstring>

namespace tessel::asio
{

// The length of `text`, at most `limit`.
inline std::size_t BoundedLength(const char* text, std::size_t limit)
{
    std::size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

// Copies at most capacity - 1 characters of `source` and a NUL into `destination` (capacity > 0).
inline void CopyText(char* destination, std::size_t capacity, const char* source)
{
    const std::size_t length = BoundedLength(source, capacity - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

} // namespace tessel::asio
