/*
 * Checks how a look places its parts, draws them and answers hit tests, by comparing rectangles,
 * recorded draw calls and colours with values worked out by hand. A fixture builds one descriptor,
 * and each test makes its own looks and must give them a size before parts or colours can be
 * expected. Drawing happens between StartFrame and EndFrame, and the recording renderer collects
 * the calls until a test clears them. Look coordinates start at the look's corner, while dirty
 * rectangles and recorded origins are in window coordinates, moved by the frame's origin.
 */
#include "render/Look.h"

#include "app/ControlFactory.h"
#include "app/TestApplication.h"
#include "render/RecordingRenderer.h"

#include <windows.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Vosk
{
namespace
{

// Three different opaque colours, so that a recorded call or a hit shows which kind of part
// produced it. The four frame parts share one colour and are told apart by origin or width.
constexpr std::uint32_t FrameColor = 0xFF102030;
constexpr std::uint32_t ClientColor = 0xFF405060;
constexpr std::uint32_t TextColor = 0xFFFF0000;

ConstRCPtr<LVisualPartDescriptor> ColourPart(std::uint32_t argb, std::int32_t width, std::int32_t height)
{
    return LVisualPartDescriptor::Create(
        L"part", LColorizer::Create(L"c", ColorTypeSolid, Color(argb), Color(), 0, 0, 0, 0), width, height,
        ResizeTypeStretch, 1, ImageRegion{});
}

// Offsets of the edges that are docked; the others stay undocked.
ConstRCPtr<LDockedPart> Docked(const ConstRCPtr<LVisualPartDescriptor>& part, std::int32_t edges,
                               std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                               std::int32_t width = 0)
{
    // An offset counts only when its edge is in the mask, so callers pass 0 for the rest. A width
    // of 0 leaves HasWidth false and the part's own width applies; 20 replaces it.
    DockPlacement placement;
    placement.Edges = edges;
    placement.Left = left;
    placement.Top = top;
    placement.Right = right;
    placement.Bottom = bottom;
    placement.HasWidth = width > 0;
    placement.Width = width;
    return LDockedPart::Create(part, placement);
}

constexpr std::int32_t L = DockPlacement::EdgeLeft;
constexpr std::int32_t T = DockPlacement::EdgeTop;
constexpr std::int32_t R = DockPlacement::EdgeRight;
constexpr std::int32_t B = DockPlacement::EdgeBottom;

// A look of four frame parts 10 x 8, a client part inset by (2, 3, -4, -5) and a centred label; drawn by a
// recording renderer that is also the application's, inside a frame whose origin is (10, 20).
class LookTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // GDI+ has to be running before any of its objects is used and until the last is gone, so
        // it is started once for the whole suite and stopped after the last test.
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token); }

    // The order in which the parts are added is the index order that GetDockedPartRect answers,
    // and the order in which they are drawn and hit. The tables of expected rectangles in the
    // tests rely on it.
    LookTest()
    {
        app->AddRootWindow(LRootWindow::Create(renderer, nullptr));
        const ConstRCPtr<LVisualPartDescriptor> frame = ColourPart(FrameColor, 10, 8);
        descriptor->NonClientParts.Add(Docked(frame, L, 5, 0, 0, 0)); // left 5, centred vertically
        descriptor->NonClientParts.Add(Docked(frame, T, 0, 0, 0, 0)); // centred, at the top
        descriptor->NonClientParts.Add(
            Docked(frame, L | R | B, 0, 0, 0, -2));                        // full width, 2 above the bottom
        descriptor->NonClientParts.Add(Docked(frame, R, 0, 0, -3, 0, 20)); // own width 20, 3 from the right
        descriptor->SetClientPart(Docked(ColourPart(ClientColor, 1, 1), L | T | R | B, 2, 3, -4, -5));
        // The label box runs from 0 x width + 4 to 1 x width - 4, so from 4 to 96 at width 100,
        // and over the full height. The two 0.5 values centre the text in it.
        descriptor->SetTextProperties(0, 4, 1, -4, 0.5f, 0, 0, 1, 0, 0.5f, ColourPart(TextColor, 1, 1));
        renderer->InitRenderContextInfo(LongRect{0, 0, 200, 100}, nullptr, false, context);
    }
    // The constructor added one root window, so index 0 is the one to remove. This runs before the
    // members are destroyed, while the application is still there.
    ~LookTest() override { app->RemoveRootWindow(app->GetRootWindow(0)); }

    // Opens a frame and moves the origin to (10, 20), so a look 100 x 40 covers x 10 to 110 and y
    // 20 to 60 of the window. Pair it with EndFrame.
    void StartFrame()
    {
        renderer->RenderStart(context);
        renderer->PushState();
        renderer->PushOrigin(DoublePoint{10, 20});
    }
    // Two pops, one for the pushed state and one for the pushed origin, which share a stack. A
    // drawing pass that left a push behind would make the stack check fail here, before the frame
    // is finished.
    void EndFrame()
    {
        renderer->PopState();
        renderer->PopState();
        EXPECT_TRUE(context->stack.empty()) << "every push matched";
        renderer->RenderFinish(context);
    }

    // The look's parts and client area in one frame, for a dirty square of the size at the window's origin.
    void DrawPartsAndClientArea(LLook& look, std::int32_t size)
    {
        // The rectangle is in window coordinates and given by its edges, so a size of 200 covers
        // the whole 100 x 40 look in spite of the origin (10, 20).
        RectRegion dirty;
        dirty.AddRect(0, 0, size, size);
        StartFrame();
        look.DrawParts(renderer, dirty);
        look.DrawClientArea(renderer, dirty);
        EndFrame();
    }

    // Static because the suite's set-up and tear-down are static; the fixture itself is built anew
    // for each test, with an empty list of calls.
    static inline ULONG_PTR token = 0;
    RCPtr<TestApplication> app = TestApplication::Create();
    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    ConstRCPtr<LRenderContextInfo> context;
    RCPtr<LLookDescriptor> descriptor = LLookDescriptor::Create(L"look");
};

