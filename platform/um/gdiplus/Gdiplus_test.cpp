// GDI+ on offscreen bitmaps: images from files and resource streams, pixels and lock bits, fills, lines,
// paths, texture brushes, clipping, transforms, text measurement and cached bitmaps.
//
// The system library keeps a bitmap's pixels premultiplied once it has been drawn on or drawn from, so a
// pixel with alpha below 255 may read back one step off per colour channel; such pixels are compared with a
// tolerance of 1, opaque ones exactly.
#include <gdiplus.h>
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace
{

// The pixels of test/Pattern.png (6 x 4), row by row.
constexpr int kPatternWidth = 6;
constexpr int kPatternHeight = 4;
// Indexed [y][x]. Row 2 holds the pixels that are not opaque: 0x80FF0000 at x 3, 0x40204080 at x 4
// and a fully transparent one at x 5. The table and the image file have to change together.
constexpr ARGB kPattern[kPatternHeight][kPatternWidth] = {
    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080},
    {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC, 0xFFDDEEFF, 0xFF102030},
    {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0x80FF0000, 0x40204080, 0x00000000},
    {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFFFEFDFC},
};

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kRed = 0xFFFF0000;
constexpr ARGB kBlue = 0xFF0000FF;

// Objects of the flat API are released by their own Gdip calls, so the smart pointers here need a
// deleter for each kind. unique_ptr does not call the deleter on null, so an empty pointer needs
// no check.
struct ImageDelete
{
    void operator()(GpBitmap* bitmap) const { GdipDisposeImage(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, ImageDelete>;
struct GraphicsDelete
{
    void operator()(GpGraphics* graphics) const { GdipDeleteGraphics(graphics); }
};
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDelete>;
// Serves solid fills and textures alike, since both convert to GpBrush.
struct BrushDelete
{
    void operator()(GpBrush* brush) const { GdipDeleteBrush(brush); }
};
using BrushPtr = std::unique_ptr<GpBrush, BrushDelete>;
struct PenDelete
{
    void operator()(GpPen* pen) const { GdipDeletePen(pen); }
};
using PenPtr = std::unique_ptr<GpPen, PenDelete>;
struct PathDelete
{
    void operator()(GpPath* path) const { GdipDeletePath(path); }
};
using PathPtr = std::unique_ptr<GpPath, PathDelete>;

// The directory comes from a string macro that the build has to define.
std::string PatternPath()
{
    return std::string(TESSEL_GDIPLUS_TEST_DATA) + "/Pattern.png";
}

// Widens unit by unit, which is right for ASCII paths; a UTF-8 character of several bytes would
// fall apart into several wide ones.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Compares the four channels one by one, a byte each at shifts 0, 8, 16 and 24. Differences do not
// add up: 0x80204060 and 0x7F214161 are within 1 although every channel differs.
bool ChannelsWithin(ARGB a, ARGB b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        // The casts to int come before the subtraction, because unsigned values would wrap where b
        // is the larger one.
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
        {
            return false;
        }
    }
    return true;
}

// A failed read is recorded with its position and the test goes on, with 0 as the colour unless
// the call stored another.
ARGB PixelAt(GpBitmap* bitmap, int x, int y)
{
    ARGB color = 0;
    EXPECT_EQ(GdipBitmapGetPixel(bitmap, x, y, &color), Ok) << x << "," << y;
    return color;
}

// Compares the bitmap with kPattern, whose top left corner is expected at (left, top). The alpha
// of the expected pixel picks one of three comparisons: exact, within 1, or alpha alone.
void ExpectPattern(GpBitmap* bitmap, int left = 0, int top = 0)
{
    for (int y = 0; y < kPatternHeight; ++y)
    {
        for (int x = 0; x < kPatternWidth; ++x)
        {
            const ARGB expected = kPattern[y][x];
            const ARGB actual = PixelAt(bitmap, left + x, top + y);
            if (expected >> 24 == 0xFF)
            {
                EXPECT_EQ(actual, expected) << "pixel " << x << "," << y;
            }
            else if (expected >> 24 != 0)
            {
                EXPECT_TRUE(ChannelsWithin(actual, expected, 1)) << std::hex << actual << " vs " << expected;
            }
            else
            {
                // Premultiplying by an alpha of 0 wipes out the colour, so the alpha is the one
                // channel left to compare.
                EXPECT_EQ(actual >> 24, 0u) << "pixel " << x << "," << y;
            }
        }
    }
}

// Starts GDI+ once for the whole suite and shuts it down after the last test. Bitmaps, graphics,
// pens and brushes have to be gone by then, which the tests get from smart pointers in local
// scope.
class GdiplusTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    }
    static void TearDownTestSuite() { GdiplusShutdown(token_); }

