/*
 * Converts between a Variant and its little-endian record bytes. Write lays down a 12-byte header
 * and the payload, while ReadRecord checks a header before it stores anything through the
 * variant's own setters. Both build on the two 32-bit helpers, which work at any alignment and on
 * any host byte order.
 */
#include "foundation/VariantRecord.h"

#include "foundation/Variant.h"

#include <cstring>

namespace Vosk
{

namespace
{

std::uint32_t ReadU32(const unsigned char* at)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

unsigned char* WriteU32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
    return at + 4;
}

} // namespace

std::uint32_t VariantRecord::ReadSize(const unsigned char* at)
{
    return ReadU32(at);
}

VariantRecord VariantRecord::ReadHeader(const unsigned char* record)
{
    return {ReadU32(record), ReadU32(record + 4), static_cast<std::int32_t>(ReadU32(record + 8))};
}

unsigned char* VariantRecord::Write(unsigned char* at, std::int32_t type, const void* payload,
                                    std::uint32_t length)
{
    // The stored size includes the header, so a 4-byte payload gives 16. The caller provides that
    // much room.
    at = WriteU32(at, length + static_cast<std::uint32_t>(HeaderSize));
    at = WriteU32(at, CurrentVersion);
    at = WriteU32(at, static_cast<std::uint32_t>(type));
    if (length != 0)
    {
        std::memcpy(at, payload, length);
    }
    return at + length;
}

VOSKRESULT Variant::ReadRecord(const void* record, std::size_t available)
{
    if (record == nullptr || available < VariantRecord::HeaderSize)
    {
        return VOSK_E_FAIL;
    }
    const auto* bytes = static_cast<const unsigned char*>(record);
    const VariantRecord header = VariantRecord::ReadHeader(bytes);
    // A total below 12 must be refused before the subtraction below, which would wrap. The
    // unsigned comparison also refuses negative types: -1 becomes 4294967295.
    if (header.totalSize > available || header.totalSize < VariantRecord::HeaderSize ||
        header.version != VariantRecord::CurrentVersion ||
        static_cast<std::uint32_t>(header.type) >= static_cast<std::uint32_t>(VariantTypeCount))
    {
        return VOSK_E_FAIL;
    }
    const std::size_t length = header.totalSize - VariantRecord::HeaderSize;
    // Only an empty value and an empty list may lack a payload; other types are refused here with
    // the target unchanged.
    if (length == 0)
    {
        if (header.type == VariantEmpty)
        {
            Clear();
            return VOSK_S_OK;
        }
        if (header.type == VariantList)
        {
            SetList(static_cast<const Variant*>(nullptr), 0);
            return VOSK_S_OK;
        }
        return VOSK_E_FAIL;
    }
    if (header.type == VariantEmpty)
    {
        return VOSK_E_FAIL;
    }
    const unsigned char* payload = bytes + VariantRecord::HeaderSize;
    // The record comes from outside: its text is bounded by the payload even when its NUL is missing.
    const VariantTypeCode stored = header.type == VariantNarrowString
                                       ? SetBoundedText(reinterpret_cast<const char*>(payload), length)
                                       : SetData(header.type, payload, length);
    // Type 12 comes back from SetData as 14, and an Int32 of 2 bytes as 0. By now the old value is
    // gone, so this refusal leaves the variant empty, unlike those above.
    if (stored != header.type)
    {
        Clear(); // a block record read as owned bytes, or a scalar of the wrong width
        return VOSK_E_FAIL;
    }
    return VOSK_S_OK;
}

} // namespace Vosk