TEST_F(LookTest, LaysOutDockedPartsClientAreaAndLabel)
{
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    EXPECT_FALSE(look->GetDockedPart(0)) << "no parts before the first size";
    EXPECT_TRUE(look->SetSize(LongPoint{100, 40}));
    // At 100 x 40, an undocked axis is centred: (40 - 8) / 2 = 16 and (100 - 10) / 2 = 45. The
    // third part's bottom edge is 40 - 2 = 38, so y is 30. The fourth's right edge is 100 - 3 =
    // 97, so x is 97 - 20 = 77.
    const struct
    {
        std::int32_t x, y, width, height;
    } expected[] = {{5, 16, 10, 8}, {45, 0, 10, 8}, {0, 30, 100, 8}, {77, 16, 20, 8}};
    ASSERT_EQ(look->GetDockedPartCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i)
    {
        const LongRect rect = look->GetDockedPartRect(i);
        EXPECT_EQ(rect.x, expected[i].x) << "part " << i;
        EXPECT_EQ(rect.y, expected[i].y) << "part " << i;
        EXPECT_EQ(rect.width, expected[i].width) << "part " << i;
        EXPECT_EQ(rect.height, expected[i].height) << "part " << i;
        EXPECT_TRUE(look->GetDockedPart(i)) << "part " << i;
    }
    // Right and bottom offsets are added to the size: the right edge is 100 - 4 = 96 and the
    // bottom 40 - 5 = 35, which leaves 94 x 32 from (2, 3).
    EXPECT_EQ(look->GetClientRect().x, 2);
    EXPECT_EQ(look->GetClientRect().y, 3);
    EXPECT_EQ(look->GetClientRect().width, 94);
    EXPECT_EQ(look->GetClientRect().height, 32);
    ASSERT_TRUE(look->GetLabel());
    EXPECT_EQ(look->GetLabelOrigin().x, 4);
    EXPECT_EQ(look->GetLabel()->GetBoxWidth(), 92);
    EXPECT_EQ(look->GetLabel()->GetBoxHeight(), 40);
    // The descriptor keeps fractions: 100.5 - 4 - 4 = 92.5. The label's own box above is in whole
    // pixels.
    const FloatRect textRect = descriptor->GetTextRect(100.5f, 40);
    EXPECT_EQ(textRect.width, 92.5f);

    // The right edge would be 3 - 4 = -1, left of x 2. The client width stops at 0 instead of
    // going negative, and x stays where it was.
    look->SetSize(LongPoint{3, 40});
    EXPECT_EQ(look->GetClientRect().x, 2);
    EXPECT_EQ(look->GetClientRect().width, 0) << "the right inset passes the left one";
    const RCPtr<LLookDescriptor> wide = LLookDescriptor::Create(L"wide");
    wide->SetClientPart(Docked(ColourPart(ClientColor, 1, 1), L | T | R | B, 150, 0, 0, 0));
    const RCPtr<LLook> inset = LLook::Create(wide, false);
    inset->SetSize(LongPoint{100, 40});
    EXPECT_EQ(inset->GetClientRect().x, 100) << "an inset beyond the width: empty, at the right edge";
    EXPECT_EQ(inset->GetClientRect().width, 0);
    EXPECT_FALSE(inset->GetLabel());
    EXPECT_TRUE(inset->SetText(L"ignored")) << "no label";
    EXPECT_EQ(LLookDescriptor::Create(L"plain")->GetTextRect(10, 10).width, 0.0f);
}

