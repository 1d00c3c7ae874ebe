/*
 * Checks loading, caching, cutting, locking and colorizing of bitmaps against a small image whose
 * pixels are known. GDI+ runs for the whole suite, and each test holds its bitmaps in local
 * references, so that the cache must be empty once the test body has returned. Pixels read as
 * colours go through ExpectColor with a tolerance, while words read from locked data are compared
 * exactly. Refused calls run through Thrown, which turns the exception into text for comparison.
 */
#include "app/Bitmap.h"

#include "app/SkinDescriptors.h"

#include <windows.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace Vosk
{
namespace
{

// Swatch.png, 4 x 2: red, green, blue, (64, 128, 192) at alpha 128; white, black, transparent, (200, 100,
// 50).
const std::uint32_t SwatchPixels[2][4] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x804080C0},
                                          {0xFFFFFFFF, 0xFF000000, 0x00000000, 0xFFC86432}};

std::string SwatchFile()
{
    return std::string(VOSK_TEST_DATA) + "/Swatch.png";
}

// What the call throws, or "" when it returns.
std::string Thrown(const std::function<void()>& call)
{
    // Only exceptions derived from std::exception become text; anything else goes on to the test
    // framework. A call that returns gives "", which equals none of the expected texts, so a
    // missing throw fails the comparison.
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

ConstRCPtr<LColorizer> Solid(const Color& color)
{
    return LColorizer::Create(L"solid", ColorTypeSolid, color, Color(), 0, 0, 0, 0);
}

class BitmapTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // GDI+ has to be running before the first image is made and until the last one is gone, so
        // it is started and stopped around the suite.
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }
    // This runs after the locals of the test body are destroyed. An entry still cached here means
    // a leaked reference, and it would upset the cache sizes that later tests expect.
    void TearDown() override { EXPECT_TRUE(BitmapCache.empty()) << "every test releases what it loaded"; }

    // Each channel within one step of 255, as GDI+ rounds pixels that are not opaque.
    static void ExpectColor(const Color& color, std::uint32_t argb)
    {
        // The bound is slightly above one step to absorb float error: 127 against 128 differs by
        // 0.00392 and passes under 0.00396, while 126 differs by 0.00784 and fails.
        const Color expected(argb);
        EXPECT_NEAR(color.alpha, expected.alpha, 1.01 / 255);
        EXPECT_NEAR(color.red, expected.red, 1.01 / 255);
        EXPECT_NEAR(color.green, expected.green, 1.01 / 255);
        EXPECT_NEAR(color.blue, expected.blue, 1.01 / 255);
    }

    // Filled by GdiplusStartup and needed again by GdiplusShutdown, so it is shared by the static
    // functions rather than held by one test object.
    static inline ULONG_PTR token = 0;
};

