/*
 * Routes one window's input, paints, focus and closing between the operating system and a tree of
 * controls. A pointer event goes to the control in m_draggingControl when there is one, otherwise
 * to the result of HitTest, which also moves the hover and the tool tip. InvalidateRect collects
 * damage that TakeDirtyRegion hands to a paint, and Draw then walks the tree and the floating
 * controls collected on the way. GetWindowRect has to run after a size change, because layout,
 * clipping and invalidation use the size it stores. Create and SetRootControl add internal
 * references that ReleaseInternalReferences gives back, and a requested close waits for OnIdle.
 */
#include "app/RootWindow.h"

#include "app/FrameworkApp.h"
#include "controls/Control.h"
#include "controls/ControlParams.h"
#include "controls/Dialog.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace Vosk
{
namespace
{

// The controls that do not clip to their parents, collected by one drawing pass; UI thread only. Made at the
// first paint, so it is destroyed at exit before everything made during start-up, releasing the controls a
// paint left in it.
RCPtrArray<LControl>& FloatingControls()
{
    static RCPtrArray<LControl> list;
    return list;
}

// The same value serves as a bit in m_buttonsHeld and m_doubleClickMarks. An event with a value
// other than these three reaches no control's OnMouseDown or OnMouseUp.
bool IsButton(std::int32_t button)
{
    return button == MouseButtonLeft || button == MouseButtonMiddle || button == MouseButtonRight;
}

} // namespace

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
    : m_renderer(renderer), m_osWindow(osWindow)
{
    // Made in the constructor, so SetRootControl can use m_hotKeys without a null test.
    m_hotKeys = LGlobalHotKeyManager::Create(GetPostingReceiver());
}

LRootWindow::~LRootWindow() = default;

RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
{
    RCPtr<LRootWindow> window(new LRootWindow(renderer, osWindow));
    // The window is its own distributor, which takes a counted pointer to it and so cannot be set
    // inside the constructor. ReleaseInternalReferences takes this count back when HasDistributor
    // reports the binding.
    if (window->SetDistributor(window) == VOSK_S_OK)
    {
        // The queue's reference to its own window.
        window->AdjustInternalReferences(1);
    }
    // Replaces the default 1024 by 768 with the real client size before anything is laid out or
    // invalidated. Without an operating-system window the default stays.
    window->GetWindowRect();
    return window;
}

RCPtr<LControl> LRootWindow::HitTest(const LongPoint& point, LongPoint& localPoint, bool updateHover)
{
    localPoint = LongPoint{};
    if (!m_rootControl)
    {
        return RCPtr<LControl>();
    }
    // The local reference keeps the root alive if a handler called from here replaces the root
    // control.
    const RCPtr<LControl> root = m_rootControl;
    // The search runs in the root's own coordinates: with the root at 20, 10 a window point 120,
    // 50 is searched as 100, 40.
    const LongPoint origin = DoublePoint{root->GetBounds().x, root->GetBounds().y}.ToLongPoint();
    std::int32_t layer = INT_MIN;
    RCPtr<LControl> hit =
        root->HitTest(LongPoint{point.x - origin.x, point.y - origin.y}, true, localPoint, layer);
    if (!hit)
    {
        // On a miss the caller gets 0, 0, whatever the search wrote on its way.
        localPoint = LongPoint{};
    }
    // A miss is passed on too: the null control clears the hover when the pointer is over nothing.
    if (updateHover)
    {
        SetHoverControl(hit);
    }
    return hit;
}

std::int32_t LRootWindow::SetRootControl(const RCPtr<LControl>& control)
{
    // These references go before the old tree is destroyed, so no later event is sent to one of
    // its controls. They are dropped silently, without OnMouseLeave or OnDragEnd.
    m_focusedControl = RCPtr<LControl>();
    m_previouslyFocused = RCPtr<LControl>();
    m_hoverControl = RCPtr<LControl>();
    m_draggingControl = RCPtr<LControl>();
    if (m_rootControl)
    {
        // The old control leaves the window before it is destroyed, so its destruction cannot reach back.
        const RCPtr<LControl> old = m_rootControl;
        m_rootControl = RCPtr<LControl>();
        // The flag records whether the count was raised for this control, so the decrement matches
        // the increment at the end of this method exactly once.
        if (m_rootControlCounted)
        {
            m_rootControlCounted = false;
            AdjustInternalReferences(-1);
        }
        old->Destroy();
        m_hotKeys->GetBindings().Clear();
    }
    if (!control)
    {
        return 0;
    }
    m_rootControl = control;
    if (const RCPtr<LStringTable> table = control->GetStringTable())
    {
        m_hotKeys->GetBindings().LoadFromStringTable(table, StringT<wchar_t, char>(L"GHK"));
    }
    // A control that already has a root window keeps its link. The reference count below is raised
    // only when that link leads to this window.
    if (!control->GetRootWindowRef())
    {
        control->SetRootWindow(RCPtr<LRootWindow>(this));
    }
    // The root control is laid out for the client area.
    control->OnUpdateLayout(GetClientSize());
    // Layout may already have given a control the focus, which is then left alone. Otherwise the
    // root takes it directly if the system focus is here; if not, the system focus is requested
    // and OnSystemFocusGained hands it to the root when it arrives.
    if (!m_focusedControl && m_osWindow != nullptr)
    {
        if (m_osWindow->HasFocus())
        {
            control->SetFocus(true);
        }
        else
        {
            m_osWindow->SetFocus();
        }
    }
    // The control's link back to the window is one of the window's internal references: releasing the
    // window's last outside reference removes the root control and so frees both.
    if (control->GetRootWindowRef().Get() == this)
    {
        m_rootControlCounted = true;
        AdjustInternalReferences(1);
    }
    const LongPoint size = GetClientSize();
    InvalidateRect(LongRect{0, 0, size.x, size.y});
    return 0;
}

std::int32_t LRootWindow::CreateRootControl(const StringT<wchar_t, char>& name)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // With no name, application or factory, the window still drops its current root control rather
    // than keeping the old one.
    if (name.IsEmpty() || application == nullptr || !application->GetControlFactory())
    {
        return SetRootControl(RCPtr<LControl>());
    }
    auto* factory = const_cast<LControlFactory*>(application->GetControlFactory().Get());
    return SetRootControl(factory->CreateTopLevelControl(name, RCPtr<LRootWindow>(this)));
}