// A skin whose offsets and part sizes reach the ends of the 32-bit range: every sum is taken wide, the client
// rectangle stays inside the look and the docked rectangles within a billion pixels of it, so that their far
// edges fit 32 bits; drawing and hit tests stay defined.
TEST_F(LookTest, AHostileSkinsOffsetsGiveBoundedRectangles)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    // An edge is docked when its offset attribute is present, even with the value 0. The part
    // without any offsets is therefore centred on both axes, and the first one hangs on its right
    // and bottom edges only.
    factory->ParseXML(
        R"(<r><Colorizers><Colorizer Name="c" ColorType="SolidFill" Color="0xFF102030"/></Colorizers>
        <Parts><Part Name="huge" Width="2147483647" Height="2147483647" ResizeType="Center" ColorizerName="c"/>
        </Parts><Looks><Look Name="hostile">
          <ClientPart Name="huge" OffsetLeft="-2147483648" OffsetTop="2147483647" OffsetRight="2147483647"
                      OffsetBottom="-2147483648"/>
          <NonClientParts>
            <NonClientPart Name="huge" OffsetRight="2147483647" OffsetBottom="2147483647"/>
            <NonClientPart Name="huge" OffsetLeft="-2147483648" OffsetTop="-2147483648"
                           OffsetRight="-2147483648" OffsetBottom="-2147483648"/>
            <NonClientPart Name="huge"/>
            <NonClientPart Name="huge" OffsetLeft="2147483647" Width="2147483647"/>
            <NonClientPart Name="huge" OffsetLeft="2147483647" OffsetTop="0" OffsetRight="-2147483648"
                           OffsetBottom="0"/>
          </NonClientParts></Look></Looks></r>)",
        0);
    const RCPtr<LLook> look = LLook::Create(factory->FindLook(L"hostile"), false);
    look->SetSize(LongPoint{100, 40});
    // Each client edge is held within the look: left goes up to 0, top down to 40 and right back
    // to 100. The bottom lies far above the top, so the height is 0.
    const LongRect& client = look->GetClientRect();
    EXPECT_EQ(client.x, 0);
    EXPECT_EQ(client.y, 40);
    EXPECT_EQ(client.width, 100);
    EXPECT_EQ(client.height, 0);

    // 1073741823. Two edges at opposite ends are 2 x E = 2147483646 apart, which still fits a
    // signed 32-bit width; one more on each side would not.
    constexpr std::int32_t E = (1 << 30) - 1; // the farthest edge
    // First part: the right edge 100 + 2147483647 is held at E, but the left edge is taken from
    // the unheld sum, 100. Centred part: (100 - 2147483647) / 2 is -1073741773 after truncation,
    // and its far edge is held at E. The last part's edges have crossed, and its width stays
    // negative, unlike the client's, which stops at 0.
    const struct
    {
        std::int32_t x, y, width, height;
        const char* why;
    } expected[] = {
        {100, 40, E - 100, E - 40, "the far edges beyond the look"},
        {-E, -E, 0, 0, "every edge far before the look"},
        {-1073741773, -1073741803, E + 1073741773, E + 1073741803, "centred, reaching out on both sides"},
        {E, -1073741803, 0, E + 1073741803, "an own width from the far left edge"},
        {E, 0, -2 * E, 40, "inverted"},
    };
    ASSERT_EQ(look->GetDockedPartCount(), 5);
    for (std::int32_t i = 0; i < 5; ++i)
    {
        const LongRect rect = look->GetDockedPartRect(i);
        EXPECT_EQ(rect.x, expected[i].x) << expected[i].why;
        EXPECT_EQ(rect.y, expected[i].y) << expected[i].why;
        EXPECT_EQ(rect.width, expected[i].width) << expected[i].why;
        EXPECT_EQ(rect.height, expected[i].height) << expected[i].why;
    }

    for (const LongPoint size : {LongPoint{INT32_MAX, INT32_MAX}, LongPoint{INT32_MIN, INT32_MIN}})
    {
        look->SetSize(size);
        // The sums are taken in 64 bits so that the check itself can't overflow. For a negative
        // size the client's right edge may not pass 0.
        EXPECT_LE(std::int64_t{look->GetClientRect().x} + look->GetClientRect().width,
                  std::max<std::int64_t>(size.x, 0));
        for (std::int32_t i = 0; i < 5; ++i)
        {
            const LongRect rect = look->GetDockedPartRect(i);
            EXPECT_LE(std::abs(std::int64_t{rect.x} + rect.width), E) << i;
            EXPECT_LE(std::abs(std::int64_t{rect.y} + rect.height), E) << i;
        }
    }

    look->SetSize(LongPoint{100, 40});
    DrawPartsAndClientArea(*look, 200);
    EXPECT_FALSE(renderer->calls.empty());
    // The extreme points only have to be answered without overflow, so their colours are not
    // compared. The middle point has a definite answer: the client rectangle is empty, and the
    // centred part is the first docked one that covers (50, 20).
    for (const LongPoint point :
         {LongPoint{INT32_MIN, INT32_MIN}, LongPoint{50, 20}, LongPoint{INT32_MAX, 0}})
    {
        look->GetColorAtPoint(point);
    }
    EXPECT_EQ(look->GetColorAtPoint(LongPoint{50, 20}), 0xFF102030u);
}

