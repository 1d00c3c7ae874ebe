/*
 * Converts text between UTF-8, wide strings holding one UTF-16 unit per cell, and char16_t
 * strings, and builds path spelling, case folding and buffer copying on top. The UTF-8 conversions
 * work through single code points: one side is decoded and checked, then an append helper encodes
 * the other. Malformed input never fails a call; U+FFFD takes its place. No state is kept between
 * calls.
 */
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace tessel::um
{

namespace
{

// Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits give 0xD83D and lower ten bits 0xDE00. The caller keeps cp at or below 0x10FFFF.
void AppendUtf16(std::wstring& out, char32_t cp)
{
    if (cp >= 0x10000)
    {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    }
    else
    {
        out.push_back(static_cast<wchar_t>(cp));
    }
}

// Writes one to four bytes by size of cp: 0xE9 becomes C3 A9. Surrogates are not checked here, so
// WideToUtf8 replaces them first.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out.push_back(static_cast<char>(cp));
    }
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::wstring Utf8ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // cannot start a sequence.
        const int extra = lead < 0x80             ? 0
                          : (lead & 0xE0) == 0xC0 ? 1
                          : (lead & 0xF0) == 0xE0 ? 2
                          : (lead & 0xF8) == 0xF0 ? 3
                                                  : -1;
        // A sequence cut off by the end of the text is caught before its missing bytes are read.
        // Only one byte is skipped, so a final E2 82 gives two replacements.
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
        {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        // The shift leaves just the lead's payload bits: masks 0x1F, 0x0F and 0x07 for one, two
        // and three continuation bytes.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k)
        {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Advancing by one byte, not the whole sequence, keeps good text after a bad lead: C3 41
        // gives U+FFFD and then "A".
        if (!valid || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Only the low 16 bits count, as wchar_t may be wider than a UTF-16 unit or signed.
        char32_t unit = static_cast<char32_t>(text[i]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size())
        {
            const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // Reverses the split in AppendUtf16: 0xD83D and 0xDE00 give 0x1F600 again. The
                // extra increment consumes the low half.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate reaching this line has no partner, so it alone is replaced; the unit after
        // it is handled in its own turn.
        AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? kReplacement : unit);
    }
    return out;
}

// Copies unit for unit without checking pairs, so the length stays the same and lone surrogates
// survive, unlike in WideToUtf8.
std::u16string WideToUtf16(std::wstring_view text)
{
    std::u16string out(text.size(), u'\0');
    std::transform(text.begin(), text.end(), out.begin(), [](wchar_t c) { return static_cast<char16_t>(c); });
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text)
{
    std::wstring out(text.size(), L'\0');
    std::transform(text.begin(), text.end(), out.begin(), [](char16_t c) { return static_cast<wchar_t>(c); });
    return out;
}

namespace
{
wchar_t FoldCase(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}
} // namespace

bool EqualNoCase(std::wstring_view a, std::wstring_view b)
{
    // The size test must come first, because std::equal reads as many units from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return FoldCase(x) == FoldCase(y); });
}

std::wstring UpperCase(std::wstring_view text)
{
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), FoldCase);
    return out;
}

std::string ToHostPath(std::wstring_view windowsPath)
{
    std::string path = WideToUtf8(windowsPath);
    // Replacing after the conversion is sound because a backslash byte never occurs inside a
    // multi-byte UTF-8 sequence. Only separators change; a drive prefix stays.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::wstring ToWindowsPath(std::string_view hostPath)
{
    std::wstring path = Utf8ToWide(hostPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

DWORD CopyTruncated(std::wstring_view text, LPWSTR buffer, DWORD size)
{
    // A size of 0 has no room even for the NUL, and size - 1 would wrap around.
    if (size == 0 || buffer == nullptr)
        return 0;
    // One cell is kept for the NUL: "abcdef" into 4 cells stores "abc" and returns 3.
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = L'\0';
    return static_cast<DWORD>(count);
}

// Same contract as the wide version, with size and result counted in bytes.
DWORD CopyTruncated(std::string_view text, LPSTR buffer, DWORD size)
{
    if (size == 0 || buffer == nullptr)
        return 0;
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

} // namespace tessel::um