LongRect LRootWindow::ReadClientRect() const
{
    if (m_osWindow == nullptr)
    {
        return m_windowRect;
    }
    // The client rectangle is read first and its corner is then mapped to the screen. A client
    // area 0, 0, 800, 600 whose corner lies at 100, 130 on the screen gives 100, 130, 800, 600.
    LongRect client = m_windowRect;
    m_osWindow->GetClientRect(client.x, client.y, client.width, client.height);
    LongPoint origin;
    m_osWindow->ClientToScreen(origin, LongPoint{client.x, client.y});
    return LongRect{origin.x, origin.y, client.width, client.height};
}

LongRect LRootWindow::GetWindowRect()
{
    m_windowRect = ReadClientRect();
    // m_windowRect is used without the lock, while m_lockedClientSize is the copy InvalidateRect
    // reads on other threads. The operating system is asked before the lock is taken, so other
    // threads do not wait for that answer.
    MutexLocker locker(m_lock);
    m_lockedClientSize = LongPoint{m_windowRect.width, m_windowRect.height};
    return m_windowRect;
}

LongPoint LRootWindow::GetClientSize() const
{
    return LongPoint{m_windowRect.width, m_windowRect.height};
}

void LRootWindow::SetWindowRect(const LongRect& rect)
{
    if (m_osWindow == nullptr)
    {
        return;
    }
    // Compares with a fresh reading, not the stored rectangle, since the window may have moved
    // since the last one.
    const LongRect current = GetWindowRect();
    if (rect.x == current.x && rect.y == current.y && rect.width == current.width &&
        rect.height == current.height)
    {
        return;
    }
    m_osWindow->SetWindowRect(rect.x, rect.y, rect.width, rect.height);
    // Reads the rectangle back, because the system may grant a different one from that requested;
    // the invalidation below is clipped to the size stored here.
    GetWindowRect();
    if (m_rootControl)
    {
        const DoubleRect& bounds = m_rootControl->GetBounds();
        const LongPoint size = DoublePoint{bounds.width, bounds.height}.ToLongPoint();
        InvalidateRect(LongRect{0, 0, size.x, size.y});
    }
}

