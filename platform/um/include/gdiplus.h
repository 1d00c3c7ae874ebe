// GDI+: the flat API (Gdip* functions) with the types and enumerations this package draws with. Everything
// lives in namespace Gdiplus, the functions in Gdiplus::DllExports, as in the SDK.
//
// The drawing itself is done by the system's GDI+ library. The few calls that pass wide text, reach windows
// or streams, lock pixels (the library's lock record is larger than BitmapData), depend on the screen's or a
// graphics' resolution, or that the library lacks are provided by gdiplus.dll of the stand-in; they are
// declared with C++ linkage, which keeps them apart from the library's own symbols of the same names.
#pragma once

#include <windef.h>
#include <objidl.h>

#define WINGDIPAPI
#define GDIPCONST const

namespace Gdiplus
{

typedef float REAL;
// Alpha is the top byte, then red, green and blue: 0x80FFFFFF is half-transparent white, and a
// colour written without its top byte, such as 0x00FF0000, is fully transparent.
typedef DWORD ARGB;
typedef INT PixelFormat;

// The numbers here and in the enumerations below cross into the system's library as plain
// integers, so they must keep the values GDI+ gives them. Success is 0, so a status used as a
// condition is true on failure.
enum Status
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};
typedef Status GpStatus;

// What a length is counted in. Points are 1/72 inch and document units 1/300 inch, so their size
// in pixels depends on the resolution: 12 points are 16 pixels at 96 dpi and 24 at 144.
enum Unit
{
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};
typedef Unit GpUnit;

enum FillMode
{
    FillModeAlternate = 0,
    FillModeWinding = 1,
};
typedef FillMode GpFillMode;

// Whether a new transform acts before or after the one already there. With a scale by 2 in place
// and a translation by 10 added, x = 3 becomes (3 + 10) * 2 = 26 when prepended and 3 * 2 + 10 =
// 16 when appended.
enum MatrixOrder
{
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};
typedef MatrixOrder GpMatrixOrder;

