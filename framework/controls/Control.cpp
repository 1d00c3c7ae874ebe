/*
 * Keeps a tree of reference-counted controls consistent while controls join, leave, are renamed or
 * are hidden for later removal, and maps a control's normalised value to its range. SetParent is
 * the path by which a control changes place: it leaves the old parent's ChildControlList through
 * Remove and enters the new one through Add, which also maintain the parent link, the internal
 * reference count and the counts of unclipped descendants. RemoveChild only queues;
 * ProcessPendingRemovals later calls Destroy, which ends in SetParent or SetRootWindow with null.
 * The root window is stored at the top control and found by climbing, while idle requests made
 * before a window exists are subscribed in OnAttachedToRoot. Drawing and tab orders are index
 * arrays over the insertion order, sorted again on the first read after a change.
 */
#include "controls/Control.h"

#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/ControlParams.h"
#include "foundation/ArrayUtils.h"
#include "foundation/Exception.h"
#include "render/Look.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace Vosk
{
namespace
{

constexpr std::string_view Source = "ControlBase\\Control";

// Being noreturn, this lets the switch in At end its default case without a return value.
[[noreturn]] void ThrowListError(int line)
{
    ThrowError<std::runtime_error>(RaiseSite{"Vosk::LControl::ChildControlList::GetAt", Source, line});
}

} // namespace

LControl::LControl(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool /*mostDerived*/)
    : m_name(name), m_conditions(LConditionsParam::Create(0, 0, ConditionsValue{})), m_children(*this)
{
    // Joining from the constructor works because Add takes a plain pointer. The answer is not
    // looked at here: when the parent already has a child of this name, m_parent stays null.
    if (parent)
    {
        SetParent(parent);
    }
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application != nullptr && application->GetControlFactory())
    {
        m_stringTable = application->GetControlFactory()->FindStringTable(parent, name);
    }
}

LControl::~LControl() = default;

std::int32_t LControl::Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                               const RCPtr<LNotification>& notification)
{
    // Until CreateFunction sets m_created, notifications are answered with 0 and dropped, so
    // handlers do not run on a half-built control, although Initialize has already registered
    // some.
    if (!m_handler || !m_created)
    {
        return 0;
    }
    return m_handler->Dispatch(distributor, notification);
}

VOSKRESULT LControl::RemoveNotificationHandler(const ConstRCPtr<LNotificationDistributor>& distributor,
                                               const wchar_t* name)
{
    if (m_handler)
    {
        m_handler->Unregister(distributor, name);
    }
    return LNotificationClient::Unregister(distributor, name);
}

