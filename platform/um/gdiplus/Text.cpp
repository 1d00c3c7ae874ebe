// The text calls: wide text goes to the system library as 16-bit units, with its length worked out here, so
// a length of -1 (up to the NUL) works for every call, GdipMeasureCharacterRanges included.
//
// A font's size in a unit of length (points, inches, document units, millimetres) becomes pixels at the
// resolution of the graphics it is drawn or measured on, as on Windows: 9 points are 12 pixels at 96 DPI and
// 18 at 144. The library converts at one fixed resolution whatever the graphics, so it is handed the font in
// pixels. A font in pixels or world units is drawn at its size on every graphics.
#include "LibraryText.h"
#include "SystemGdiplus.h"

namespace tessel::gdiplus
{
namespace
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// Pixels per unit of a font size at `dpi`; 0 for the units drawn as they stand.
REAL PixelsPerUnit(Unit unit, REAL dpi)
{
    switch (unit)
    {
    case UnitPoint:
        return dpi / 72.0f;
    case UnitInch:
        return dpi;
    case UnitDocument:
        return dpi / 300.0f;
    case UnitMillimeter:
        return dpi / 25.4f;
    default:
        return 0;
    }
}

// The font the library draws with on a graphics: the font itself, or a copy in pixels at the graphics'
// resolution.
class FontOnGraphics
{
public:
    FontOnGraphics(GpGraphics* graphics, const GpFont* font) : font_(font)
    {
        GpFont* source = const_cast<GpFont*>(font); // the queries take no const font, yet change nothing
        Unit unit = UnitPixel;
        REAL dpi = 0;
        if (font == nullptr || GdipGetFontUnit(source, &unit) != Ok || GdipGetDpiY(graphics, &dpi) != Ok)
        {
            return; // the library reports what is wrong with the arguments
        }
        const REAL scale = PixelsPerUnit(unit, dpi);
        REAL size = 0;
        INT style = 0;
        GpFontFamily* family = nullptr;
        if (scale == 0 || GdipGetFontSize(source, &size) != Ok || GdipGetFontStyle(source, &style) != Ok ||
            GdipGetFamily(source, &family) != Ok)
        {
            return;
        }
        if (GdipCreateFont(family, size * scale, style, UnitPixel, &inPixels_) == Ok)
        {
            font_ = inPixels_;
        }
        GdipDeleteFontFamily(family);
    }
    ~FontOnGraphics()
    {
        if (inPixels_ != nullptr)
        {
            GdipDeleteFont(inPixels_);
        }
    }
    FontOnGraphics(const FontOnGraphics&) = delete;
    FontOnGraphics& operator=(const FontOnGraphics&) = delete;

    const GpFont* get() const { return font_; }

private:
    const GpFont* font_;
    GpFont* inPixels_ = nullptr;
};

} // namespace
} // namespace tessel::gdiplus

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;
using tessel::gdiplus::FontOnGraphics;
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
    const FontOnGraphics drawn(graphics, font);
    return system::GdipDrawString(graphics, text.data(), text.length(), drawn.get(), layoutRect, stringFormat,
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
    const FontOnGraphics measured(graphics, font);
    return system::GdipMeasureString(graphics, text.data(), text.length(), measured.get(), layoutRect,
                                     stringFormat, boundingBox, codepointsFitted, linesFilled);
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
    const FontOnGraphics measured(graphics, font);
    return system::GdipMeasureCharacterRanges(graphics, text.data(), text.length(), measured.get(),
                                              &layoutRect, stringFormat, regionCount, regions);
}

} // namespace Gdiplus::DllExports