bool LRootWindow::ConstrainClientSize(std::int32_t& width, std::int32_t& height)
{
    const std::int32_t proposedWidth = width;
    const std::int32_t proposedHeight = height;
    DoubleRect rect;
    // A negative result keeps the proposal. If the layout needs a width of 300, a proposed 200 by
    // 400 becomes 300 by 400 and the method returns true.
    if (const RCPtr<LControl> root = m_rootControl;
        root && root->ComputeTopControlRect(*this, LongPoint{width, height}, rect) >= 0)
    {
        const LongPoint size = DoublePoint{rect.width, rect.height}.ToLongPoint();
        width = size.x;
        height = size.y;
    }
    // Applied after the layout's answer, so a layout that yields zero still leaves one pixel each
    // way.
    width = std::max(width, 1);
    height = std::max(height, 1);
    return width != proposedWidth || height != proposedHeight;
}

void LRootWindow::OnClientResized(const LongPoint& size)
{
    // Refreshes the stored size before the layout, so whatever the controls invalidate while being
    // laid out is clipped to the new client area and not the old one.
    GetWindowRect();
    if (m_rootControl)
    {
        m_rootControl->OnUpdateLayout(size);
    }
}

void LRootWindow::InvalidateRect(const LongRect& rect)
{
    // Other threads invalidate too: the size clipped against and the operating-system window are read under
    // the lock, which the UI thread takes to change them.
    MutexLocker locker(m_lock);
    // The edges are computed in 64 bits, since x plus width can exceed 32 bits for a very large
    // rectangle. After clipping, every edge fits 32 bits again. For a client area of 800 by 600,
    // the rectangle -10, 5, 50, 20 becomes left 0, top 5, right 40, bottom 25.
    const std::int64_t left = std::max(rect.x, 0);
    const std::int64_t top = std::max(rect.y, 0);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, m_lockedClientSize.x);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, m_lockedClientSize.y);
    // An empty rectangle, one of negative size or one wholly outside the client area ends here and
    // causes no paint.
    if (right - left < 1 || bottom - top < 1)
    {
        return;
    }
    // The region takes left, top, right and bottom, while the operating-system window below takes
    // a position and a size.
    m_dirtyRegion.AddRect(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                          static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom));
    // The lock is still held, so DetachOSWindow cannot clear the pointer between this test and the
    // call.
    if (m_osWindow != nullptr)
    {
        m_osWindow->InvalidateRect(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                                   static_cast<std::int32_t>(right - left),
                                   static_cast<std::int32_t>(bottom - top));
    }
}

void LRootWindow::TakeDirtyRegion(RectRegion& region)
{
    // InvalidateRect takes the lock itself, so the full repaint is added before this method locks.
    // The flag is cleared first and serves for one paint.
    if (m_fullRepaintPending)
    {
        m_fullRepaintPending = false;
        const LongPoint size = GetClientSize();
        InvalidateRect(LongRect{0, 0, size.x, size.y});
    }
    // Copying and clearing under one lock means that a rectangle added by another thread lands
    // either in this paint or in the next, and is not lost between them.
    MutexLocker locker(m_lock);
    region.Clear();
    region.AppendCopy(m_dirtyRegion);
    m_dirtyRegion.Clear();
}