VOSKRESULT LControl::ReleaseInternalReferences()
{
    // A drag or an auto-scroll may hold a control of the tree.
    m_drag.dropTarget = ConstRCPtr<LControl>();
    m_autoScroll[0].control = RCPtr<LControl>();
    m_autoScroll[1].control = RCPtr<LControl>();
    DetachAllClients();
    // The updater's link back to this control is one of its internal references.
    if (const RCPtr<LMenuItemUpdater> updater = std::exchange(m_menuItemUpdater, RCPtr<LMenuItemUpdater>()))
    {
        updater->ClearControl();
        AdjustInternalReferences(-1);
    }
    // Each removed child gives up its link to this control, which lowers the internal count by
    // one; the check at the end depends on this having happened.
    m_children.Clear();
    UnregisterAll();
    // Success means that no internal reference is left and exactly one reference to the control
    // remains.
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

// The old parent is left before the new one is asked, so a refusal by the new parent leaves the
// control without a parent, not back in its old place. Null detaches; null for a control that has
// no parent answers 1.
std::int32_t LControl::SetParent(const RCPtr<LControl>& parent)
{
    if (parent.Get() == m_parent.Get())
    {
        return 1;
    }
    // Leaving the old parent must not free the control: its list may hold the only reference.
    RCPtr<LControl> self;
    if (m_parent)
    {
        self = RCPtr<LControl>(this);
        // This must come before the removal: the window is found through the parent chain, which
        // Remove cuts.
        InvalidateLocalRect(DoubleRect{0, 0, m_bounds.width, m_bounds.height}, ClipsToParent());
        // A copy is needed because Remove clears m_parent and then still calls the old parent's
        // OnChildRemoved; the child's link may be the last reference to that parent.
        const RCPtr<LControl> oldParent = m_parent;
        oldParent->m_children.Remove(self);
    }
    else
    {
        // A window belongs to the top control alone. Once below a parent, this control finds its
        // window by climbing, so an own link would be stale.
        m_rootWindow = RCPtr<LRootWindow>();
    }
    if (parent)
    {
        // A child waiting for removal is still in the list and still holds its name. Emptying the
        // queue first lets a replacement of the same name join instead of being refused by Add.
        parent->ProcessPendingRemovals();
        const VOSKRESULT added = parent->m_children.Add(this);
        if (added < 0)
        {
            return added;
        }
    }
    return 0;
}

std::int32_t LControl::SetRootWindow(const RCPtr<LRootWindow>& rootWindow)
{
    if (m_parent)
    {
        return VOSK_E_FAIL;
    }
    m_rootWindow = rootWindow;
    if (m_rootWindow)
    {
        // The top control's text is the window's caption.
        if (const RCPtr<LControl> root = m_rootWindow->GetRootControl())
        {
            root->SetText(m_text);
        }
        if (IWindowOSServices* osWindow = m_rootWindow->GetOSWindow())
        {
            osWindow->SetTitle(m_text);
        }
        // Idle requests made while the tree had no window are subscribed from here, so
        // m_rootWindow must be set already.
        OnAttachedToRoot();
    }
    return 0;
}

// The climb is repeated at each call, so moving a subtree needs no update below it. The result
// refers to the top control's own member and must not be kept across a change of parent.
const RCPtr<LRootWindow>& LControl::GetRootWindowRef() const
{
    const LControl* top = this;
    while (top->m_parent)
    {
        top = top->m_parent.Get();
    }
    return top->m_rootWindow;
}

RCPtr<LControl> LControl::GetTopControl()
{
    LControl* top = this;
    while (top->m_parent)
    {
        top = top->m_parent.Get();
    }
    return RCPtr<LControl>(top);
}

StringT<wchar_t, char> LControl::GetStringTableText(const wchar_t* key) const
{
    StringT<wchar_t, char> text;
    if (m_stringTable)
    {
        m_stringTable->GetString(key, text);
    }
    return text;
}

// Counting begins with this control, so it is called on the parent of the control that stopped
// clipping. If C in A > B > C stops clipping, the call on B raises B and A by 1 and leaves C's own
// count alone.
void LControl::IncrementAncestorCounter()
{
    for (LControl* control = this; control != nullptr; control = control->m_parent.Get())
    {
        ++control->m_unclippedCount;
    }
}

void LControl::DecrementAncestorCounter()
{
    for (LControl* control = this; control != nullptr; control = control->m_parent.Get())
    {
        --control->m_unclippedCount;
    }
}

bool LControl::ClipsToParent() const
{
    return !m_layout || m_layout->ClipToParent;
}

// The flag, the parent's drawing order and the ancestors' counts change together. Without a parent
// only the flag changes; Add counts the control when it joins one.
bool LControl::SetClipToParent(bool clip)
{
    if (!m_layout)
    {
        m_layout = LLayoutDescriptor::Create();
    }
    if (m_layout->ClipToParent == clip)
    {
        return clip;
    }
    const DoubleRect area{0, 0, m_bounds.width, m_bounds.height};
    if (clip)
    {
        // Drawn above its parent until now: that area is redrawn without it.
        InvalidateLocalRect(area, ClipsToParent());
    }
    m_layout->ClipToParent = clip;
    if (m_parent)
    {
        // The clip flag is the first part of the drawing sort key, so the cached order is out of
        // date.
        m_parent->m_children.MarkChanged();
        if (clip)
        {
            m_parent->DecrementAncestorCounter();
        }
        else
        {
            m_parent->IncrementAncestorCounter();
        }
    }
    // Invalidated after the flag has changed, so that the new area is marked as that of an
    // unclipped control.
    if (!clip)
    {
        InvalidateLocalRect(area, ClipsToParent());
    }
    return clip;
}

std::int32_t LControl::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (!child || !descriptor)
    {
        return VOSK_E_FAIL;
    }
    const std::int32_t result = child->SetParent(RCPtr<LControl>(this));
    // A control that is a child already (1) still gets the descriptor; a refusal leaves it
    // untouched.
    if (result == 0 || result == 1)
    {
        child->ApplyDescriptor(descriptor);
    }
    return result;
}