// How a new clip area meets the current one. Exclude keeps the current area without the new one;
// Complement is the reverse and keeps the new area without the current one.
enum CombineMode
{
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

// The common start of the three mode enumerations below. They reuse -1 to 2 and each goes its own
// way from 3, so 3 is None for smoothing but Bilinear for interpolation.
enum QualityMode
{
    QualityModeInvalid = -1,
    QualityModeDefault = 0,
    QualityModeLow = 1,
    QualityModeHigh = 2,
};

enum SmoothingMode
{
    SmoothingModeInvalid = QualityModeInvalid,
    SmoothingModeDefault = QualityModeDefault,
    SmoothingModeHighSpeed = QualityModeLow,
    SmoothingModeHighQuality = QualityModeHigh,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum InterpolationMode
{
    InterpolationModeInvalid = QualityModeInvalid,
    InterpolationModeDefault = QualityModeDefault,
    InterpolationModeLowQuality = QualityModeLow,
    InterpolationModeHighQuality = QualityModeHigh,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode
{
    PixelOffsetModeInvalid = QualityModeInvalid,
    PixelOffsetModeDefault = QualityModeDefault,
    PixelOffsetModeHighSpeed = QualityModeLow,
    PixelOffsetModeHighQuality = QualityModeHigh,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

// SourceOver blends by alpha, SourceCopy replaces the pixel, alpha included. Drawing 0x80FFFFFF on
// 0xFF102030 gives a red of about (0x10 + 0xFF) / 2 with the first and leaves 0x80FFFFFF with the
// second.
enum CompositingMode
{
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

enum FlushIntention
{
    FlushIntentionFlush = 0,
    FlushIntentionSync = 1,
};

// Bits to be combined: BoldItalic is 1 | 2, and bold underlined is 1 | 4 = 5, which has no name
// here. The font calls therefore take the style as INT rather than as this type.
enum FontStyle
{
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum StringTrimming
{
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

// Bits to be combined with |. The result of that is an integer, which is why the string format
// calls take INT.
enum StringFormatFlags
{
    StringFormatFlagsDirectionRightToLeft = 0x00000001,
    StringFormatFlagsDirectionVertical = 0x00000002,
    StringFormatFlagsNoFitBlackBox = 0x00000004,
    StringFormatFlagsDisplayFormatControl = 0x00000020,
    StringFormatFlagsNoFontFallback = 0x00000400,
    StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
    StringFormatFlagsNoWrap = 0x00001000,
    StringFormatFlagsLineLimit = 0x00002000,
    StringFormatFlagsNoClip = 0x00004000,
};

// Bits for the flags of GdipBitmapLockBits; reading and writing together is 1 | 2 = 3. With
// UserInputBuf the caller supplies the buffer and fills in Scan0 and Stride before locking.
enum ImageLockMode
{
    ImageLockModeRead = 0x0001,
    ImageLockModeWrite = 0x0002,
    ImageLockModeUserInputBuf = 0x0004,
};

// How a texture goes on past its edges. FlipXY is FlipX | FlipY; Clamp does not repeat the image
// at all.
enum WrapMode
{
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

enum DebugEventLevel
{
    DebugEventLevelFatal = 0,
    DebugEventLevelWarning = 1,
};

// Pixel formats: index in bits 0-7, bits per pixel in bits 8-15, flags above.
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatExtended 0x00100000
#define PixelFormatCanonical 0x00200000
// The same number as PixelFormatDontCare: one says that the format is not known, the other that
// any will do, and only the context tells them apart.
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
// Built up as 8 + 0x1800 + 0x20000 = 0x21808. The bits per pixel come back with (format >> 8) &
// 0xFF, here 24.
#define PixelFormat24bppRGB (8 | (24 << 8) | PixelFormatGDI)
#define PixelFormat32bppRGB (9 | (32 << 8) | PixelFormatGDI)
#define PixelFormat32bppARGB (10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical)
// Here the colour channels are already multiplied by alpha, so half-transparent white is stored as
// 0x80808080 and not as 0x80FFFFFF. Taking one 32-bit format for the other changes the colour of
// every partly transparent pixel that is not black.
#define PixelFormat32bppPARGB (11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI)

struct PointF
{
    REAL X;
    REAL Y;
};
struct Point
{
    INT X;
    INT Y;
};
// Holds a size, not a right and bottom edge: the right edge is X + Width.
struct RectF
{
    REAL X;
    REAL Y;
    REAL Width;
    REAL Height;
};
struct Rect
{
    INT X;
    INT Y;
    INT Width;
    INT Height;
};
typedef PointF GpPointF;
typedef Point GpPoint;
typedef RectF GpRectF;
typedef Rect GpRect;

// A start and a count: First 2 with Length 3 covers the characters at 2, 3 and 4.
struct CharacterRange
{
    INT First;
    INT Length;
};

// Describes locked pixels. GdipBitmapLockBits fills it in, and the same record goes back to
// GdipBitmapUnlockBits, so it has to live and stay unchanged in between.
class BitmapData
{
public:
    UINT Width;
    UINT Height;
    // Bytes from one row to the next, which can be more than the pixels need and is negative for
    // an image stored bottom-up. Row y starts at (BYTE*)Scan0 + y * Stride; stepping by Width
    // times the pixel size instead can land in the wrong place.
    INT Stride;
    Gdiplus::PixelFormat PixelFormat; // qualified: the member shares the type's name
    void* Scan0;
    UINT_PTR Reserved;
};
// Four 4-byte members and two 8-byte ones: 16 + 16 = 32. The check holds only where pointers have
// 8 bytes; with 4-byte pointers the size would be 24 and the build would stop here.
static_assert(sizeof(BitmapData) == 32);

typedef void(WINAPI* DebugEventProc)(DebugEventLevel level, CHAR* message);

struct GdiplusStartupInput
{
    // The defaults make a plainly declared input ready for GdiplusStartup, as the tests use it.
    // The version has to be set, since startup checks it.
    UINT32 GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

typedef Status(WINAPI* NotificationHookProc)(ULONG_PTR* token);
typedef void(WINAPI* NotificationUnhookProc)(ULONG_PTR token);

// Needed when SuppressBackgroundThread is set: the caller then calls the two hooks itself, and the
// token that NotificationHook gives goes to NotificationUnhook.
struct GdiplusStartupOutput
{
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

// The objects of the flat API, known to callers only by pointer.
class GpGraphics;
// The empty body is needed so that GpBitmap can derive from it and a GpBitmap* passes where a
// GpImage* is wanted. It says nothing about the real object: never create, copy or delete one in
// C++, only through the Gdip calls.
class GpImage
{
};
class GpBitmap : public GpImage
{
};
class GpCachedBitmap;
class GpImageAttributes;
class GpPath;
class GpMatrix;
class GpPen;
// Defined for the same reason as GpImage: solid fills and textures pass as brushes. The conversion
// works for the pointer only, so a GpSolidFill** cannot be given where a GpBrush** is wanted.
class GpBrush
{
};
class GpSolidFill : public GpBrush
{
};
class GpTexture : public GpBrush
{
};
class GpFontFamily;
class GpFontCollection;
class GpFont;
class GpStringFormat;
class GpRegion;

// Provided by the stand-in (see the top of this file).
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                             GdiplusStartupOutput* output);
// Takes the token from GdiplusStartup. Delete every GDI+ object first, as their delete calls need
// the library still running.
void WINAPI GdiplusShutdown(ULONG_PTR token);

namespace DllExports
{

// C linkage drops the namespaces from the symbol names, so these bind directly to the system
// library's exports. A function moved out of this block gets a C++ name and then needs a
// definition of its own.
extern "C"
{
    // Images and bitmaps.
    GpStatus WINGDIPAPI GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* target,
                                                     GpBitmap** bitmap);
    GpStatus WINGDIPAPI GdipCloneBitmapAreaI(INT x, INT y, INT width, INT height, PixelFormat format,
                                             GpBitmap* srcBitmap, GpBitmap** dstBitmap);
    // The copy is the caller's to dispose of. It comes back as GpImage*, so a cloned bitmap needs
    // a cast before it goes to the GdipBitmap calls.
    GpStatus WINGDIPAPI GdipCloneImage(GpImage* image, GpImage** cloneImage);
    GpStatus WINGDIPAPI GdipDisposeImage(GpImage* image);
    GpStatus WINGDIPAPI GdipGetImageWidth(GpImage* image, UINT* width);
    GpStatus WINGDIPAPI GdipGetImageHeight(GpImage* image, UINT* height);
    GpStatus WINGDIPAPI GdipGetImageBounds(GpImage* image, GpRectF* srcRect, GpUnit* srcUnit);
    GpStatus WINGDIPAPI GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
    GpStatus WINGDIPAPI GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color);
    GpStatus WINGDIPAPI GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color);
    GpStatus WINGDIPAPI GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi);
    // Gives a graphics that draws into the image itself. Delete the graphics before disposing of
    // the image, as the tests do.
    GpStatus WINGDIPAPI GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);

    // Graphics state.
    GpStatus WINGDIPAPI GdipGraphicsClear(GpGraphics* graphics, ARGB color);
    GpStatus WINGDIPAPI GdipGetDpiX(GpGraphics* graphics, REAL* dpi);
    GpStatus WINGDIPAPI GdipGetDpiY(GpGraphics* graphics, REAL* dpi);
    GpStatus WINGDIPAPI GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode smoothingMode);
    GpStatus WINGDIPAPI GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode interpolationMode);
    GpStatus WINGDIPAPI GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode pixelOffsetMode);
    GpStatus WINGDIPAPI GdipSetCompositingMode(GpGraphics* graphics, CompositingMode compositingMode);
    GpStatus WINGDIPAPI GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height,
                                        CombineMode combineMode);
    GpStatus WINGDIPAPI GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height,
                                         CombineMode combineMode);
    // Makes the clip area infinite again; it does not bring back an earlier one.
    GpStatus WINGDIPAPI GdipResetClip(GpGraphics* graphics);
    GpStatus WINGDIPAPI GdipGetClipBounds(GpGraphics* graphics, GpRectF* rect);
    GpStatus WINGDIPAPI GdipResetWorldTransform(GpGraphics* graphics);
    GpStatus WINGDIPAPI GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy,
                                                    GpMatrixOrder order);
    GpStatus WINGDIPAPI GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, GpMatrixOrder order);
    // Fills in a matrix the caller has already made with GdipCreateMatrix; it does not create one.
    GpStatus WINGDIPAPI GdipGetWorldTransform(GpGraphics* graphics, GpMatrix* matrix);

    // Drawing.
    GpStatus WINGDIPAPI GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
    GpStatus WINGDIPAPI GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                                           INT height);
    GpStatus WINGDIPAPI GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT srcx,
                                                INT srcy, INT srcwidth, INT srcheight, GpUnit srcUnit);
    // Draws the source rectangle stretched to the destination: a source 10 wide drawn 20 wide is
    // doubled. The destination comes first in the arguments, and srcUnit applies to the source
    // rectangle only.
    GpStatus WINGDIPAPI GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL dstx, REAL dsty,
                                              REAL dstwidth, REAL dstheight, REAL srcx, REAL srcy,
                                              REAL srcwidth, REAL srcheight, GpUnit srcUnit,
                                              GDIPCONST GpImageAttributes* imageAttributes, void* callback,
                                              void* callbackData);
    GpStatus WINGDIPAPI GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT dstx, INT dsty,
                                               INT dstwidth, INT dstheight, INT srcx, INT srcy, INT srcwidth,
                                               INT srcheight, GpUnit srcUnit,
                                               GDIPCONST GpImageAttributes* imageAttributes, void* callback,
                                               void* callbackData);
    GpStatus WINGDIPAPI GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                                          REAL height);
    // The right and bottom edges are left out: x 4, y 5, width 6 and height 7 paint columns 4 to 9
    // and rows 5 to 11. The window test relies on this when it expects (9, 11) painted and (10,
    // 11) untouched.
    GpStatus WINGDIPAPI GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                                           INT height);
    // The outline runs along x + width and y + height, so a one-pixel pen reaches one column and
    // one row further than a fill of the same rectangle. To frame the inside of an area, pass its
    // width and height less 1.
    GpStatus WINGDIPAPI GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width,
                                           INT height);
    GpStatus WINGDIPAPI GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    GpStatus WINGDIPAPI GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2);
    GpStatus WINGDIPAPI GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
    GpStatus WINGDIPAPI GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);

    // Pens and brushes.
    GpStatus WINGDIPAPI GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
    GpStatus WINGDIPAPI GdipDeletePen(GpPen* pen);
    GpStatus WINGDIPAPI GdipCreateSolidFill(ARGB color, GpSolidFill** brush);
    GpStatus WINGDIPAPI GdipCreateTexture(GpImage* image, WrapMode wrapmode, GpTexture** texture);
    GpStatus WINGDIPAPI GdipCreateTextureIA(GpImage* image, GDIPCONST GpImageAttributes* imageAttributes,
                                            REAL x, REAL y, REAL width, REAL height, GpTexture** texture);
    // The one delete call for all kinds of brush; solid fills and textures reach it through their
    // base class.
    GpStatus WINGDIPAPI GdipDeleteBrush(GpBrush* brush);

    // Paths and matrices.
    GpStatus WINGDIPAPI GdipCreatePath(GpFillMode brushMode, GpPath** path);
    GpStatus WINGDIPAPI GdipDeletePath(GpPath* path);
    GpStatus WINGDIPAPI GdipClonePath(GpPath* path, GpPath** clonePath);
    // Changes the path's own points, so transforming it again adds to the first change. Use
    // GdipClonePath first when the original is still needed.
    GpStatus WINGDIPAPI GdipTransformPath(GpPath* path, GpMatrix* matrix);
    // Starts a new figure without closing the last one. Without it, a line added next is joined to
    // the end of the one before.
    GpStatus WINGDIPAPI GdipStartPathFigure(GpPath* path);
    GpStatus WINGDIPAPI GdipClosePathFigure(GpPath* path);
    GpStatus WINGDIPAPI GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2);
    GpStatus WINGDIPAPI GdipAddPathLine2(GpPath* path, GDIPCONST GpPointF* points, INT count);
    GpStatus WINGDIPAPI GdipAddPathPolygon(GpPath* path, GDIPCONST GpPointF* points, INT count);
    GpStatus WINGDIPAPI GdipGetPointCount(GpPath* path, INT* count);
    GpStatus WINGDIPAPI GdipCreateMatrix(GpMatrix** matrix);
    GpStatus WINGDIPAPI GdipDeleteMatrix(GpMatrix* matrix);
    GpStatus WINGDIPAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order);
    GpStatus WINGDIPAPI GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY,
                                            GpMatrixOrder order);
    // Writes six values, so matrixOut needs room for six: the four of the linear part, then the x
    // and y translation.
    GpStatus WINGDIPAPI GdipGetMatrixElements(GDIPCONST GpMatrix* matrix, REAL* matrixOut);

    // Fonts, string formats and regions.
    GpStatus WINGDIPAPI GdipGetGenericFontFamilySansSerif(GpFontFamily** nativeFamily);
    GpStatus WINGDIPAPI GdipDeleteFontFamily(GpFontFamily* fontFamily);
    // This and the three calls below give font design units, not pixels. Scale by the em height:
    // an ascent of 1854 with an em height of 2048 is 16 * 1854 / 2048, about 14.5, for a font of
    // size 16.
    GpStatus WINGDIPAPI GdipGetCellAscent(GDIPCONST GpFontFamily* family, INT style, UINT16* cellAscent);
    GpStatus WINGDIPAPI GdipGetCellDescent(GDIPCONST GpFontFamily* family, INT style, UINT16* cellDescent);
    GpStatus WINGDIPAPI GdipGetEmHeight(GDIPCONST GpFontFamily* family, INT style, UINT16* emHeight);
    GpStatus WINGDIPAPI GdipGetLineSpacing(GDIPCONST GpFontFamily* family, INT style, UINT16* lineSpacing);
    GpStatus WINGDIPAPI GdipCreateFont(GDIPCONST GpFontFamily* fontFamily, REAL emSize, INT style, Unit unit,
                                       GpFont** font);
    GpStatus WINGDIPAPI GdipDeleteFont(GpFont* font);
    GpStatus WINGDIPAPI GdipGetFontSize(GpFont* font, REAL* size);
    GpStatus WINGDIPAPI GdipGetFontUnit(GpFont* font, Unit* unit);
    GpStatus WINGDIPAPI GdipGetFontStyle(GpFont* font, INT* style);
    // Gives a family object that the caller deletes with GdipDeleteFontFamily, apart from the
    // font.
    GpStatus WINGDIPAPI GdipGetFamily(GpFont* font, GpFontFamily** family);
    GpStatus WINGDIPAPI GdipGetFontHeightGivenDPI(GDIPCONST GpFont* font, REAL dpi, REAL* height);
    GpStatus WINGDIPAPI GdipCreateStringFormat(INT formatAttributes, LANGID language,
                                               GpStringFormat** format);
    GpStatus WINGDIPAPI GdipDeleteStringFormat(GpStringFormat* format);
    GpStatus WINGDIPAPI GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
    GpStatus WINGDIPAPI GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming);
    // Sets the ranges that GdipMeasureCharacterRanges later measures, so it comes first, and the
    // region count given there has to match rangeCount.
    GpStatus WINGDIPAPI GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT rangeCount,
                                                                     GDIPCONST CharacterRange* ranges);
    // A new region is infinite, not empty.
    GpStatus WINGDIPAPI GdipCreateRegion(GpRegion** region);
    GpStatus WINGDIPAPI GdipDeleteRegion(GpRegion* region);
    GpStatus WINGDIPAPI GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* rect);
}

