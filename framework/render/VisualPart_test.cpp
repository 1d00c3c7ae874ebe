/*
 * Checks parts and their descriptors against small known images and a renderer that records calls
 * instead of painting. The first tests cover what Draw hands to the renderer, the next the colour
 * lookup for each resize type, and the last two how a descriptor and its cached part build, share
 * and free each other. GDI+ runs for the whole suite, and after each test the bitmap cache must be
 * empty, so a reference kept too long fails the test that kept it.
 */
#include "render/VisualPart.h"

#include "render/RecordingRenderer.h"

#include <windows.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

// Strip.png, 10 x 2: column 0 opaque red, column 5 opaque blue, every other pixel transparent black.
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Clear = 0x00000000;

// Records the resize type of each bitmap it is asked to draw as the call's colour.
class BitmapRecorder : public RecordingRenderer
{
public:
    static RCPtr<BitmapRecorder> Create() { return RCPtr<BitmapRecorder>(new BitmapRecorder()); }
    void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const LongRect& destination,
                    std::int32_t resizeType) override
    {
        calls.push_back(Call{"DrawBitmap", destination, static_cast<std::uint32_t>(resizeType), 0, 0, {}});
        drawn = bitmap;
    }
    // Holds a counted reference to the last bitmap drawn. The recorder lives in the fixture and
    // outlasts TearDown, so a test that draws a loaded bitmap must clear this before it ends.
    ConstRCPtr<LBitmap> drawn;
};

ConstRCPtr<LColorizer> Solid(const Color& color)
{
    return LColorizer::Create(L"solid", ColorTypeSolid, color, Color(), 0, 0, 0, 0);
}

ImageRegion Region(const wchar_t* path, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height)
{
    return ImageRegion{path, x, y, width, height};
}

class VisualPartTest : public testing::Test
{
protected:
    // Bitmap loading needs GDI+ running first. The function is static, so the token it fills has
    // to be static too.
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }
    // Runs after the test body's locals are gone but before the fixture's members are destroyed,
    // so it sees whatever the renderer still holds.
    void TearDown() override { EXPECT_TRUE(BitmapCache.empty()); }

    // The alpha factor of 0.5 is deliberate input: with no colorizer it must leave the bitmap's
    // pixels alone, so the expected colours stay fully opaque.
    RCPtr<LVisualPart> StripPart(std::int32_t resizeType)
    {
        return LVisualPart::Create(L"strip", LBitmap::Load(L"::Strip.png"), resizeType,
                                   ConstRCPtr<LColorizer>(), 0.5f, ConstRCPtr<LBitmap>());
    }

    static inline ULONG_PTR token = 0;
    RCPtr<BitmapRecorder> renderer = BitmapRecorder::Create();
};

