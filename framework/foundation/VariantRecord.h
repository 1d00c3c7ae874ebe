// VariantRecord: the byte form of one Variant, as list payloads carry it across the device-control
// client library. Little-endian, no padding, and a record may start at any offset, so every field is
// read and written byte-wise.
//
//   offset 0  u32 total size (header included, at least 12)
//   offset 4  u32 version (1)
//   offset 8  i32 type code (below 17)
//   offset 12 payload: a scalar's value bytes, a block's bytes, UTF-8 text with its NUL, or nested records
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vosk
{

struct VariantRecord
{
    static constexpr std::size_t HeaderSize = 12;
    static constexpr std::uint32_t CurrentVersion = 1;

    std::uint32_t totalSize;
    std::uint32_t version;
    std::int32_t type;

    // Reads the header at record; the caller has checked that HeaderSize bytes are there.
    static VariantRecord ReadHeader(const unsigned char* record);
    // Writes a header and the payload; returns the address after the record.
    static unsigned char* Write(unsigned char* at, std::int32_t type, const void* payload,
                                std::uint32_t length);

    // Reads the u32 total-size field of the record at at (4 bytes must be there).
    static std::uint32_t ReadSize(const unsigned char* at);

    // Visits the offsets of a list payload's records in order until visit returns false. A record is
    // visited while more than its size field remains. The walk stops at a size field below the header
    // size, which would not advance, and after a record that reaches past the end (64-bit arithmetic, so
    // no size can wrap the offset).
    template <class Visit> static void Walk(const unsigned char* payload, std::uint64_t size, Visit visit)
    {
        std::uint64_t offset = 0;
        while (offset + 4 < size)
        {
            const std::uint32_t recordSize = ReadSize(payload + offset);
            if (recordSize < HeaderSize || !visit(offset, recordSize))
            {
                return;
            }
            offset += recordSize;
        }
    }
};

} // namespace Vosk