TEST_F(LookTest, DrawsThreePassesIntoTheDirtyRectangles)
{
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    look->SetSize(LongPoint{100, 40});
    look->SetText(L"ab");
    look->SetFont(LFont::GetFont(L"Look Test Face", 9, 0));
    RectRegion dirty;
    dirty.AddRect(10, 20, 60, 60); // the look's left half, in window coordinates
    StartFrame();

    // The client area starts at 10 + 2 and 20 + 3 in the window. The part keeps its full 94 pixels
    // and only the clip shrinks, from look x 2 to the dirty edge at 50, so a partial redraw lines
    // up with a full one.
    look->DrawClientArea(renderer, dirty);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].color, ClientColor);
    EXPECT_EQ(renderer->calls[0].rect.width, 94) << "the part fills the client size";
    EXPECT_EQ(renderer->calls[0].originX, 12.0);
    EXPECT_EQ(renderer->calls[0].originY, 23.0);
    EXPECT_EQ(renderer->calls[0].clip.width, 48.0) << "clipped to the dirty rectangle";

    renderer->calls.clear();
    // The dirty rectangle ends at look x 50. The part at x 77 is left out, the one at 45 shows 5
    // of its 10 pixels, and the full-width one shows 50 of 100.
    look->DrawParts(renderer, dirty);
    ASSERT_EQ(renderer->calls.size(), 3u) << "the part beyond x 50 is not drawn";
    EXPECT_EQ(renderer->calls[0].originX, 15.0);
    EXPECT_EQ(renderer->calls[0].originY, 36.0);
    EXPECT_EQ(renderer->calls[1].originX, 55.0);
    EXPECT_EQ(renderer->calls[1].clip.width, 5.0);
    EXPECT_EQ(renderer->calls[2].rect.width, 100);
    EXPECT_EQ(renderer->calls[2].clip.width, 50.0);

    renderer->calls.clear();
    // The label box starts at look x 4, so the origin is 14 and the clip runs from 4 to 50, 46
    // wide. The text measures 14 x 16 here.
    EXPECT_EQ(look->DrawLabelText(renderer, dirty, DoublePoint{0, 0}), 0);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].operation, "DrawText");
    EXPECT_EQ(renderer->calls[0].color, TextColor);
    EXPECT_EQ(renderer->calls[0].originX, 14.0) << "inside the label box";
    EXPECT_EQ(renderer->calls[0].rect.x, 39) << "(92 - 14) / 2";
    EXPECT_EQ(renderer->calls[0].rect.y, 12) << "(40 - 16) / 2";
    EXPECT_EQ(renderer->calls[0].clip.width, 46.0) << "the dirty rectangle within the label box";
    renderer->calls.clear();
    // The offset is subtracted before rounding: 39 - 3.5 = 35.5 gives 36, while rounding the
    // offset first would give 35. Vertically, 12 + 2 = 14.
    look->DrawLabelText(renderer, dirty, DoublePoint{3.5, -2});
    EXPECT_EQ(renderer->calls[0].rect.x, 36) << "moved back by the offset, rounded half away from zero";
    EXPECT_EQ(renderer->calls[0].rect.y, 14);

    // Two dirty rectangles over one part: drawn twice, each time clipped to its rectangle.
    renderer->calls.clear();
    // In look coordinates these are x 0 to 10 and 80 to 100. Other frame parts are drawn as well,
    // so only calls of width 100, the bottom part, are counted.
    RectRegion twice;
    twice.AddRect(10, 20, 20, 60);
    twice.AddRect(90, 20, 110, 60);
    look->DrawParts(renderer, twice);
    std::int32_t wide = 0;
    for (const RecordingRenderer::Call& call : renderer->calls)
    {
        wide += call.rect.width == 100 ? 1 : 0;
    }
    EXPECT_EQ(wide, 2);

    // The look's own region narrows what it draws.
    renderer->calls.clear();
    // GetRegion hands out the look's own region, so this changes the look until Clear. It is in
    // look coordinates, unlike the dirty region.
    look->GetRegion().AddRect(0, 0, 4, 4);
    look->DrawClientArea(renderer, dirty);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].clip.width, 2.0) << "x 2 to 4 of the look";
    look->GetRegion().Clear();
    EndFrame();
}