TEST_F(VisualPartTest, ColourPartsFillWithTheirColour)
{
    // Alpha 0.5 times the factor 0.5 is 0.25, and 0.25 x 255 = 63.75 is packed as 64, the 0x40
    // expected below.
    const RCPtr<LVisualPart> half =
        LVisualPart::CreateColorPart(L"half", Solid(Color(1, 0, 0, 0.5f)), LongPoint{20, 10},
                                     ResizeTypeStretch, 0.5f, ConstRCPtr<LBitmap>());
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->GetBitmap());
    half->Draw(renderer, FloatPoint{10.5f, 3.4f});
    const RCPtr<LVisualPart> centred = LVisualPart::CreateColorPart(
        L"centred", Solid(Color(0, 1, 0, 1)), LongPoint{20, 10}, ResizeTypeCenter, 1, ConstRCPtr<LBitmap>());
    centred->Draw(renderer, FloatPoint{10, 10});
    LVisualPart::CreateColorPart(L"none", Solid(Color(0, 1, 0, 1)), LongPoint{20, 10}, ResizeTypeCenter, 0,
                                 ConstRCPtr<LBitmap>())
        ->Draw(renderer, FloatPoint{10, 10});

    ASSERT_EQ(renderer->calls.size(), 2u) << "a part whose alpha comes to 0 draws nothing";
    EXPECT_EQ(renderer->calls[0].operation, "FillRect");
    EXPECT_EQ(renderer->calls[0].color, 0x40FF0000u) << "alpha 0.5 x 0.5";
    EXPECT_EQ(renderer->calls[0].rect.width, 11) << "the size rounded half away from zero";
    EXPECT_EQ(renderer->calls[0].rect.height, 3);
    // The part is 20 x 10 in a drawn 10 x 10, so the offsets are (10 - 20) / 2 = -5 and (10 - 10)
    // / 2 = 0.
    const LongRect& centre = renderer->calls[1].rect;
    EXPECT_EQ(centre.x, -5) << "larger than the drawn size: a negative offset";
    EXPECT_EQ(centre.y, 0);
    EXPECT_EQ(centre.width, 20);

    EXPECT_EQ(half->GetPixelColor(LongPoint{19, 9}), 0x40FF0000u) << "with the alpha factor";
    // Columns run from 0 to 19, so 20 is the first one outside.
    EXPECT_EQ(half->GetPixelColor(LongPoint{20, 9}), NoColor);
    // Drawn 30 wide, the part of 20 starts at (30 - 20) / 2 = 5: x = 4 maps to -1 and is outside,
    // x = 5 maps to column 0.
    EXPECT_EQ(centred->GetColorAtPoint(FloatPoint{4, 0}, FloatPoint{30, 10}), NoColor);
    EXPECT_EQ(centred->GetColorAtPoint(FloatPoint{5, 0}, FloatPoint{30, 10}), 0xFF00FF00u);
    EXPECT_FALSE(LVisualPart::CreateColorPart(L"x", ConstRCPtr<LColorizer>(), LongPoint{1, 1}, 0, 1,
                                              ConstRCPtr<LBitmap>()));
}

TEST_F(VisualPartTest, ImagePartsDrawTheirBitmapInTheirResizeType)
{
    for (const std::int32_t type : {ResizeTypeStretch, ResizeTypeTile, ResizeTypeCenter})
    {
        const RCPtr<LVisualPart> part = StripPart(type);
        ASSERT_TRUE(part);
        EXPECT_EQ(part->GetSize().x, 10);
        EXPECT_EQ(part->GetSize().y, 2);
        part->Draw(renderer, FloatPoint{30.5f, 4});
        ASSERT_FALSE(renderer->calls.empty());
        EXPECT_EQ(renderer->calls.back().operation, "DrawBitmap");
        EXPECT_EQ(renderer->calls.back().color, static_cast<std::uint32_t>(type));
        EXPECT_EQ(renderer->calls.back().rect.width, 31);
        // Without a colorizer no new image is made, so the renderer must receive the very object
        // the part holds.
        EXPECT_EQ(renderer->drawn.Get(), part->GetBitmap().Get());
    }
    // Lets go of the strip's bitmap, which would otherwise keep the cache filled when TearDown
    // checks it.
    renderer->drawn = ConstRCPtr<LBitmap>();
    EXPECT_FALSE(LVisualPart::Create(L"x", ConstRCPtr<LBitmap>(), 0, ConstRCPtr<LColorizer>(), 1,
                                     ConstRCPtr<LBitmap>()));
}

