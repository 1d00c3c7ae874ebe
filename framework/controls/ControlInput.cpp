// LControl's input face (UITarget), focus, hit testing and the drawing of its subtree.
#include "controls/Control.h"

#include "app/RootWindow.h"
#include "render/Renderer.h"

namespace Vosk
{

std::int32_t LControl::OnMouseEnter()
{
    m_flags.hover = true;
    UpdateConditions();
    return 0;
}

std::int32_t LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& /*parameter*/)
{
    return 0;
}

std::int32_t LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& /*parameter*/)
{
    return 1;
}

std::int32_t LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& /*parameter*/)
{
    return 1;
}

std::int32_t LControl::OnMouseLeave()
{
    m_flags.hover = false;
    UpdateConditions();
    return 0;
}

std::int32_t LControl::OnDragStart(std::int32_t /*button*/, std::int32_t /*x*/, std::int32_t /*y*/)
{
    return 1;
}

std::int32_t LControl::OnDragEnd()
{
    return 1;
}

std::int32_t LControl::OnKey(const ConstRCPtr<LKeyParam>& /*key*/)
{
    return 1;
}

std::int32_t LControl::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& /*parameter*/)
{
    return 1;
}

std::int32_t LControl::OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& /*parameter*/)
{
    return 1;
}

std::int32_t LControl::OnUpdateLayout(const LongPoint& /*size*/)
{
    UpdateLayout();
    return 0;
}

namespace
{

// The control is the ancestor or the control itself.
bool IsWithin(const LControl* control, const LControl* ancestor)
{
    for (; control != nullptr; control = control->GetParent().Get())
    {
        if (control == ancestor)
        {
            return true;
        }
    }
    return false;
}

} // namespace

bool LControl::OnFocusLost()
{
    if (!m_flags.hasFocus)
    {
        // A container gives up the focus that one of its descendants holds.
        const RCPtr<LRootWindow>& window = GetRootWindowRef();
        const RCPtr<LControl> focused = window ? window->GetFocusedControl() : RCPtr<LControl>();
        if (focused && IsWithin(focused.Get(), this))
        {
            focused->OnFocusLost();
        }
        return false;
    }
    m_flags.hasFocus = false;
    UpdateConditions();
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
    {
        window->ReleaseFocus();
    }
    return false;
}

std::int32_t LControl::SetFocus(bool forward)
{
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!window)
    {
        return 1;
    }
    if (IsWithin(window->GetFocusedControl().Get(), this))
    {
        return 0; // the focus is here already
    }
    if (!m_notFocusable && IsDisplayed(1))
    {
        if (const RCPtr<LControl> focused = window->GetFocusedControl())
        {
            focused->OnFocusLost();
        }
        m_flags.hasFocus = true;
        UpdateConditions();
        window->SetFocusedControl(RCPtr<LControl>(this));
        return 0;
    }
    const std::int32_t count = m_children.GetCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const std::int32_t index = forward ? i : count - 1 - i;
        if (m_children.GetAt(static_cast<std::uint32_t>(index), ChildControlList::TabOrder)
                ->SetFocus(forward) == 0)
        {
            return 0;
        }
    }
    return 1;
}

RCPtr<LControl> LControl::HitTest(const LongPoint& point, LongPoint& localPoint)
{
    if (!IsDisplayed(0))
    {
        return RCPtr<LControl>();
    }
    const LongPoint size = DoublePoint{m_bounds.width, m_bounds.height}.ToLongPoint();
    if (point.x < 0 || point.y < 0 || point.x >= size.x || point.y >= size.y)
    {
        return RCPtr<LControl>();
    }
    // The last child drawn lies on top.
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        const RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::ZOrder);
        const LongPoint origin = DoublePoint{child->m_bounds.x, child->m_bounds.y}.ToLongPoint();
        if (RCPtr<LControl> hit =
                child->HitTest(LongPoint{point.x - origin.x, point.y - origin.y}, localPoint))
        {
            return hit;
        }
    }
    localPoint = point;
    return RCPtr<LControl>(this);
}

void LControl::Draw(const RCPtr<LRenderer>& renderer, const RectRegion& region,
                    RCPtrArray<LControl>& floating, bool /*unclippedPass*/)
{
    const std::int32_t count = m_children.GetCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::ZOrder);
        if (!child->ClipsToParent())
        {
            floating.Add(child);
            continue;
        }
        if (!child->IsDisplayed(0))
        {
            continue;
        }
        RenderStateGuard clip(renderer, child->m_bounds, child->m_bounds, ConstRCPtr<LStencil>(), true);
        child->Draw(renderer, region, floating, false);
    }
}

RCPtr<LControl> LControl::GetToolTipOwner() const
{
    if (!GetToolTipText().IsEmpty() || !m_useParentToolTip || !m_parent)
    {
        return RCPtr<LControl>(const_cast<LControl*>(this));
    }
    return m_parent->GetToolTipOwner();
}

} // namespace Vosk
