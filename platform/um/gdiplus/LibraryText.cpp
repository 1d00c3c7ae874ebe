/*
 * Converts WCHAR text into an owned UTF-16 string for the library and compares such a string with
 * a family name the library reports.
 */
#include "LibraryText.h"

#include <Text.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace tessel::gdiplus
{

LibraryText::LibraryText(const WCHAR* text, INT length)
{
    if (text == nullptr)
    {
        return;
    }
    const size_t cells = length < 0 ? std::wcslen(text) : static_cast<size_t>(length);
    units_ = um::WideToUtf16(std::wstring_view(text, cells));
}

bool SameFamily(const LibraryText& asked, const char16_t* reported)
{
    const auto fold = [](char16_t c)
    { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
    // Lengths are compared first because std::equal takes its count from the first range alone.
    // Only a to z are folded, so "ARIAL" matches "Arial".
    const std::u16string_view a(asked.data(), static_cast<size_t>(asked.length()));
    const std::u16string_view b(reported);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

} // namespace tessel::gdiplus
