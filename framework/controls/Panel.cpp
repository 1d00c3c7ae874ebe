/*
 * Moves the focus between a panel's children and passes unhandled keys on, first among the
 * children and then upwards. A key carries a route of the controls it has passed; a panel adds
 * itself before calling its parent, and MoveFocus in the parent starts its search from that last
 * entry. A nested panel also listens to its parent for sibling keys and offers them to its own
 * children. Only a panel without a parent wraps the tab order round and hands keys to the hot
 * keys.
 */
#include "controls/Panel.h"

#include "controls/ControlParams.h"
#include "foundation/Exception.h"

namespace Vosk
{
namespace
{

constexpr int InitializeLine = 37;

// The last control on the route is the child the key came from; null means the key has passed none
// yet.
LControl* LastOfRoute(const LKeyParam& key)
{
    return key.controls.GetCount() > 0 ? key.controls.GetAt(key.controls.GetCount() - 1).Get() : nullptr;
}

void AppendToRoute(const ConstRCPtr<LKeyParam>& key, LControl* control)
{
    // The route travels with the key: each control it passes adds itself.
    const_cast<LKeyParam*>(key.Get())->controls.Add(RCPtr<LControl>(control));
}

} // namespace

LPanel::LPanel(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LPanel::~LPanel() = default;

VOSKRESULT LPanel::ReleaseInternalReferences()
{
    m_handler = ConstRCPtr<LNotificationHandler<LPanel>>();
    return LScrollView::ReleaseInternalReferences();
}

// -1 for null or for a control that is not a child, which puts it before the first position: a
// forward search from there accepts any stop.
std::int32_t LPanel::TabPosition(const LControl* child) const
{
    const ChildControlList& children = GetChildren();
    for (std::int32_t i = children.GetCount() - 1; i >= 0; --i)
    {
        if (children.GetAt(static_cast<std::uint32_t>(i), ChildControlList::TabOrder).Get() == child)
        {
            return i;
        }
    }
    return -1;
}

RCPtr<LControl> LPanel::GetNextTabStop(const RCPtr<LControl>& child, bool backward) const
{
    RCPtr<LControl> next = LScrollView::GetNextTabStop(child, backward);
    if (!GetParent() || !next)
    {
        return next;
    }
    // A nested panel hands the key on instead of wrapping round.
    const std::int32_t from = TabPosition(child.Get());
    const std::int32_t to = TabPosition(next.Get());
    // With positions 0 to 2, going forward from 2 the base wraps to 0, and 0 <= 2 refuses it;
    // backward from 0 to 2 is refused likewise. Landing on the same position counts as wrapping
    // too.
    const bool refused = backward ? to >= from : to <= from;
    return refused ? RCPtr<LControl>() : next;
}

std::int32_t LPanel::MoveFocus(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const bool backward = (key->key.code & KeyCode::Shift) != 0;
    // With Ctrl held the panel's own children are skipped and the key goes straight to the parent.
    if ((key->key.code & KeyCode::Ctrl) == 0)
    {
        RCPtr<LControl> start(LastOfRoute(*key));
        RCPtr<LControl> candidate = GetNextTabStop(start, backward);
        // Bounded by the count: a walk that never meets its start again still ends.
        for (std::int32_t steps = 0;
             candidate && candidate.Get() != start.Get() && steps <= GetChildren().GetCount(); ++steps)
        {
            if (candidate->CanTakeFocus() || candidate->CanFocusDescendant())
            {
                candidate->SetFocus(!backward);
                return 0;
            }
            // A hidden or disabled candidate becomes the new end mark of the walk, so the first
            // start can be passed again; the step bound still ends the loop.
            if (!candidate->IsDisplayed(1) || !candidate->IsEnabled(1))
            {
                start = candidate;
            }
            candidate = GetNextTabStop(candidate, backward);
        }
    }
    if (const RCPtr<LControl> parent = GetParent())
    {
        // Must come before the parent's call, which reads this panel off the route as its starting
        // point; without it the parent would begin from the wrong child.
        AppendToRoute(key, this);
        parent->MoveFocus(key);
    }
    return 0;
}

std::int32_t LPanel::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key)
{
    // A result of 1 means no child took the key. Any other result ends the routing here with 0, as
    // does a null key.
    if (!key || RouteKeyToSiblings(key) != 1)
    {
        return 0;
    }
    if (const RCPtr<LControl> parent = GetParent())
    {
        AppendToRoute(key, this);
        return parent->OnUnhandledKey(key);
    }
    // Reached at the top only, after every panel on the way up has offered the key to its
    // children.
    return OfferToHotKeys(key);
}

std::int32_t LPanel::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&,
                                  const RCPtr<LNotification>& notification)
{
    auto* sibling = dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get());
    if (sibling == nullptr)
    {
        return 1;
    }
    // A fresh key with an empty route: every child of the panel is offered it.
    sibling->result = RouteKeyToSiblings(LKeyParam::Create(sibling->key, 0));
    return 1;
}

std::int32_t LPanel::Initialize()
{
    const std::int32_t result = LScrollView::Initialize();
    if (result < 0)
    {
        return result;
    }
    // A panel without a parent has nobody to hear sibling keys from, so it keeps no handler of its
    // own.
    if (const RCPtr<LControl>& parent = GetParent())
    {
        m_handler = LNotificationHandler<LPanel>::Create(this);
        ThrowIfFailed(m_handler->Register(&LPanel::OnSiblingKey,
                                          ConstRCPtr<LNotificationDistributor>(parent.Get()),
                                          L"NID_SIBLING_KEY", 0),
                      RaiseSite{"Vosk::LPanel::Initialize", "Controls\\Panel", InitializeLine});
    }
    return result;
}

} // namespace Vosk
