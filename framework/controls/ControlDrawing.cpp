// LControl's drawing: its looks and their weights, the pass that draws a control and its subtree in three
// child groups while it collects the controls that float above their parents, and the invalidation that turns
// a changed rectangle of a control into a dirty rectangle of its window.
#include "controls/Control.h"

#include "app/RootWindow.h"
#include "render/Look.h"
#include "render/Renderer.h"
#include "render/VisualPart.h"

#include <algorithm>

namespace Vosk
{
namespace
{

// DrawChildren treats a client part no wider or no higher than this as empty: its undocked and
// one-axis children are then not drawn, just searched for floating controls.
constexpr double Epsilon = 2.220446049250313e-16;

// Gives 0, 1 or 2, the number DrawChildren groups children by. A control without a layout
// descriptor counts as undocked.
std::int32_t DockedAxes(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout ? int{layout->XIsDocked} + int{layout->YIsDocked} : 0;
}

// A control without a layout descriptor counts as clipping, so DrawChildren keeps it in the normal
// groups.
bool Clips(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return !layout || layout->ClipToParent;
}

// Goes through the integer rectangle and back, so the origins pushed from the result are whole
// numbers.
DoubleRect RoundedRect(const DoubleRect& rect)
{
    return rect.ToLongRect().ToDoubleRect();
}

// Strictly overlapping on all four sides.
bool Overlaps(const DoubleRect& a, const DoubleRect& b)
{
    // Touching edges do not count: with a at x 0, 10 wide, and b at x 10, the second test is 10 <
    // 10 and fails. A rectangle of zero width lying inside the other one does pass, which is why
    // DrawChildren tests the size separately.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Multiplies rather than sets, so nested factors combine: a control at opacity 0.5 draws a look of
// weight 0.5 at a quarter of the alpha it inherits. The change stays in the current state, so
// callers push a RenderStateGuard first to have it undone at the end of their scope.
void MultiplyAlpha(const RCPtr<LRenderer>& renderer, float factor)
{
    if (LRenderContextInfo* context = renderer->GetActiveContext())
    {
        context->current.alpha *= factor;
    }
}

// Calls the hook once per dirty rectangle, the clip narrowed to that rectangle in the control's coordinates.
template <class Hook>
void ForEachDirtyRect(const RCPtr<LRenderer>& renderer, const RectRegion& region, const DoublePoint& size,
                      Hook hook)
{
    for (const RegionNode* node = region.GetHead(); node != nullptr; node = node->next)
    {
        const LRenderContextInfo* context = renderer->GetActiveContext();
        const double originX = context != nullptr ? context->current.originX : 0;
        const double originY = context != nullptr ? context->current.originY : 0;
        // The region is in window coordinates and the hook draws in the control's. A dirty left,
        // top of 30, 40 with the origin at 20, 20 becomes 10, 20.
        DoubleRect rect{node->left - originX, node->top - originY,
                        static_cast<double>(node->right) - node->left,
                        static_cast<double>(node->bottom) - node->top};
        // Intersect cuts rect down to the current clip and fails when nothing is left, in which
        // case the hook is not called for this rectangle.
        if (context != nullptr && !rect.Intersect(context->current.clip))
        {
            continue;
        }
        // The frame at 0, 0 leaves the origin where it is. The guard ends with the loop body, so
        // the next rectangle starts again from the unnarrowed clip.
        const RenderStateGuard clip(renderer, DoubleRect{0, 0, size.x, size.y}, rect, ConstRCPtr<LStencil>(),
                                    true);
        hook();
    }
}

} // namespace

// A null look is accepted and takes a slot, which can be given a weight and shows the children
// although it has nothing of its own to draw.
std::int32_t LControl::AddLook(const RCPtr<LLook>& look)
{
    if (look)
    {
        look->SetSize(DoublePoint{m_bounds.width, m_bounds.height}.ToLongPoint());
        if (m_font)
        {
            look->SetFont(m_font);
        }
    }
    const std::int32_t index = m_looks.Add(look);
    // Keeps one weight per slot. The new one starts at 0, so an added look stays hidden until
    // SetLookWeight raises it.
    if (static_cast<std::int32_t>(m_lookWeights.size()) < m_looks.GetCount())
    {
        m_lookWeights.push_back(0);
    }
    return index;
}

// An index in range returns that slot as it is, even when it is empty. Any other index, such as
// -1, falls back to the active look, then to the first slot that holds a look, then to null.
RCPtr<LLook> LControl::GetLook(std::int32_t index) const
{
    if (index >= 0 && index < m_looks.GetCount())
    {
        return m_looks.GetAt(index);
    }
    const std::int32_t active = GetActiveLookIndex();
    if (active >= 0)
    {
        return m_looks.GetAt(active);
    }
    for (std::int32_t i = 0; i < m_looks.GetCount(); ++i)
    {
        if (m_looks.GetAt(i))
        {
            return m_looks.GetAt(i);
        }
    }
    return RCPtr<LLook>();
}

std::int32_t LControl::GetActiveLookIndex() const
{
    for (std::int32_t i = 0; i < m_looks.GetCount(); ++i)
    {
        if (m_looks.GetAt(i) && GetLookWeight(i) > 0)
        {
            return i;
        }
    }
    return -1;
}

float LControl::GetLookWeight(std::int32_t index) const
{
    return index >= 0 && index < static_cast<std::int32_t>(m_lookWeights.size())
               ? m_lookWeights[static_cast<std::size_t>(index)]
               : 0.0f;
}

// An index without a weight is an error, but a weight outside 0 to 1 is ignored and still returns
// 0. The exclusive step does not depend on the weight being accepted.
std::int32_t LControl::SetLookWeight(std::int32_t index, float weight, bool exclusive)
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_lookWeights.size()))
    {
        return VOSK_E_INVALIDARG;
    }
    bool changed = false;
    if (weight >= 0 && weight <= 1 && m_lookWeights[static_cast<std::size_t>(index)] != weight)
    {
        m_lookWeights[static_cast<std::size_t>(index)] = weight;
        changed = true;
    }
    // Hides the other looks. From weights 0.5 and 0.5, a call with index 1, weight 1 and exclusive
    // set leaves 0 and 1.
    if (exclusive)
    {
        for (std::int32_t i = static_cast<std::int32_t>(m_lookWeights.size()) - 1; i >= 0; --i)
        {
            if (i != index && m_lookWeights[static_cast<std::size_t>(i)] != 0)
            {
                m_lookWeights[static_cast<std::size_t>(i)] = 0;
                changed = true;
            }
        }
    }
    // One invalidation covers however many weights changed, and a call that changes nothing causes
    // no repaint.
    if (changed)
    {
        InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    }
    return 0;
}

