// Variant: the framework's universal tagged value.
//
// Values cross the functions of the outside device-control client library as addresses of Variant
// objects, and the library calls the virtual operations of the objects it is given. The field order and
// the declaration order of the virtual operations are therefore a binary interface: do not reorder them.
#pragma once

#include "foundation/VoskResult.h"

#include <cstddef>
#include <cstdint>

namespace Vosk
{

enum VariantTypeCode : std::int32_t
{
    VariantEmpty = 0,
    VariantBool = 1,
    VariantInt8 = 2,
    VariantUInt8 = 3,
    VariantInt16 = 4,
    VariantUInt16 = 5,
    VariantInt32 = 6,
    VariantUInt32 = 7,
    VariantFloat = 8,
    VariantDouble = 9,
    VariantInt64 = 10,
    VariantUInt64 = 11,
    VariantBorrowedBytes = 12,   // memory the variant does not own
    VariantBorrowedPointer = 13, // memory the variant does not own
    VariantOwnedBytes = 14,
    VariantNarrowString = 15, // UTF-8 text; the size counts its NUL
    VariantList = 16,         // back-to-back VariantRecords
    VariantTypeCount = 17,
};

class Variant
{
public:
    Variant() noexcept;
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);

    // Virtual operations, in their binary order.
    virtual ~Variant();
    virtual bool ToBool() const;
    virtual std::int8_t ToInt8() const;
    virtual std::int16_t ToInt16() const;
    virtual std::int32_t ToInt32() const;
    virtual std::int64_t ToInt64() const;
    virtual std::uint8_t ToUInt8() const;
    virtual std::uint16_t ToUInt16() const;
    virtual std::uint32_t ToUInt32() const;
    virtual std::uint64_t ToUInt64() const;
    virtual float ToFloat() const;
    virtual double ToDouble() const;
    // Address and byte length of the value: a scalar's value bytes, or the payload of types 12 to 16.
    virtual const void* GetData(std::size_t& length) const;
    // As GetData, except that types 13 and 16 give null and 0.
    virtual const void* GetByteData(std::size_t& length) const;
    // The text of type 15, else null.
    virtual const char* GetString() const;
    virtual void* AllocateStorage(std::size_t size);
    virtual void FreeStorage(void* block);

    // Copies another variant (an owned payload is duplicated) and returns the new type code. When the
    // payload cannot be allocated the variant stays empty.
    VariantTypeCode Assign(const Variant& other);
    void Clear();

    VariantTypeCode GetType() const { return static_cast<VariantTypeCode>(m_type); }
    std::size_t GetSize() const { return m_size; }

    // Stores size bytes as the given type; see the .cpp for the rules. Returns the resulting type code
    // (0 when the size does not fit the type or the type is unknown).
    VariantTypeCode SetData(std::int32_t type, const void* data, std::size_t size);
    VariantTypeCode SetNarrowString(const char* text);
    VariantTypeCode SetBytes(const void* data, std::size_t length);
    VariantTypeCode SetBorrowedBytes(const void* data, std::size_t length);
    VariantTypeCode SetBorrowedPointer(void* data, std::size_t length);
    VariantTypeCode SetBool(bool value);
    VariantTypeCode SetInt8(std::int8_t value);
    VariantTypeCode SetUInt8(std::uint8_t value);
    VariantTypeCode SetInt16(std::int16_t value);
    VariantTypeCode SetUInt16(std::uint16_t value);
    VariantTypeCode SetInt32(std::int32_t value);
    VariantTypeCode SetUInt32(std::uint32_t value);
    VariantTypeCode SetFloat(float value);
    VariantTypeCode SetDouble(double value);
    VariantTypeCode SetInt64(std::int64_t value);
    VariantTypeCode SetUInt64(std::uint64_t value);

    // Lists (type 16): the payload is the elements' records back to back (VariantRecord.h).
    VariantTypeCode SetList(const Variant* const* elements, std::size_t count);
    VariantTypeCode SetList(const Variant* elements, std::size_t count);
    std::int32_t GetListCount() const;
    // 0 when the item was found (out holds it, or stays empty when the record does not parse), -1 when
    // this is not a list, the index is out of range or the record is cut short.
    std::int32_t GetListItem(std::int32_t index, Variant& out) const;
    // Items that are lists of two or three records. 0 success, -4 not a list or a bad index, -7 an item
    // that is not a list of the expected number of records.
    std::int32_t GetListItemPair(std::int32_t index, std::int32_t& id, Variant& value) const;
    std::int32_t GetListItemInt(std::int32_t index, std::int32_t& first, std::int32_t& second) const;
    std::int32_t GetListItemTriple(std::int32_t index, Variant& first, std::int32_t& id,
                                   Variant& third) const;
    // The first triple item whose id equals id and whose third element equals third: 0 with its first
    // element in first; 1 when none matches; an item's negative code when it cannot be read.
    std::int32_t FindListItem(std::int32_t id, const Variant& third, Variant& first) const;

    // Reads one VariantRecord of at most available bytes into this variant: 0, or VOSK_E_FAIL.
    VOSKRESULT ReadRecord(const void* record, std::size_t available);

    bool Equals(const Variant& other) const;
    bool operator==(const Variant& other) const { return Equals(other); }
    bool IsNegative() const;
    // The order that keeps parameter lists sorted (see the .cpp).
    bool operator<(const Variant& other) const;

private:
    friend struct VariantLayout;

    void Release();
    VariantTypeCode SetScalar(std::int32_t type, const void* value, std::size_t width);
    VariantTypeCode SetOwned(std::int32_t type, const void* data, std::size_t length, std::size_t copied);
    VariantTypeCode SetBorrowed(std::int32_t type, const void* data, std::size_t length);
    VariantTypeCode SetBoundedText(const char* text, std::size_t limit);
    unsigned char* Payload() const;
    template <class T> T Load() const;
    template <class Target, class Intermediate> Target ToInteger() const;
    template <class Target> Target PayloadInteger() const;
    template <class Element> VariantTypeCode SetListOf(std::size_t count, Element element);

    alignas(8) unsigned char m_value[8];
    std::size_t m_size;
    std::int32_t m_type;
};

// The fixed layout shared with the outside library.
struct VariantLayout
{
    static constexpr std::size_t ValueOffset = 8;
    static constexpr std::size_t SizeOffset = 16;
    static constexpr std::size_t TypeOffset = sizeof(void*) == 8 ? 24 : 20;
    static constexpr std::size_t Size = sizeof(void*) == 8 ? 32 : 24;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
    static_assert(offsetof(Variant, m_value) == ValueOffset);
    static_assert(offsetof(Variant, m_size) == SizeOffset);
    static_assert(offsetof(Variant, m_type) == TypeOffset);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    static_assert(sizeof(Variant) == Size);
    static_assert(alignof(Variant) == 8);
};

} // namespace Vosk