TEST_F(VisualPartTest, AnswersTheColourAtAPointInEachResizeType)
{
    const RCPtr<LVisualPart> stretch = StripPart(ResizeTypeStretch);
    const RCPtr<LVisualPart> tile = StripPart(ResizeTypeTile);
    const RCPtr<LVisualPart> centre = StripPart(ResizeTypeCenter);
    // The table refers to the three parts above, so they must outlive it. Two traces: centred, x =
    // 15 loses the margin (30 - 10) / 2 = 10 and hits column 5, blue; shrunk to 5 wide, x = 1
    // covers columns 2 and 3, both transparent, so the last sample comes back.
    const struct
    {
        const char* what;
        const RCPtr<LVisualPart>& part;
        FloatPoint point;
        FloatPoint drawn;
        std::uint32_t color;
    } cases[] = {
        {"own size: the pixel, without the alpha factor", stretch, {0.4f, 1}, {10, 2}, Red},
        {"own size, x at the width", stretch, {10, 0}, {10, 2}, NoColor},
        {"left of the drawn area", tile, {-0.5f, 0}, {30, 2}, NoColor},
        {"x equal to the drawn width", tile, {30, 0}, {30, 2}, NoColor},
        {"tiled: (19.6 + 0.5) mod 10 is column 0", tile, {19.6f, 1}, {30, 2}, Red},
        {"tiled: column 4", tile, {14.4f, 0}, {30, 2}, Clear},
        {"centred: the part starts at 10", centre, {15, 0}, {30, 2}, Blue},
        {"centred: left of the part", centre, {9.4f, 0}, {30, 2}, NoColor},
        {"stretched wider: column 5", stretch, {10.9f, 1}, {20, 4}, Blue},
        {"shrunk: block of columns 0 and 1", stretch, {0, 0}, {5, 2}, Red},
        {"shrunk: block of columns 4 and 5, the first that shows", stretch, {2, 1}, {5, 2}, Blue},
        {"shrunk: nothing shows, the last sample", stretch, {1, 0}, {5, 2}, Clear},
        {"shrunk in height only", stretch, {5, 0.5f}, {10, 1}, Blue},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.part->GetColorAtPoint(c.point, c.drawn), c.color) << c.what;
    }

    // The drawn size differs from 0 x 0, so the lookup reaches the tiling code, where a tile width
    // of 0 would be the divisor of the remainder.
    const RCPtr<LVisualPart> empty = LVisualPart::CreateColorPart(
        L"empty", Solid(Color(1, 1, 1, 1)), LongPoint{0, 0}, ResizeTypeTile, 1, ConstRCPtr<LBitmap>());
    EXPECT_EQ(empty->GetColorAtPoint(FloatPoint{3, 3}, FloatPoint{10, 10}), NoColor)
        << "a tile without pixels is transparent";
    // Type 7 matches no case of the lookup's switch.
    const RCPtr<LVisualPart> odd = LVisualPart::CreateColorPart(L"odd", Solid(Color(1, 1, 1, 1)),
                                                                LongPoint{4, 4}, 7, 1, ConstRCPtr<LBitmap>());
    try
    {
        // Drawn at 10 x 10 rather than the natural 4 x 4; at its own size the part would answer
        // without looking at the type.
        odd->GetColorAtPoint(FloatPoint{1, 1}, FloatPoint{10, 10});
        ADD_FAILURE() << "an unknown resize type is refused";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(
            error.what(),
            "Runtime Error : Vosk::LVisualPart::GetColorAtPoint : ControlBase\\VisualPart : Line 165");
    }
    EXPECT_EQ(odd->GetColorAtPoint(FloatPoint{1, 1}, FloatPoint{4, 4}), 0xFFFFFFFFu)
        << "its own size needs no type";
}

