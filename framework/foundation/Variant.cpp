/*
 * Implements a tagged value that holds a scalar inline, a borrowed address, or an owned block of
 * bytes, text or list records. The type code decides how the other fields are read: a scalar lies
 * in m_value and leaves m_size 0, while the other kinds keep an address there and their length in
 * m_size. Setters release the old content first and set the type last, so a failed one leaves the
 * variant Empty. A list is one block of records, built in two passes and walked from its start on
 * each access. Ordering between 64-bit integers and doubles goes through Number to stay exact.
 */
#include "foundation/Variant.h"

#include "foundation/VariantRecord.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Vosk
{

// PayloadInteger places byte i at bit 8 * i, which matches the memory layout of a stored integer
// only on such a machine.
static_assert(std::endian::native == std::endian::little, "a scalar's value bytes are little-endian");

namespace
{

bool IsBorrowed(std::int32_t type)
{
    return type == VariantBorrowedBytes || type == VariantBorrowedPointer;
}

// Relies on the order of the type codes: whatever lies above VariantBorrowedPointer is freed by
// Release and deep-copied by Assign. A new code must be placed with that in mind.
bool OwnsPayload(std::int32_t type)
{
    return type > VariantBorrowedPointer;
}

// A width of 0 marks a type that is not a scalar; SetData rejects such a type and GetData reports
// no data for it.
std::size_t ScalarWidth(std::int32_t type)
{
    switch (type)
    {
    case VariantBool:
    case VariantInt8:
    case VariantUInt8:
        return 1;
    case VariantInt16:
    case VariantUInt16:
        return 2;
    case VariantInt32:
    case VariantUInt32:
    case VariantFloat:
        return 4;
    case VariantDouble:
    case VariantInt64:
    case VariantUInt64:
        return 8;
    default:
        return 0;
    }
}

// Rounds half away from zero and truncates into Intermediate; values beyond its range saturate and NaN
// gives 0, where a plain conversion would be undefined.
template <class Intermediate> Intermediate RoundSaturate(double value)
{
    using Limits = std::numeric_limits<Intermediate>;
    if (std::isnan(value))
    {
        return 0;
    }
    // The half is added away from zero and the final cast truncates: 2.5 becomes 3.0 and gives 3,
    // -2.5 becomes -3.0 and gives -3.
    value = value < 0 ? value - 0.5 : value + 0.5;
    // The bound is written as the negated minimum because that power of two is exact in a double,
    // while the maximum of a 64-bit type is not and would round up.
    if (value >= -static_cast<double>(Limits::min()))
    {
        return Limits::max();
    }
    // Values between min - 1 and min still truncate to min, so only those from min - 1 downwards
    // need the clamp. For 64 bits the subtraction is lost in rounding, which gives the same
    // result.
    if (value <= static_cast<double>(Limits::min()) - 1.0)
    {
        return Limits::min();
    }
    return static_cast<Intermediate>(value);
}

// Covers the full unsigned range with the signed helper. Below 2^63 the value goes through
// directly, and a negative one wraps in the cast: -1.0 gives 2^64 - 1.
std::uint64_t RoundSaturateUnsigned64(double value)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(value))
    {
        return 0;
    }
    if (value + 0.5 >= twoTo63)
    {
        if (value + 0.5 >= 2 * twoTo63)
        {
            return std::numeric_limits<std::uint64_t>::max();
        }
        // Moves the upper half down into signed range and puts the top bit back: 2^63 + 2048 is
        // converted as 2048 and then gets bit 63 set.
        return static_cast<std::uint64_t>(RoundSaturate<std::int64_t>(value - twoTo63)) | (1ull << 63);
    }
    return static_cast<std::uint64_t>(RoundSaturate<std::int64_t>(value));
}

// A value of types 1 to 11 in a form that compares exactly with any other.
struct Number
{
    // Tells which one of s, u and d holds the value; the other two stay 0.
    enum Kind
    {
        Signed,
        Unsigned,
        Floating
    } kind;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double d = 0;

    // Negative zero and NaN count as not negative, since neither is less than 0.
    bool IsNegative() const { return (kind == Signed && s < 0) || (kind == Floating && d < 0); }
};

