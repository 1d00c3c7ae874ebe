// LControl's keyboard focus and keys: taking, passing on and losing the focus, tab order and tab navigation
// through nested containers, and the road of a key from the focused control through its own local keys,
// its key handling, its siblings' local keys, and the window's and the application's hot keys.
#include "controls/Control.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/ControlParams.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace Vosk
{
namespace
{

constexpr std::uint32_t TabKey = 9;

// CanTakeFocus() || CanFocusDescendant(), asking the subtree once: CanTakeFocus asks it too, so a walk that
// asked both at every level would visit a nested tree exponentially often.
bool CanTakeOrPass(const LControl& control)
{
    // The descendants are asked first. If one of them accepts, the control's own state, and the
    // walk up its ancestors that can go with it, is not needed.
    return control.CanFocusDescendant() || control.CanTakeFocusItself();
}

bool DisplayedAndEnabled(const LControl& control)
{
    return control.IsDisplayed(1) && control.IsEnabled(1);
}

bool HoldsFocus(const LControl& control)
{
    // The two flags mark different controls: hasFocus the focused control itself, containsFocus
    // its ancestors. Testing both finds the branch with the focus at whatever depth it lies.
    return control.HasFocus() || control.ContainsFocus();
}

// The child's index in the tab order, searched from the end; -1 when it is not one.
std::int32_t TabIndexOf(const LControl::ChildControlList& children, const LControl* child)
{
    // A null child matches no entry and gives -1, which SortByTabOrder relies on for a key without
    // a sender.
    for (std::int32_t i = children.GetCount() - 1; i >= 0; --i)
    {
        if (children.GetAt(static_cast<std::uint32_t>(i), LControl::ChildControlList::TabOrder).Get() ==
            child)
        {
            return i;
        }
    }
    return -1;
}

// The control that passed the key on last, or null for an empty path. MoveFocus starts its search
// at this child, and RouteKeyToSiblings treats it as the sender.
LControl* LastOfPath(const LKeyParam& key)
{
    return key.controls.GetCount() > 0 ? key.controls.GetAt(key.controls.GetCount() - 1).Get() : nullptr;
}

void AppendToPath(const ConstRCPtr<LKeyParam>& key, LControl* control)
{
    // The path travels with the key: each control it passes adds itself.
    const_cast<LKeyParam*>(key.Get())->controls.Add(RCPtr<LControl>(control));
}

} // namespace

// Tells whether a not-focusable mark bars this control. With ancestors, the walk goes up until it
// meets a mark or a focus scope, so a mark above the nearest scope does not count.
bool LControl::IsNotFocusableInScope(bool withAncestors) const
{
    if (!withAncestors)
    {
        return m_notFocusable;
    }
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get())
    {
        // The mark is tested before the scope, so a scope that is itself marked still bars
        // everything up to and including itself.
        if (control->m_notFocusable)
        {
            return true;
        }
        if (control->m_focusScope)
        {
            return false;
        }
    }
    return false;
}

// Searches the subtree depth first and stops at the first control that can take the focus. A
// hidden, disabled or marked control closes its whole subtree here, even for a focus scope below
// it; such a scope can still be focused by calling its own SetFocus.
bool LControl::CanFocusDescendant() const
{
    if (!IsDisplayed(1) || !IsEnabled(1) || m_notFocusable)
    {
        return false;
    }
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        if (CanTakeOrPass(*m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)))
        {
            return true;
        }
    }
    return false;
}

// A container counts as a taker only while nothing below it can have the focus; otherwise SetFocus
// hands the focus down. The test in CanTakeFocusItself is made first because it spares the subtree
// walk when it fails.
bool LControl::CanTakeFocus() const
{
    return CanTakeFocusItself() && !CanFocusDescendant();
}

bool LControl::CanTakeFocusItself() const
{
    // The own mark is tested apart from the scope, so the short cuts for a top control and a focus
    // scope skip only the ancestors' marks.
    return IsDisplayed(1) && IsEnabled(1) && !m_notFocusable &&
           (!m_parent || m_focusScope || !IsNotFocusableInScope(true));
}