    // A null scan0 with stride 0 lets GDI+ allocate the pixels itself. The clear then sets each
    // pixel to fill, alpha included. The local graphics is deleted on return, while the bitmap
    // passes to the caller.
    static BitmapPtr NewBitmap(int width, int height, ARGB fill = kWhite)
    {
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
        BitmapPtr owned(bitmap);
        GraphicsPtr graphics = GraphicsOf(bitmap);
        GdipGraphicsClear(graphics.get(), fill);
        return owned;
    }

    // The graphics draws on the bitmap without owning it, so callers declare the bitmap first and
    // the graphics after it; destruction then runs in the opposite order.
    static GraphicsPtr GraphicsOf(GpBitmap* bitmap)
    {
        GpGraphics* graphics = nullptr;
        EXPECT_EQ(GdipGetImageGraphicsContext(bitmap, &graphics), Ok);
        // Aliased drawing, so that solid shapes land on whole pixels.
        GdipSetSmoothingMode(graphics, SmoothingModeNone);
        // Moves the sampling by half a pixel so that whole coordinates mean pixel edges: a
        // rectangle from x 2 with width 5 covers exactly columns 2 to 6.
        GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
        // Keeps image and texture pixels from being mixed with their neighbours, so colours can be
        // compared exactly.
        GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
        return GraphicsPtr(graphics);
    }

    static BitmapPtr LoadPattern()
    {
        GpBitmap* bitmap = nullptr;
        EXPECT_EQ(GdipCreateBitmapFromFile(Wide(PatternPath()).c_str(), &bitmap), Ok);
        return BitmapPtr(bitmap);
    }

    static BrushPtr Solid(ARGB color)
    {
        GpSolidFill* brush = nullptr;
        EXPECT_EQ(GdipCreateSolidFill(color, &brush), Ok);
        return BrushPtr(brush);
    }

    // Counts the pixels of the bitmap whose colour is `color`, and their bounding box.
    struct Ink
    {
        int count = 0;
        // right and bottom are exclusive, so bottom - top is the height. The start values let the
        // first hit set all four sides; without a hit left stays above right, so check count
        // before trusting the box.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    // Scans from the top left corner; width and height must stay within the bitmap or PixelAt
    // records failures. isInk is a plain function pointer, so a lambda passed here cannot capture
    // anything.
    static Ink InkOf(GpBitmap* bitmap, int width, int height, bool (*isInk)(ARGB))
    {
        Ink ink;
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                if (isInk(PixelAt(bitmap, x, y)))
                {
                    ++ink.count;
                    ink.left = std::min(ink.left, x);
                    ink.top = std::min(ink.top, y);
                    ink.right = std::max(ink.right, x + 1);
                    ink.bottom = std::max(ink.bottom, y + 1);
                }
            }
        }
        return ink;
    }

    // Shared with the derived text fixture. Googletest runs one suite after the other, and each
    // starts and shuts down GDI+ for itself, so one token at a time is enough.
    static inline ULONG_PTR token_ = 0;
};

TEST_F(GdiplusTest, PngFromFileKeepsItsPixelsAndAMissingFileGivesNoBitmap)
{
    BitmapPtr bitmap = LoadPattern();
    ASSERT_NE(bitmap, nullptr);
    UINT width = 0;
    UINT height = 0;
    EXPECT_EQ(GdipGetImageWidth(bitmap.get(), &width), Ok);
    EXPECT_EQ(GdipGetImageHeight(bitmap.get(), &height), Ok);
    EXPECT_EQ(width, static_cast<UINT>(kPatternWidth));
    EXPECT_EQ(height, static_cast<UINT>(kPatternHeight));
    ExpectPattern(bitmap.get());

    // A Windows path with "\" separators names the same file.
    std::wstring windowsPath = Wide(PatternPath());
    std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
    GpBitmap* again = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(windowsPath.c_str(), &again), Ok);
    BitmapPtr againOwned(again);
    ExpectPattern(again);

    // Starts as a non-null dummy, so that the null found afterwards must have been written by the
    // failing call.
    GpBitmap* missing = reinterpret_cast<GpBitmap*>(1);
    EXPECT_NE(GdipCreateBitmapFromFile(L"/nonexistent/Missing.png", &missing), Ok);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(GdipCreateBitmapFromFile(nullptr, &missing), InvalidParameter);
}