void LRootWindow::Draw(const RectRegion& region)
{
    if (!m_rootControl || region.IsEmpty() || !m_renderer)
    {
        return;
    }
    if (const LRenderContextInfo* context = m_renderer->GetActiveContext();
        context != nullptr && !context->stack.empty())
    {
        // Another drawing pass is open: the next paint draws the whole window.
        if (m_osWindow != nullptr)
        {
            m_osWindow->InvalidateAll();
        }
        return;
    }
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    region.GetBounds(left, top, right, bottom);
    const DoubleRect& control = m_rootControl->GetBounds();
    // The clip is the overlap of the root control and the region's bounding box. For a root of 0,
    // 0, 800, 600 and a box from 700, 50 to 900, 100 it is 700, 50 with size 100 by 50.
    const double boundsLeft = std::max(control.x, static_cast<double>(left));
    const double boundsTop = std::max(control.y, static_cast<double>(top));
    const double boundsRight = std::min(control.x + control.width, static_cast<double>(right));
    const double boundsBottom = std::min(control.y + control.height, static_cast<double>(bottom));
    const LongPoint size = GetClientSize();
    const RenderStateGuard clip(
        m_renderer, DoubleRect{0, 0, static_cast<double>(size.x), static_cast<double>(size.y)},
        DoubleRect{boundsLeft, boundsTop, boundsRight - boundsLeft, boundsBottom - boundsTop},
        ConstRCPtr<LStencil>(), false);
    DrawControl(m_rootControl, region, false);
}

// Draws one control's tree, then the floating controls it reported. DrawFloatingControl calls back
// here, so a floating control may itself contain others to any depth. All levels share one list,
// which means anything still needed after a nested call must be copied out of it first.
void LRootWindow::DrawControl(const RCPtr<LControl>& control, const RectRegion& region, bool unclippedPass)
{
    RCPtrArray<LControl>& floating = FloatingControls();
    floating.SetCount(0);
    control->Draw(m_renderer, region, floating, unclippedPass);
    if (floating.GetCount() == 1)
    {
        // The local reference is needed because the nested pass empties the shared list at its
        // start.
        const RCPtr<LControl> only = floating.GetAt(0);
        DrawFloatingControl(only, region);
    }
    else if (floating.GetCount() > 1)
    {
        // The local copy keeps the controls alive while the nested passes reuse the shared list.
        std::vector<std::pair<std::int32_t, RCPtr<LControl>>> ordered;
        for (std::int32_t i = 0; i < floating.GetCount(); ++i)
        {
            const RCPtr<LControl> c = floating.GetAt(i);
            // A control without a layout descriptor counts as Z_Order 0.
            const std::int32_t zOrder = c->GetLayoutDescriptor() ? c->GetLayoutDescriptor()->Z_Order : 0;
            ordered.emplace_back(zOrder, c);
        }
        // Later controls are drawn over earlier ones, and the stable sort keeps the collected
        // order for equal values: A with 5, B with 0 and C with 5 are drawn as B, A, C.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : ordered)
        {
            DrawFloatingControl(entry.second, region);
        }
    }
    floating.SetCount(0);
}

void LRootWindow::DrawFloatingControl(const RCPtr<LControl>& control, const RectRegion& region)
{
    // The parent's content coordinates in the window.
    LongPoint origin;
    // With the parent at 100, 50 in the window, its client area at 4, 4 and a vertical scroll of
    // 30, the origin is 104, 24. A control without a parent is placed from the window's own
    // origin.
    if (const RCPtr<LControl>& parent = control->GetParent())
    {
        const LongPoint position = parent->GetRootPosition().ToLongPoint();
        const DoubleRect client = parent->GetPartClientRect(-1);
        const DoublePoint& scroll = parent->GetScrollOffset();
        origin =
            DoublePoint{position.x + client.x - scroll.x, position.y + client.y - scroll.y}.ToLongPoint();
    }
    // Sets the opacity and drops the stencil on the current state, so the floating control is not
    // drawn with what an earlier control left there. This comes before the guard that sets up the
    // control's own frame.
    if (LRenderContextInfo* context = m_renderer->GetActiveContext())
    {
        context->current.alpha = control->GetOpacity();
        context->current.hasStencil = false;
    }
    const DoubleRect frame{static_cast<double>(origin.x), static_cast<double>(origin.y), 0, 0};
    const RenderStateGuard parentOrigin(m_renderer, frame, control->GetBounds(), ConstRCPtr<LStencil>(),
                                        false);
    DrawControl(control, region, true);
}