// Finds the neighbour of a child in tab order, wrapping at both ends and skipping children that
// are hidden or disabled. It does not look at the not-focusable mark: callers test each result
// with CanTakeOrPass. The result is null for a control that is not a child of this one, and when
// no other child qualifies.
RCPtr<LControl> LControl::GetNextTabStop(const RCPtr<LControl>& child, bool backward) const
{
    if (!child || child->m_parent.Get() != this)
    {
        return RCPtr<LControl>();
    }
    const std::int32_t count = m_children.GetCount();
    const std::int32_t k = TabIndexOf(m_children, child.Get());
    if (k < 0)
    {
        return RCPtr<LControl>();
    }
    // With three children, forward goes 0, 1, 2, 0 and backward 0, 2, 1, 0.
    const auto step = [count, backward](std::int32_t i)
    { return backward ? (i == 0 ? count - 1 : i - 1) : (i + 1 == count ? 0 : i + 1); };
    const std::int32_t next = step(k);
    // Only a single child steps onto itself, and it is then its own neighbour. With more children
    // the start is left out of the loop below, so a full round without success gives null.
    if (next == k)
    {
        return DisplayedAndEnabled(*child) ? child : RCPtr<LControl>();
    }
    for (std::int32_t i = next; i != k; i = step(i))
    {
        RCPtr<LControl> candidate =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::TabOrder);
        if (DisplayedAndEnabled(*candidate))
        {
            return candidate;
        }
    }
    return RCPtr<LControl>();
}

// The first child in tab order that can take the focus or pass it down, or null. Only the direct
// child is chosen here; SetFocus on it repeats the choice one level lower until a control takes
// the focus itself.
RCPtr<LControl> LControl::GetFirstFocusTarget() const
{
    if (m_children.GetCount() == 0)
    {
        return RCPtr<LControl>();
    }
    const RCPtr<LControl> first = m_children.GetAt(0, ChildControlList::TabOrder);
    if (CanTakeOrPass(*first))
    {
        return first;
    }
    // Bounded by the count: a first child that is not displayed is never met again.
    RCPtr<LControl> next = GetNextTabStop(first, false);
    for (std::int32_t steps = 0; next && next.Get() != first.Get() && steps < m_children.GetCount(); ++steps)
    {
        if (CanTakeOrPass(*next))
        {
            return next;
        }
        next = GetNextTabStop(next, false);
    }
    return RCPtr<LControl>();
}

// Mirror of GetFirstFocusTarget, from the last child backwards. SetFocus uses it when the focus
// enters a container from behind, as with Shift+Tab.
RCPtr<LControl> LControl::GetLastFocusTarget() const
{
    if (m_children.GetCount() == 0)
    {
        return RCPtr<LControl>();
    }
    const RCPtr<LControl> last =
        m_children.GetAt(static_cast<std::uint32_t>(m_children.GetCount() - 1), ChildControlList::TabOrder);
    if (CanTakeOrPass(*last))
    {
        return last;
    }
    RCPtr<LControl> next = GetNextTabStop(last, true);
    for (std::int32_t steps = 0; next && next.Get() != last.Get() && steps < m_children.GetCount(); ++steps)
    {
        if (CanTakeOrPass(*next))
        {
            return next;
        }
        next = GetNextTabStop(next, true);
    }
    return RCPtr<LControl>();
}

// Follows the focus one level down by the children's flags. It returns null when this control has
// the focus itself or when no branch below has it.
RCPtr<LControl> LControl::GetFocusChild() const
{
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        if (HoldsFocus(*child))
        {
            return child;
        }
    }
    return RCPtr<LControl>();
}