TEST_F(GdiplusTest, PngFromAResourceStreamKeepsItsPixels)
{
    // As an application loads an embedded image: the resource copied into a movable block, a stream over it.
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, L"PATTERN_PNG", L"GDIPLUS");
    ASSERT_NE(resource, nullptr);
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));
    ASSERT_NE(bytes, nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    // A movable block has no fixed address until it is locked, so the copy goes through
    // GlobalLock's pointer.
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // FALSE leaves the block with the test, which has to keep it until the stream is done and free
    // it itself.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);

    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromStream(stream, &bitmap), Ok);
    // Released before the pixels are read: the bitmap must by then have decoded them or hold a
    // reference of its own.
    stream->Release();
    BitmapPtr owned(bitmap);
    ASSERT_NE(bitmap, nullptr);
    ExpectPattern(bitmap);
    GlobalFree(block);

    // Bytes that are no image give an error and no bitmap.
    HGLOBAL junk = GlobalAlloc(GHND, 64);
    // TRUE hands the block to the stream, whose last Release frees it, so no GlobalFree follows
    // here.
    ASSERT_EQ(CreateStreamOnHGlobal(junk, TRUE, &stream), S_OK);
    GpBitmap* none = reinterpret_cast<GpBitmap*>(1);
    EXPECT_NE(GdipCreateBitmapFromStream(stream, &none), Ok);
    EXPECT_EQ(none, nullptr);
    stream->Release();
    EXPECT_EQ(GdipCreateBitmapFromStream(nullptr, &none), InvalidParameter);
}

TEST_F(GdiplusTest, SubImageCopyAndLockBitsWithStride)
{
    BitmapPtr bitmap = LoadPattern();
    GpBitmap* area = nullptr;
    // Takes 3 x 2 pixels from (1, 1). The copy's (0, 0) is kPattern[1][1], and its (2, 1) is the
    // half-transparent kPattern[2][3], which is why the comparison allows a step.
    ASSERT_EQ(GdipCloneBitmapAreaI(1, 1, 3, 2, PixelFormat32bppARGB, bitmap.get(), &area), Ok);
    BitmapPtr areaOwned(area);
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            EXPECT_TRUE(ChannelsWithin(PixelAt(area, x, y), kPattern[y + 1][x + 1], 1)) << x << "," << y;
        }
    }

    // Reading a rectangle: rows lie a stride apart, pixels are 0xAARRGGBB.
    const GpRect rect{1, 1, 4, 2};
    BitmapData data{};
    ASSERT_EQ(GdipBitmapLockBits(bitmap.get(), &rect, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(data.Width, 4u);
    EXPECT_EQ(data.Height, 2u);
    // Four pixels of 4 bytes need 16; more is allowed, as the rows may be padded or lie within a
    // wider bitmap.
    EXPECT_GE(data.Stride, 16);
    for (UINT y = 0; y < data.Height; ++y)
    {
        // Stride counts bytes, so the row's address is worked out on a BYTE pointer and cast to
        // ARGB afterwards.
        const auto* row =
            reinterpret_cast<const ARGB*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
        for (UINT x = 0; x < data.Width; ++x)
        {
            EXPECT_TRUE(ChannelsWithin(row[x], kPattern[y + 1][x + 1], 1)) << x << "," << y;
        }
    }
    // The read lock has to end before the write lock below, because a bitmap can hold just one
    // lock at a time.
    ASSERT_EQ(GdipBitmapUnlockBits(bitmap.get(), &data), Ok);

    // Writing through a lock changes its rectangle and nothing else (the read lock above left all in place).
    const GpRect corner{0, 0, 2, 2};
    ASSERT_EQ(GdipBitmapLockBits(bitmap.get(), &corner, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    for (UINT y = 0; y < 2; ++y)
    {
        auto* row = reinterpret_cast<ARGB*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
        // A write lock need not deliver the old pixels, so the loop sets each of the four in the
        // rectangle.
        row[0] = row[1] = kBlue;
    }
    ASSERT_EQ(GdipBitmapUnlockBits(bitmap.get(), &data), Ok);
    // (1, 1) is the last pixel inside the locked corner, (2, 1) the first one to the right of it.
    EXPECT_EQ(PixelAt(bitmap.get(), 1, 1), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 2, 1), kPattern[1][2]);

    // Columns 4 to 8 and rows 2 to 6: the rectangle starts inside the 6 x 4 bitmap and runs past
    // both edges.
    const GpRect outside{4, 2, 5, 5};
    EXPECT_EQ(GdipBitmapLockBits(bitmap.get(), &outside, ImageLockModeRead, PixelFormat32bppARGB, &data),
              InvalidParameter);
    // The refused lock left nothing locked, so this unlock has nothing to end.
    BitmapData never{};
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap.get(), &never), WrongState);
}