TEST_F(LookTest, OverlaysAndRefusedTextFills)
{
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    look->SetSize(LongPoint{100, 40});
    look->SetText(L"ab");
    RectRegion dirty;
    dirty.AddRect(0, 0, 200, 100);
    const ConstRCPtr<LVisualPart> overlay = ColourPart(0xFF00FF00, 1, 1)->GetVisualPart();
    StartFrame();
    // Two calls in this order put the overlay on top of the client part; with the second argument
    // true, only the overlay is drawn.
    look->SetClientOverlay(overlay, false);
    look->DrawClientArea(renderer, dirty);
    ASSERT_EQ(renderer->calls.size(), 2u);
    EXPECT_EQ(renderer->calls[0].color, ClientColor);
    EXPECT_EQ(renderer->calls[1].color, 0xFF00FF00u);
    renderer->calls.clear();
    look->SetClientOverlay(overlay, true);
    look->DrawClientArea(renderer, dirty);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].color, 0xFF00FF00u) << "in place of the client part";

    // A part made from an image region with no colorizer, to stand where the label expects a
    // colour fill.
    const ConstRCPtr<LVisualPart> image =
        LVisualPartDescriptor::Create(L"image", ImageRegion{L"::Strip.png", 0, 0, 0, 0}, 0,
                                      ConstRCPtr<LColorizer>(), 1, ImageRegion{})
            ->GetVisualPart();
    ASSERT_TRUE(image);
    look->SetTextForegroundPart(image);
    // Caught by hand because the whole message is compared as well as the type. The text must
    // match exactly, including its line number. The frame stays open, so EndFrame also checks that
    // the exception left no push behind.
    try
    {
        look->DrawLabelText(renderer, dirty, DoublePoint{});
        ADD_FAILURE() << "a bitmap text fill is refused";
    }
    catch (const std::domain_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Domain Error : Bitmap fill for text foreground part not yet implemented. : "
                     "Vosk::LLook::DrawLabelText : ControlBase\\Look : Line 293");
    }
    look->SetTextForegroundPart(ConstRCPtr<LVisualPart>());
    renderer->calls.clear();
    EXPECT_EQ(look->DrawLabelText(renderer, dirty, DoublePoint{}), 0);
    EXPECT_TRUE(renderer->calls.empty()) << "no text fill, no text";
    EndFrame();
    // 1 means there is no label at all, whereas a label without a text fill answered 0 above. No
    // frame is open at this point.
    EXPECT_EQ(
        LLook::Create(LLookDescriptor::Create(L"bare"), false)->DrawLabelText(renderer, dirty, DoublePoint{}),
        1);
}