// Compares without turning the integer into a double, which would lose low bits: 2^53 + 1 against
// 2^53 gives 1 here, whereas both would be equal as doubles. The caller must have excluded NaN.
template <class Int> int CompareIntegerWithDouble(Int value, double d)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    const double upper = std::is_signed_v<Int> ? twoTo63 : 2 * twoTo63;
    const double lower = std::is_signed_v<Int> ? -twoTo63 : 0.0;
    // The range checks come before the cast, because converting a double outside the range of Int
    // is undefined. The upper bound is exclusive, being one above the largest integer.
    if (d >= upper)
    {
        return -1;
    }
    if (d < lower)
    {
        return 1;
    }
    const Int whole = static_cast<Int>(d);
    if (value != whole)
    {
        return value < whole ? -1 : 1;
    }
    // With equal whole parts the fraction decides: 3 against 3.5 leaves 0.5 and gives -1, -3
    // against -3.5 leaves -0.5 and gives 1.
    const double fraction = d - std::trunc(d);
    return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

// -1, 0 or 1; NaN is unordered and compares as 0 (neither is less).
int CompareNumbers(const Number& a, const Number& b)
{
    if ((a.kind == Number::Floating && std::isnan(a.d)) || (b.kind == Number::Floating && std::isnan(b.d)))
    {
        return 0;
    }
    // Settling different signs first lets the later steps treat a signed value as unsigned: -1
    // against 5 ends here, while a cast would make -1 the largest 64-bit number.
    if (a.IsNegative() != b.IsNegative())
    {
        return a.IsNegative() ? -1 : 1;
    }
    auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    if (a.kind == Number::Floating && b.kind == Number::Floating)
    {
        return order(a.d, b.d);
    }
    if (a.kind == Number::Floating)
    {
        // Swaps the operands so that the integer comes first, and negates the answer. The second
        // call cannot swap again, as both being floating was handled above.
        return -CompareNumbers(b, a);
    }
    if (b.kind == Number::Floating)
    {
        return a.kind == Number::Signed ? CompareIntegerWithDouble(a.s, b.d)
                                        : CompareIntegerWithDouble(a.u, b.d);
    }
    if (a.kind == b.kind)
    {
        return a.kind == Number::Signed ? order(a.s, b.s) : order(a.u, b.u);
    }
    // Mixed signedness with equal signs: both are non-negative here.
    const std::uint64_t x = a.kind == Number::Signed ? static_cast<std::uint64_t>(a.s) : a.u;
    const std::uint64_t y = b.kind == Number::Signed ? static_cast<std::uint64_t>(b.s) : b.u;
    return order(x, y);
}

// Length decides before content, so two bytes "zz" sort before three bytes "aaa". At length 0
// memcmp is not called, since an empty payload has a null address.
int CompareBytes(const void* a, std::size_t aLength, const void* b, std::size_t bLength)
{
    if (aLength != bLength)
    {
        return aLength < bLength ? -1 : 1;
    }
    return aLength == 0 ? 0 : std::memcmp(a, b, aLength);
}

