// VariantEx: a Variant that is also text. It keeps its payload in a reference-counted buffer, writes its
// value as text (ToString) and parses a text value (type 15) in every conversion.
#pragma once

#include "foundation/Buffer.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "foundation/Variant.h"

namespace Vosk
{

class VariantEx : public Variant, public IStringable
{
public:
    VariantEx() = default;
    VariantEx(const VariantEx& other);
    explicit VariantEx(const Variant& other);
    VariantEx& operator=(const VariantEx& other);
    VariantEx& operator=(const Variant& other);
    ~VariantEx() override;

    // Text parsing when the value is a text (type 15); the Variant conversions otherwise.
    bool ToBool() const override;
    std::int8_t ToInt8() const override;
    std::int16_t ToInt16() const override;
    std::int32_t ToInt32() const override;
    std::int64_t ToInt64() const override;
    std::uint8_t ToUInt8() const override;
    std::uint16_t ToUInt16() const override;
    std::uint32_t ToUInt32() const override;
    std::uint64_t ToUInt64() const override;
    float ToFloat() const override;
    double ToDouble() const override;
    // The payload lives in a zero-filled reference-counted buffer; null when it cannot be had.
    void* AllocateStorage(std::size_t size) override;
    void FreeStorage(void* block) override;

    // The value as text: "true"/"false", decimal numbers ("%I32d", "%I32u", "%I64d", "%f", "%lf"),
    // unsigned 64-bit values in upper-case hexadecimal, a text decoded from UTF-8.
    StringT<wchar_t, char> ToString() const override;

private:
    bool IsText() const { return GetType() == VariantNarrowString; }
    StringT<wchar_t, char> Text() const;

    RCPtr<LIBuffer> m_storage;
};

} // namespace Vosk
