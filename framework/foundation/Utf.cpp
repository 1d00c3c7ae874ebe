/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Each pass decodes a unit, pair or
 * byte sequence, checks that its whole encoding fits the target, writes it and only then advances
 * both cursors. A failure leaves the loop before that advance, so no character is written in part
 * and the caller's cursors, written back at the end, stand at the first one not converted. An
 * empty source gives conversionOK.
 */
#include "foundation/Utf.h"

#include <cstdint>

namespace Vosk
{

namespace
{

bool IsHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

ConversionResult ConvertUTF16toUTF8(const wchar_t** sourceStart, const wchar_t* sourceEnd, char** targetStart,
                                    char* targetEnd, ConversionFlags flags)
{
    const wchar_t* source = *sourceStart;
    char* target = *targetStart;
    ConversionResult result = conversionOK;
    while (source < sourceEnd)
    {
        std::uint32_t code = static_cast<std::uint32_t>(source[0]);
        int units = 1;
        if (code > 0xFFFF)
        {
            result = sourceIllegal;
            break;
        }
        if (IsHighSurrogate(code))
        {
            // Applies in lenient mode too: a high surrogate in the last cell is reported as cut,
            // not encoded alone.
            if (source + 1 >= sourceEnd)
            {
                result = sourceExhausted;
                break;
            }
            const auto next = static_cast<std::uint32_t>(source[1]);
            if (IsLowSurrogate(next))
            {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                units = 2;
            }
            else if (flags == strictConversion)
            {
                result = sourceIllegal;
                break;
            }
        }
        else if (IsLowSurrogate(code) && flags == strictConversion)
        {
            result = sourceIllegal;
            break;
        }

        // A lone surrogate let through by lenient mode falls in the three-byte range: D800 becomes
        // ED A0 80.
        const int bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (targetEnd - target < bytes)
        {
            result = targetExhausted;
            break;
        }
        static constexpr unsigned char leadMarks[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        // Filled from the last byte back, six bits each, leaving the top bits for the lead: 0x20AC
        // gives AC, then 82, then E2.
        for (int i = bytes - 1; i > 0; --i)
        {
            target[i] = static_cast<char>(0x80 | (code & 0x3F));
            code >>= 6;
        }
        target[0] = static_cast<char>(leadMarks[bytes] | code);
        target += bytes;
        source += units;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const char** sourceStart, const char* sourceEnd, wchar_t** targetStart,
                                    wchar_t* targetEnd, ConversionFlags)
{
    const char* source = *sourceStart;
    wchar_t* target = *targetStart;
    ConversionResult result = conversionOK;
    while (source < sourceEnd)
    {
        const auto lead = static_cast<unsigned char>(source[0]);
        int length = 0;
        std::uint32_t code = 0;
        unsigned char low = 0x80; // the allowed range of the second byte
        unsigned char high = 0xBF;
        if (lead < 0x80)
        {
            length = 1;
            code = lead;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            code = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            code = lead & 0x0F;
            // The second byte alone decides both limits: E0 A0 80 is 0x800, the lowest value that
            // needs three bytes, and ED 9F BF is 0xD7FF, the last before the surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong
            high = lead == 0xED ? 0x9F : 0xBF; // surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            code = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;  // overlong
            high = lead == 0xF4 ? 0x8F : 0xBF; // above 0x10FFFF
        }
        else
        {
            result = sourceIllegal;
            break;
        }
        // Checked before the trailing bytes are read, so a cut sequence is reported as exhausted
        // even if the bytes present are illegal.
        if (sourceEnd - source < length)
        {
            result = sourceExhausted;
            break;
        }
        bool legal = true;
        // Each trailing byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. An illegal
        // byte ends the loop and the value is discarded.
        for (int i = 1; i < length && legal; ++i)
        {
            const auto trail = static_cast<unsigned char>(source[i]);
            legal = i == 1 ? trail >= low && trail <= high : trail >= 0x80 && trail <= 0xBF;
            code = (code << 6) | (trail & 0x3F);
        }
        if (!legal)
        {
            result = sourceIllegal;
            break;
        }
        const int units = code > 0xFFFF ? 2 : 1;
        if (targetEnd - target < units)
        {
            result = targetExhausted;
            break;
        }
        if (units == 2)
        {
            // 0x1F600 leaves 0xF600, which splits into 0x3D and 0x200: D83D DE00.
            code -= 0x10000;
            target[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
            target[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        }
        else
        {
            target[0] = static_cast<wchar_t>(code);
        }
        target += units;
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

} // namespace Vosk