// Bytes from 0x80 upwards are negative here and sort before ASCII, unlike with memcmp: 0xC3 is -61
// and comes before a, which is 97.
int CompareSignedChars(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

Variant::Variant() noexcept : m_value{}, m_size(0), m_type(VariantEmpty) {}

// Starts from the empty state because Assign releases the old content, and an unset type could
// make it free a garbage address.
Variant::Variant(const Variant& other) : Variant()
{
    Assign(other);
}

// The result of Assign is dropped, so a failed copy of an owned payload shows only as an Empty
// target.
Variant& Variant::operator=(const Variant& other)
{
    Assign(other);
    return *this;
}

Variant::~Variant()
{
    Release();
}

void Variant::Release()
{
    if (OwnsPayload(m_type))
    {
        FreeStorage(Payload());
    }
    // Clearing all of m_value also zeroes the bytes above a narrow scalar that is stored next;
    // CompareRaw reads eight bytes and depends on that.
    std::memset(m_value, 0, sizeof(m_value));
    m_size = 0;
    m_type = VariantEmpty;
}

void Variant::Clear()
{
    Release();
}

unsigned char* Variant::Payload() const
{
    return Load<unsigned char*>();
}

// Copying the bytes avoids alignment and aliasing trouble. The caller must pick a T that fits the
// current type, as nothing is checked here.
template <class T> T Variant::Load() const
{
    static_assert(sizeof(T) <= sizeof(m_value));
    T value;
    std::memcpy(&value, m_value, sizeof(T));
    return value;
}

VariantTypeCode Variant::Assign(const Variant& other)
{
    // Without this test, Release would free the payload that is about to be copied.
    if (&other == this)
    {
        return GetType();
    }
    Release();
    if (!OwnsPayload(other.m_type))
    {
        // Scalars and borrowed addresses are copied as raw bytes, so both variants then refer to
        // the same borrowed data.
        std::memcpy(m_value, other.m_value, sizeof(m_value));
        m_size = other.m_size;
        m_type = other.m_type;
        return GetType();
    }
    return SetOwned(other.m_type, other.Payload(), other.m_size, other.m_size);
}

// The width must not exceed the size of m_value. It is not stored: m_size stays 0 and GetData
// derives the length from the type.
VariantTypeCode Variant::SetScalar(std::int32_t type, const void* value, std::size_t width)
{
    Release();
    std::memcpy(m_value, value, width);
    m_type = type;
    return GetType();
}

// Stores an owned payload of length bytes, of which the first copied come from data (the rest is a NUL
// that ends a text).
VariantTypeCode Variant::SetOwned(std::int32_t type, const void* data, std::size_t length, std::size_t copied)
{
    // The old payload is gone before data is read, so data must not point into it. A length of 0
    // skips the allocation and gives a typed value with a null payload.
    Release();
    if (length != 0)
    {
        if (data == nullptr && copied != 0)
        {
            return VariantEmpty;
        }
        void* block = AllocateStorage(length);
        if (block == nullptr)
        {
            return VariantEmpty;
        }
        if (copied != 0)
        {
            std::memcpy(block, data, copied);
        }
        // Fills what was not copied: for the text "ab" length is 3 and copied is 2, so one zero
        // byte is written at offset 2.
        std::memset(static_cast<unsigned char*>(block) + copied, 0, length - copied);
        std::memcpy(m_value, &block, sizeof(block));
    }
    m_size = length;
    m_type = type;
    return GetType();
}

// Only the address is kept, so the data must outlive this variant and any copies made of it by
// Assign.
VariantTypeCode Variant::SetBorrowed(std::int32_t type, const void* data, std::size_t length)
{
    Release();
    std::memcpy(m_value, &data, sizeof(data));
    m_size = length;
    m_type = type;
    return GetType();
}

// Takes text that need not end in NUL and reads at most limit bytes: "abc" with limit 2 is stored
// as "ab" plus NUL, with a size of 3.
VariantTypeCode Variant::SetBoundedText(const char* text, std::size_t limit)
{
    const void* end = std::memchr(text, 0, limit);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit;
    return SetOwned(VariantNarrowString, text, length + 1, length);
}

// Builds a value from a type code and raw bytes. Releasing at once means that a rejected type or
// size leaves the variant Empty.
VariantTypeCode Variant::SetData(std::int32_t type, const void* data, std::size_t size)
{
    Release();
    switch (type)
    {
    case VariantNarrowString:
        // The size argument is not used here; the text must end in NUL.
        return SetNarrowString(static_cast<const char*>(data));
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
    case VariantOwnedBytes:
        // Borrowed types are stored as an owned copy, so the result has type VariantOwnedBytes and
        // does not depend on the lifetime of data.
        return SetBytes(data, size);
    case VariantList:
        return SetOwned(VariantList, data, size, size);
    default:
        break;
    }
    const std::size_t width = ScalarWidth(type);
    // A scalar must come with exactly its own width; an int32 given as 8 bytes is refused, not
    // cut.
    if (width == 0 || size != width || data == nullptr)
    {
        return VariantEmpty;
    }
    return SetScalar(type, data, width);
}

// The stored size includes the NUL, so "" is a text of size 1, while a null pointer gives Empty.
VariantTypeCode Variant::SetNarrowString(const char* text)
{
    if (text == nullptr)
    {
        Release();
        return VariantEmpty;
    }
    const std::size_t length = std::strlen(text);
    return SetOwned(VariantNarrowString, text, length + 1, length);
}

VariantTypeCode Variant::SetBytes(const void* data, std::size_t length)
{
    return SetOwned(VariantOwnedBytes, data, length, length);
}

VariantTypeCode Variant::SetBorrowedBytes(const void* data, std::size_t length)
{
    return SetBorrowed(VariantBorrowedBytes, data, length);
}

VariantTypeCode Variant::SetBorrowedPointer(void* data, std::size_t length)
{
    return SetBorrowed(VariantBorrowedPointer, data, length);
}

VariantTypeCode Variant::SetBool(bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    return SetScalar(VariantBool, &byte, 1);
}

VariantTypeCode Variant::SetInt8(std::int8_t value)
{
    return SetScalar(VariantInt8, &value, sizeof(value));
}

VariantTypeCode Variant::SetUInt8(std::uint8_t value)
{
    return SetScalar(VariantUInt8, &value, sizeof(value));
}

VariantTypeCode Variant::SetInt16(std::int16_t value)
{
    return SetScalar(VariantInt16, &value, sizeof(value));
}

VariantTypeCode Variant::SetUInt16(std::uint16_t value)
{
    return SetScalar(VariantUInt16, &value, sizeof(value));
}

VariantTypeCode Variant::SetInt32(std::int32_t value)
{
    return SetScalar(VariantInt32, &value, sizeof(value));
}

VariantTypeCode Variant::SetUInt32(std::uint32_t value)
{
    return SetScalar(VariantUInt32, &value, sizeof(value));
}

VariantTypeCode Variant::SetFloat(float value)
{
    return SetScalar(VariantFloat, &value, sizeof(value));
}

VariantTypeCode Variant::SetDouble(double value)
{
    return SetScalar(VariantDouble, &value, sizeof(value));
}

VariantTypeCode Variant::SetInt64(std::int64_t value)
{
    return SetScalar(VariantInt64, &value, sizeof(value));
}

VariantTypeCode Variant::SetUInt64(std::uint64_t value)
{
    return SetScalar(VariantUInt64, &value, sizeof(value));
}

// --- conversions ---

template <class Target> Target Variant::PayloadInteger() const
{
    // Reads at most the payload's size; a shorter payload gives its bytes zero-extended, null gives 0.
    const unsigned char* payload = Payload();
    if (payload == nullptr)
    {
        return 0;
    }
    const std::size_t count = m_size < sizeof(Target) ? m_size : sizeof(Target);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Assembling byte by byte works at any alignment: the bytes 34 12 give 0x1234, and a
        // single FF gives 255 even for a signed 32-bit target.
        bits |= static_cast<std::uint64_t>(payload[i]) << (8 * i);
    }
    return static_cast<Target>(bits);
}

