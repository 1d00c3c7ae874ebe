/*
 * Drives a renderer through its public calls and reads back the state it keeps, with no window
 * attached. The fixture starts a frame on a 640 x 480 context, its tests push and pop origins,
 * clips and stencils on that context, and TearDown closes the frame. A push changes the context's
 * current state after saving the previous one on its stack, so the order of pushes decides what a
 * pop restores. The tests outside the fixture create renderers by type code and compare the
 * handles of shapes.
 */
#include "render/D3D9Renderer.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

class RendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        renderer->InitRenderContextInfo(LongRect{0, 0, 640, 480}, nullptr, false, context);
        renderer->RenderStart(context);
    }
    void TearDown() override
    {
        // RenderFinish must name the context that was started last, so a test that starts a second
        // frame has to finish it before it ends.
        if (renderer->GetActiveContext() != nullptr)
        {
            renderer->RenderFinish(context);
        }
    }
    const RenderState& Current() const { return context->current; }

    RCPtr<RecordingRenderer> renderer = RecordingRenderer::Create();
    ConstRCPtr<LRenderContextInfo> context;
};

TEST_F(RendererTest, PushesAndPopsOriginClipAndStencil)
{
    // The float is widened because -5e15 has no exact float form; a comparison with the double
    // literal would fail.
    EXPECT_EQ(Current().clip.x, static_cast<double>(-5e15f)) << "the unbounded clip";
    renderer->PushOrigin(DoublePoint{3, 3});
    EXPECT_EQ(Current().originX, 0.0) << "nothing to save into: the stack is empty";

    renderer->PushClip(DoubleRect{100.4, 20.5, 50, 40}, DoubleRect{0, 0, 30, 30}, ConstRCPtr<LStencil>(),
                       false);
    EXPECT_EQ(Current().originX, 100.0);
    EXPECT_EQ(Current().originY, 21.0);
    EXPECT_EQ(Current().clip.width, 30.0) << "an absolute clip is stored as given";

    renderer->PushOrigin(DoublePoint{10.5, -2.5});
    // Offsets are rounded, halves away from zero, before they are added: 10.5 becomes 11 and 100 +
    // 11 = 111, -2.5 becomes -3 and 21 - 3 = 18.
    EXPECT_EQ(Current().originX, 111.0);
    EXPECT_EQ(Current().originY, 18.0);
    EXPECT_EQ(Current().clip.x, -11.0) << "the clip stays where it was on the screen";

    const ConstRCPtr<LStencil> stencil = LStencil::Create(8, 9);
    // With the last argument true the clip is cut to the frame: -2 to 28 against 0 to 10 leaves 0
    // to 10. The origin moves from 111 to 116.
    renderer->PushClip(DoubleRect{5, 5, 10, 10}, DoubleRect{-2, 0, 30, 30}, stencil, true);
    EXPECT_EQ(Current().originX, 116.0);
    EXPECT_EQ(Current().clip.x, 0.0) << "intersected with the frame, relative to the new origin";
    EXPECT_EQ(Current().clip.width, 10.0);
    EXPECT_EQ(Current().stencil.Get(), stencil.Get());
    // A stencil pushed on top of an active one yields a new object, so the pointer differs while
    // the height of 9 is kept.
    renderer->PushClip(DoubleRect{0, 0, 4, 4}, DoubleRect{0, 0, 4, 4}, stencil, true);
    ASSERT_TRUE(Current().stencil);
    EXPECT_NE(Current().stencil.Get(), stencil.Get()) << "a fresh stencil of the same size";
    EXPECT_EQ(Current().stencil->height, 9);
    renderer->FillRect(LongRect{1, 2, 3, 4}, Color(0xFF102030u), true);
    ASSERT_EQ(renderer->calls.size(), 1u);
    EXPECT_EQ(renderer->calls[0].originX, 116.0);
    EXPECT_EQ(renderer->calls[0].clip.width, 4.0);

    // Four pops for five pushes: the first PushOrigin met an empty stack and saved nothing.
    for (int i = 0; i < 4; ++i)
    {
        renderer->PopState();
    }
    EXPECT_EQ(Current().originX, 0.0);
    EXPECT_EQ(Current().originY, 0.0);
    EXPECT_EQ(Current().clip.x, static_cast<double>(-5e15f));
    EXPECT_FALSE(Current().stencil);
    renderer->PopState();
    EXPECT_EQ(Current().originX, 0.0) << "an unmatched pop changes nothing";
}