TEST_F(VisualPartTest, DescriptorsBuildAndCacheTheirPart)
{
    // Takes 2 x 2 pixels starting at column 1 of the image, so the part's pixel (0, 0) is the
    // image's pixel (1, 0).
    const RCPtr<LVisualPartDescriptor> image =
        LVisualPartDescriptor::Create(L"cut", Region(L"::Swatch.png", 1, 0, 2, 2), ResizeTypeTile,
                                      ConstRCPtr<LColorizer>(), 1, ImageRegion{});
    ConstRCPtr<LVisualPart> part = image->GetVisualPart();
    ASSERT_TRUE(part);
    EXPECT_EQ(image->GetVisualPart().Get(), part.Get()) << "cached";
    EXPECT_EQ(part->GetDescriptor().Get(), image.Get());
    EXPECT_EQ(part->GetSize().x, 2);
    EXPECT_EQ(part->GetResizeType(), ResizeTypeTile);
    EXPECT_EQ(part->GetPixelColor(LongPoint{0, 0}), 0xFF00FF00u) << "the region of the image";
    EXPECT_EQ(BitmapCache.size(), 1u) << "the cut keeps the image";

    // Drops the only reference from outside the pair. What remains is the descriptor's cache, an
    // internal reference, so the part and its back-link go and the descriptor is left with this
    // test's reference alone.
    part = ConstRCPtr<LVisualPart>();
    EXPECT_FALSE(image->VisualPart) << "the last outside holder's release cuts the cache";
    EXPECT_EQ(image->GetRefCount(), 1);
    EXPECT_EQ(image->GetInternalRefCount(), 0);
    EXPECT_TRUE(BitmapCache.empty());
    part = image->GetVisualPart();
    ASSERT_TRUE(part) << "built again";

    const RCPtr<LVisualPartDescriptor> tinted =
        LVisualPartDescriptor::Create(L"tinted", Region(L"::Swatch.png", 0, 0, 1, 1), ResizeTypeStretch,
                                      Solid(Color(0, 0, 1, 1)), 1, ImageRegion{});
    EXPECT_EQ(tinted->GetVisualPart()->GetPixelColor(LongPoint{0, 0}), Blue) << "recoloured by the colorizer";
    // There is no image path, so this becomes a colour part. The mask makes the constructor build
    // a bitmap even for a solid colour, and the size stays the given 5 x 5, not the mask's 1 x 1.
    const RCPtr<LVisualPartDescriptor> masked = LVisualPartDescriptor::Create(
        L"masked", Solid(Color(1, 1, 1, 1)), 5, 5, ResizeTypeStretch, 1, Region(L"::Swatch.png", 1, 1, 1, 1));
    const ConstRCPtr<LVisualPart> maskPart = masked->GetVisualPart();
    ASSERT_TRUE(maskPart->GetBitmap()) << "a colour part with a mask draws the recoloured mask";
    EXPECT_EQ(maskPart->GetPixelColor(LongPoint{0, 0}), 0xFFFFFFFFu) << "black recoloured white";
    EXPECT_EQ(maskPart->GetSize().x, 5);

    // The path is set but loads nothing, so the part factory receives a null bitmap and returns
    // null.
    const RCPtr<LVisualPartDescriptor> missing =
        LVisualPartDescriptor::Create(L"missing", Region(L"::Missing.png", 0, 0, 1, 1), ResizeTypeStretch,
                                      ConstRCPtr<LColorizer>(), 1, ImageRegion{});
    EXPECT_FALSE(missing->GetVisualPart()) << "no image that loads and no colorizer: no part";
    EXPECT_FALSE(LDockedPart::Create(ConstRCPtr<LVisualPartDescriptor>(), DockPlacement{})->GetVisualPart());
}

TEST_F(VisualPartTest, ADescriptorAndItsCachedPartFreeEachOther)
{
    // Whichever side loses its last outside holder first, both go (the sanitizer build sees any leak).
    RCPtr<LVisualPartDescriptor> descriptor = LVisualPartDescriptor::Create(
        L"colour", Solid(Color(1, 0, 0, 1)), 4, 4, ResizeTypeStretch, 1, ImageRegion{});
    ConstRCPtr<LVisualPart> part = descriptor->GetVisualPart();
    EXPECT_EQ(part->GetInternalRefCount(), 1);
    EXPECT_EQ(descriptor->GetInternalRefCount(), 1);
    // The only reference left on the descriptor is the part's back-link, which counts as internal,
    // so the descriptor cuts the pair while the part lives on in this test's hands.
    descriptor = RCPtr<LVisualPartDescriptor>();
    EXPECT_EQ(part->GetRefCount(), 1) << "the descriptor went and took the cache with it";
    EXPECT_FALSE(part->GetDescriptor());
    EXPECT_EQ(part->GetInternalRefCount(), 0);

    descriptor = LVisualPartDescriptor::Create(L"colour", Solid(Color(1, 0, 0, 1)), 4, 4, ResizeTypeStretch,
                                               1, ImageRegion{});
    // The returned part is a temporary that dies at the end of this statement, which is the
    // opposite order: here the part loses its last outside holder first.
    descriptor->GetVisualPart();
    EXPECT_FALSE(descriptor->VisualPart) << "the cache alone does not keep a part";
    EXPECT_EQ(descriptor->GetInternalRefCount(), 0);
}

} // namespace
} // namespace Vosk