// Gives the focus to this control, or to the first or last suitable stop below it. The result is 0
// on success and VOSK_E_FAIL when the present holder refuses or the flags show no branch to move
// from. It is 1 when this control cannot have the focus and the tree either has none or can no
// longer keep it.
HRESULT LControl::SetFocus(bool first)
{
    // A receiver of the focus notifications may release the control.
    const RCPtr<LControl> self(this);
    const RCPtr<LRootWindow> window = GetRootWindowRef();
    // The present holder may veto the move. This is asked before any flag changes, so a refusal
    // leaves the tree as it was.
    if (!m_flags.hasFocus && window)
    {
        if (const RCPtr<LControl> focused = window->GetFocusedControl();
            focused && !focused->CanReleaseFocus())
        {
            return VOSK_E_FAIL;
        }
    }
    if (m_flags.hasFocus && CanTakeFocus())
    {
        return 0;
    }
    // Calls SetFocus on the chosen child with the same direction, so the recursion ends at the
    // first or last stop of the innermost container.
    const auto passOn = [this, first]() -> HRESULT
    {
        const RCPtr<LControl> target = first ? GetFirstFocusTarget() : GetLastFocusTarget();
        return target ? target->SetFocus(first) : VOSK_E_FAIL;
    };
    if (CanFocusDescendant())
    {
        if (!m_flags.containsFocus)
        {
            return passOn();
        }
        // The focus moves inside this subtree.
        const RCPtr<LControl> child = GetFocusChild();
        if (!child)
        {
            return VOSK_E_FAIL;
        }
        // A child that can still keep the focus is asked again and ends at the early return above,
        // so the focus stays put: with b1 focused, SetFocus(false) on its parent does not jump to
        // b2. If that child was hidden or disabled meanwhile, another stop is chosen.
        return CanTakeOrPass(*child) ? child->SetFocus(first) : passOn();
    }
    if (CanTakeFocus())
    {
        HRESULT result = 0;
        m_flags.hasFocus = true;
        if (!m_flags.containsFocus)
        {
            if (m_parent)
            {
                // Marks the ancestors as containing the focus and, where the new path meets the
                // old one, takes the focus from the old branch.
                result = m_parent->OnDescendantFocused(self) ? 0 : VOSK_E_FAIL;
            }
        }
        else
        {
            // A child had it: it comes up to this control.
            m_flags.containsFocus = false;
            const RCPtr<LControl> child = GetFocusChild();
            result = child && child->OnFocusLost() ? 0 : VOSK_E_FAIL;
        }
        // When another branch or a child had the focus, its OnFocusLost has already told the
        // window to release the old control, so the new one is named after that release.
        if (window)
        {
            window->SetFocusedControl(self);
        }
        UpdateConditions();
        return result;
    }
    // The control has the focus but can neither keep it nor pass it down. The flags stay as they
    // are; moving the focus on is left to a call on the parent, as HandFocusToParent makes.
    if (m_flags.hasFocus)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControl> top = GetTopControl();
    // A control that cannot be focused makes the top control choose a stop, but only when the
    // focus is in this tree already. Otherwise the call does not pull the focus in.
    if (!HoldsFocus(*top))
    {
        return 1;
    }
    if (top.Get() == this)
    {
        // Nothing in the tree can hold the focus any more: it leaves the tree instead of asking itself again.
        OnFocusLost();
        return 1;
    }
    return top->SetFocus(true);
}

// Climbs from a newly focused control and sets containsFocus until it meets an ancestor that was
// already on the old focus path. Moving from b1 in "first" to b3 in "second" marks "second", finds
// the root already marked, and there makes "first" lose the focus. A false result means that the
// marked ancestor found no other branch with the focus.
bool LControl::OnDescendantFocused(const RCPtr<LControl>& child)
{
    const RCPtr<LControl> self(this);
    if (!m_flags.containsFocus)
    {
        m_flags.containsFocus = true;
        bool result = true;
        // If this control had the focus itself, its ancestors already contain it, so the climb
        // ends here and only the flag changes.
        if (m_flags.hasFocus)
        {
            m_flags.hasFocus = false;
        }
        else if (m_parent)
        {
            result = m_parent->OnDescendantFocused(self);
        }
        UpdateConditions();
        return result;
    }
    // The branch that had the focus loses it.
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        const RCPtr<LControl> other =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        if (other.Get() != child.Get() && HoldsFocus(*other))
        {
            return other->OnFocusLost();
        }
    }
    return false;
}

// Takes the focus out of this subtree: follows the flags down to the holder, clears them on the
// way and has the holder release the focus at the window. Returns false when the flags lead to no
// holder.
bool LControl::OnFocusLost()
{
    const RCPtr<LControl> self(this);
    if (m_flags.hasFocus)
    {
        // The flag is cleared before the window is told, so whatever the window calls in turn no
        // longer finds this control focused.
        m_flags.hasFocus = false;
        UpdateConditions();
        if (const RCPtr<LRootWindow> window = GetRootWindowRef())
        {
            window->ReleaseFocus(self);
        }
        return true;
    }
    m_flags.containsFocus = false;
    const RCPtr<LControl> child = GetFocusChild();
    const bool result = child && child->OnFocusLost();
    UpdateConditions();
    return result;
}