// A control at 30, 40 sees the window point 100, 100 as 70, 60. During a press the pointer may
// leave the control, so the result can be negative or beyond its size.
LongPoint LRootWindow::ToControlPoint(const RCPtr<LControl>& control, const LongPoint& point)
{
    const DoublePoint position = control->GetRootPosition();
    return DoublePoint{point.x - position.x, point.y - position.y}.ToLongPoint();
}

void LRootWindow::CloseToolTip()
{
    // The owner stays in m_toolTipOwner. SetHoverControl therefore does not ask for the tip again
    // until the hover moves to a control with a different owner.
    if (const RCPtr<LControl> owner = m_toolTipOwner)
    {
        owner->UpdateToolTip(false);
    }
}

void LRootWindow::OnMouseMove(const LongPoint& point, std::uint32_t modifiers, std::int32_t pointerIndex)
{
    if (!IsActive())
    {
        return;
    }
    LongPoint local;
    if (const RCPtr<LControl> dragging = m_draggingControl)
    {
        // Called for the hover alone: the pressed control is hovered while the pointer is over it
        // and nothing is otherwise. Its result and local point are ignored, because the move goes
        // to the pressed control wherever the pointer is.
        HitTest(point, local, true);
        dragging->OnMouseMove(LPointWithModifiersParam::Create(ToControlPoint(dragging, point), modifiers,
                                                               static_cast<std::uint32_t>(pointerIndex)));
        return;
    }
    if (const RCPtr<LControl> hit = HitTest(point, local, true))
    {
        hit->OnMouseMove(
            LPointWithModifiersParam::Create(local, modifiers, static_cast<std::uint32_t>(pointerIndex)));
    }
}

void LRootWindow::OnMouseButton(std::int32_t kind, std::int32_t button, std::uint32_t modifiers,
                                const LongPoint& point, std::int32_t pointerIndex)
{
    if (!IsActive())
    {
        return;
    }
    // If the event lies elsewhere than the last known pointer position, a move to that point is
    // delivered first, so the hover is up to date before the button is handled.
    const LongPoint cursor = GetCursorPos();
    if (point.x != cursor.x || point.y != cursor.y)
    {
        OnMouseMove(point, modifiers, pointerIndex);
    }
    CloseToolTip();
    const auto bit = static_cast<std::uint32_t>(button);
    // Pointers beyond the array are still delivered to controls; only their held buttons are not
    // recorded.
    const bool recorded = pointerIndex >= 0 && pointerIndex < PointerCount;
    if (kind == ButtonRelease)
    {
        if (recorded)
        {
            m_buttonsHeld[pointerIndex] &= ~bit;
        }
        // A release goes only to the control that holds the press. A control that wants OnMouseUp
        // must therefore have been passed to BeginDrag by then.
        const RCPtr<LControl> dragging = m_draggingControl;
        if (!dragging || !IsButton(button))
        {
            return;
        }
        // The mark set by a double click is consumed by the next release of the same button, so
        // that OnMouseUp reports the double click and the release after it does not.
        const bool doubleClick = (m_doubleClickMarks & bit) != 0;
        m_doubleClickMarks = static_cast<std::uint8_t>(m_doubleClickMarks & ~bit);
        dragging->OnMouseUp(LMouseButtonParam::Create(bit, ToControlPoint(dragging, point), modifiers,
                                                      doubleClick, GetMouseButtons(),
                                                      static_cast<std::uint32_t>(pointerIndex)));
        return;
    }
    if (kind == ButtonPress && recorded)
    {
        m_buttonsHeld[pointerIndex] |= bit;
    }
    LongPoint local;
    // A further button pressed during a press goes to the same control, even with the pointer over
    // another one.
    RCPtr<LControl> target = m_draggingControl;
    if (target)
    {
        local = ToControlPoint(target, point);
    }
    else
    {
        target = HitTest(point, local, true);
    }
    if (!target || !IsButton(button))
    {
        return;
    }
    const bool doubleClick = kind == ButtonDoubleClick;
    const ConstRCPtr<LMouseButtonParam> parameter = LMouseButtonParam::Create(
        bit, local, modifiers, doubleClick, GetMouseButtons(), static_cast<std::uint32_t>(pointerIndex));
    // A plain press also clears a mark whose release did not arrive, which would otherwise make
    // this press end as a double click. It is stored before OnMouseDown, as that handler may run
    // other code.
    m_doubleClickMarks =
        static_cast<std::uint8_t>(doubleClick ? m_doubleClickMarks | bit : m_doubleClickMarks & ~bit);
    target->OnMouseDown(parameter);
}

