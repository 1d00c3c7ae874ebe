// Conversion between UTF-16 (wide strings: one UTF-16 code unit per wchar_t cell) and UTF-8.
#pragma once

namespace Vosk
{

enum ConversionResult
{
    conversionOK = 0,
    sourceExhausted = 1, // a surrogate pair or a multi-byte sequence is cut by the source end
    targetExhausted = 2,
    sourceIllegal = 3,
};

enum ConversionFlags
{
    strictConversion = 0,
    lenientConversion = 1,
};

// Both advance the cursors past what they converted; on a result other than conversionOK the source
// cursor stands at the unit or sequence that could not be converted.
//
// Lenient UTF-16 to UTF-8 encodes an unpaired surrogate as the 3-byte sequence of its own value; strict
// stops there with sourceIllegal. A cell above 0xFFFF is no UTF-16 unit and is always illegal.
ConversionResult ConvertUTF16toUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd, char** targetStart,
                                    char* targetEnd, ConversionFlags flags);
// UTF-8 that the Unicode Standard does not allow (bad trailing bytes, overlong forms, lead bytes C0, C1
// and F5 to FF, encoded surrogates, values above 0x10FFFF) stops the conversion with sourceIllegal in
// either mode: a well-formed sequence never encodes a surrogate or a value beyond 0x10FFFF.
ConversionResult ConvertUTF8toUTF16(const char** sourceStart, const char* sourceEnd, wchar_t** targetStart,
                                    wchar_t* targetEnd, ConversionFlags flags);

} // namespace Vosk