TEST_F(BitmapTest, AResourceImageIsLoadedOnceWhileHeld)
{
    EXPECT_TRUE(LBitmap::ResourceName(L"backgroundSmall.png").Equals(L"BACKGROUNDSMALL_PNG"));
    EXPECT_TRUE(LBitmap::ResourceName(L"my parts.png").Equals(L"MY_PARTS_PNG"));

    ConstRCPtr<LBitmap> first = LBitmap::Load(L"::Swatch.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 4);
    EXPECT_EQ(first->GetHeight(), 2);
    // The second reference is a temporary that ends with the statement, so first remains the only
    // outside holder of this bitmap.
    EXPECT_EQ(LBitmap::Load(L"::SWATCH.PNG").Get(), first.Get()) << "one cache entry for both spellings";
    ASSERT_EQ(BitmapCache.size(), 1u);
    EXPECT_TRUE(BitmapCache.begin()->first.Equals(L"::SWATCH.PNG"));

    // Held to the end of the test, so this bitmap accounts for one entry in each cache size
    // checked below.
    const ConstRCPtr<LBitmap> parts = LBitmap::Load(L"::My Parts.png");
    ASSERT_TRUE(parts) << "the resource MY_PARTS_PNG";
    EXPECT_EQ(parts->GetWidth(), 10);
    EXPECT_EQ(BitmapCache.size(), 2u);

    // Assigning an empty reference drops the outside holder at once. Only the entry of parts is
    // left, and the size goes from 2 to 1.
    first = ConstRCPtr<LBitmap>();
    EXPECT_EQ(BitmapCache.size(), 1u) << "the last holder's release takes it out of the cache";
    first = LBitmap::Load(L"::swatch.png");
    ASSERT_TRUE(first) << "constructed again";
    // The total includes the internal reference: 2 in all, less 1 internal, leaves one outside
    // holder.
    EXPECT_EQ(first->GetRefCount(), 2) << "the caller's reference and the cache's";
    EXPECT_EQ(first->GetInternalRefCount(), 1);
    EXPECT_EQ(LBitmap::Load(L"::Missing.png").Get(), nullptr);
    EXPECT_EQ(BitmapCache.size(), 2u);
}

TEST_F(BitmapTest, AFileImageIsCachedByItsLongPath)
{
    const StringT<wchar_t, char> path(SwatchFile().c_str());
    const ConstRCPtr<LBitmap> bitmap = LBitmap::Load(path);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->GetName().Equals(path.GetChars()));
    ASSERT_EQ(BitmapCache.size(), 1u);
    // The key is expected to be the path as given, only upper-cased, so VOSK_TEST_DATA must
    // already have the form that the cache uses. The name above keeps its original spelling.
    EXPECT_TRUE(BitmapCache.begin()->first.Equals(path.ToUpper().GetChars()));
    EXPECT_EQ(LBitmap::Load(path).Get(), bitmap.Get());
    ExpectColor(bitmap->GetPixel(3, 1), SwatchPixels[1][3]);

    EXPECT_EQ(LBitmap::Load((SwatchFile() + ".missing").c_str()).Get(), nullptr);
    EXPECT_EQ(BitmapCache.size(), 1u) << "a failed load caches nothing";
}

TEST_F(BitmapTest, PixelsAreReadThroughSubBitmapsFromTheWholeImage)
{
    const ConstRCPtr<LBitmap> swatch = LBitmap::Load(L"::Swatch.png");
    ASSERT_TRUE(swatch);
    for (std::int32_t y = 0; y < 2; ++y)
    {
        for (std::int32_t x = 0; x < 4; ++x)
        {
            ExpectColor(swatch->GetPixel(x, y), SwatchPixels[y][x]);
        }
    }

    // The cut starts at column 1, so its (0, 0) is the green pixel (1, 0) of the swatch.
    const ConstRCPtr<LBitmap> right = swatch->CreateSubBitmap(1, 0, 3, 2);
    EXPECT_EQ(right->GetRect().x, 1);
    EXPECT_EQ(right->GetWidth(), 3);
    ExpectColor(right->GetPixel(0, 0), SwatchPixels[0][1]);
    // Coordinates count from the cut, not from the image: 1 + 2 gives column 3 and 0 + 1 gives row
    // 1, the last pixel of the swatch.
    const ConstRCPtr<LBitmap> corner = right->CreateSubBitmap(2, 1, 1, 1);
    EXPECT_EQ(corner->GetRect().x, 3) << "offset from the first cut";
    EXPECT_EQ(corner->GetRect().y, 1);
    ExpectColor(corner->GetPixel(0, 0), SwatchPixels[1][3]);
    EXPECT_EQ(corner->GetNativeBitmap(), swatch->GetNativeBitmap()) << "the pixels are shared";
    EXPECT_EQ(corner->GetHandle(), swatch->GetHandle());

    // One size of 0 is enough to drop the other arguments too: the offset (2, 1) and the height 5
    // have no effect.
    const ConstRCPtr<LBitmap> whole = right->CreateSubBitmap(2, 1, 0, 5);
    EXPECT_EQ(whole->GetRect().x, 1) << "width 0 takes the whole of the cut";
    EXPECT_EQ(whole->GetWidth(), 3);
    EXPECT_EQ(whole->GetHeight(), 2);

    // With the offset (3, 1) this reads (8, 6) of an image of 4 x 2.
    EXPECT_EQ(corner->GetPixel(5, 5).ToARGB(), 0u) << "outside the image: a zero colour";
    EXPECT_NE(corner->GetLastStatus(), 0) << "and the failure is kept";
}