void LRootWindow::OnMouseWheel(const LongPoint& point, std::uint32_t modifiers, std::int32_t code)
{
    if (!IsActive())
    {
        return;
    }
    CloseToolTip();
    LongPoint local;
    RCPtr<LControl> target = m_draggingControl;
    if (!target)
    {
        target = HitTest(point, local, true);
    }
    if (!target)
    {
        return;
    }
    const ConstRCPtr<LMouseWheelParam> parameter = LMouseWheelParam::Create(point, modifiers, code);
    const bool vertical = code == WheelDown || code == WheelUp;
    const std::int32_t result = vertical ? target->OnMouseWheel(parameter) : target->OnMouseHWheel(parameter);
    // A result of 1 from the control under the pointer offers the same event to the focused
    // control; with any other result the event ends there.
    if (result == 1)
    {
        if (const RCPtr<LControl> focused = m_focusedControl)
        {
            vertical ? focused->OnMouseWheel(parameter) : focused->OnMouseHWheel(parameter);
        }
    }
}

void LRootWindow::OnKey(const ConstRCPtr<LKeyParam>& key)
{
    CloseToolTip();
    if (const RCPtr<LControl> focused = m_focusedControl)
    {
        focused->OnKey(key);
    }
}

void LRootWindow::OnSystemFocusLost()
{
    // Null clears the hover and the tool tip even during a press. The press itself is not ended
    // here; that is done by CancelDrag.
    SetHoverControl(RCPtr<LControl>());
    if (const RCPtr<LControl> root = m_rootControl)
    {
        root->SetFocus(true);
        root->OnFocusLost();
    }
}

void LRootWindow::OnSystemFocusGained()
{
    const RCPtr<LControl> previous = m_previouslyFocused;
    // The previous control is given the focus back only if nothing has it now and the control
    // still belongs to this window, since it may have been moved or removed meanwhile.
    if (!m_focusedControl && previous && previous->GetRootWindowRef().Get() == this)
    {
        previous->SetFocus(true);
        // A control hidden or disabled meanwhile cannot take it: the root control passes it on instead.
        if (m_focusedControl)
        {
            return;
        }
    }
    if (const RCPtr<LControl> root = m_rootControl)
    {
        root->SetFocus(true);
    }
}

void LRootWindow::CancelDrag()
{
    if (const RCPtr<LControl> dragging = m_draggingControl)
    {
        // m_draggingControl is not cleared here; that happens in EndDrag.
        dragging->OnDragEnd();
    }
}

void LRootWindow::SetFocusedControl(const RCPtr<LControl>& control)
{
    m_focusedControl = control;
}

void LRootWindow::ReleaseFocus(const RCPtr<LControl>& control)
{
    m_previouslyFocused = control;
    m_focusedControl = RCPtr<LControl>();
}