TEST_F(GdiplusTest, FillsLinesAndPathsLandOnTheirPixels)
{
    BitmapPtr bitmap = NewBitmap(32, 32);
    GraphicsPtr graphics = GraphicsOf(bitmap.get());
    BrushPtr red = Solid(kRed);
    // Covers columns 2 to 6 and rows 3 to 6, as x + width and y + height are exclusive.
    ASSERT_EQ(GdipFillRectangleI(graphics.get(), red.get(), 2, 3, 5, 4), Ok);

    PenPtr pen;
    {
        // The API stores the new pen through a pointer to a pointer, so a raw variable receives it
        // and hands it on to the owner at once.
        GpPen* raw = nullptr;
        ASSERT_EQ(GdipCreatePen1(kBlue, 1.0f, UnitWorld, &raw), Ok);
        pen.reset(raw);
    }
    ASSERT_EQ(GdipDrawLineI(graphics.get(), pen.get(), 10, 20, 29, 20), Ok);

    // A closed triangle path, filled.
    PathPtr path;
    {
        GpPath* raw = nullptr;
        ASSERT_EQ(GdipCreatePath(FillModeAlternate, &raw), Ok);
        path.reset(raw);
    }
    // The right angle is at (20, 2) with legs of 10, so the long side lies on x + y = 32. Of the
    // points checked below, (24, 5) sums to 29 and is inside, (28, 10) sums to 38 and is outside.
    const GpPointF triangle[] = {{20, 2}, {30, 2}, {20, 12}};
    ASSERT_EQ(GdipAddPathPolygon(path.get(), triangle, 3), Ok);
    BrushPtr blue = Solid(kBlue);
    ASSERT_EQ(GdipFillPath(graphics.get(), blue.get(), path.get()), Ok);
    // GDI+ may hold drawing back in a batch; the synchronous flush finishes it before pixels are
    // read.
    GdipFlush(graphics.get(), FlushIntentionSync);

    for (int y = 0; y < 32; ++y)
    {
        // Stops at column 9, because the line begins at column 10 and the triangle at 20.
        for (int x = 0; x < 10; ++x)
        {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 7;
            EXPECT_EQ(PixelAt(bitmap.get(), x, y), inside ? kRed : kWhite) << x << "," << y;
        }
    }
    // The line covers one row from its start to its end point.
    const Ink line = InkOf(bitmap.get(), 32, 32, [](ARGB c) { return c == kBlue; });
    EXPECT_EQ(PixelAt(bitmap.get(), 15, 20), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 15, 19), kWhite);
    EXPECT_EQ(PixelAt(bitmap.get(), 15, 21), kWhite);
    EXPECT_EQ(PixelAt(bitmap.get(), 9, 20), kWhite);
    EXPECT_EQ(PixelAt(bitmap.get(), 30, 20), kWhite);
    // Triangle: well inside is blue, beyond the hypotenuse white.
    EXPECT_EQ(PixelAt(bitmap.get(), 21, 3), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 24, 5), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 28, 10), kWhite);
    // The box spans all blue ink, so its top 2 comes from the triangle and its exclusive bottom 21
    // from the line in row 20.
    EXPECT_EQ(line.top, 2);
    EXPECT_EQ(line.bottom, 21);
}