// Climbs to the nearest control that no mark bars and calls SetFocus there. Being hidden or
// disabled does not stop the climb; SetFocus deals with that. The result is 0 even when the focus
// did not move.
std::int32_t LControl::RequestFocus(const ConstRCPtr<LControl>& /*requester*/)
{
    if (!m_notFocusable && (!m_parent || m_focusScope || !IsNotFocusableInScope(true)))
    {
        SetFocus(true);
    }
    else if (m_parent)
    {
        const RCPtr<LControl> parent = m_parent;
        parent->RequestFocus(ConstRCPtr<LControl>(this));
    }
    return 0;
}

// Sets the mark and keeps the sign of the layout's TabStop in step with it: negative means not
// focusable. Then the focus is moved if the change gives the parent a stop or takes one away.
void LControl::SetNotFocusable(bool notFocusable)
{
    const std::int32_t tabStop = m_layout ? m_layout->TabStop : 0;
    if (m_notFocusable == notFocusable && (tabStop < 0) == notFocusable)
    {
        return;
    }
    m_notFocusable = notFocusable;
    if (m_layout && (tabStop < 0) != notFocusable)
    {
        // Flipping the sign keeps the position: 3 becomes -3 and later 3 again. Zero has no sign,
        // so it becomes -1, and clearing the mark then gives 1 rather than 0.
        m_layout->TabStop = tabStop == 0 ? -1 : -tabStop;
    }
    if (!m_parent)
    {
        return;
    }
    const RCPtr<LControl> parent = m_parent;
    parent->m_children.MarkChanged();
    // A parent has the focus itself only for want of a usable child, so a child that becomes
    // usable takes it over.
    if (CanTakeOrPass(*this) && parent->m_flags.hasFocus)
    {
        SetFocus(true);
    }
    else if (notFocusable && m_flags.hasFocus)
    {
        parent->SetFocus(true);
    }
}

// For a control that is losing its ability to hold the focus. It must already be hidden, disabled
// or otherwise barred when this runs: the parent's SetFocus first asks the child that has the
// focus and would leave it there.
void LControl::HandFocusToParent()
{
    if (m_parent && HoldsFocus(*this))
    {
        const RCPtr<LControl> parent = m_parent;
        parent->SetFocus(true);
    }
}

// Counterpart of HandFocusToParent. It acts only while the parent has the focus itself, so a
// control that becomes usable does not pull the focus away from a sibling.
void LControl::TakeFocusFromParent()
{
    if (m_parent && m_parent->m_flags.hasFocus && CanTakeFocus())
    {
        SetFocus(true);
    }
}

// Entry point for a key at the focused control; 0 means taken and 1 means nobody wanted it. A key
// that this control leaves goes to the parent's other children and the hot keys, except that
// pressing Tab moves the focus instead.
std::int32_t LControl::OnKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || !IsDisplayed(1) || !IsEnabled(0) || !IsEnabled(1))
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // The control's own local keys get the first chance.
    const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->key, ConstRCPtr<LControl>(this));
    Receive(ConstRCPtr<LNotificationDistributor>(),
            LNotification::Create(L"NID_SIBLING_KEY", RCPtr<LRefCountedObject>(sibling.Get())));
    // A local key that matches sets the result to 0, and OnKeyDown is then not called at all.
    if (sibling->result == 0 || OnKeyDown(key) != 1)
    {
        return 0;
    }
    // Only the press counts as Tab. Its release takes the ordinary road, so the focus moves once
    // per press.
    const bool tab =
        KeyCode::IsKeyDown(key->key.code) && ((key->key.code & KeyCode::VirtualKeyMask) >> 16) == TabKey;
    // Must come before the parent sees the key: the parent reads the last control of the path to
    // know where a Tab starts and which sibling to leave out.
    AppendToPath(key, this);
    const RCPtr<LControl> parent = m_parent;
    if (!tab)
    {
        return parent ? parent->OnUnhandledKey(key) : OfferToHotKeys(key);
    }
    // A control that wants Tab keeps the focus. The key still counts as taken and reaches neither
    // the siblings nor the hot keys.
    if (!m_wantsTab)
    {
        if (parent)
        {
            parent->MoveFocus(key);
        }
        else if (const RCPtr<LRootWindow> window = GetRootWindowRef())
        {
            window->CycleFocus(key);
        }
    }
    return 0;
}