// The look gets its own copy of the region in place of the old one. The index goes through
// GetLook, so one out of range addresses the active look.
std::int32_t LControl::SetLookRegion(std::int32_t index, const RectRegion& region)
{
    const RCPtr<LLook> look = GetLook(index);
    if (!look)
    {
        return VOSK_E_INVALIDARG;
    }
    look->GetRegion().Clear();
    look->GetRegion().AppendCopy(region);
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    return 0;
}

// Does not invalidate, and neither does ClearLookRegions: unlike after SetLookRegion, a repaint
// has to come from elsewhere.
void LControl::ClearLookRegion(std::int32_t index)
{
    if (const RCPtr<LLook> look = GetLook(index))
    {
        look->GetRegion().Clear();
    }
}

void LControl::ClearLookRegions()
{
    for (std::int32_t i = m_looks.GetCount() - 1; i >= 0; --i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i))
        {
            look->GetRegion().Clear();
        }
    }
}

// Gives look a the control's area minus the region of look b. In a 100 x 100 control where b
// covers the left 40 columns, a is left with the columns from 40 to 100.
std::int32_t LControl::CombineLookRegions(std::int32_t a, std::int32_t b)
{
    const RCPtr<LLook> first = GetLook(a);
    const RCPtr<LLook> second = GetLook(b);
    if (!first || !second)
    {
        return VOSK_E_INVALIDARG;
    }
    const LongPoint size = DoublePoint{m_bounds.width, m_bounds.height}.ToLongPoint();
    RectRegion& region = first->GetRegion();
    region.Clear();
    region.AddRect(0, 0, size.x, size.y);
    // The second look may be the first: subtract from a copy.
    RectRegion other;
    other.AppendCopy(second->GetRegion());
    region.Subtract(other);
    region.Coalesce();
    InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    return 0;
}