// Until the queue is processed the child stays in the list: it counts in GetCount, is found by
// FindChild and keeps its name taken.
std::int32_t LControl::RemoveChild(const RCPtr<LControl>& child)
{
    if (!child || child->m_parent.Get() != this)
    {
        return VOSK_E_INVALIDARG;
    }
    // Queued once: a child that closes itself again is destroyed once.
    for (std::int32_t i = 0; i < m_pendingRemovals.GetCount(); ++i)
    {
        if (m_pendingRemovals.GetData()[i].Get() == child.Get())
        {
            return 0;
        }
    }
    if (child->m_flags.pressed)
    {
        child->OnDragEnd();
    }
    child->SetVisible(false);
    m_pendingRemovals.Add(child);
    // The queue is emptied on the next idle pass, whether or not the control wants idle ticks itself.
    if (!m_removalsHoldIdle)
    {
        // Set only when the request was granted, so that ProcessPendingRemovals ends exactly the
        // request begun here.
        m_removalsHoldIdle = BeginIdleProcessing() >= 0;
    }
    return 0;
}

// With three entries queued and a fourth added by the first Destroy, three are handled and one
// waits, so the idle request is kept. The second loop condition covers a Destroy that empties the
// queue itself.
std::int32_t LControl::ProcessPendingRemovals()
{
    // Only the entries queued on entry; a removal may queue more.
    for (std::int32_t count = m_pendingRemovals.GetCount(); count > 0 && m_pendingRemovals.GetCount() > 0;
         --count)
    {
        RCPtr<LControl> child;
        m_pendingRemovals.RemoveItem(0, child);
        child->Destroy();
    }
    if (m_pendingRemovals.GetCount() == 0 && m_removalsHoldIdle)
    {
        // Cleared before the request ends, so a nested call cannot end it twice.
        m_removalsHoldIdle = false;
        EndIdleProcessing();
    }
    return 0;
}

RCPtr<LControl> LControl::GetCommandTarget()
{
    if (IsCommandTarget())
    {
        return RCPtr<LControl>(this);
    }
    return m_parent ? m_parent->GetCommandTarget() : RCPtr<LControl>();
}

std::int32_t LControl::PerformEdit(std::int32_t /*operation*/)
{
    ThrowError<std::logic_error>(RaiseSite{"Vosk::LControl::PerformEdit", Source, 580},
                                 "LControl::PerformEdit must be overridden");
}

// The order matters: dragging, scrolling and idle work need the window, which is found through the
// parent, so they stop before the control is detached. The local reference keeps the control alive
// once its parent's list lets go.
std::int32_t LControl::Destroy()
{
    const RCPtr<LControl> self(this);
    SetVisible(false);
    // Clipping again while the parent is still linked takes this control out of the ancestors'
    // counts; Remove then finds it clipped and does not subtract it a second time.
    SetClipToParent(true);
    if (m_flags.pressed)
    {
        OnDragEnd();
    }
    StopAutoScroll(0);
    StopAutoScroll(1);
    // The loop below also ends the request held for removals, so the flag must not claim it any
    // longer.
    m_removalsHoldIdle = false;
    while (m_idleRequests > 0)
    {
        EndIdleProcessing();
    }
    return m_parent ? SetParent(RCPtr<LControl>()) : SetRootWindow(RCPtr<LRootWindow>());
}