// Provided by the stand-in (see the top of this file).
GpStatus WINGDIPAPI GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                              BYTE* scan0, GpBitmap** bitmap);
GpStatus WINGDIPAPI GdipCreateBitmapFromFile(GDIPCONST WCHAR* filename, GpBitmap** bitmap);
GpStatus WINGDIPAPI GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
// Scan0 points at the first pixel of rect, not of the bitmap: with rect at (2, 3), offset 0 is
// pixel (2, 3). The flags are ImageLockMode bits. Pixels come in the format asked for, which may
// differ from the bitmap's own.
GpStatus WINGDIPAPI GdipBitmapLockBits(GpBitmap* bitmap, GDIPCONST GpRect* rect, UINT flags,
                                       PixelFormat format, BitmapData* lockedBitmapData);
// Ends the lock and carries written pixels back to the bitmap; Scan0 must not be used afterwards
// unless the caller supplied the buffer.
GpStatus WINGDIPAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData);
// A null or destroyed window gives InvalidParameter, and the tests expect a null graphics after
// such failures, even when the variable held something else before.
GpStatus WINGDIPAPI GdipCreateFromHWND(HWND hwnd, GpGraphics** graphics);
// Delete the graphics before releasing the DC: deleting it still has drawing to bring to the
// window.
GpStatus WINGDIPAPI GdipCreateFromHDC(HDC hdc, GpGraphics** graphics);
// Needed before the window's pixels are read while the graphics lives on; until then they may show
// the old image.
GpStatus WINGDIPAPI GdipFlush(GpGraphics* graphics, FlushIntention intention);
// Not only a release: for a window it also delivers what was drawn since the last flush, so a
// graphics that is never deleted can lose its last drawing.
GpStatus WINGDIPAPI GdipDeleteGraphics(GpGraphics* graphics);
GpStatus WINGDIPAPI GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics,
                                           GpCachedBitmap** cachedBitmap);
