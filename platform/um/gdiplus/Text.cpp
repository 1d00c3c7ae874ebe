// The text calls: wide text goes to the system library as 16-bit units, with its length worked out here, so
// a length of -1 (up to the NUL) works for every call, GdipMeasureCharacterRanges included.
#include "LibraryText.h"
#include "SystemGdiplus.h"

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;
using tessel::gdiplus::LibraryText;

GpStatus WINGDIPAPI GdipCreateFontFamilyFromName(GDIPCONST WCHAR* name, GpFontCollection* fontCollection,
                                                 GpFontFamily** fontFamily)
{
    if (name == nullptr || fontFamily == nullptr)
    {
        return InvalidParameter;
    }
    const LibraryText familyName(name);
    const GpStatus status =
        system::GdipCreateFontFamilyFromName(familyName.data(), fontCollection, fontFamily);
    if (status != Ok)
    {
        return status;
    }
    // The library takes whatever family fontconfig substitutes; Windows answers only for the family named.
    char16_t found[32] = {};
    if (system::GdipGetFamilyName(*fontFamily, found, 0) != Ok ||
        !tessel::gdiplus::SameFamily(familyName, found))
    {
        GdipDeleteFontFamily(*fontFamily);
        *fontFamily = nullptr;
        return FontFamilyNotFound;
    }
    return Ok;
}

GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                   GDIPCONST GpFont* font, GDIPCONST RectF* layoutRect,
                                   GDIPCONST GpStringFormat* stringFormat, GDIPCONST GpBrush* brush)
{
    if (string == nullptr || length < -1)
    {
        return InvalidParameter;
    }
    const LibraryText text(string, length);
    return system::GdipDrawString(graphics, text.data(), text.length(), font, layoutRect, stringFormat,
                                  brush);
}

GpStatus WINGDIPAPI GdipMeasureString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                      GDIPCONST GpFont* font, GDIPCONST RectF* layoutRect,
                                      GDIPCONST GpStringFormat* stringFormat, RectF* boundingBox,
                                      INT* codepointsFitted, INT* linesFilled)
{
    if (string == nullptr || length < -1)
    {
        return InvalidParameter;
    }
    const LibraryText text(string, length);
    return system::GdipMeasureString(graphics, text.data(), text.length(), font, layoutRect, stringFormat,
                                     boundingBox, codepointsFitted, linesFilled);
}

GpStatus WINGDIPAPI GdipMeasureCharacterRanges(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                               GDIPCONST GpFont* font, GDIPCONST RectF& layoutRect,
                                               GDIPCONST GpStringFormat* stringFormat, INT regionCount,
                                               GpRegion** regions)
{
    if (string == nullptr || length < -1)
    {
        return InvalidParameter;
    }
    const LibraryText text(string, length);
    return system::GdipMeasureCharacterRanges(graphics, text.data(), text.length(), font, &layoutRect,
                                              stringFormat, regionCount, regions);
}

} // namespace Gdiplus::DllExports