// Add and Rename refuse a name that a sibling bears, so at most one child matches.
RCPtr<LControl> LControl::FindChild(const StringT<wchar_t, char>& name) const
{
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        const RCPtr<LControl> child =
            m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder);
        if (child->m_name == name)
        {
            return child;
        }
    }
    return RCPtr<LControl>();
}

std::int32_t LControl::IndexOfChild(const RCPtr<LControl>& child, std::int32_t order) const
{
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        if (m_children.GetAt(static_cast<std::uint32_t>(i), order).Get() == child.Get())
        {
            return i;
        }
    }
    return -1;
}

// For a child A with its own child A1, followed by a child B, the result is A, A1, B. The stack
// holds plain pointers; the references in the result array keep those controls alive during the
// walk.
std::int32_t LControl::GetDescendants(RCPtrArray<LControl>& descendants) const
{
    descendants.Clear();
    // Pre-order without recursion: a stack of (control, next child index).
    std::vector<std::pair<const LControl*, std::int32_t>> stack{{this, 0}};
    while (!stack.empty())
    {
        // These are references into the vector. The index must be advanced before push_back, which
        // may move the elements and leave both names dangling.
        auto& [control, next] = stack.back();
        if (next >= control->m_children.GetCount())
        {
            stack.pop_back();
            continue;
        }
        const RCPtr<LControl> child =
            control->m_children.GetAt(static_cast<std::uint32_t>(next++), ChildControlList::InsertionOrder);
        descendants.Add(child);
        stack.push_back({child.Get(), 0});
    }
    return descendants.GetCount();
}

bool LControl::IsDisplayed(std::int32_t withAncestors) const
{
    for (const LControl* control = this; control != nullptr;
         control = withAncestors == 1 ? control->m_parent.Get() : nullptr)
    {
        const bool visible = !control->m_layout || control->m_layout->IsVisible;
        // Written as a negated comparison so that a size that is not a number counts as empty too.
        if (!visible || !(control->m_bounds.width > 0) || !(control->m_bounds.height > 0))
        {
            return false;
        }
    }
    return true;
}

// Existing children are dropped even when there is no descriptor or factory to build new ones.
std::int32_t LControl::CreateChildControls(const RCPtr<LControlDescriptor>& descriptor)
{
    m_children.Clear();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (!descriptor || application == nullptr || !application->GetControlFactory())
    {
        return 0;
    }
    auto* factory = const_cast<LControlFactory*>(application->GetControlFactory().Get());
    const RCPtr<LControl> self(this);
    for (std::int32_t i = 0; i < descriptor->SubControls.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor> child = descriptor->SubControls.GetAt(i);
        StringT<wchar_t, char> deferred;
        if (child->CreateParams && child->CreateParams->GetString(L"DEFER_CREATE", deferred) &&
            deferred.ToLower().Trim().Equals(L"true"))
        {
            continue;
        }
        factory->CreateControl(child, self);
    }
    // Laid out once the children exist, since the control's size may depend on them.
    UpdateLayout();
    return 0;
}

std::int32_t LControl::Initialize()
{
    m_application = RCPtr<LFrameworkApp>(LFrameworkApp::GetInstance());
    m_handler = LNotificationHandler<LControl>::Create(this);
    // Runs after the handler exists and before m_created is set: an INITIAL_VALUE can already send
    // NID_VALUE_CHANGE to subscribers, while this control still ignores what it receives.
    ReadCreateParams();
    if (m_stringTable)
    {
        m_stringTable->GetString(L"TOOLTIP", m_toolTipText);
        m_localKeys.LoadFromStringTable(ConstRCPtr<LStringTable>(m_stringTable.Get()),
                                        StringT<wchar_t, char>(L"LHK"));
        if (m_parent && !m_localKeys.IsEmpty())
        {
            // The receiving side of the keys a focused sibling leaves; and the control's own offer of a key.
            m_handler->Register(&LControl::OnSiblingKey, ConstRCPtr<LNotificationDistributor>(m_parent.Get()),
                                L"NID_SIBLING_KEY", 0);
            m_handler->BindWithoutSource(&LControl::OnSiblingKey, L"NID_SIBLING_KEY");
        }
    }
    return 0;
}