TEST_F(GdiplusTest, TextureBrushTilesItsImageFromTheOrigin)
{
    // A checkerboard of one period: red where x + y is even, white where it is odd.
    BitmapPtr checker = NewBitmap(2, 2, kWhite);
    GdipBitmapSetPixel(checker.get(), 0, 0, kRed);
    GdipBitmapSetPixel(checker.get(), 1, 1, kRed);
    GpTexture* texture = nullptr;
    ASSERT_EQ(GdipCreateTextureIA(checker.get(), nullptr, 0, 0, 2, 2, &texture), Ok);
    // The texture is a brush, so BrushPtr takes it over and releases it like a solid fill.
    BrushPtr brush(texture);

    BitmapPtr bitmap = NewBitmap(8, 8, kBlue);
    GraphicsPtr graphics = GraphicsOf(bitmap.get());
    // Fills 6 x 6 of the 8 x 8 pixels, so the last two rows and columns stay blue and show where
    // the fill ends.
    ASSERT_EQ(GdipFillRectangle(graphics.get(), brush.get(), 0, 0, 6, 6), Ok);
    GdipFlush(graphics.get(), FlushIntentionSync);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            // For example (5, 5) sums to 10 and is red, (3, 2) sums to 5 and is white, and (6, 0)
            // lies outside the fill and is blue.
            const ARGB expected = (x >= 6 || y >= 6) ? kBlue : ((x + y) % 2 == 0 ? kRed : kWhite);
            EXPECT_EQ(PixelAt(bitmap.get(), x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(GdiplusTest, ClipAndTranslationMoveAndLimitDrawing)
{
    BitmapPtr bitmap = NewBitmap(20, 20);
    GraphicsPtr graphics = GraphicsOf(bitmap.get());
    BrushPtr red = Solid(kRed);
    // Has to come before the clip, whose rectangle is converted with the world transform in force
    // when it is set.
    ASSERT_EQ(GdipTranslateWorldTransform(graphics.get(), 3, 4, MatrixOrderPrepend), Ok);
    // The clip is given in world coordinates: (2, 2) is the pixel (5, 6).
    ASSERT_EQ(GdipSetClipRect(graphics.get(), 2, 2, 4, 3, CombineModeReplace), Ok);
    // The fill is larger than the bitmap, so the clip alone decides the edges: 4 x 3 from pixel
    // (5, 6), which is columns 5 to 8 and rows 6 to 8.
    ASSERT_EQ(GdipFillRectangleI(graphics.get(), red.get(), 0, 0, 100, 100), Ok);
    GdipFlush(graphics.get(), FlushIntentionSync);
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 20; ++x)
        {
            const bool inside = x >= 5 && x < 9 && y >= 6 && y < 9;
            EXPECT_EQ(PixelAt(bitmap.get(), x, y), inside ? kRed : kWhite) << x << "," << y;
        }
    }

    // After a reset only the translation applies.
    GdipResetClip(graphics.get());
    // Without this the next translation would add to the first and put the square at (13, 16)
    // instead of (10, 12).
    GdipResetWorldTransform(graphics.get());
    GdipTranslateWorldTransform(graphics.get(), 10, 12, MatrixOrderPrepend);
    BrushPtr blue = Solid(kBlue);
    GdipFillRectangleI(graphics.get(), blue.get(), 0, 0, 2, 2);
    GdipFlush(graphics.get(), FlushIntentionSync);
    EXPECT_EQ(PixelAt(bitmap.get(), 10, 12), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 11, 13), kBlue);
    EXPECT_EQ(PixelAt(bitmap.get(), 12, 14), kWhite);
    EXPECT_EQ(PixelAt(bitmap.get(), 9, 11), kWhite);
}

// Adds a 12 point font and a 1 x 1 bitmap whose graphics serves for measuring alone; tests that
// draw make a bitmap of their own. DejaVu Sans has to be installed, or SetUp fails.
class GdiplusTextTest : public GdiplusTest
{
protected:
    void SetUp() override
    {
        GpFontFamily* family = nullptr;
        ASSERT_EQ(GdipCreateFontFamilyFromName(L"DejaVu Sans", nullptr, &family), Ok);
        family_ = family;
        ASSERT_EQ(GdipCreateFont(family_, 12.0f, FontStyleRegular, UnitPoint, &font_), Ok);
        measuring_ = NewBitmap(1, 1);
        graphics_ = GraphicsOf(measuring_.get());
    }
    // Googletest calls this even when an assertion in SetUp failed, so the pointers start as null
    // and may still be null here.
    void TearDown() override
    {
        GdipDeleteFont(font_);
        GdipDeleteFontFamily(family_);
    }

    // Length -1 means that the text ends at its null character. The layout is far larger than the
    // strings used, so they neither wrap nor get cut, and the result is their natural size.
    RectF Measure(const WCHAR* text)
    {
        const RectF layout{0, 0, 9999, 9999};
        RectF bounds{};
        EXPECT_EQ(
            GdipMeasureString(graphics_.get(), text, -1, font_, &layout, nullptr, &bounds, nullptr, nullptr),
            Ok);
        return bounds;
    }

    // Measures part of a text. GDI+ reports a character range as a region, so the bounds are taken
    // from that region and returned in the graphics' units.
    RectF RangeBounds(const WCHAR* text, CharacterRange range)
    {
        GpStringFormat* format = nullptr;
        EXPECT_EQ(GdipCreateStringFormat(0, 0, &format), Ok);
        GdipSetStringFormatTrimming(format, StringTrimmingNone);
        // Spaces at the end of a line are otherwise left out of the measured width.
        GdipSetStringFormatFlags(format, StringFormatFlagsMeasureTrailingSpaces);
        // The ranges travel on the format, and the measuring call fills one region for each. One
        // range is set, so one region is created before the call.
        EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range), Ok);
        GpRegion* region = nullptr;
        GdipCreateRegion(&region);
        const RectF layout{0, 0, 9999, 9999};
        EXPECT_EQ(GdipMeasureCharacterRanges(graphics_.get(), text, -1, font_, layout, format, 1, &region),
                  Ok);
        RectF bounds{};
        EXPECT_EQ(GdipGetRegionBounds(region, graphics_.get(), &bounds), Ok);
        GdipDeleteRegion(region);
        GdipDeleteStringFormat(format);
        return bounds;
    }

    GpFontFamily* family_ = nullptr;
    GpFont* font_ = nullptr;
    // Declared before graphics_, so that it is destroyed after the graphics that draws on it.
    BitmapPtr measuring_;
    GraphicsPtr graphics_;
};