std::int32_t LControl::SetLookProperty(const ConstRCPtr<LBitmap>& bitmap, std::int32_t resizeType,
                                       std::int32_t lookIndex, bool replacesClient)
{
    std::int32_t result = 0;
    if (const RCPtr<LLook> look = GetLook(lookIndex); !look)
    {
        result = VOSK_E_FAIL;
    }
    else if (!bitmap)
    {
        if (!look->GetClientOverlay())
        {
            // There was no overlay to remove: 1 tells the caller that nothing changed, and no
            // repaint is asked for.
            return 1;
        }
        look->SetClientOverlay(ConstRCPtr<LVisualPart>(), false);
    }
    else
    {
        const RCPtr<LVisualPart> part =
            LVisualPart::Create(StringT<wchar_t, char>(), bitmap, resizeType, ConstRCPtr<LColorizer>(), 1.0f,
                                ConstRCPtr<LBitmap>());
        look->SetClientOverlay(ConstRCPtr<LVisualPart>(part.Get()), replacesClient);
    }
    if (lookIndex == GetActiveLookIndex())
    {
        InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    }
    return result;
}

std::int32_t LControl::SetLookReference(const ConstRCPtr<LVisualPart>& part, std::int32_t lookIndex)
{
    // The look is checked before the part, so a missing look gives VOSK_E_FAIL even when the part
    // is null as well.
    const RCPtr<LLook> look = GetLook(lookIndex);
    if (!look)
    {
        return VOSK_E_FAIL;
    }
    if (!part)
    {
        return VOSK_E_INVALIDARG;
    }
    look->SetTextForegroundPart(part);
    return 0;
}

void LControl::SetOpacity(float opacity)
{
    if (opacity != m_opacity)
    {
        m_opacity = opacity;
        InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
    }
}

// Fills the caller's variable and returns a reference to it. Without a look the result is white
// with alpha 0, which IsTransparentAt reads as transparent.
std::uint32_t& LControl::GetColorAtPoint(std::uint32_t& color, const LongPoint& point,
                                         std::int32_t lookIndex) const
{
    color = 0x00FFFFFF;
    if (const RCPtr<LLook> look = GetLook(lookIndex))
    {
        color = look->GetColorAtPoint(point);
    }
    return color;
}

bool LControl::IsTransparentAt(const LongPoint& point) const
{
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_lookWeights.size()); ++i)
    {
        std::uint32_t color = 0;
        // The top byte is alpha: 0xFFFF0000 >> 24 is 255 and ends the search, 0x00FFFFFF >> 24 is
        // 0 and does not. Looks of weight 0 are not asked, and a control without weights is
        // transparent everywhere.
        if (m_lookWeights[static_cast<std::size_t>(i)] > 0 && (GetColorAtPoint(color, point, i) >> 24) != 0)
        {
            return false;
        }
    }
    return true;
}