// Integers are narrowed by keeping their low bits. Intermediate matters only for floating values,
// which saturate to its range and not to that of Target: 300.0 read as int8 passes through the
// int32 300 and gives 44.
template <class Target, class Intermediate> Target Variant::ToInteger() const
{
    switch (m_type)
    {
    case VariantBool:
    case VariantUInt8:
        return static_cast<Target>(Load<std::uint8_t>());
    case VariantInt8:
        return static_cast<Target>(Load<std::int8_t>());
    case VariantInt16:
        return static_cast<Target>(Load<std::int16_t>());
    case VariantUInt16:
        return static_cast<Target>(Load<std::uint16_t>());
    case VariantInt32:
        return static_cast<Target>(Load<std::int32_t>());
    case VariantUInt32:
        return static_cast<Target>(Load<std::uint32_t>());
    case VariantInt64:
        return static_cast<Target>(Load<std::int64_t>());
    case VariantUInt64:
        return static_cast<Target>(Load<std::uint64_t>());
    case VariantFloat:
        return static_cast<Target>(RoundSaturate<Intermediate>(Load<float>()));
    case VariantDouble:
        return static_cast<Target>(RoundSaturate<Intermediate>(Load<double>()));
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
    case VariantOwnedBytes:
        return PayloadInteger<Target>();
    case VariantNarrowString:
        // A text is not parsed; it converts to its length without the NUL, so "abc" gives 3.
        return static_cast<Target>(m_size > 0 ? m_size - 1 : 0);
    default:
        return 0;
    }
}

bool Variant::ToBool() const
{
    switch (m_type)
    {
    case VariantBool:
    case VariantInt8:
    case VariantUInt8:
        return Load<std::uint8_t>() != 0;
    case VariantInt16:
    case VariantUInt16:
        return Load<std::uint16_t>() != 0;
    case VariantInt32:
    case VariantUInt32:
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
        return Load<std::uint32_t>() != 0;
    case VariantFloat:
        return Load<float>() != 0; // NaN counts as true
    case VariantDouble:
        return Load<double>() != 0;
    case VariantInt64:
    case VariantUInt64:
        return Load<std::uint64_t>() != 0;
    case VariantOwnedBytes:
    case VariantList:
        return m_size != 0;
    case VariantNarrowString:
        // Size 1 is just the NUL, so an empty text is false.
        return m_size > 1;
    default:
        return false;
    }
}