TEST_F(LookTest, IsHitWhereAPartShowsAColour)
{
    const RCPtr<LLook> look = LLook::Create(descriptor, false);
    EXPECT_EQ(look->GetColorAtPoint(LongPoint{50, 20}), NoColor) << "not laid out yet";
    look->SetSize(LongPoint{100, 40});
    // Points are in look coordinates. (6, 17) lies in both the left part and the client area, and
    // the docked part wins. The client area ends at x 96, so (99, 31) meets the bottom part only.
    // Right edges are exclusive, so x 100 is outside.
    const struct
    {
        std::int32_t x, y;
        std::uint32_t color;
    } cases[] = {
        {6, 17, FrameColor},   // the left part, over the client area
        {50, 20, ClientColor}, // the client area only
        {1, 1, NoColor},       // outside every part
        {99, 31, FrameColor},  // the bottom part's last column
        {100, 31, NoColor},    // the look's width
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(look->GetColorAtPoint(LongPoint{c.x, c.y}), c.color) << c.x << ", " << c.y;
    }
    // The alpha alone decides: white with alpha 0 is passed over, while black with alpha 0x80
    // further down counts and is answered as it is, not blended with the client colour.
    look->SetClientOverlay(ColourPart(0x00FFFFFF, 1, 1)->GetVisualPart(), false);
    EXPECT_EQ(look->GetColorAtPoint(LongPoint{50, 20}), ClientColor)
        << "a transparent overlay lets the client show";
    const ConstRCPtr<LVisualPart> overlay = ColourPart(0x80000000, 1, 1)->GetVisualPart();
    look->SetClientOverlay(overlay, false);
    EXPECT_EQ(look->GetColorAtPoint(LongPoint{50, 20}), 0x80000000u) << "the overlay before the client";

    const RCPtr<LLookDescriptor> hollow = LLookDescriptor::Create(L"hollow");
    // A docked entry with no part behind it still gets a place in the layout, so both the hit test
    // and the drawing pass have to step over it. This look has no client part either, so no call
    // is recorded.
    hollow->NonClientParts.Add(Docked(ConstRCPtr<LVisualPartDescriptor>(), L | T | R | B, 0, 0, 0, 0));
    const RCPtr<LLook> empty = LLook::Create(hollow, false);
    empty->SetSize(LongPoint{10, 10});
    EXPECT_EQ(empty->GetColorAtPoint(LongPoint{5, 5}), NoColor) << "a part that yields nothing is skipped";
    DrawPartsAndClientArea(*empty, 100);
    EXPECT_TRUE(renderer->calls.empty());
}

} // namespace
} // namespace Vosk