// Runs on the parent of the control that left the key. The siblings are asked at this one level
// only; after them the key goes straight to the hot keys, not to the grandparent.
std::int32_t LControl::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || RouteKeyToSiblings(key) != 1)
    {
        return 0;
    }
    return OfferToHotKeys(key);
}

// The window's hot keys come before the application's, so a window binding hides a global one for
// the same key. Without an application or its manager the key stays unhandled.
std::int32_t LControl::OfferToHotKeys(const ConstRCPtr<LKeyParam>& key)
{
    if (const RCPtr<LRootWindow> window = GetRootWindowRef();
        window && window->GetHotKeys()->HandleKey(key->key) == 0)
    {
        return 0;
    }
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr || !application->GetGlobalHotKeyManager())
    {
        return 1;
    }
    return application->GetGlobalHotKeyManager()->HandleKey(key->key);
}

// Offers the key to whoever registered for NID_SIBLING_KEY at this control and stops at the first
// receiver that sets the result to 0. Returns 1 when nobody does.
std::int32_t LControl::RouteKeyToSiblings(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    const RCPtr<LNotificationClientPool> pool = FindClientPool(InternNotificationID(L"NID_SIBLING_KEY"));
    if (!pool || pool->registrations.GetCount() == 0)
    {
        return 1;
    }
    LControl* sender = LastOfPath(*key);
    // The receivers in delivery order, held while the notification travels: a receiver may unregister.
    std::vector<ConstRCPtr<LNotificationReceiver>> receivers;
    for (const std::int32_t index : SortByTabOrder(sender, *pool))
    {
        receivers.push_back(pool->registrations.GetAt(index)->receiver);
    }
    const RCPtr<LSiblingKeyParam> sibling = LSiblingKeyParam::Create(key->key, ConstRCPtr<LControl>(sender));
    const RCPtr<LNotification> notification =
        LNotification::Create(L"NID_SIBLING_KEY", RCPtr<LRefCountedObject>(sibling.Get()));
    const ConstRCPtr<LNotificationDistributor> self(this);
    // The list is walked from its end. With children A, B, C, D registered and the key from B,
    // SortByTabOrder gives C, D, A, B, so after skipping B the key goes to A, then D, then C.
    for (auto it = receivers.rbegin(); it != receivers.rend(); ++it)
    {
        // A key with no sender (routed down from a parent) is offered to every receiver.
        if (sender != nullptr && dynamic_cast<const LControl*>(it->Get()) == sender)
        {
            continue;
        }
        const_cast<LNotificationReceiver*>(it->Get())->Receive(self, notification);
        if (sibling->result == 0)
        {
            return 0;
        }
    }
    return 1;
}

// Orders the registrations for RouteKeyToSiblings, which reads the result backwards. Those ahead
// of the first focusable control come first and are thus asked last; the rest is rotated to begin
// just after the origin, so the origin and what precedes it are asked first.
std::vector<std::int32_t> LControl::SortByTabOrder(const LControl* origin,
                                                   const LNotificationClientPool& pool) const
{
    struct Record
    {
        std::int32_t index;
        std::int64_t position;
        bool focusable;
    };
    std::vector<Record> records;
    // Receivers that are not children get positions counted up from INT_MIN. These stay negative
    // for any int32 count, so they sort before tab index 0 and keep their order of registration.
    std::int64_t counter = INT_MIN;
    for (std::int32_t i = 0; i < pool.registrations.GetCount(); ++i)
    {
        const auto* control = dynamic_cast<const LControl*>(pool.registrations.GetAt(i)->receiver.Get());
        const std::int32_t tabIndex = control != nullptr ? TabIndexOf(m_children, control) : -1;
        records.push_back(
            Record{i, tabIndex >= 0 ? tabIndex : counter++, control != nullptr && !control->m_notFocusable});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.position < b.position; });
    const auto firstFocusable =
        std::find_if(records.begin(), records.end(), [](const Record& r) { return r.focusable; });
    // Without an origin this is -1, so the rotation starts at the first child from the first
    // focusable record on.
    const std::int32_t originIndex = TabIndexOf(m_children, origin);
    const auto after = std::find_if(firstFocusable, records.end(),
                                    [originIndex](const Record& r) { return r.position > originIndex; });
    std::vector<std::int32_t> order;
    for (auto it = records.begin(); it != firstFocusable; ++it)
    {
        order.push_back(it->index);
    }
    for (auto it = after; it != records.end(); ++it)
    {
        order.push_back(it->index);
    }
    for (auto it = firstFocusable; it != after; ++it)
    {
        order.push_back(it->index);
    }
    return order;
}

