/*
 * Creates the back end for a type code and keeps the frame and state stacks that drawing runs on.
 * RenderStart puts a context on top of the frame stack and RenderFinish takes it off, so an inner
 * frame hides the outer one until it ends. A push saves the top context's current state before
 * changing it, and PopState brings that copy back. The clip is stored relative to the origin, so
 * nested moves of the origin shift the clip the opposite way. Pushes and pops must pair up within
 * one frame, which the two guard classes do by scope.
 */
#include "render/Renderer.h"

#include "app/FrameworkApp.h"
#include "foundation/Exception.h"
#include "render/D3D9Renderer.h"
#include "render/GDIRenderer.h"
#include "render/GLGlyphRenderer.h"
#include "render/GLRenderer.h"

#include <algorithm>

namespace Vosk
{

namespace
{

constexpr std::string_view Source = "Renderer\\Renderer";

// Uses the same conversion as the rectangles in FillColorRects, so an origin moves by whole
// coordinates and shapes inside it keep their pixel alignment.
double RoundHalfAway(double value)
{
    return static_cast<double>(ToLongCoordinate(value));
}

} // namespace

// The current state starts with its defaults, origin 0 and an unbounded clip, and the state stack
// starts empty.
LRenderContextInfo::LRenderContextInfo(const LongRect& rect, HWND window, bool offscreen)
    : window(window), offscreen(offscreen), viewport(rect)
{
}

// The rectangle is ignored here, and the window reaches only the OpenGL back end.
RCPtr<LRenderer> LRenderer::Create(std::int32_t type, const LongRect&, HWND window)
{
    switch (type)
    {
    case TypeOpenGL:
    {
        // One glyph cache serves the font renderer for both measuring and drawing.
        const RCPtr<LGlyphProcessor> glyphs = LGLGlyphRenderer::Create();
        return LGLRenderer::Create(LFreetypeFontRenderer::Create(glyphs, glyphs), window);
    }
    case TypeGdiPlus:
        return LGDIRenderer::Create();
    case TypeD3D9:
        return RCPtr<LRenderer>(new LD3D9Renderer());
    default:
        throw MakeException<std::domain_error>(RaiseSite{"Vosk::LRenderer::Create", Source, 116});
    }
}

LRenderer::~LRenderer() = default;

std::uint32_t LRenderer::Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeMilliseconds() : 0;
}

// Contexts are stored as const references, but drawing changes their state, hence the cast. The
// pointer is not owned: the frame stack's reference backs it until RenderFinish.
LRenderContextInfo* LRenderer::GetActiveContext() const
{
    return m_contexts.empty() ? nullptr : const_cast<LRenderContextInfo*>(m_contexts.back().Get());
}

// Returns 0 even when no frame is active and nothing was stored.
HRESULT LRenderer::SetViewport(const LongRect& rect)
{
    if (LRenderContextInfo* context = GetActiveContext())
    {
        context->viewport = rect;
    }
    return 0;
}

HRESULT LRenderer::SetStencil(const ConstRCPtr<LStencil>& stencil)
{
    if (LRenderContextInfo* context = GetActiveContext())
    {
        context->current.stencil = stencil;
    }
    return 0;
}

HRESULT LRenderer::RenderStart(const ConstRCPtr<LRenderContextInfo>& context)
{
    if (!context)
    {
        throw MakeException<std::runtime_error>(RaiseSite{"Vosk::LRenderer::RenderStart", Source, 231},
                                                "Render context is NULL");
    }
    // Searches the whole stack, not just its top: with A and then B started, starting A again
    // throws. Both entries would otherwise share one state stack.
    if (std::any_of(m_contexts.begin(), m_contexts.end(),
                    [&context](const ConstRCPtr<LRenderContextInfo>& active)
                    { return active.Get() == context.Get(); }))
    {
        throw MakeException<std::runtime_error>(RaiseSite{"Vosk::LRenderer::RenderStart", Source, 237},
                                                "Render context reentered.");
    }
    m_contexts.push_back(context);
    return 0;
}

HRESULT LRenderer::RenderFinish(const ConstRCPtr<LRenderContextInfo>& context)
{
    // Frames must end in the reverse order of their starts. After starting A and B, finishing A
    // first throws and leaves both on the stack.
    if (m_contexts.empty() || m_contexts.back().Get() != context.Get())
    {
        throw MakeException<std::runtime_error>(RaiseSite{"Vosk::LRenderer::RenderFinish", Source, 250},
                                                "RenderFinish context does not match RenderStart context");
    }
    m_contexts.pop_back();
    return 0;
}

void LRenderer::DrawRect(const LongRect& rect, const Color& fill, const Color& frame, float lineWidth)
{
    // The fill goes first so that the frame's line lies on top of it. A part with zero alpha costs
    // no drawing call.
    if (fill.alpha > 0)
    {
        FillRect(rect, fill, true);
    }
    if (frame.alpha > 0)
    {
        FrameRect(rect, frame, lineWidth);
    }
}

void LRenderer::FillColorRects(const ColorRectListT<float>& list)
{
    // Runs backwards so that the first entry ends up on top. The signed index lets an empty list
    // start at -1 and skip the loop.
    for (std::int32_t i = list.rects.GetCount() - 1; i >= 0; --i)
    {
        const ColorRectListT<float>::Entry& entry = list.rects.GetAt(i);
        // Position and size are scaled and converted separately: a width of 5 with scaleX 2 gives
        // 10. No offset is added, so a caller that has one must move the origin first.
        const LongRect rect{ToLongCoordinate(static_cast<double>(entry.x) * list.scaleX),
                            ToLongCoordinate(static_cast<double>(entry.y) * list.scaleY),
                            ToLongCoordinate(static_cast<double>(entry.width) * list.scaleX),
                            ToLongCoordinate(static_cast<double>(entry.height) * list.scaleY)};
        FillRect(rect, Color(entry.color), true);
    }
}