TEST_F(GdiplusTextTest, UnknownFamiliesAreRefusedAndTheGenericOneStandsIn)
{
    GpFontFamily* family = reinterpret_cast<GpFontFamily*>(1);
    EXPECT_EQ(GdipCreateFontFamilyFromName(L"No Such Family Anywhere", nullptr, &family), FontFamilyNotFound);
    EXPECT_EQ(GdipGetGenericFontFamilySansSerif(&family), Ok);
    GpFont* font = nullptr;
    EXPECT_EQ(GdipCreateFont(family, 10.0f, FontStyleBold, UnitPixel, &font), Ok);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(family);
}

TEST_F(GdiplusTextTest, MetricsHoldTheirRelations)
{
    UINT16 ascent = 0;
    UINT16 descent = 0;
    UINT16 em = 0;
    UINT16 spacing = 0;
    // Ascent, descent and spacing are in the font's design units, of which em make up the font
    // size; they are independent of the 12 points.
    ASSERT_EQ(GdipGetCellAscent(family_, FontStyleRegular, &ascent), Ok);
    ASSERT_EQ(GdipGetCellDescent(family_, FontStyleRegular, &descent), Ok);
    ASSERT_EQ(GdipGetEmHeight(family_, FontStyleRegular, &em), Ok);
    ASSERT_EQ(GdipGetLineSpacing(family_, FontStyleRegular, &spacing), Ok);
    EXPECT_GT(ascent, 0);
    EXPECT_GT(descent, 0);
    EXPECT_GT(em, 0);
    // Line spacing may include a gap between the lines on top of the cell, hence at least and not
    // equal.
    EXPECT_GE(spacing, ascent + descent);

    REAL size = 0;
    REAL height = 0;
    ASSERT_EQ(GdipGetFontSize(font_, &size), Ok);
    EXPECT_EQ(size, 12.0f);
    ASSERT_EQ(GdipGetFontHeightGivenDPI(font_, 96.0f, &height), Ok);
    // Pixels for one design unit: 12 points at 96 DPI are 16 pixels, so with an em of 2048, for
    // instance, a unit is 16 / 2048, about 0.0078.
    const REAL pixelsPerUnit = size * 96.0f / 72.0f / em;
    // The 0.01 takes up rounding in the float arithmetic where height and cell come out equal.
    EXPECT_GE(height + 0.01f, (ascent + descent) * pixelsPerUnit);
}

TEST_F(GdiplusTextTest, MeasuredWidthsGrowWithTheTextAndRangesAgree)
{
    const RectF shorter = Measure(L"Gain");
    // Begins with the shorter text, so it has to come out wider whatever the font's glyph widths
    // are.
    const RectF longer = Measure(L"Gain and level");
    EXPECT_GT(shorter.Width, 0);
    EXPECT_GT(longer.Width, shorter.Width);
    EXPECT_GE(longer.Height, shorter.Height);
    EXPECT_EQ(Measure(L"").Width, 0);

    // The range of the whole text (length -1 for the text) spans what measurement gives; a leading part less.
    const RectF whole = RangeBounds(L"Gain and level", {0, 14});
    // A range is a first character and a length: {0, 4} is "Gain", and {0, 14} above is all 14
    // characters.
    const RectF part = RangeBounds(L"Gain and level", {0, 4});
    EXPECT_GT(whole.Width, part.Width);
    // GdipMeasureString adds some padding at the sides that a character range does not have, so
    // the right edges are allowed to differ by half a line height.
    EXPECT_NEAR(whole.X + whole.Width, longer.X + longer.Width, longer.Height / 2);
    EXPECT_NEAR(part.X + part.Width, shorter.X + shorter.Width, shorter.Height / 2);
}

