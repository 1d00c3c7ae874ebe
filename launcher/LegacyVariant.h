// The launcher's tagged value and its serialised form, the legacy variant record: a 12-byte header (total
// length, version 0, type code) followed by the payload. The launcher keeps every registry value that is not
// a string as such a record in a REG_BINARY value. The control panel's variant record has the same header but
// version 1 and other type codes: the two are not interchangeable.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

class LegacyVariant
{
public:
    // Type codes. 6 and 7 are block kinds that a value never holds: a record of either reads as 8.
    enum : int32_t
    {
        TypeEmpty = 0,
        TypeByte = 1,
        TypeInt32 = 2,
        TypeInt64 = 3,
        TypeFloat = 4,
        TypeDouble = 5,
        TypeBlockA = 6,
        TypeBlockB = 7,
        TypeBytes = 8,
        TypeString = 9,  // narrow text with its terminating NUL
        TypeOpaque = 10, // a block the data accessor does not offer
        TypeLast = TypeOpaque,
    };

    LegacyVariant() = default;
    virtual ~LegacyVariant();
    LegacyVariant(const LegacyVariant&) = delete;
    LegacyVariant& operator=(const LegacyVariant&) = delete;

    virtual bool ToBool() const;
    virtual int32_t ToInt32() const;
    virtual int64_t ToInt64() const;
    virtual float ToFloat() const;
    virtual double ToDouble() const;
    // The payload as a record carries it, and its length.
    virtual const void* GetSize(uint32_t& length) const;
    // The value's data and its count: one inline value, or the bytes of a block or text.
    virtual const void* GetData(uint32_t& count) const;
    // The text of a string value, null for any other type.
    virtual const char* GetString() const;
    virtual void* Allocate(size_t bytes);
    virtual void Free(void* block);

    void Clear();
    void SetBytes(const void* data, uint32_t length);
    void SetString(const char* text);
    int32_t AssignString(const char* text);
    // Sets the value from the payload of a record; answers the resulting type (0 when the length does not
    // fit the type, or the type is unknown).
    int32_t SetTyped(int32_t type, const void* data, uint32_t length);

    int32_t Type() const { return type_; }
    uint32_t Size() const { return size_; }

private:
    bool OwnsBlock() const { return type_ >= TypeBlockA && type_ <= TypeOpaque; }
    void SetBlock(int32_t type, const void* data, uint32_t length);
    // The first `width` bytes of the block, zero-extended when it is shorter.
    uint64_t BlockPrefix(uint32_t width) const;
    // The inline payload read as a T (the type tag says which).
    template <typename T> T InlineAs() const
    {
        static_assert(sizeof(T) <= sizeof payload_.inline_);
        T value{};
        std::memcpy(&value, payload_.inline_, sizeof value);
        return value;
    }

    union
    {
        uint8_t inline_[8];
        uint8_t* block_;
    } payload_{};
    uint32_t size_ = 0;
    int32_t type_ = TypeEmpty;
};

// Writes the record of `value` into `buffer`; answers the record's length, or E_FAIL when the buffer is
// missing or too short or the value has no record.
HRESULT WriteVariantRecord(const LegacyVariant& value, void* buffer, uint32_t bufferLength);
// Reads a record into `value`: 0, or E_FAIL for a malformed record (the value is then unchanged). A record
// whose payload length does not fit its type reads as success and leaves the value empty.
HRESULT ReadVariantRecord(LegacyVariant& value, const void* buffer, uint32_t bufferLength);