GpStatus WINGDIPAPI GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cachedBitmap, INT x, INT y);
GpStatus WINGDIPAPI GdipDeleteCachedBitmap(GpCachedBitmap* cachedBitmap);
// A null collection means the installed fonts. A name that is not found is reported as
// FontFamilyNotFound, so callers need a fallback such as GdipGetGenericFontFamilySansSerif.
GpStatus WINGDIPAPI GdipCreateFontFamilyFromName(GDIPCONST WCHAR* name, GpFontCollection* fontCollection,
                                                 GpFontFamily** fontFamily);
// A length of -1 means the text ends at its NUL; otherwise length counts WCHARs and no NUL is
// needed.
GpStatus WINGDIPAPI GdipDrawString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                   GDIPCONST GpFont* font, GDIPCONST RectF* layoutRect,
                                   GDIPCONST GpStringFormat* stringFormat, GDIPCONST GpBrush* brush);
// Besides the box it reports how many characters and lines fit the layout rectangle; a count below
// the text's length means that some of it was cut off.
GpStatus WINGDIPAPI GdipMeasureString(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                      GDIPCONST GpFont* font, GDIPCONST RectF* layoutRect,
                                      GDIPCONST GpStringFormat* stringFormat, RectF* boundingBox,
                                      INT* codepointsFitted, INT* linesFilled);
// Fills regions the caller has already created with GdipCreateRegion, one for each range set on
// the string format. The layout rectangle is a reference here, where drawing and measuring take a
// pointer. Each region's box is then read with GdipGetRegionBounds.
GpStatus WINGDIPAPI GdipMeasureCharacterRanges(GpGraphics* graphics, GDIPCONST WCHAR* string, INT length,
                                               GDIPCONST GpFont* font, GDIPCONST RectF& layoutRect,
                                               GDIPCONST GpStringFormat* stringFormat, INT regionCount,
                                               GpRegion** regions);

} // namespace DllExports

} // namespace Gdiplus