TEST_F(RendererTest, EmptyAndFlippedClips)
{
    renderer->PushClip(DoubleRect{0, 0, 10, 10}, DoubleRect{50, 50, 10, 10}, ConstRCPtr<LStencil>(), true);
    EXPECT_EQ(Current().clip.width, 0.0) << "nothing is drawn, but the state is pushed";
    renderer->PopState();
    // A negative width is turned round: x 5 with width -10 covers -5 to 5, stored as x -5 and
    // width 10.
    renderer->PushClip(DoubleRect{0, 0, 0, 0}, DoubleRect{5, 0, -10, 1}, ConstRCPtr<LStencil>(), false);
    EXPECT_EQ(Current().clip.x, -5.0);
    EXPECT_EQ(Current().clip.width, 10.0);
    renderer->PopState();
    {
        // The guard pushes when built and pops when its block ends, so the stack is checked after
        // the brace.
        RenderStateGuard guard(renderer, DoubleRect{7, 7, 1, 1}, DoubleRect{0, 0, 1, 1},
                               ConstRCPtr<LStencil>(), true);
        EXPECT_EQ(Current().originX, 7.0);
    }
    EXPECT_EQ(Current().originX, 0.0);
    EXPECT_TRUE(context->stack.empty());
}

TEST_F(RendererTest, BracketsFramesPerContext)
{
    EXPECT_THROW(renderer->RenderStart(context), std::runtime_error);
    ConstRCPtr<LRenderContextInfo> offscreen;
    renderer->InitRenderContextInfo(LongRect{0, 0, 16, 16}, nullptr, true, offscreen);
    EXPECT_EQ(renderer->RenderStart(offscreen), 0);
    EXPECT_EQ(renderer->GetActiveContext(), offscreen.Get());
    // Caught by hand instead of with EXPECT_THROW because the message is compared too; ADD_FAILURE
    // is reached only when nothing was thrown.
    try
    {
        renderer->RenderFinish(context);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Runtime Error : RenderFinish context does not match RenderStart context : "
                     "Vosk::LRenderer::RenderFinish : Renderer\\Renderer : Line 250");
    }
    // The refused finish left the inner frame active, so it can still be closed, which makes the
    // outer context active again.
    EXPECT_EQ(renderer->RenderFinish(offscreen), 0);
    EXPECT_EQ(renderer->GetActiveContext(), context.Get());
    EXPECT_THROW(renderer->RenderStart(ConstRCPtr<LRenderContextInfo>()), std::runtime_error);
    EXPECT_EQ(renderer->DrawOffscreenSurface(context, LongPoint{}, LongRect{}), VOSK_E_INVALIDARG);
}

TEST(Renderer, IsCreatedByTypeAndThePlaceholderDrawsNothing)
{
    for (const std::int32_t type : {3, -1})
    {
        try
        {
            LRenderer::Create(type, LongRect{}, nullptr);
            ADD_FAILURE();
        }
        catch (const std::domain_error& error)
        {
            EXPECT_STREQ(error.what(),
                         "Domain Error : Vosk::LRenderer::Create : Renderer\\Renderer : Line 116");
        }
    }
    const RCPtr<LRenderer> placeholder =
        LRenderer::Create(LRenderer::TypeD3D9, LongRect{0, 0, 10, 10}, nullptr);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->GetRendererTypeCode(), 2);
    ConstRCPtr<LRenderContextInfo> context;
    EXPECT_EQ(placeholder->InitRenderContextInfo(LongRect{0, 0, 10, 10}, nullptr, false, context), 0);
    EXPECT_EQ(context->GetMaxSurfaceSize().x, 0);
    EXPECT_EQ(placeholder->RenderStart(context), 0);
    EXPECT_EQ(placeholder->GetActiveContext(), nullptr) << "the placeholder pushes no context";
    {
        // The state operations find no context and touch nothing.
        RenderStateGuard guard(placeholder, DoubleRect{1, 1, 5, 5}, DoubleRect{0, 0, 5, 5},
                               LStencil::Create(5, 5), true);
        placeholder->PushOrigin(DoublePoint{1, 1});
        placeholder->FillRect(LongRect{0, 0, 5, 5}, Color(0xFFFFFFFFu), true);
        placeholder->PopState();
    }
    // Starts at -1 so that even a write of 0 would show.
    std::int32_t line = -1;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    EXPECT_EQ(placeholder->GetFontMetrics(LFont::GetFont(L"Any", 9, 0), line, ascent, descent), 0);
    EXPECT_EQ(line, -1) << "outputs left unwritten";
    EXPECT_EQ(placeholder->DrawOffscreenSurface(context, LongPoint{}, LongRect{}), VOSK_E_NOTIMPL);
    EXPECT_EQ(placeholder->RenderFinish(context), 0);
    EXPECT_EQ(context->current.originX, 0.0);
}

TEST(Shapes, HandlesKeepEveryBitOfTheIdentity)
{
    PolylineT<float> a;
    PolylineT<float> b;
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(a.GetHandle(), reinterpret_cast<std::uintptr_t>(&a));
    ColorRectListT<float> list;
    EXPECT_EQ(list.GetHandle(), reinterpret_cast<std::uintptr_t>(&list));
}

} // namespace
} // namespace Vosk
