// StringArrayT<wchar_t,char>: an array of wide strings with the searches that name tables need.
#pragma once

#include "foundation/Array.h"
#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

template <class C, class O> class StringArrayT;

template <> class StringArrayT<wchar_t, char> : public Array<StringT<wchar_t, char>>
{
public:
    // The first index from start on whose element shares text's buffer or has equal text (ignoring case
    // when caseSensitive is false); -1 when none does or start is not below the count.
    std::int32_t Find(const StringT<wchar_t, char>& text, bool caseSensitive, std::int32_t start = 0) const;
    // The last index whose element's characters are at exactly that address (identity, not content).
    std::int32_t FindIdentical(const wchar_t* chars) const;
};

} // namespace Vosk