void LControl::OnAttachedToRoot()
{
    // A refused subscription drops the requests, so the counter does not promise idle ticks that
    // will not come.
    if (m_idleRequests > 0 && SubscribeToIdle(GetRootWindowRef()) < 0)
    {
        m_idleRequests = 0;
    }
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        m_children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::InsertionOrder)->OnAttachedToRoot();
    }
}

// The two sorted arrays hold insertion indices: with m_zOrder {2, 0, 1}, position 0 in drawing
// order is the child inserted third. The index is unsigned, so a negative one cast by a caller
// becomes huge and is refused here.
RCPtr<LControl> LControl::ChildControlList::At(std::uint32_t index, std::int32_t order, int badIndexLine,
                                               int badOrderLine) const
{
    if (index >= static_cast<std::uint32_t>(m_children.GetCount()))
    {
        ThrowListError(badIndexLine);
    }
    switch (order)
    {
    case InsertionOrder:
        return m_children.GetAt(static_cast<std::int32_t>(index));
    case ZOrder:
        SortIfChanged();
        return m_children.GetAt(static_cast<std::int32_t>(m_zOrder.GetData()[index]));
    case TabOrder:
        SortIfChanged();
        return m_children.GetAt(static_cast<std::int32_t>(m_tabOrder.GetData()[index]));
    default:
        ThrowListError(badOrderLine);
    }
}

RCPtr<LControl> LControl::ChildControlList::GetAt(std::uint32_t index, std::int32_t order)
{
    return At(index, order, 3327, 3347);
}

RCPtr<LControl> LControl::ChildControlList::GetAt(std::uint32_t index, std::int32_t order) const
{
    return At(index, order, 3355, 3375);
}

// Does not take the child out of another list; SetParent does that first. Both refusals come
// before the first change, so a refused child and the counts stay as they were.
VOSKRESULT LControl::ChildControlList::Add(LControl* child)
{
    if (child == nullptr)
    {
        return VOSK_E_INVALIDARG;
    }
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        const LControl* existing = m_children.GetData()[i].Get();
        if (existing == child || existing->m_name == child->m_name)
        {
            return VOSK_E_FAIL;
        }
    }
    // The whole subtree joins the counts: a child with 2 unclipped descendants that does not clip
    // itself adds 3 to the owner and to each of the owner's ancestors. Remove subtracts by the
    // same rule.
    for (std::int32_t i = 0; i < child->m_unclippedCount; ++i)
    {
        m_owner.IncrementAncestorCounter();
    }
    if (!child->ClipsToParent())
    {
        m_owner.IncrementAncestorCounter();
    }
    child->m_parent = RCPtr<LControl>(&m_owner);
    // Matches the link just stored in the child, so that the owner can tell references from its
    // own children from outside ones.
    m_owner.AdjustInternalReferences(1);
    m_children.Add(RCPtr<LControl>(child));
    ++m_changeCount;
    return VOSK_S_OK;
}

std::int32_t LControl::ChildControlList::Remove(const RCPtr<LControl>& child)
{
    std::int32_t index = m_children.GetCount() - 1;
    while (index >= 0 && m_children.GetData()[index].Get() != child.Get())
    {
        --index;
    }
    if (index < 0)
    {
        return -1;
    }
    for (std::int32_t i = 0; i < child->m_unclippedCount; ++i)
    {
        m_owner.DecrementAncestorCounter();
    }
    if (!child->ClipsToParent())
    {
        m_owner.DecrementAncestorCounter();
    }
    // The hook runs while the list's reference still holds the child.
    RCPtr<LControl> removed;
    m_children.RemoveItem(index, removed);
    m_owner.AdjustInternalReferences(-1);
    // From here the child no longer keeps the owner alive; a caller must hold the owner, because
    // the hook is still called on it. In the hook the child already has no parent.
    removed->m_parent = RCPtr<LControl>();
    ++m_changeCount;
    m_owner.OnChildRemoved(removed, index);
    return index;
}

