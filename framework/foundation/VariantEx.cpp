/*
 * Backs a variant's owned payload with one reference-counted buffer and adds text output and text
 * parsing to its conversions. Copying and assignment go through Assign, which reaches the buffer
 * through the virtual AllocateStorage and FreeStorage. The numeric and bool conversions test for
 * type 15: a text is decoded to wide characters and parsed, and other types fall through to
 * Variant.
 */
#include "foundation/VariantEx.h"

#include "foundation/WideText.h"

#include <cstdint>
#include <limits>
#include <new>

namespace Vosk
{

VariantEx::VariantEx(const VariantEx& other) : Variant(), IStringable()
{
    Assign(other);
}

VariantEx::VariantEx(const Variant& other)
{
    Assign(other);
}

VariantEx& VariantEx::operator=(const VariantEx& other)
{
    Assign(other);
    return *this;
}

VariantEx& VariantEx::operator=(const Variant& other)
{
    Assign(other);
    return *this;
}

VariantEx::~VariantEx()
{
    Clear(); // through this class's FreeStorage, while it is still this class
    m_storage = RCPtr<LIBuffer>();
}

void* VariantEx::AllocateStorage(std::size_t size)
{
    // Create takes a 32-bit size, so without this check the cast would shorten a larger one:
    // 0x100000010 bytes would become a 16-byte buffer.
    if (size > std::numeric_limits<std::uint32_t>::max())
    {
        return nullptr;
    }
    try
    {
        m_storage = LNarrowStringBuffer::Create(static_cast<std::uint32_t>(size));
    }
    catch (const std::bad_alloc&)
    {
        // The variant's contract is null on failure; the device-control library calls this too.
        m_storage = RCPtr<LIBuffer>();
        return nullptr;
    }
    return m_storage->GetData();
}

// The address is ignored because m_storage holds at most one buffer.
void VariantEx::FreeStorage(void*)
{
    m_storage = RCPtr<LIBuffer>();
}

StringT<wchar_t, char> VariantEx::Text() const
{
    return StringT<wchar_t, char>(GetString());
}

// Int8 and Int16 widen with their sign, so one 32-bit format serves all three signed types.
StringT<wchar_t, char> VariantEx::ToString() const
{
    using WString = StringT<wchar_t, char>;
    switch (GetType())
    {
    case VariantEmpty:
        return WString();
    case VariantBool:
        return WString(Variant::ToBool() ? L"true" : L"false");
    case VariantInt8:
    case VariantInt16:
    case VariantInt32:
        return WString::Format(L"%I32d", Variant::ToInt32());
    case VariantUInt8:
    case VariantUInt16:
    case VariantUInt32:
        return WString::Format(L"%I32u", Variant::ToUInt32());
    case VariantFloat:
        return WString::Format(L"%f", static_cast<double>(Variant::ToFloat()));
    case VariantDouble:
        return WString::Format(L"%lf", Variant::ToDouble());
    case VariantInt64:
        return WString::Format(L"%I64d", Variant::ToInt64());
    case VariantNarrowString:
        return Text();
    case VariantUInt64:
        return WString::Format(L"%I64X", Variant::ToUInt64());
    default:
    {
        // Blocks and lists have no text of their own: the value word, their payload's address.
        std::size_t length = 0;
        // The text depends on the address, so two equal values with separate payloads give
        // different texts.
        const void* payload = GetData(length);
        return WString::Format(L"%I64X",
                               static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(payload)));
    }
    }
}

bool VariantEx::ToBool() const
{
    return IsText() ? Text().ToLower().Equals(L"true") : Variant::ToBool();
}

// Parses 32 bits and keeps the low byte: "300" gives 44.
std::int8_t VariantEx::ToInt8() const
{
    return IsText() ? static_cast<std::int8_t>(Text().ToInt32()) : Variant::ToInt8();
}

std::int16_t VariantEx::ToInt16() const
{
    return IsText() ? static_cast<std::int16_t>(Text().ToInt32()) : Variant::ToInt16();
}

std::int32_t VariantEx::ToInt32() const
{
    return IsText() ? Text().ToInt32() : Variant::ToInt32();
}

std::int64_t VariantEx::ToInt64() const
{
    return IsText() ? WideToInt64(Text().GetChars()) : Variant::ToInt64();
}

// Takes the signed byte for every type: the text "200" becomes -56 in ToInt8 and 200 again here.
std::uint8_t VariantEx::ToUInt8() const
{
    return static_cast<std::uint8_t>(ToInt8());
}

std::uint16_t VariantEx::ToUInt16() const
{
    return IsText() ? static_cast<std::uint16_t>(Text().ToInt32()) : Variant::ToUInt16();
}

// Goes through 64 bits because "4294967295" does not fit a signed 32-bit parse; "-9000000000"
// keeps its low 32 bits, 3884901888.
std::uint32_t VariantEx::ToUInt32() const
{
    return IsText() ? static_cast<std::uint32_t>(ToInt64()) : Variant::ToUInt32();
}

std::uint64_t VariantEx::ToUInt64() const
{
    return IsText() ? static_cast<std::uint64_t>(ToInt64()) : Variant::ToUInt64();
}

float VariantEx::ToFloat() const
{
    return IsText() ? static_cast<float>(Text().ToDouble()) : Variant::ToFloat();
}

double VariantEx::ToDouble() const
{
    return IsText() ? Text().ToDouble() : Variant::ToDouble();
}

} // namespace Vosk
