// The system GDI+ library's own forms of the calls that gdiplus.dll of the stand-in wraps: its wide text is
// 16 bits a unit (char16_t), where our WCHAR cells are wider, its window calls know nothing of our windows,
// and it knows neither the screen's resolution nor a graphics' when it sizes bitmaps and fonts.
#pragma once

#include <gdiplus.h>

namespace tessel::gdiplus::system
{

using namespace Gdiplus;

extern "C"
{
    Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
    GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                       GpBitmap** bitmap);
    GpStatus GdipCreateBitmapFromFile(const char16_t* filename, GpBitmap** bitmap);
    GpStatus GdipCreateFontFamilyFromName(const char16_t* name, GpFontCollection* fontCollection,
                                          GpFontFamily** fontFamily);
    GpStatus GdipGetFamilyName(const GpFontFamily* family, char16_t name[32], LANGID language);
    GpStatus GdipDrawString(GpGraphics* graphics, const char16_t* string, INT length, const GpFont* font,
                            const RectF* layoutRect, const GpStringFormat* stringFormat,
                            const GpBrush* brush);
    GpStatus GdipMeasureString(GpGraphics* graphics, const char16_t* string, INT length, const GpFont* font,
                               const RectF* layoutRect, const GpStringFormat* stringFormat,
                               RectF* boundingBox, INT* codepointsFitted, INT* linesFilled);
    GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const char16_t* string, INT length,
                                        const GpFont* font, const RectF* layoutRect,
                                        const GpStringFormat* stringFormat, INT regionCount,
                                        GpRegion** regions);
    // The library's lock record begins with the fields of BitmapData and goes on with its own.
    GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                                void* lockRecord);
    GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, void* lockRecord);
    GpStatus GdipFlush(GpGraphics* graphics, FlushIntention intention);
    GpStatus GdipDeleteGraphics(GpGraphics* graphics);
}

} // namespace tessel::gdiplus::system