// Draws back to front: client areas, parts, overlay, labels and children per look, foreground.
// Floating controls below this one are not drawn here but added to collected, so that a later pass
// can put them above their parents.
HRESULT LControl::Draw(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                       RCPtrArray<LControl>& collected, bool unclippedPass)
{
    // A clipping control belongs to the normal pass and a floating one to the unclipped pass. A
    // call in the wrong pass is refused before anything is pushed or collected.
    if (ClipsToParent() == unclippedPass)
    {
        return VOSK_E_INVALIDARG;
    }
    // A hidden control also leaves its floating descendants uncollected, so they vanish with it.
    if (!IsDisplayed(0))
    {
        return 0;
    }
    // Starts in the parent's coordinates, like the clip it is cut with. In the unclipped pass the
    // cut is skipped and the full bounds remain.
    DoubleRect visible = m_bounds;
    if (const LRenderContextInfo* context = renderer->GetActiveContext();
        !unclippedPass && context != nullptr && !visible.Intersect(context->current.clip))
    {
        // Nothing of the control itself is in view, but a floating descendant may lie elsewhere
        // and still be visible.
        CollectSkipped(collected);
        return 0;
    }
    // From here the origin is the control's top-left corner and the clip its visible part.
    const RenderStateGuard guard(renderer, RoundedRect(m_bounds), visible, ConstRCPtr<LStencil>(), true);
    MultiplyAlpha(renderer, m_opacity);
    const LRenderContextInfo* context = renderer->GetActiveContext();
    const DoublePoint origin =
        context != nullptr ? DoublePoint{context->current.originX, context->current.originY} : DoublePoint{};
    // Tested after the guard because the region is in window coordinates and needs the control's
    // new origin. Floating descendants may be dirty even when the control is not.
    if (!region.IntersectsRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, origin))
    {
        CollectSkipped(collected);
        return 0;
    }
    const DoublePoint size{m_bounds.width, m_bounds.height};
    // Indexes without a check, so the loops that use it stop at lookCount, the smaller of the two
    // sizes.
    const auto weight = [this](std::int32_t i) { return m_lookWeights[static_cast<std::size_t>(i)]; };
    const std::int32_t lookCount =
        std::min(m_looks.GetCount(), static_cast<std::int32_t>(m_lookWeights.size()));
    for (std::int32_t i = 0; i < lookCount; ++i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i); look && weight(i) > 0)
        {
            // A fresh state per look keeps the weights apart: without it, a second look of weight
            // 0.5 would be drawn at 0.25.
            const RenderStateGuard state(renderer);
            MultiplyAlpha(renderer, weight(i));
            look->DrawClientArea(renderer, region);
        }
    }
    // A second loop, so that the client area of a later look does not cover the parts of an
    // earlier one.
    for (std::int32_t i = 0; i < lookCount; ++i)
    {
        if (const RCPtr<LLook> look = m_looks.GetAt(i); look && weight(i) > 0)
        {
            const RenderStateGuard state(renderer);
            MultiplyAlpha(renderer, weight(i));
            look->DrawParts(renderer, region);
        }
    }
    ForEachDirtyRect(renderer, region, size, [&] { DrawOverlay(renderer); });
    // A control without looks shows its children as under one look without parts.
    const bool bare = m_lookWeights.empty();
    // The children are drawn once for each slot with a weight above 0, at that weight. Two looks
    // at 0.5 therefore draw them twice, which is how they fade together with the looks.
    for (std::int32_t i = 0; i < (bare ? 1 : lookCount); ++i)
    {
        if (bare || weight(i) > 0)
        {
            const RenderStateGuard state(renderer);
            MultiplyAlpha(renderer, bare ? 1.0f : weight(i));
            if (const RCPtr<LLook> look = bare ? RCPtr<LLook>() : m_looks.GetAt(i))
            {
                look->DrawLabelText(renderer, region,
                                    m_textScrollsWithContent ? m_scrollOffset : DoublePoint{});
            }
            if (m_children.GetCount() > 0)
            {
                DrawChildren(renderer, region, collected, i);
            }
        }
    }
    ForEachDirtyRect(renderer, region, size, [&] { DrawForeground(renderer); });
    // Stands outside the look loop, so a direct floating child is collected once however many
    // looks are shown. Z order here becomes the order in the list.
    for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
    {
        const RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::ZOrder);
        if (child->IsDisplayed(0) && !child->ClipsToParent())
        {
            collected.Add(child);
        }
    }
    return 0;
}