void LRenderer::PushOrigin(const DoublePoint& delta)
{
    LRenderContextInfo* context = GetActiveContext();
    // An empty stack means that no clip or state was pushed yet, and the origin stays put. The
    // matching PopState then finds the stack empty too and also does nothing, so the pair remains
    // balanced.
    if (context == nullptr || context->stack.empty())
    {
        return;
    }
    context->stack.push_back(context->current);
    const DoublePoint rounded{RoundHalfAway(delta.x), RoundHalfAway(delta.y)};
    TranslateOrigin(rounded);
    // Keeps the clip at the same place on the surface: with the origin moved by 10, a clip
    // starting at 10 now starts at 0.
    context->current.clip.x -= rounded.x;
    context->current.clip.y -= rounded.y;
}

void LRenderer::PushClip(const DoubleRect& frame, const DoubleRect& clip, const ConstRCPtr<LStencil>& stencil,
                         bool relative)
{
    LRenderContextInfo* context = GetActiveContext();
    if (context == nullptr)
    {
        return;
    }
    double dx = frame.x;
    double dy = frame.y;
    // A frame that is not relative gives its origin in surface coordinates, so the current origin
    // is taken off to get the step: a frame at 110 with the origin at 100 moves it by 10.
    if (!relative)
    {
        dx -= context->current.originX;
        dy -= context->current.originY;
    }
    dx = RoundHalfAway(dx);
    dy = RoundHalfAway(dy);
    // Saved before any change below, since PopState restores exactly this copy.
    context->stack.push_back(context->current);
    DoubleRect newClip = clip;
    // Clip, frame and current clip share the old origin's coordinates here, so they can be
    // intersected directly; a nested clip can thus not grow beyond its parent's before snapping.
    if (relative)
    {
        newClip.Intersect(frame);
        newClip.Intersect(context->current.clip);
    }
    newClip.SnapToPixels();
    SetClipRect(newClip);
    TranslateOrigin(DoublePoint{dx, dy});
    if (relative)
    {
        // Moves the nested clip into the new origin's coordinates. A clip that is not relative is
        // left as given, because it already counts from the new origin.
        context->current.clip.x -= dx;
        context->current.clip.y -= dy;
    }
    if (stencil)
    {
        // A nested stencil is replaced by a fresh one of the same size, while the first is stored
        // as passed in.
        if (context->current.hasStencil)
        {
            SetStencil(LStencil::Create(stencil->width, stencil->height));
        }
        else
        {
            SetStencil(stencil);
            context->current.hasStencil = true;
        }
    }
}

void LRenderer::PushState()
{
    if (LRenderContextInfo* context = GetActiveContext())
    {
        context->stack.push_back(context->current);
    }
}

void LRenderer::PopState()
{
    LRenderContextInfo* context = GetActiveContext();
    if (context == nullptr || context->stack.empty())
    {
        return;
    }
    // Copied, not referenced, because pop_back destroys the element.
    const RenderState saved = context->stack.back();
    context->stack.pop_back();
    // The origin is restored as a difference, through the same virtual call that moved it: saved
    // 100 and current 110 give -10. It comes before the clip, which is relative to the restored
    // origin.
    TranslateOrigin(
        DoublePoint{saved.originX - context->current.originX, saved.originY - context->current.originY});
    context->current.alpha = saved.alpha;
    SetClipRect(saved.clip);
    SetStencil(saved.stencil);
    context->current.hasStencil = saved.hasStencil;
}

void LRenderer::SetClipRect(const DoubleRect& clip)
{
    if (LRenderContextInfo* context = GetActiveContext())
    {
        context->current.clip = clip;
    }
}

void LRenderer::TranslateOrigin(const DoublePoint& delta)
{
    if (LRenderContextInfo* context = GetActiveContext())
    {
        context->current.originX += delta.x;
        context->current.originY += delta.y;
    }
}

// A null renderer makes both the push and the pop do nothing. The stored reference keeps the
// renderer alive until the pop.
RenderStateGuard::RenderStateGuard(const RCPtr<LRenderer>& renderer) : m_renderer(renderer)
{
    if (m_renderer)
    {
        m_renderer->PushState();
    }
}

RenderStateGuard::RenderStateGuard(const RCPtr<LRenderer>& renderer, const DoubleRect& frame,
                                   const DoubleRect& clip, const ConstRCPtr<LStencil>& stencil, bool relative)
    : m_renderer(renderer)
{
    if (m_renderer)
    {
        m_renderer->PushClip(frame, clip, stencil, relative);
    }
}

// Pops the top state of whichever context is active now, so the guard must end before its frame
// finishes and after any guard created later.
RenderStateGuard::~RenderStateGuard()
{
    if (m_renderer)
    {
        m_renderer->PopState();
    }
}

CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const PushClipSpec& spec)
{
    switch (spec.flavor)
    {
    case PushClipSpec::PushStateOnly:
        renderer->PushState();
        break;
    case PushClipSpec::PushClipRect:
        // The intersect flag becomes PushClip's relative argument. A spec built from two
        // rectangles sets it to true and so nests inside the current clip.
        renderer->PushClip(spec.originRect, spec.clipRect, spec.stencil, spec.intersect);
        break;
    case PushClipSpec::PushOriginOnly:
        renderer->PushOrigin(spec.originPoint);
        break;
    default:
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::CAutoClip::CAutoClip", Source, 404},
                                       "Unknown PushClip flavor");
    }
    // Only a push that happened is popped.
    m_renderer = renderer;
}

CAutoClip::~CAutoClip()
{
    m_renderer->PopState();
}

} // namespace Vosk