// Moves the focus from the last control of the path to the next stop among this container's
// children. When that would wrap and the key may leave, the container adds itself to the path and
// its parent continues from there. The result is 0 for a valid key, even if no stop was found.
std::int32_t LControl::MoveFocus(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const bool backward = (key->key.code & KeyCode::Shift) != 0;
    if ((key->key.code & KeyCode::Ctrl) != 0)
    {
        // Ctrl+Tab leaves the container at once, as a plain Tab of this control.
        KeyCode tab;
        // Shift is kept for the direction, but Ctrl is dropped: with it, each ancestor would climb
        // again and the focus would skip the container's neighbours.
        tab.code = backward ? KeyCode::Shift | TabKey : TabKey;
        tab.sides = 0;
        tab.repeat = 0;
        const ConstRCPtr<LKeyParam> climbing = LKeyParam::Create(tab, 0);
        AppendToPath(climbing, this);
        ClimbWithKey(climbing);
        return 0;
    }
    RCPtr<LControl> from(LastOfPath(*key));
    RCPtr<LControl> next = GetNextTabStop(from, backward);
    // Bounded by the count: an origin that is not displayed is never met again.
    for (std::int32_t steps = 0; next && next.Get() != from.Get() && steps <= m_children.GetCount(); ++steps)
    {
        const std::int32_t nextIndex = TabIndexOf(m_children, next.Get());
        const std::int32_t fromIndex = TabIndexOf(m_children, from.Get());
        // An index that does not advance in the direction of travel means the end was passed. Tab
        // from b2 (1) finds b1 (0), and 0 <= 1 climbs to the parent; with stayInside set, b1 gets
        // the focus instead.
        const bool wraps = backward ? nextIndex >= fromIndex : nextIndex <= fromIndex;
        if (key->stayInside == 0 && wraps)
        {
            AppendToPath(key, this);
            ClimbWithKey(key);
            return 0;
        }
        if (CanTakeOrPass(*next))
        {
            // Going backward, a container is entered at its last stop, so Shift+Tab retraces the
            // path of Tab.
            next->SetFocus(!backward);
            return 0;
        }
        const RCPtr<LControl> previous = next;
        next = GetNextTabStop(next, backward);
        if (!DisplayedAndEnabled(*previous))
        {
            from = previous;
        }
    }
    // Reached when no child could take the focus, for instance when the origin is the only child.
    // A key that must stay inside then leaves the focus where it is.
    if (key->stayInside == 0)
    {
        AppendToPath(key, this);
        ClimbWithKey(key);
    }
    return 0;
}

// Continues a Tab one level up; at the top of the tree the window takes over. A control with
// neither parent nor window drops the key.
void LControl::ClimbWithKey(const ConstRCPtr<LKeyParam>& key)
{
    if (const RCPtr<LControl> parent = m_parent)
    {
        parent->MoveFocus(key);
    }
    else if (const RCPtr<LRootWindow> window = GetRootWindowRef())
    {
        window->CycleFocus(key);
    }
}

// Looks the key up in this control's local keys. The answer travels in the parameter's result, not
// in the return value, which is 1 in every case. Hidden and disabled controls do not respond.
std::int32_t LControl::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&,
                                    const RCPtr<LNotification>& notification)
{
    auto* parameter = dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get());
    if (parameter == nullptr || !IsDisplayed(1) || !IsEnabled(1))
    {
        return 1;
    }
    const StringT<wchar_t, char> name = m_localKeys.FindNotification(parameter->key);
    if (!name.IsEmpty())
    {
        // Set before the named notification is received, so code that runs for it already sees the
        // key as taken.
        parameter->result = 0;
        Receive(ConstRCPtr<LNotificationDistributor>(),
                LNotification::Create(name.GetChars(), notification->GetParameter()));
    }
    return 1;
}

} // namespace Vosk