TEST_F(BitmapTest, BitmapDataLocksTheWholeImage)
{
    const ConstRCPtr<LBitmap> swatch = LBitmap::Load(L"::Swatch.png");
    ASSERT_TRUE(swatch);
    {
        // The inner block ends the lock before the status is read below, so that a failed unlock
        // would show there as well.
        const ConstRCPtr<LBitmapData> data = swatch->CreateSubBitmap(2, 1, 1, 1)->GetBitmapData();
        EXPECT_EQ(data->GetWidth(), 4u) << "a sub-bitmap's data is its source's";
        EXPECT_EQ(data->GetHeight(), 2u);
        // Four pixels of 4 bytes need 16 bytes; a row may be padded beyond that.
        EXPECT_GE(data->GetStride(), 16);
        // The pixels are signed words, so they are cast before comparing. Both chosen pixels are
        // opaque and therefore need no tolerance.
        EXPECT_EQ(static_cast<std::uint32_t>(*data->PixelAt(1, 0)), SwatchPixels[0][1]);
        EXPECT_EQ(static_cast<std::uint32_t>(*data->GetPixels(3, 1)), SwatchPixels[1][3]);
    }
    EXPECT_EQ(swatch->GetLastStatus(), 0) << "locked and unlocked cleanly";

    const LBitmapData* pixelBuffer = swatch->GetBitmapData().Get();
    EXPECT_EQ(Thrown([&] { LBitmapData::Create(swatch, Gdiplus::ImageLockModeRead, pixelBuffer); }),
              "Domain Error : Vosk::LBitmapData::LBitmapData : Utilities\\Graphics\\Bitmap : Line 483");
}

TEST_F(BitmapTest, ColorizingMovesTheColourChannelsAndKeepsAlpha)
{
    const ConstRCPtr<LBitmap> swatch = LBitmap::Load(L"::Swatch.png");
    ASSERT_TRUE(swatch);
    struct Case
    {
        const char* what;
        Color color;
        float factor;
        std::uint32_t pixels[2]; // the new (0, 0) and (3, 0): red, and (64, 128, 192) at alpha 128
    };
    // A channel becomes old + (colour - old) * weight, the weight being alpha times factor held to
    // 0..1. In "half way", (64, 128, 192) moves half the distance to (0, 255, 0): 32, 191.5
    // rounded to 192, and 96, which is 0x20C060. In the last case the colour (2, -1, 0.5) counts
    // as (1, 0, 0.5), which is 0xFF0080.
    const Case cases[] = {
        {"factor 0 leaves the pixels", Color(0, 0, 1, 1), 0, {0xFFFF0000, 0x804080C0}},
        {"alpha 1, factor 1 gives the colour", Color(0, 0, 1, 1), 1, {0xFF0000FF, 0x800000FF}},
        {"half way", Color(0, 1, 0, 0.5f), 1, {0xFF808000, 0x8020C060}},
        {"a factor above 1 clamps", Color(0, 0, 1, 1), 2, {0xFF0000FF, 0x800000FF}},
        {"colours outside 0..1 clamp", Color(2, -1, 0.5f, 1), 1, {0xFFFF0080, 0x80FF0080}},
    };
    for (const Case& c : cases)
    {
        // Colorizing works in place, so each case needs a fresh copy; otherwise it would start
        // from the result of the case before.
        const ConstRCPtr<LBitmap> copy = swatch->CopyImage();
        ASSERT_NE(copy->GetNativeBitmap(), swatch->GetNativeBitmap()) << c.what;
        LBitmap::ApplyColorizer(copy, Solid(c.color), c.factor);
        ExpectColor(copy->GetPixel(0, 0), c.pixels[0]);
        ExpectColor(copy->GetPixel(3, 0), c.pixels[1]);
        EXPECT_EQ(copy->GetPixel(2, 1).alpha, 0.0f) << c.what;
        ExpectColor(swatch->GetPixel(0, 0), SwatchPixels[0][0]);
    }

    // The cut covers columns 1 and 2 of row 1 and shares the pixels of the swatch, so this changes
    // the cached image itself. It comes last for that reason, and columns 0 and 3 show that
    // nothing outside the rectangle moved.
    const ConstRCPtr<LBitmap> cut = swatch->CreateSubBitmap(1, 1, 2, 1);
    LBitmap::ApplyColorizer(cut, Solid(Color(1, 0, 0, 1)), 1);
    // a sub-bitmap colorizes its rectangle of the image.
    ExpectColor(swatch->GetPixel(1, 1), 0xFFFF0000);
    ExpectColor(swatch->GetPixel(0, 1), SwatchPixels[1][0]);
    ExpectColor(swatch->GetPixel(3, 1), SwatchPixels[1][3]);
}

