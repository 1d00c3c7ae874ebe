// Wide text handed to the system GDI+ library: our WCHAR cells hold UTF-16 units, the library takes 16-bit
// units. Every text argument crosses here, so the conversion lives in one place.
#pragma once

#include <windef.h>

#include <string>

namespace tessel::gdiplus
{

class LibraryText
{
public:
    // `length` counts WCHAR cells; -1 means up to the terminating NUL, as in the flat API. A null text is
    // empty.
    LibraryText(const WCHAR* text, INT length = -1);

    const char16_t* data() const { return units_.c_str(); }
    INT length() const { return static_cast<INT>(units_.size()); }

private:
    std::u16string units_;
};

// Whether a family name the library reports is the one asked for (letter case aside, as Windows compares).
bool SameFamily(const LibraryText& asked, const char16_t* reported);

} // namespace tessel::gdiplus