std::int8_t Variant::ToInt8() const
{
    return ToInteger<std::int8_t, std::int32_t>();
}

std::int16_t Variant::ToInt16() const
{
    return ToInteger<std::int16_t, std::int32_t>();
}

std::int32_t Variant::ToInt32() const
{
    return ToInteger<std::int32_t, std::int32_t>();
}

std::int64_t Variant::ToInt64() const
{
    return ToInteger<std::int64_t, std::int64_t>();
}

std::uint8_t Variant::ToUInt8() const
{
    // The detour through int8 keeps the same low eight bits: 200.0 becomes -56 and then 200 again.
    return static_cast<std::uint8_t>(ToInt8());
}

std::uint16_t Variant::ToUInt16() const
{
    // An int8 of -1 gives 255 here, while ToUInt32 extends the sign and gives 4294967295.
    if (m_type == VariantInt8)
    {
        return Load<std::uint8_t>(); // the stored byte, not sign-extended
    }
    return ToInteger<std::uint16_t, std::int32_t>();
}

std::uint32_t Variant::ToUInt32() const
{
    // The 64-bit intermediate leaves room for the upper half of the range: 3000000000.0 would
    // saturate at 2147483647 through int32.
    return ToInteger<std::uint32_t, std::int64_t>();
}

std::uint64_t Variant::ToUInt64() const
{
    // Floating values need their own rounding, as the signed intermediate used below would stop at
    // 2^63 - 1.
    if (m_type == VariantFloat)
    {
        return RoundSaturateUnsigned64(Load<float>());
    }
    if (m_type == VariantDouble)
    {
        return RoundSaturateUnsigned64(Load<double>());
    }
    return ToInteger<std::uint64_t, std::int64_t>();
}

float Variant::ToFloat() const
{
    switch (m_type)
    {
    case VariantFloat:
        return Load<float>();
    case VariantDouble:
        return static_cast<float>(Load<double>());
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
    case VariantOwnedBytes:
    case VariantNarrowString:
        // Byte payloads contribute at most their first four bytes, read as an integer, and a text
        // its length. The qualified call keeps to Variant's own conversion even where a derived
        // class replaces it.
        return static_cast<float>(Variant::ToInt32());
    case VariantBool:
    case VariantUInt8:
    case VariantUInt16:
    case VariantUInt32:
    case VariantUInt64:
        // Unsigned types go through uint64 so that values from 2^63 upwards do not turn negative.
        return static_cast<float>(ToInteger<std::uint64_t, std::int64_t>());
    case VariantInt8:
    case VariantInt16:
    case VariantInt32:
    case VariantInt64:
        return static_cast<float>(ToInteger<std::int64_t, std::int64_t>());
    default:
        return 0;
    }
}

double Variant::ToDouble() const
{
    switch (m_type)
    {
    case VariantBool:
    case VariantUInt8:
    case VariantUInt16:
    case VariantUInt32:
    case VariantUInt64:
        return static_cast<double>(ToInteger<std::uint64_t, std::int64_t>());
    case VariantInt8:
    case VariantInt16:
    case VariantInt32:
    case VariantInt64:
        return static_cast<double>(ToInteger<std::int64_t, std::int64_t>());
    case VariantFloat:
        return Load<float>();
    case VariantDouble:
        return Load<double>();
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
    case VariantOwnedBytes:
    case VariantNarrowString:
        // Unlike ToFloat, this reads up to eight payload bytes.
        return static_cast<double>(Variant::ToInt64());
    default:
        return 0;
    }
}

// --- raw access and storage ---

const void* Variant::GetData(std::size_t& length) const
{
    if (m_type >= VariantBorrowedBytes && m_type <= VariantList)
    {
        length = m_size;
        return Payload();
    }
    length = ScalarWidth(m_type);
    return length != 0 ? m_value : nullptr;
}

// Withholds the address of lists and borrowed pointers, reporting them as no data; other types
// behave as in GetData.
const void* Variant::GetByteData(std::size_t& length) const
{
    if (m_type == VariantBorrowedPointer || m_type == VariantList)
    {
        length = 0;
        return nullptr;
    }
    return Variant::GetData(length);
}