void LRootWindow::CycleFocus(const ConstRCPtr<LKeyParam>& key)
{
    if (m_osWindow == nullptr || !m_osWindow->IsActive() || m_osWindow->IsModal())
    {
        return;
    }
    const bool backward = key && (key->key.code & KeyCode::Shift) != 0;
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    const std::int32_t count = application != nullptr ? application->GetRootWindowCount() : 0;
    // With no other root window the focus wraps inside this one: the root first drops the focus,
    // then takes it again with true for forward and false for backward.
    if (count < 2)
    {
        if (const RCPtr<LControl> root = m_rootControl)
        {
            root->OnFocusLost();
            root->SetFocus(!backward);
        }
        return;
    }
    // The index stays -1 if this window is not in the application's list. Forward then leads to
    // window 0, and backward to -2, which wraps to the last one.
    std::int32_t index = -1;
    for (std::int32_t i = count - 1; i >= 0 && index < 0; --i)
    {
        index = application->GetRootWindow(i).Get() == this ? i : -1;
    }
    std::int32_t next = backward ? index - 1 : index + 1;
    // Among three windows, forward from 2 gives 3 and wraps to 0, while backward from 0 gives -1
    // and wraps to 2.
    next = next < 0 ? count - 1 : (next >= count ? 0 : next);
    const RCPtr<LRootWindow> window = application->GetRootWindow(next);
    // If the chosen window has no operating-system window or is already active, the focus stays
    // where it is; the search does not go on to a further window.
    if (IWindowOSServices* other = window ? window->GetOSWindow() : nullptr;
        other != nullptr && !other->IsActive())
    {
        other->SetFocus();
    }
}

std::int32_t LRootWindow::BeginDrag(const RCPtr<LControl>& control)
{
    if (!control)
    {
        return VOSK_E_INVALIDARG;
    }
    if (const RCPtr<LControl> dragging = m_draggingControl; dragging && dragging.Get() != control.Get())
    {
        dragging->OnDragEnd();
    }
    // Stored after the old control's OnDragEnd, so that an EndDrag made from there cannot clear
    // the new press.
    m_draggingControl = control;
    return 0;
}

std::int32_t LRootWindow::EndDrag()
{
    // The control is not notified, and the hover is left as it is until the next pointer event
    // tests it again.
    m_draggingControl = RCPtr<LControl>();
    return 0;
}

std::int32_t LRootWindow::SetHoverControl(const RCPtr<LControl>& control)
{
    RCPtr<LControl> hover = control;
    // During a press, hovering another control counts as hovering none, so the pressed control
    // gets a leave when the pointer moves off it and an enter when it returns.
    if (m_draggingControl && hover.Get() != m_draggingControl.Get())
    {
        hover = RCPtr<LControl>();
    }
    if (hover.Get() == m_hoverControl.Get())
    {
        return 0;
    }
    RCPtr<LControl> toolTip;
    // The pressed control shows no tool tip, and an owner with an empty text counts as no owner.
    if (hover && hover.Get() != m_draggingControl.Get())
    {
        toolTip = hover->GetToolTipOwner();
        if (toolTip && toolTip->GetToolTipText().IsEmpty())
        {
            toolTip = RCPtr<LControl>();
        }
    }
    // Compares owners, not hovered controls: moving between two controls with the same owner
    // leaves the tip undisturbed.
    if (toolTip.Get() != m_toolTipOwner.Get())
    {
        const RCPtr<LControl> old = m_toolTipOwner;
        m_toolTipOwner = toolTip;
        if (old)
        {
            old->UpdateToolTip(false);
        }
        if (toolTip)
        {
            toolTip->UpdateToolTip(true);
        }
    }
    const RCPtr<LControl> old = m_hoverControl;
    // The new hover is stored before the leave and enter calls, so a handler that asks for
    // GetHoverControl gets the new control. The local reference keeps the old one alive for its
    // leave.
    m_hoverControl = hover;
    // A control taken out of the tree gets no leave.
    if (old && (old->GetParent() || old->GetRootWindowRef()))
    {
        old->OnMouseLeave();
    }
    if (hover)
    {
        hover->OnMouseEnter();
    }
    return 0;
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor)
{
    if (m_osWindow == nullptr)
    {
        return nullptr;
    }
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (cursor == nullptr && application != nullptr)
    {
        cursor = application->GetCursor(StringT<wchar_t, char>());
    }
    return m_osWindow->SetCursor(cursor);
}