// Walks the child list once with a single cursor, so the list must hold the clipping children in
// runs of 0, 1 and 2 docked axes, with the floating ones after them. A child out of that order
// stops the walk, and those behind it are not drawn.
void LControl::DrawChildren(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                            RCPtrArray<LControl>& collected, std::int32_t lookIndex)
{
    const RCPtr<LLook> look = GetLook(lookIndex);
    const DoubleRect client = RoundedRect(look ? look->GetClientRect().ToDoubleRect()
                                               : DoubleRect{0, 0, m_bounds.width, m_bounds.height});
    // A control without looks comes here with index 0 and no slot, hence the range check. The
    // stencil is taken from the slot itself, without GetLook's fallback.
    const RCPtr<LLook> slot = lookIndex < m_looks.GetCount() ? m_looks.GetAt(lookIndex) : RCPtr<LLook>();
    // Scrolling moves the origin back and enlarges the frame by the same amount, so the far edges
    // stay put: a 100 x 100 client at 0, 0 scrolled down by 10 gives a frame at 0, -10, 100 wide
    // and 110 high.
    const DoublePoint scroll = m_scrollOffset;
    // Children sit in the content coordinates, clipped to the client part and the look's stencil.
    const PushClipSpec scrolled(DoubleRect{client.x - scroll.x, client.y - scroll.y, client.width + scroll.x,
                                           client.height + scroll.y},
                                client, slot ? slot->GetStencil() : ConstRCPtr<LStencil>());
    const LRenderContextInfo* context = renderer->GetActiveContext();
    const bool visible = client.width > Epsilon && client.height > Epsilon &&
                         (context == nullptr || Overlaps(client, context->current.clip));

    std::int32_t next = 0;
    // Looks at the child under the cursor without moving it; the loops advance next. Null means
    // the end of the list or a child of another group.
    const auto member = [this, &next](std::int32_t dockedAxes) -> RCPtr<LControl>
    {
        if (next >= m_children.GetCount())
        {
            return RCPtr<LControl>();
        }
        RCPtr<LControl> child = m_children.GetAt(static_cast<std::uint32_t>(next), ChildControlList::ZOrder);
        return Clips(*child) && DockedAxes(*child) == dockedAxes ? child : RCPtr<LControl>();
    };
    // Undocked children, then those docked in one axis: both groups under the scrolled clip.
    for (std::int32_t dockedAxes = 0; dockedAxes < 2; ++dockedAxes)
    {
        if (!member(dockedAxes))
        {
            continue;
        }
        if (visible)
        {
            const CAutoClip clip(renderer, scrolled);
            for (RCPtr<LControl> child = member(dockedAxes); child; ++next, child = member(dockedAxes))
            {
                child->Draw(renderer, region, collected, false);
            }
        }
        else
        {
            // The cursor has to pass these children even though none is drawn, or the following
            // groups would not be reached.
            for (RCPtr<LControl> child = member(dockedAxes); child; ++next, child = member(dockedAxes))
            {
                child->CollectSkipped(collected);
            }
        }
    }
    // Children docked in both axes keep their place in the client part, unclipped by it.
    if (member(2))
    {
        // Moves the origin without adding the client clip. The scroll offset still applies, and
        // Draw still cuts the children to the clip of this control.
        const CAutoClip origin(renderer, PushClipSpec(DoublePoint{client.x - scroll.x, client.y - scroll.y}));
        for (RCPtr<LControl> child = member(2); child; ++next, child = member(2))
        {
            child->Draw(renderer, region, collected, false);
        }
    }
}

void LControl::CollectSkipped(RCPtrArray<LControl>& collected)
{
    // The count spares a walk through subtrees without floating controls. The control itself is
    // left out because a floating one has been collected already and would otherwise be handed on
    // twice.
    if (m_unclippedCount > 0)
    {
        CollectUnclippedControls(collected, true, false);
    }
}

// Returns how many controls it added. A parent comes before its descendants and siblings follow in
// Z order; with shownOnly, a hidden control cuts off its whole subtree.
std::int32_t LControl::CollectUnclippedControls(RCPtrArray<LControl>& list, bool shownOnly, bool includeSelf)
{
    const std::int32_t before = list.GetCount();
    const bool shown = IsDisplayed(0);
    if (!ClipsToParent() && includeSelf && (shown || !shownOnly))
    {
        list.Add(RCPtr<LControl>(this));
    }
    if (!shownOnly || shown)
    {
        for (std::int32_t i = 0; i < m_children.GetCount(); ++i)
        {
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::ZOrder)
                ->CollectUnclippedControls(list, shownOnly, true);
        }
    }
    return list.GetCount() - before;
}