const char* Variant::GetString() const
{
    return m_type == VariantNarrowString ? reinterpret_cast<const char*>(Payload()) : nullptr;
}

// Payload blocks must come from here, because Release hands them to FreeStorage.
void* Variant::AllocateStorage(std::size_t size)
{
    return std::malloc(size);
}

void Variant::FreeStorage(void* block)
{
    std::free(block);
}

// --- lists ---

// Writes the elements reached through element(i) as records back to back. Elements of types 12 and 13
// without data are left out.
template <class Element> VariantTypeCode Variant::SetListOf(std::size_t count, Element element)
{
    // The target is emptied before the elements are read, so it must not be one of them.
    Release();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::size_t length = 0;
        const Variant& item = element(i);
        item.GetData(length);
        // Both passes must skip the same elements: this one adds up the block size, the second
        // fills the block without a bounds check of its own. An Empty element is kept and takes
        // just a header.
        if (IsBorrowed(item.m_type) && length == 0)
        {
            continue;
        }
        if (length > std::numeric_limits<std::uint32_t>::max() - VariantRecord::HeaderSize)
        {
            return VariantEmpty; // no record can describe it
        }
        // The data of borrowed elements is counted in full, so the list has room for their bytes
        // and not just their addresses.
        total += length + VariantRecord::HeaderSize;
    }
    // The sum is kept in 64 bits so that it cannot wrap where size_t is narrower; a list too large
    // to allocate is refused here.
    if (total > std::numeric_limits<std::size_t>::max())
    {
        return VariantEmpty;
    }
    // No elements, or only skipped ones, still make a valid list, with a null payload and size 0.
    if (total == 0)
    {
        m_type = VariantList;
        return VariantList;
    }
    auto* block = static_cast<unsigned char*>(AllocateStorage(static_cast<std::size_t>(total)));
    if (block == nullptr)
    {
        return VariantEmpty;
    }
    unsigned char* at = block;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::size_t length = 0;
        const Variant& item = element(i);
        const void* data = item.GetData(length);
        if (IsBorrowed(item.m_type) && length == 0)
        {
            continue;
        }
        at = VariantRecord::Write(at, item.m_type, data, static_cast<std::uint32_t>(length));
    }
    std::memcpy(m_value, &block, sizeof(block));
    m_size = static_cast<std::size_t>(total);
    m_type = VariantList;
    return VariantList;
}

// A null array gives an empty list, but each entry is dereferenced and must not be null.
VariantTypeCode Variant::SetList(const Variant* const* elements, std::size_t count)
{
    return SetListOf(elements != nullptr ? count : 0,
                     [elements](std::size_t i) -> const Variant& { return *elements[i]; });
}

VariantTypeCode Variant::SetList(const Variant* elements, std::size_t count)
{
    return SetListOf(elements != nullptr ? count : 0,
                     [elements](std::size_t i) -> const Variant& { return elements[i]; });
}

std::int32_t Variant::GetListCount() const
{
    if (m_type != VariantList || m_size <= 4)
    {
        return 0;
    }
    std::int32_t count = 0;
    VariantRecord::Walk(Payload(), m_size,
                        [&count](std::uint64_t, std::uint32_t)
                        {
                            ++count;
                            // Returning false ends the walk, which keeps the counter from
                            // overflowing.
                            return count < std::numeric_limits<std::int32_t>::max();
                        });
    return count;
}

// Extracts the item by walking the records from the start, so the cost grows with the index. The
// target is cleared first and must not be this list. Returns 0, or -1 with an Empty target when
// there is no such item.
std::int32_t Variant::GetListItem(std::int32_t index, Variant& out) const
{
    out.Clear();
    if (m_type != VariantList || m_size <= 4 || index < 0)
    {
        return -1;
    }
    std::int32_t current = 0;
    std::uint64_t found = 0;
    bool present = false;
    VariantRecord::Walk(Payload(), m_size,
                        [&](std::uint64_t offset, std::uint32_t)
                        {
                            if (current++ == index)
                            {
                                found = offset;
                                present = true;
                                return false;
                            }
                            return true;
                        });
    // The rest of the payload must at least hold a header; its length is passed on as the limit
    // for reading the record.
    if (!present || m_size - found < VariantRecord::HeaderSize)
    {
        return -1;
    }
    out.ReadRecord(Payload() + found, static_cast<std::size_t>(m_size - found));
    return 0;
}

