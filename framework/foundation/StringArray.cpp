/*
 * Searches an array of wide strings, forwards by text and backwards by buffer address; both
 * searches give -1 when nothing matches.
 */
#include "foundation/StringArray.h"

#include "foundation/WideText.h"

namespace Vosk
{

namespace
{

bool EqualIgnoringCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        if (WideToLower(*a) != WideToLower(*b))
        {
            return false;
        }
    }
    // At least one text has ended here; they are equal only if both have, so "ab" and "abc"
    // differ.
    return *a == *b;
}

} // namespace

std::int32_t StringArrayT<wchar_t, char>::Find(const StringT<wchar_t, char>& text, bool caseSensitive,
                                               std::int32_t start) const
{
    for (std::int32_t i = start < 0 ? 0 : start; i < GetCount(); ++i)
    {
        const StringT<wchar_t, char>& element = GetAt(i);
        // A shared buffer settles the match without comparing characters.
        if (element.GetChars() == text.GetChars() ||
            (caseSensitive ? element == text : EqualIgnoringCase(element.GetChars(), text.GetChars())))
        {
            return i;
        }
    }
    return -1;
}

std::int32_t StringArrayT<wchar_t, char>::FindIdentical(const wchar_t* chars) const
{
    // Runs from the end, so the last of several elements sharing the buffer is found.
    for (std::int32_t i = GetCount() - 1; i >= 0; --i)
    {
        if (GetAt(i).GetChars() == chars)
        {
            return i;
        }
    }
    return -1;
}

} // namespace Vosk