// The child's own name answers 1 before membership is checked. The loop looks at the full list
// before anything is written, so a taken name or a foreign child changes nothing. The orders do
// not depend on names and stay valid.
VOSKRESULT LControl::ChildControlList::Rename(const RCPtr<LControl>& child,
                                              const StringT<wchar_t, char>& name)
{
    if (child && child->m_name == name)
    {
        return 1;
    }
    std::int32_t index = -1;
    for (std::int32_t i = m_children.GetCount() - 1; i >= 0; --i)
    {
        const LControl* existing = m_children.GetData()[i].Get();
        if (existing->m_name == name)
        {
            return VOSK_E_FAIL;
        }
        if (existing == child.Get())
        {
            index = i;
        }
    }
    if (index < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const StringT<wchar_t, char> oldName = child->m_name;
    child->m_name = name;
    // Only later siblings may be placed against the child.
    for (std::int32_t i = index + 1; i < m_children.GetCount(); ++i)
    {
        if (const RCPtr<LLayoutDescriptor>& layout = m_children.GetData()[i]->m_layout)
        {
            layout->RenameControlReferences(oldName, name);
        }
    }
    return VOSK_S_OK;
}

std::int32_t LControl::ChildControlList::Clear()
{
    if (m_children.GetCount() == 0)
    {
        return 1;
    }
    // Taking the last child keeps the remaining indices valid and lets Remove find it at its first
    // comparison.
    while (m_children.GetCount() > 0)
    {
        Remove(m_children.GetAt(m_children.GetCount() - 1));
    }
    return 0;
}

// Const because it rewrites only the mutable index arrays. A change to TabStop, Z_Order, docking
// or clipping shows in the orders only after MarkChanged.
std::int32_t LControl::ChildControlList::Resort() const
{
    const std::uint32_t count = static_cast<std::uint32_t>(m_children.GetCount());
    const auto layout = [this](std::uint32_t index) -> const LLayoutDescriptor*
    { return m_children.GetData()[index]->m_layout.Get(); };
    const auto tabStop = [&layout](std::uint32_t index)
    {
        const LLayoutDescriptor* descriptor = layout(index);
        return descriptor != nullptr ? descriptor->TabStop : 0;
    };
    const auto zKey = [&layout](std::uint32_t index)
    {
        const LLayoutDescriptor* d = layout(index);
        const bool clip = d == nullptr || d->ClipToParent;
        const int docked = d != nullptr ? int{d->XIsDocked} + int{d->YIsDocked} : 0;
        // Compared from left to right: an unclipped child with Z_Order 0 gives (1, 0, 0) and comes
        // after a clipped, undocked one with Z_Order 100, which gives (0, 0, 100). A child without
        // a layout counts as clipped, undocked and 0.
        return std::tuple<int, int, std::int32_t>(clip ? 0 : 1, docked, d != nullptr ? d->Z_Order : 0);
    };
    m_tabOrder.SetCount(static_cast<std::int32_t>(count));
    m_zOrder.SetCount(static_cast<std::int32_t>(count));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        m_tabOrder.GetData()[i] = i;
        m_zOrder.GetData()[i] = i;
    }
    // Ties fall back to the insertion index, so both orders are total.
    std::sort(m_tabOrder.GetData(), m_tabOrder.GetData() + count,
              [&tabStop](std::uint32_t a, std::uint32_t b)
              { return std::pair(tabStop(a), a) < std::pair(tabStop(b), b); });
    std::sort(m_zOrder.GetData(), m_zOrder.GetData() + count,
              [&zKey](std::uint32_t a, std::uint32_t b)
              { return std::pair(zKey(a), a) < std::pair(zKey(b), b); });
    m_sortedAtCount = m_changeCount;
    return 0;
}

void LControl::ChildControlList::SortIfChanged() const
{
    // The counters start at 1 and 0, so the first sorted read always sorts.
    if (m_sortedAtCount != m_changeCount)
    {
        Resort();
    }
}