TEST_F(GdiplusTextTest, DrawnInkLiesInsideTheMeasuredBox)
{
    BitmapPtr bitmap = NewBitmap(200, 40);
    GraphicsPtr graphics = GraphicsOf(bitmap.get());
    BrushPtr black = Solid(0xFF000000);
    const WCHAR* text = L"Output 1/2";
    // A width and height of 0 set no limit, so the text neither wraps nor is clipped. Starting at
    // (10, 5) leaves white space where ink outside the box would show.
    const RectF at{10, 5, 0, 0};
    ASSERT_EQ(GdipDrawString(graphics.get(), text, -1, font_, &at, nullptr, black.get()), Ok);
    GdipFlush(graphics.get(), FlushIntentionSync);

    const RectF box = Measure(text);
    // Anything but pure white counts, so the faint edges of antialiased glyphs are held to the box
    // too. The mask leaves the alpha out.
    const Ink ink = InkOf(bitmap.get(), 200, 40, [](ARGB c) { return (c & 0xFFFFFF) != 0xFFFFFF; });
    // Has to come before the box checks: on a blank bitmap left is 1 << 30 and right is -1, and
    // all four would pass.
    ASSERT_GT(ink.count, 20);
    // box was measured from the origin, so the drawing position is added. One pixel of slack on
    // each side covers the cut to int and antialiased edges.
    EXPECT_GE(ink.left, static_cast<int>(at.X + box.X) - 1);
    EXPECT_GE(ink.top, static_cast<int>(at.Y + box.Y) - 1);
    EXPECT_LE(ink.right, static_cast<int>(at.X + box.X + box.Width) + 1);
    EXPECT_LE(ink.bottom, static_cast<int>(at.Y + box.Y + box.Height) + 1);
    // A text length of 0 draws nothing; a negative length other than -1 is refused.
    EXPECT_EQ(GdipDrawString(graphics.get(), text, -2, font_, &at, nullptr, black.get()), InvalidParameter);
}

// A font in points is converted at the resolution of the graphics it is drawn or measured on, a font in
// pixels is not: 12 points are 16 pixels at 96 DPI and 24 at 144.
TEST_F(GdiplusTextTest, PointsConvertAtTheGraphicsResolution)
{
    GpFont* pixels = nullptr;
    ASSERT_EQ(GdipCreateFont(family_, 16.0f, FontStyleRegular, UnitPixel, &pixels), Ok);
    const WCHAR* text = L"Hxb";
    const RectF layout{0, 0, 9999, 9999};
    // Results of one run in pixels, so that runs at different resolutions can be compared by
    // ratio.
    struct Drawn
    {
        int inkHeight = 0;
        REAL boxHeight = 0;
        REAL rangeRight = 0;
    };
    // Draws and measures the same text on a fresh bitmap of the given resolution. The resolution
    // is set before the graphics is made, and the value read back from the graphics proves that it
    // arrived.
    const auto drawAt = [&](REAL dpi, GpFont* font)
    {
        BitmapPtr bitmap = NewBitmap(120, 80);
        EXPECT_EQ(GdipBitmapSetResolution(bitmap.get(), dpi, dpi), Ok);
        GraphicsPtr graphics = GraphicsOf(bitmap.get());
        REAL reported = 0;
        EXPECT_EQ(GdipGetDpiY(graphics.get(), &reported), Ok);
        EXPECT_EQ(reported, dpi);
        BrushPtr black = Solid(0xFF000000);
        EXPECT_EQ(GdipDrawString(graphics.get(), text, -1, font, &layout, nullptr, black.get()), Ok);
        GdipFlush(graphics.get(), FlushIntentionSync);
        Drawn drawn;
        // Counts pixels whose blue is below half, so that faint antialiased edges do not stretch
        // the ink height.
        const Ink ink = InkOf(bitmap.get(), 120, 80, [](ARGB c) { return (c & 0xFF) < 0x80; });
        drawn.inkHeight = ink.bottom - ink.top;
        RectF box{};
        EXPECT_EQ(GdipMeasureString(graphics.get(), text, -1, font, &layout, nullptr, &box, nullptr, nullptr),
                  Ok);
        drawn.boxHeight = box.Height;
        GpStringFormat* format = nullptr;
        GdipCreateStringFormat(0, 0, &format);
        const CharacterRange range{0, 3};
        GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
        GpRegion* region = nullptr;
        GdipCreateRegion(&region);
        EXPECT_EQ(GdipMeasureCharacterRanges(graphics.get(), text, -1, font, layout, format, 1, &region), Ok);
        RectF bounds{};
        GdipGetRegionBounds(region, graphics.get(), &bounds);
        // The right edge instead of the width, so an offset at the start of the text scales along
        // with it.
        drawn.rangeRight = bounds.X + bounds.Width;
        GdipDeleteRegion(region);
        GdipDeleteStringFormat(format);
        return drawn;
    };

    const Drawn points96 = drawAt(96, font_);
    const Drawn points144 = drawAt(144, font_);
    const Drawn pixels96 = drawAt(96, pixels);
    const Drawn pixels144 = drawAt(144, pixels);
    EXPECT_NEAR(points96.inkHeight, pixels96.inkHeight, 1) << "12 points are 16 pixels at 96 DPI";
    // The resolutions stand as 144 / 96 = 1.5. Ink heights are whole pixels, and an error of one
    // pixel at 96 DPI grows to 1.5 here, hence the tolerance.
    EXPECT_NEAR(points144.inkHeight, points96.inkHeight * 1.5, 1.5);
    EXPECT_NEAR(points144.boxHeight, points96.boxHeight * 1.5f, 1.5f);
    EXPECT_NEAR(points144.rangeRight, points96.rangeRight * 1.5f, 1.5f);
    // Ink is compared exactly, because a font in pixels must give the same glyphs at both
    // resolutions; the measured floats get half a pixel.
    EXPECT_EQ(pixels144.inkHeight, pixels96.inkHeight);
    EXPECT_NEAR(pixels144.boxHeight, pixels96.boxHeight, 0.5f);
    EXPECT_NEAR(pixels144.rangeRight, pixels96.rangeRight, 0.5f);
    GdipDeleteFont(pixels);
}

