#include "LegacyVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kRecordVersion = 0;

// Assembles the bytes lowest first, so neither the alignment of the address nor the machine's byte
// order matters: 14 00 00 00 in hex gives 20.
uint32_t ReadUint32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void WriteUint32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rounds half away from zero; values beyond the target's range saturate and NaN gives 0, so that no
// conversion of stored data is undefined.
template <typename Integer> Integer RoundHalfAway(double value)
{
    // NaN fails both range comparisons below, so without this test it would reach the cast.
    if (std::isnan(value))
        return 0;
    // 2.5 becomes 3.0 and stays 3; -2.5 becomes -3.0; 2.4999 becomes 2.9999 and is cut to 2.
    const double rounded = std::trunc(value >= 0 ? value + 0.5 : value - 0.5);
    if (rounded <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    // The 64-bit maximum has no exact double and becomes 2^63 here; >= catches that value too,
    // which the cast could not hold.
    if (rounded >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(rounded);
}

} // namespace

// Free is virtual, but here it resolves to this class's own version. A derived class that replaces
// Allocate and Free has to call Clear in its own destructor.
LegacyVariant::~LegacyVariant()
{
    Clear();
}

void LegacyVariant::Clear()
{
    // The tag is tested first because an inline number shares the union with the pointer, and its
    // bytes must not be freed as an address.
    if (OwnsBlock() && payload_.block_ != nullptr)
        Free(payload_.block_);
    // Zeroing the union also makes block_ null, which SetBlock relies on when the length is zero.
    payload_ = {};
    size_ = 0;
    type_ = TypeEmpty;
}

void* LegacyVariant::Allocate(size_t bytes)
{
    return ::operator new(bytes);
}

void LegacyVariant::Free(void* block)
{
    ::operator delete(block);
}

// The data must not lie in this value's own block, since Clear frees that before the copy. If the
// allocation throws, the value is left empty because the tag is still unset.
void LegacyVariant::SetBlock(int32_t type, const void* data, uint32_t length)
{
    Clear();
    if (length != 0)
    {
        payload_.block_ = static_cast<uint8_t*>(Allocate(length));
        std::memcpy(payload_.block_, data, length);
    }
    size_ = length;
    type_ = type;
}

void LegacyVariant::SetBytes(const void* data, uint32_t length)
{
    SetBlock(TypeBytes, data, length);
}

void LegacyVariant::SetString(const char* text)
{
    AssignString(text);
}

int32_t LegacyVariant::AssignString(const char* text)
{
    // A null text is stored as an empty string, one byte long with type 9, and not as the empty
    // value.
    const char* source = text != nullptr ? text : "";
    SetBlock(TypeString, source, static_cast<uint32_t>(std::strlen(source) + 1));
    return type_;
}

// Clears before checking, so refused input leaves the value empty rather than as it was. Null data
// is accepted only with length zero.
int32_t LegacyVariant::SetTyped(int32_t type, const void* data, uint32_t length)
{
    Clear();
    if (data == nullptr && length != 0)
        return type_;
    switch (type)
    {
    case TypeByte:
    case TypeInt32:
    case TypeFloat:
    case TypeInt64:
    case TypeDouble:
    {
        // The length has to match exactly: three bytes offered for type 2, whose width is 4, copy
        // nothing and leave type 0.
        const uint32_t width = type == TypeByte ? 1 : (type == TypeInt64 || type == TypeDouble) ? 8 : 4;
        if (length == width)
        {
            std::memcpy(payload_.inline_, data, width);
            type_ = type;
        }
        break;
    }
    case TypeString:
    {
        // The text up to its first NUL within the data, never past it; the terminator is ours.
        const auto* text = static_cast<const char*>(data);
        const void* end = length != 0 ? std::memchr(text, '\0', length) : nullptr;
        const uint32_t textLength =
            end != nullptr ? static_cast<uint32_t>(static_cast<const char*>(end) - text) : length;
        // The extra byte holds the terminator: the data 'x', 0, 'y' gives textLength 1 and size_
        // 2.
        payload_.block_ = static_cast<uint8_t*>(Allocate(textLength + size_t{1}));
        if (textLength != 0)
            std::memcpy(payload_.block_, text, textLength);
        payload_.block_[textLength] = '\0';
        size_ = textLength + 1;
        type_ = TypeString;
        break;
    }
    // The original code is not kept, so a record of type 6 that is read and written again carries
    // type 8.
    case TypeBlockA:
    case TypeBlockB:
    case TypeBytes:
        SetBlock(TypeBytes, data, length);
        break;
    case TypeOpaque:
        SetBlock(TypeOpaque, data, length);
        break;
    default:
        break;
    }
    return type_;
}

uint64_t LegacyVariant::BlockPrefix(uint32_t width) const
{
    uint64_t value = 0;
    // Limiting the loop to size_ keeps it inside the block, and an empty block's null pointer is
    // not touched. The bytes 01 02 03 give 0x030201.
    const uint32_t available = std::min(width, size_);
    for (uint32_t i = 0; i < available; ++i)
        value |= static_cast<uint64_t>(payload_.block_[i]) << (8 * i);
    return value;
}

// Tests the stored content and not the converted number: 0.3 is true although ToInt32 rounds it to
// 0. A string needs a size above 1 because the terminator counts.
bool LegacyVariant::ToBool() const
{
    switch (type_)
    {
    case TypeByte:
        return payload_.inline_[0] != 0;
    case TypeInt32:
    case TypeInt64:
        return ToInt64() != 0;
    case TypeFloat:
    case TypeDouble:
        return ToDouble() != 0.0; // NaN compares unequal: true
    case TypeBlockA:
    case TypeBlockB:
        return payload_.block_ != nullptr;
    case TypeBytes:
    case TypeOpaque:
        return size_ != 0;
    case TypeString:
        return size_ > 1;
    default:
        return false;
    }
}

int32_t LegacyVariant::ToInt32() const
{
    switch (type_)
    {
    case TypeInt64:
        return static_cast<int32_t>(ToInt64());
    case TypeFloat:
    case TypeDouble:
        // Rounded straight to 32 bits so that large values saturate; going through ToInt64 would
        // keep only the low bits.
        return RoundHalfAway<int32_t>(ToDouble());
    case TypeBlockA:
    case TypeBlockB:
    case TypeBytes:
        // Four bytes FF give -1 here, but 4294967295 from ToInt64, which extends them with zeros.
        return static_cast<int32_t>(static_cast<uint32_t>(BlockPrefix(4)));
    case TypeString:
        return static_cast<int32_t>(size_ - 1);
    default:
        return static_cast<int32_t>(ToInt64());
    }
}

int64_t LegacyVariant::ToInt64() const
{
    switch (type_)
    {
    case TypeByte:
        return payload_.inline_[0];
    case TypeInt32:
        return InlineAs<int32_t>();
    case TypeInt64:
        return InlineAs<int64_t>();
    case TypeFloat:
    case TypeDouble:
        return RoundHalfAway<int64_t>(ToDouble());
    case TypeBlockA:
    case TypeBlockB:
    case TypeBytes:
        return static_cast<int64_t>(BlockPrefix(8));
    case TypeString:
        return static_cast<int64_t>(size_) - 1;
    default:
        return 0;
    }
}

float LegacyVariant::ToFloat() const
{
    switch (type_)
    {
    case TypeFloat:
        return InlineAs<float>();
    case TypeDouble:
        return static_cast<float>(ToDouble());
    case TypeBlockA:
    case TypeBlockB:
    case TypeBytes:
    case TypeString:
    case TypeInt32:
        return static_cast<float>(ToInt32());
    default:
        return static_cast<float>(ToInt64());
    }
}

double LegacyVariant::ToDouble() const
{
    switch (type_)
    {
    case TypeFloat:
        return InlineAs<float>();
    case TypeDouble:
        return InlineAs<double>();
    default:
        return static_cast<double>(ToInt64());
    }
}

// Inline types report their fixed width because size_ counts only block bytes and stays 0 for
// them.
const void* LegacyVariant::GetSize(uint32_t& length) const
{
    switch (type_)
    {
    case TypeByte:
        length = 1;
        return payload_.inline_;
    case TypeInt32:
    case TypeFloat:
        length = 4;
        return payload_.inline_;
    case TypeInt64:
    case TypeDouble:
        length = 8;
        return payload_.inline_;
    case TypeEmpty:
        length = 0;
        return nullptr;
    default:
        length = size_;
        return payload_.block_;
    }
}

const void* LegacyVariant::GetData(uint32_t& count) const
{
    switch (type_)
    {
    case TypeByte:
    case TypeInt32:
    case TypeInt64:
    case TypeFloat:
    case TypeDouble:
        count = 1;
        return payload_.inline_;
    case TypeBlockA:
    case TypeBytes:
    case TypeString:
        count = size_;
        return payload_.block_;
    default:
        count = 0;
        return nullptr;
    }
}

const char* LegacyVariant::GetString() const
{
    // The pointer belongs to the value and lasts until the next setter or Clear.
    return type_ == TypeString ? reinterpret_cast<const char*>(payload_.block_) : nullptr;
}

HRESULT WriteVariantRecord(const LegacyVariant& value, void* buffer, uint32_t bufferLength)
{
    uint32_t length = 0;
    const void* payload = value.GetSize(length);
    if ((value.Type() == LegacyVariant::TypeBlockA || value.Type() == LegacyVariant::TypeBlockB) &&
        length == 0)
        return E_FAIL;
    // The limit is tested before the sum, since a length within 12 of the 32-bit maximum would
    // wrap and pass the buffer check.
    if (buffer == nullptr || length > std::numeric_limits<uint32_t>::max() - kHeaderSize ||
        bufferLength < length + kHeaderSize)
        return E_FAIL;
    auto* record = static_cast<uint8_t*>(buffer);
    WriteUint32(record, length + kHeaderSize);
    WriteUint32(record + 4, kRecordVersion);
    WriteUint32(record + 8, static_cast<uint32_t>(value.Type()));
    if (length != 0)
        std::memcpy(record + kHeaderSize, payload, length);
    return static_cast<HRESULT>(length + kHeaderSize);
}

HRESULT ReadVariantRecord(LegacyVariant& value, const void* buffer, uint32_t bufferLength)
{
    if (buffer == nullptr || bufferLength < kHeaderSize)
        return E_FAIL;
    const auto* record = static_cast<const uint8_t*>(buffer);
    const uint32_t total = ReadUint32(record);
    const uint32_t version = ReadUint32(record + 4);
    const uint32_t type = ReadUint32(record + 8);
    // Everything is checked before the value is touched. Bytes after total are ignored, and total
    // is at least 12, so the payload length below cannot wrap. The type is compared unsigned,
    // which also refuses negative codes.
    if (total > bufferLength || total < kHeaderSize || version != kRecordVersion ||
        type > static_cast<uint32_t>(LegacyVariant::TypeLast))
        return E_FAIL;
    if (total == kHeaderSize)
    {
        if (type != LegacyVariant::TypeEmpty && type != LegacyVariant::TypeOpaque)
            return E_FAIL;
        value.SetTyped(LegacyVariant::TypeOpaque, nullptr, 0);
        if (type == LegacyVariant::TypeEmpty)
            value.Clear();
        return 0;
    }
    // SetTyped would merely clear the value for type 0, and the record would then pass as read.
    if (type == LegacyVariant::TypeEmpty)
        return E_FAIL;
    value.SetTyped(static_cast<int32_t>(type), record + kHeaderSize, total - kHeaderSize);
    return 0;
}