// For example 1.7 is stored as 1, -3 as 0 and 0.25 unchanged. Setting 1.7 again is then no change:
// neither the hook nor the subscribers are called.
double LControl::SetValue(double value)
{
    // Not a number stays out: it would compare unequal forever and reach every subscriber as a value.
    const double clamped = !(value > 0) ? 0.0 : value > 1 ? 1.0 : value;
    if (clamped != m_value)
    {
        m_value = clamped;
        OnValueChanged();
        // Built after the hook from m_value, so a hook that sets another value is reflected in
        // what subscribers receive.
        const ConstRCPtr<LValueParam> parameter = LValueParam::Create(m_value, NormalizedToValue(m_value));
        Notify(LNotification::Create(L"NID_VALUE_CHANGE",
                                     RCPtr<LRefCountedObject>(const_cast<LValueParam*>(parameter.Get()))));
    }
    return m_value;
}

// The normalised value stays and nothing is sent; only what it maps to changes. The minimum may be
// above the maximum for a reversed range.
std::int32_t LControl::SetValueRange(double minimum, double maximum, std::int32_t taper)
{
    if (taper != 0 && !(taper == 1 && minimum > 0 && maximum > 0))
    {
        return VOSK_E_INVALIDARG;
    }
    m_minimum = minimum;
    m_maximum = maximum;
    m_taper = taper;
    return 0;
}

// From 20 to 2000, position 0.5 gives 20 * 100^0.5 = 200 with taper 1 and 20 + 1980 * 0.5 = 1010
// with taper 0. The ratio is why taper 1 needs bounds above 0.
double LControl::NormalizedToValue(double position) const
{
    return m_taper == 1 ? m_minimum * std::pow(m_maximum / m_minimum, position)
                        : m_minimum + (m_maximum - m_minimum) * position;
}

// The inverse of NormalizedToValue, with values outside the range clamped to its nearer end. The
// bounds are ordered first because std::clamp requires it: from 10 down to 0, the value 2.5 gives
// (2.5 - 10) / (0 - 10) = 0.75.
double LControl::ValueToNormalized(double value) const
{
    const double low = std::min(m_minimum, m_maximum);
    const double high = std::max(m_minimum, m_maximum);
    const double x = std::clamp(value, low, high);
    // Equal bounds would divide by zero in either formula, since the logarithm of a ratio of 1 is
    // 0.
    if (m_minimum == m_maximum)
    {
        return 0;
    }
    return m_taper == 1 ? std::log(x / m_minimum) / std::log(m_maximum / m_minimum)
                        : (x - m_minimum) / (m_maximum - m_minimum);
}

std::int32_t LControl::ReadCreateParams()
{
    // Read before SetNotFocusable, which makes the sign of TabStop follow the mark.
    const bool tabStopNegative = m_layout && m_layout->TabStop < 0;
    const ConstRCPtr<LStringTable> params =
        m_descriptor ? m_descriptor->CreateParams : ConstRCPtr<LStringTable>();
    if (!params)
    {
        SetNotFocusable(tabStopNegative);
        return 0;
    }
    const auto isTrue = [](const StringT<wchar_t, char>& text)
    { return text.ToLower().Trim().Equals(L"true"); };
    StringT<wchar_t, char> text;
    if (params->GetString(L"INITIAL_VALUE", text))
    {
        // The text is a normalised value from 0 to 1, not one in the control's range; SetValue
        // clamps it.
        SetValue(text.ToDouble());
    }
    // A NOT_FOCUSABLE entry wins over the sign of TabStop: "false" with TabStop -1 leaves the
    // control focusable. Without an entry the sign decides.
    SetNotFocusable(params->GetString(L"NOT_FOCUSABLE", text) ? isTrue(text) : tabStopNegative);
    // A missing entry keeps the present setting, here and for WANTS_TAB, so a value set earlier by
    // a subclass survives.
    if (params->GetString(L"USE_PARENT_TOOLTIP", text))
    {
        m_useParentToolTip = isTrue(text);
    }
    if (params->GetString(L"WANTS_TAB", text))
    {
        m_wantsTab = isTrue(text);
    }
    return 0;
}

} // namespace Vosk