TEST_F(BitmapTest, ColorizedBitmapsAreFilledOrRefused)
{
    const ConstRCPtr<LBitmap> filled = LBitmap::CreateFilledBitmap(LongPoint{3, 2}, Color(0x80102030u));
    EXPECT_EQ(filled->GetWidth(), 3);
    ExpectColor(filled->GetPixel(2, 1), 0x80102030);

    const ConstRCPtr<LColorizer> flatGradient = LColorizer::Create(
        L"flat", ColorTypeLinearGradient, Color(0, 1, 0, 1), Color(0, 1, 0, 1), 0, 0, 1, 1);
    const ConstRCPtr<LBitmap> part = LBitmap::CreateColorizedPartBitmap(
        flatGradient, 0.5f, LongPoint{2, 2}, ConstRCPtr<LBitmap>(), ConstRCPtr<LBitmap>());
    // a gradient of one colour is a plain fill, alpha halved.
    ExpectColor(part->GetPixel(1, 1), 0x8000FF00);

    const ConstRCPtr<LBitmap> swatch = LBitmap::Load(L"::Swatch.png");
    // The cut covers columns 2 and 3 of row 0, so (0, 0) of the result starts as the blue pixel
    // and turns white at full weight.
    const ConstRCPtr<LBitmap> recoloured =
        LBitmap::CreateColorizedPartBitmap(Solid(Color(1, 1, 1, 1)), 1, LongPoint{9, 9},
                                           swatch->CreateSubBitmap(2, 0, 2, 1), ConstRCPtr<LBitmap>());
    EXPECT_EQ(recoloured->GetWidth(), 2) << "a copy of the image, not the size";
    ExpectColor(recoloured->GetPixel(0, 0), 0xFFFFFFFF);
    // the image itself is untouched.
    ExpectColor(swatch->GetPixel(2, 0), SwatchPixels[0][2]);

    // The two colours differ, so unlike flatGradient this one cannot be reduced to a plain fill
    // and is refused.
    const ConstRCPtr<LColorizer> gradient = LColorizer::Create(
        L"ramp", ColorTypeRadialGradient, Color(0, 1, 0, 1), Color(1, 0, 0, 1), 0, 0, 1, 1);
    const std::string source = " : Utilities\\Graphics\\Bitmap : Line ";
    // The calls are only stored here and run in the loop below; they capture by reference, so the
    // locals they use must outlive that loop.
    const struct
    {
        std::function<void()> call;
        std::string text;
    } refusals[] = {
        {[&] {
             // A real gradient ends in CreateGradientFilledBitmap, so the text names that function
             // and not the one called here or in the next case.
             LBitmap::CreateColorizedBitmap(gradient, 1, LongPoint{2, 2});
         },
         "Domain Error : Vosk::LBitmap::CreateGradientFilledBitmap" + source + "356"},
        {[&] { LBitmap::ApplyColorizer(swatch->CopyImage(), gradient, 1); },
         "Domain Error : Vosk::LBitmap::CreateGradientFilledBitmap" + source + "356"},
        {[&] {
             // Image and mask exclude each other, even when both are the same bitmap.
             LBitmap::CreateColorizedPartBitmap(Solid(Color()), 1, LongPoint{2, 2}, swatch, swatch);
         },
         "Domain Error : Vosk::LBitmap::ApplyColorizer" + source + "438"},
        {[&] { LBitmap::ApplyColorizer(ConstRCPtr<LBitmap>(), Solid(Color()), 1); },
         "Runtime Error : Vosk::LBitmap::ApplyColorizer" + source + "368"},
        {[&] {
             // Both dimensions must be above zero: here the width is 0, and in the next case the
             // height is -1.
             LBitmap::CreateColorizedBitmap(Solid(Color()), 1, LongPoint{0, 2});
         },
         "Runtime Error : Vosk::LBitmap::CreateColorizedBitmap" + source + "292"},
        {[&] {
             LBitmap::CreateFilledBitmap(LongPoint{2, -1}, Color());
         },
         "Runtime Error : Vosk::LBitmap::CreateFilledBitmap" + source + "321"},
    };
    for (const auto& refusal : refusals)
    {
        EXPECT_EQ(Thrown(refusal.call), refusal.text);
    }
}

} // namespace
} // namespace Vosk