TEST_F(GdiplusTest, CachedBitmapDrawsLikeTheBitmapAndOnlyUnderTranslation)
{
    BitmapPtr pattern = LoadPattern();
    BitmapPtr target = NewBitmap(16, 16, kWhite);
    GraphicsPtr graphics = GraphicsOf(target.get());
    GpCachedBitmap* cached = nullptr;
    ASSERT_EQ(GdipCreateCachedBitmap(pattern.get(), graphics.get(), &cached), Ok);

    // The translation adds to the drawing position: (2, 1) + (3, 4) puts the pattern's corner at
    // (5, 5).
    GdipTranslateWorldTransform(graphics.get(), 2, 1, MatrixOrderPrepend);
    ASSERT_EQ(GdipDrawCachedBitmap(graphics.get(), cached, 3, 4), Ok);
    GdipFlush(graphics.get(), FlushIntentionSync);
    for (int y = 0; y < kPatternHeight; ++y)
    {
        for (int x = 0; x < kPatternWidth; ++x)
        {
            // Pixels with alpha blend with the white target, so this loop takes the opaque ones
            // and two of the others are checked below.
            if (kPattern[y][x] >> 24 == 0xFF)
            {
                EXPECT_EQ(PixelAt(target.get(), 5 + x, 5 + y), kPattern[y][x]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(PixelAt(target.get(), 4, 5), kWhite);
    // 5 + 6 = 11 is the first column to the right of the pattern, and 4 above is the last one to
    // its left.
    EXPECT_EQ(PixelAt(target.get(), 5 + kPatternWidth, 5), kWhite);
    // The transparent pixel leaves the white beneath; the half-transparent red blends over it.
    EXPECT_EQ(PixelAt(target.get(), 5 + 5, 5 + 2), kWhite);
    // Alpha 0x80 is 128 of 255, so white keeps 127 parts: green and blue become 0x7F, while red is
    // 255 in both and stays.
    EXPECT_TRUE(ChannelsWithin(PixelAt(target.get(), 5 + 3, 5 + 2), 0xFFFF7F7F, 1));

    // The scale makes the matrix's diagonal 2, which is no longer a translation, so the next draw
    // is refused.
    GdipScaleWorldTransform(graphics.get(), 2, 2, MatrixOrderPrepend);
    EXPECT_EQ(GdipDrawCachedBitmap(graphics.get(), cached, 0, 0), WrongState);
    // The scale is still in force, but the null check comes first and decides the status.
    EXPECT_EQ(GdipDrawCachedBitmap(graphics.get(), nullptr, 0, 0), InvalidParameter);
    EXPECT_EQ(GdipDeleteCachedBitmap(cached), Ok);
    EXPECT_EQ(GdipCreateCachedBitmap(nullptr, graphics.get(), &cached), InvalidParameter);
}

TEST_F(GdiplusTest, BitmapSetPixelWritesUnblendedAlpha)
{
    // What an unblended fill relies on: the colour with its alpha replaces the pixel.
    BitmapPtr bitmap = NewBitmap(4, 4, kWhite);
    ASSERT_EQ(GdipBitmapSetPixel(bitmap.get(), 1, 2, 0x80204060), Ok);
    // Blending over opaque white would have left an alpha of 0xFF; 0x80 shows that the pixel was
    // replaced.
    EXPECT_TRUE(ChannelsWithin(PixelAt(bitmap.get(), 1, 2), 0x80204060, 1));
    // Columns run from 0 to 3, so x 4 is the first one outside.
    EXPECT_EQ(GdipBitmapSetPixel(bitmap.get(), 4, 0, kRed), InvalidParameter);
}

} // namespace