void LRootWindow::ForwardTextInputState(bool active, const RCPtr<LControl>& control, std::int32_t value)
{
    if (m_osWindow == nullptr)
    {
        return;
    }
    // Switching off is forwarded for any control, switching on only for the one that has the
    // focus. A late request from a control that has lost the focus thus cannot turn text input on
    // again.
    if (!active)
    {
        m_osWindow->SetTextInputState(false, value);
    }
    else if (control && control.Get() == m_focusedControl.Get())
    {
        m_osWindow->SetTextInputState(true, value);
    }
}

std::uint32_t LRootWindow::GetModifierKeys() const
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
    {
        return 0;
    }
    std::uint32_t modifiers = 0;
    bool down = false;
    bool toggled = false;
    // Only the pressed state counts and the toggled state is ignored. Ctrl and Shift held together
    // give 0x9.
    application->GetKeyState(VK_CONTROL, down, toggled);
    modifiers |= down ? 0x1u : 0u;
    application->GetKeyState(VK_SHIFT, down, toggled);
    modifiers |= down ? 0x8u : 0u;
    application->GetKeyState(VK_MENU, down, toggled);
    modifiers |= down ? 0x40u : 0u;
    return modifiers;
}

std::uint32_t LRootWindow::GetMouseButtons() const
{
    if (m_osWindow == nullptr)
    {
        return 0;
    }
    if (m_osWindow->IsActive())
    {
        return m_osWindow->GetMouseButtons();
    }
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetMouseButtons() : 0;
}

LongPoint LRootWindow::GetCursorPos() const
{
    LongPoint point;
    if (m_osWindow == nullptr)
    {
        return point;
    }
    if (m_osWindow->IsActive())
    {
        m_osWindow->GetCursorPos(point);
        return point;
    }
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application != nullptr)
    {
        LongPoint screen;
        application->GetCursorPos(screen);
        // An inactive window takes the application's screen position and maps it to client pixels,
        // so the result may lie outside the client area.
        m_osWindow->ScreenToClient(point, screen);
    }
    return point;
}

VOSKRESULT LRootWindow::RequestClose(std::int32_t result)
{
    if (m_osWindow == nullptr)
    {
        return VOSK_E_FAIL;
    }
    // Only recorded here, so a control can request the close from its own handler and return
    // before the window ends. A second request before the idle pass replaces the result.
    m_closeResult = result;
    m_closePending = true;
    return VOSK_S_OK;
}

void LRootWindow::OnCloseCommand()
{
    if (const RCPtr<LDialog> dialog = RCPtr<LDialog>::CastFrom(m_rootControl))
    {
        dialog->EndDialog(LDialog::CloseBoxResult);
        return;
    }
    RequestClose(0);
}

bool LRootWindow::OnIdle(bool firstPass)
{
    // Ending the window may release the operating-system window's reference on it: it lives to the end of
    // its own pass.
    const RCPtr<LRootWindow> self(this);
    // Notifications run first, so a close requested by one of their handlers is carried out in the
    // same pass.
    const bool pending = ProcessNotifications(firstPass);
    if (m_closePending && m_osWindow != nullptr)
    {
        // Cleared before EndModal, so an idle pass that runs inside that call does not end the
        // window a second time.
        m_closePending = false;
        m_osWindow->EndModal(m_closeResult);
    }
    return pending;
}

void LRootWindow::DetachOSWindow()
{
    // Waits for an InvalidateRect in progress on another thread, which may be using the pointer at
    // that moment.
    MutexLocker locker(m_lock);
    m_osWindow = nullptr;
}

// The order matters: the operating-system window goes first so nothing below reaches it, then the
// subscribers, then the root control with the reference it accounts for.
VOSKRESULT LRootWindow::ReleaseInternalReferences()
{
    DetachOSWindow();
    DetachAllClients();
    SetRootControl(RCPtr<LControl>());
    m_toolTipOwner = RCPtr<LControl>();
    // Asked before Detach, which undoes the binding this answer depends on. The count taken back
    // below is the one added in Create.
    const bool bound = HasDistributor();
    Detach();
    if (bound)
    {
        AdjustInternalReferences(-1);
    }
    // Succeeds only when no internal reference is left and the caller's is the last one, so that
    // releasing it frees the window.
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

} // namespace Vosk