// Adds up positions to the root. For a child at 30, 40 in a panel at 20, 20 that is scrolled down
// by 10, the result is 50, 50.
DoublePoint LControl::GetWindowPosition() const
{
    if (!m_parent)
    {
        return DoublePoint{m_bounds.x, m_bounds.y};
    }
    const DoublePoint inParent = GetPositionInParent();
    const DoublePoint parent = m_parent->GetWindowPosition();
    return DoublePoint{inParent.x + parent.x, inParent.y + parent.y};
}

// Hands the rectangle on twice: in window coordinates for the window, and in the control's own for
// the clip tests on the way up.
void LControl::InvalidateLocalRect(const DoubleRect& rect, bool clipToParents)
{
    const DoublePoint origin = GetWindowPosition();
    InvalidateRect(DoubleRect{rect.x + origin.x, rect.y + origin.y, rect.width, rect.height}, clipToParents,
                   rect);
}

// Climbs to the root, where the window takes the rectangle. Visibility is tested again at each
// level, so a hidden ancestor stops it too. Without a parent or a window nothing happens.
void LControl::InvalidateRect(const DoubleRect& windowRect, bool clipToParents, const DoubleRect& clipRect)
{
    if (!IsDisplayed(0))
    {
        return;
    }
    DoubleRect clip = clipRect;
    // A floating control skips this and leaves the test to the next ancestor that clips. The first
    // one to make it clears clipToParents, so the levels above do not test again.
    if (clipToParents && ClipsToParent())
    {
        DoubleRect area;
        if (m_parent)
        {
            const DoublePoint inParent = GetPositionInParent();
            // The parent's area seen from this control. For a control at 150, 140 in a 100 x 100
            // parent it spans -150 to -50 across, so a rectangle starting at 0 misses it and the
            // call ends.
            area = DoubleRect{-inParent.x, -inParent.y, m_parent->m_bounds.width, m_parent->m_bounds.height};
        }
        else if (m_rootWindow)
        {
            const LongPoint client = m_rootWindow->GetClientSize();
            area = DoubleRect{0, 0, ToDoubleCoordinate(client.x), ToDoubleCoordinate(client.y)};
        }
        else
        {
            area = DoubleRect{0, 0, m_bounds.width, m_bounds.height};
        }
        if (!clip.Intersect(area))
        {
            return;
        }
        clipToParents = false;
    }
    if (m_parent)
    {
        // The clip moves into the parent's coordinates at each step, while windowRect stays as it
        // is.
        const DoublePoint inParent = GetPositionInParent();
        m_parent->InvalidateRect(
            windowRect, clipToParents,
            DoubleRect{clip.x + inParent.x, clip.y + inParent.y, clip.width, clip.height});
    }
    else if (m_rootWindow)
    {
        DoubleRect dirty = windowRect;
        if (clipToParents && !dirty.Intersect(clip))
        {
            return;
        }
        m_rootWindow->InvalidateRect(dirty.ToLongRect());
    }
}

void LControl::InvalidateUnclippedParts()
{
    // No floating descendants: the control itself is the one candidate, and just when it floats.
    if (m_unclippedCount <= 0)
    {
        if (!ClipsToParent())
        {
            InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, false);
        }
        return;
    }
    RCPtrArray<LControl> unclipped;
    // Takes the control itself too if it floats. Hidden ones are left out because they have
    // nothing on screen to repaint.
    CollectUnclippedControls(unclipped, true, true);
    for (std::int32_t i = 0; i < unclipped.GetCount(); ++i)
    {
        LControl* control = unclipped.GetAt(i).Get();
        control->InvalidateLocalRect(DoubleRect{0, 0, control->m_bounds.width, control->m_bounds.height},
                                     control->ClipsToParent());
    }
}

} // namespace Vosk