namespace
{

constexpr std::int32_t ListNotAList = -4;
constexpr std::int32_t ListItemMalformed = -7;

} // namespace

// Reads an item that is itself a list of two, an id and a value. In a list whose only item is {7,
// "on"}, index 0 gives id 7 and value "on". On failure id is -1 and value Empty.
std::int32_t Variant::GetListItemPair(std::int32_t index, std::int32_t& id, Variant& value) const
{
    value.Clear();
    id = -1;
    if (m_type != VariantList || m_size <= 4 || index < 0 || index >= GetListCount())
    {
        return ListNotAList;
    }
    Variant item;
    GetListItem(index, item);
    if (item.GetListCount() != 2)
    {
        return ListItemMalformed;
    }
    Variant element; // a plain Variant, so that the id is Variant's own conversion
    item.GetListItem(0, element);
    id = element.Variant::ToInt32();
    item.GetListItem(1, value);
    return 0;
}

// Like GetListItemPair, but converts both parts to integers; anything that is not a list, or an
// index outside it, gives -1 and 0.
std::int32_t Variant::GetListItemInt(std::int32_t index, std::int32_t& first, std::int32_t& second) const
{
    if (m_type != VariantList || m_size <= 4 || index < 0 || index >= GetListCount())
    {
        first = -1;
        second = 0;
        return ListNotAList;
    }
    Variant item;
    GetListItem(index, item);
    if (item.GetListCount() != 2)
    {
        return ListItemMalformed;
    }
    Variant element;
    item.GetListItem(0, element);
    first = element.Variant::ToInt32();
    // The same element can be reused, because GetListItem clears its target before reading.
    item.GetListItem(1, element);
    second = element.Variant::ToInt32();
    return 0;
}

// Reads an item that is a list of exactly three: a value, an id and another value. Only the middle
// one is converted to an integer.
std::int32_t Variant::GetListItemTriple(std::int32_t index, Variant& first, std::int32_t& id,
                                        Variant& third) const
{
    first.Clear();
    id = -1;
    if (m_type != VariantList || m_size <= 4 || index < 0 || index >= GetListCount())
    {
        return ListNotAList;
    }
    Variant item;
    GetListItem(index, item);
    if (item.GetListCount() != 3)
    {
        return ListItemMalformed;
    }
    item.GetListItem(0, first);
    Variant element;
    item.GetListItem(1, element);
    id = element.Variant::ToInt32();
    item.GetListItem(2, third);
    return 0;
}

// Searches for the first triple whose id and third part both match, and returns its first part.
// With {"a", 1, "x"} and {"b", 2, "y"}, id 2 and "y" give "b". Returns 0 when found and 1 when
// not, also for something that is not a list; a malformed item ends the search with its negative
// code.
std::int32_t Variant::FindListItem(std::int32_t id, const Variant& third, Variant& first) const
{
    const std::int32_t count = GetListCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::int32_t itemId = -1;
        Variant itemThird;
        const std::int32_t result = GetListItemTriple(i, first, itemId, itemThird);
        if (result < 0)
        {
            // Each attempt overwrites first, so it must be cleared when the search ends without a
            // match.
            first.Clear();
            return result;
        }
        if (itemId == id && itemThird.Equals(third))
        {
            return 0;
        }
    }
    first.Clear();
    return 1;
}

// --- comparison ---

bool Variant::Equals(const Variant& other) const
{
    if (m_type != other.m_type)
    {
        return false;
    }
    switch (m_type)
    {
    case VariantEmpty:
        return true;
    case VariantFloat:
        // Compared as numbers and not as bytes, so 0.0 equals -0.0 and a NaN does not even equal
        // itself.
        return Load<float>() == other.Load<float>();
    case VariantDouble:
        return Load<double>() == other.Load<double>();
    case VariantBorrowedBytes:
    case VariantBorrowedPointer:
        // Borrowed data is compared by address and length; equal bytes at two addresses are not
        // equal.
        return Payload() == other.Payload() && m_size == other.m_size;
    case VariantOwnedBytes:
    case VariantNarrowString:
    case VariantList:
        return CompareBytes(Payload(), m_size, other.Payload(), other.m_size) == 0;
    default:
        return std::memcmp(m_value, other.m_value, ScalarWidth(m_type)) == 0;
    }
}

bool Variant::IsNegative() const
{
    switch (m_type)
    {
    case VariantInt8:
        return Load<std::int8_t>() < 0;
    case VariantInt16:
        return Load<std::int16_t>() < 0;
    case VariantInt32:
        return Load<std::int32_t>() < 0;
    case VariantInt64:
        return Load<std::int64_t>() < 0;
    case VariantFloat:
        return Load<float>() < 0;
    case VariantDouble:
        return Load<double>() < 0;
    default:
        return false;
    }
}

namespace
{

// Expects a scalar. Bool and the unsigned types take the default branch, and a float widens to
// double without loss.
Number NumberOf(const Variant& value)
{
    switch (value.GetType())
    {
    case VariantInt8:
    case VariantInt16:
    case VariantInt32:
    case VariantInt64:
        return {Number::Signed, value.Variant::ToInt64()};
    case VariantFloat:
    case VariantDouble:
        return {Number::Floating, 0, 0, value.Variant::ToDouble()};
    default:
        return {Number::Unsigned, 0, value.Variant::ToUInt64()};
    }
}

// Scalars take part with their 8 raw value bytes.
int CompareRaw(const Variant& a, const Variant& b, const unsigned char* aValue, const unsigned char* bValue)
{
    std::size_t aLength = 8;
    std::size_t bLength = 8;
    const void* aData = aValue;
    const void* bData = bValue;
    if (a.GetType() >= VariantBorrowedBytes)
    {
        aData = a.Variant::GetData(aLength);
    }
    if (b.GetType() >= VariantBorrowedBytes)
    {
        bData = b.Variant::GetData(bLength);
    }
    return CompareBytes(aData, aLength, bData, bLength);
}

} // namespace

// Orders values of different types too. Empty comes before everything else, numbers compare by
// value, and byte payloads, texts and lists compare by raw content when the types differ.
bool Variant::operator<(const Variant& other) const
{
    if (m_type == other.m_type)
    {
        switch (m_type)
        {
        case VariantEmpty:
            return false;
        case VariantBorrowedBytes:
        case VariantBorrowedPointer:
            if (m_size != other.m_size)
            {
                return m_size < other.m_size;
            }
            // Comparing unrelated pointers with < has no specified result, so the addresses are
            // compared as integers.
            return reinterpret_cast<std::uintptr_t>(Payload()) <
                   reinterpret_cast<std::uintptr_t>(other.Payload());
        case VariantOwnedBytes:
            return CompareBytes(Payload(), m_size, other.Payload(), other.m_size) < 0;
        case VariantNarrowString:
            // The shorter text comes first, so "b" sorts before "aa"; the characters decide only
            // at equal length.
            if (m_size != other.m_size)
            {
                return m_size < other.m_size;
            }
            return CompareSignedChars(GetString(), other.GetString(), m_size) < 0;
        case VariantList:
        {
            const std::int32_t count = GetListCount();
            const std::int32_t otherCount = other.GetListCount();
            for (std::int32_t i = 0; i < count && i < otherCount; ++i)
            {
                Variant mine;
                Variant theirs;
                GetListItem(i, mine);
                other.GetListItem(i, theirs);
                if (!mine.Equals(theirs))
                {
                    // The first differing item decides: {1, 2} is less than {1, 3}. If the shared
                    // items are equal, the shorter list is less.
                    return mine < theirs;
                }
            }
            return count < otherCount;
        }
        default:
            return CompareNumbers(NumberOf(*this), NumberOf(other)) < 0;
        }
    }
    if (m_type == VariantEmpty || other.m_type == VariantEmpty)
    {
        // The types differ at this point, so exactly one side is Empty and that side is the
        // lesser.
        return m_type == VariantEmpty;
    }
    if (m_type < VariantInt64 && other.m_type < VariantInt64)
    {
        // A double holds every float and every integer of up to 32 bits exactly, so nothing is
        // lost for them.
        return Variant::ToDouble() < other.Variant::ToDouble();
    }
    if (m_type >= VariantBorrowedBytes || other.m_type >= VariantBorrowedBytes)
    {
        return CompareRaw(*this, other, m_value, other.m_value) < 0;
    }
    // Reached when a 64-bit integer takes part, where a comparison as doubles could call different
    // values equal.
    return CompareNumbers(NumberOf(*this), NumberOf(other)) < 0;
}

} // namespace Vosk
