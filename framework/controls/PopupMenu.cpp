#include "controls/PopupMenu.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/ControlParams.h"

namespace Vosk
{
namespace
{

constexpr std::uint32_t EscapeKey = 0x201B0000;

} // namespace

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LControl(parent, name, mostDerived)
{
}

std::int32_t LPopupMenu::Initialize()
{
    const std::int32_t result = LControl::Initialize();
    if (result < 0)
    {
        return VOSK_E_FAIL;
    }
    // The popup holds the focus while it is open, whatever its ancestors say about theirs.
    SetFocusScope(true);
    SetNotFocusable(false);
    return LoadMenuFromStringTable();
}

std::int32_t LPopupMenu::OnCreated()
{
    SetClipToParent(false);
    SetVisible(false);
    return 0;
}

std::int32_t LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor>& menu)
{
    if (!menu)
    {
        return VOSK_E_INVALIDARG;
    }
    m_menu = menu->Clone();
    AssignHotKeyLabels(m_menu);
    return 0;
}

RCPtr<LControl> LPopupMenu::GetOwner() const
{
    RCPtr<LControl> owner = GetParent();
    while (owner && dynamic_cast<LPopupMenu*>(owner.Get()) != nullptr)
    {
        owner = owner->GetParent();
    }
    return owner;
}

std::int32_t LPopupMenu::LoadMenuFromStringTable()
{
    const RCPtr<LStringTable> table = GetStringTable();
    if (!table)
    {
        return 1;
    }
    Array<LStringTable::Entry> pairs;
    table->GetStrings(pairs);
    return SetMenu(LMenuDescriptor::CreateFromPathList(pairs));
}

std::int32_t LPopupMenu::PopupAtPointer()
{
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
    {
        const LongPoint pointer = window->GetCursorPos();
        const LongPoint extent = window->GetClientSize();
        const double corner[2] = {static_cast<double>(pointer.x), static_cast<double>(pointer.y)};
        const double limit[2] = {extent.x - GetBounds().width, extent.y - GetBounds().height};
        // The placement is in the parent's content coordinates: its client corner in the window less its
        // scroll.
        DoublePoint origin;
        if (const RCPtr<LControl>& parent = GetParent())
        {
            const DoublePoint root = parent->GetRootPosition();
            const DoubleRect client = parent->GetPartClientRect(-1);
            const DoublePoint& scroll = parent->GetScrollOffset();
            origin = DoublePoint{root.x + client.x - scroll.x, root.y + client.y - scroll.y};
        }
        PositionSpec placement[2];
        SizeSpec size[2];
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            if (const RCPtr<LLayoutDescriptor>& layout = GetLayoutDescriptor())
            {
                layout->GetPlacement(axis, placement[axis], size[axis]);
            }
            double value = corner[axis] > limit[axis] ? limit[axis] : corner[axis];
            value = value < 0 ? 0 : value;
            placement[axis].PlacementAnchor = 0;
            placement[axis].IsDocked = false;
            placement[axis].ToControl = PositionReferenceClient;
            placement[axis].ControlName = StringT<wchar_t, char>();
            placement[axis].Rel = 0;
            placement[axis].Abs = value - (axis == 0 ? origin.x : origin.y);
        }
        SetPlacementXY(placement[0], size[0], placement[1], size[1]);
    }
    SetVisible(true);
    if (!HasFocus())
    {
        SetFocus(true);
    }
    return 0;
}

std::int32_t LPopupMenu::Dismiss()
{
    const RCPtr<LControl> self(this);
    m_dismissing = true;
    // Hiding hands a focus the popup holds back to its owner before the popup is removed.
    SetVisible(false);
    if (const RCPtr<LControl> parent = GetParent())
    {
        parent->RemoveChild(self);
    }
    return 0;
}

std::int32_t LPopupMenu::ChooseItem(std::int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = m_menu ? m_menu->GetItem(index) : RCPtr<LMenuItemDescriptor>();
    if (!item || item->IsSubmenu() || item->Separator != 0 || item->Enabled == 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const bool dismiss = m_autoDismiss && !m_dismissing;
    if (dismiss)
    {
        SetVisible(false);
    }
    if (const RCPtr<LControl> owner = GetOwner())
    {
        Notify(LNotification::Create(L"NID_ITEM_ACTIVATED", RCPtr<LRefCountedObject>()));
        const ConstRCPtr<LMenuActivationParam> parameter = LMenuActivationParam::Create(
            ConstRCPtr<LMenuDescriptor>(m_menu), static_cast<std::uint32_t>(index));
        if (const RCPtr<LNotification> command = LNotification::Create(
                item->Command.GetChars(),
                RCPtr<LRefCountedObject>(const_cast<LMenuActivationParam*>(parameter.Get()))))
        {
            owner->Receive(ConstRCPtr<LNotificationDistributor>(), command);
        }
    }
    if (dismiss)
    {
        Dismiss();
    }
    return 0;
}

std::int32_t LPopupMenu::SetItemInfo(std::int32_t index, const MenuItemState& state)
{
    MenuItemState current;
    if (!m_menu || m_menu->GetItemInfo(index, current) < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    if (state == current)
    {
        return 1;
    }
    const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(index);
    if (item->Separator == 0)
    {
        item->Enabled = state.Enabled;
        if (!item->IsSubmenu())
        {
            item->Checked = state.Checked;
        }
    }
    item->Label = state.Text;
    return 0;
}

void LPopupMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    const std::uint32_t focus = ConditionHasFocus | ConditionContainsFocus;
    if (((parameter->previous ^ parameter->current) & focus) != 0 && (parameter->current & focus) == 0 &&
        IsDisplayed(0) && m_autoDismiss && !m_dismissing)
    {
        Dismiss();
        return;
    }
    if ((parameter->current & ConditionVisible) != 0 && (parameter->previous & ConditionVisible) == 0)
    {
        UpdateItemStates();
    }
}

std::int32_t LPopupMenu::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || key->key.code != EscapeKey)
    {
        return 1;
    }
    if (m_autoDismiss && !m_dismissing)
    {
        Dismiss();
    }
    return 0;
}

void LPopupMenu::UpdateItemStates()
{
    const RCPtr<LControl> owner = GetOwner();
    if (!owner || !m_menu)
    {
        return;
    }
    m_commandUpdater = owner->GetMenuHandlerRef();
    // The updater holds the control as const; asking it for states is what the updater is for.
    auto* control = const_cast<LControl*>(m_commandUpdater->GetControl().Get());
    if (control == nullptr)
    {
        return;
    }
    for (std::int32_t i = m_menu->GetItemCount() - 1; i >= 0; --i)
    {
        const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(i);
        if (item->IsSubmenu() || item->Separator != 0)
        {
            continue;
        }
        MenuItemState state;
        m_menu->GetItemInfo(i, state);
        control->QueryCommandState(m_menu, i, item->Command, state);
        SetItemInfo(i, state);
    }
}

std::int32_t LPopupMenu::AssignHotKeyLabels(const RCPtr<LMenuDescriptor>& menu) const
{
    const RCPtr<LControl> owner = GetOwner();
    if (!owner || !menu)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LRootWindow>& window = owner->GetRootWindowRef();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    for (std::int32_t i = 0; i < menu->GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor> item = menu->GetItem(i);
        if (item->IsSubmenu())
        {
            AssignHotKeyLabels(item);
            continue;
        }
        if (!item->HotKeyLabel.IsEmpty() || item->Command.IsEmpty())
        {
            continue;
        }
        const wchar_t* name = item->Command.GetChars();
        KeyCode key;
        if (owner->HasLocalKeyBinding(name))
        {
            key = owner->GetLocalKeyCode(name);
        }
        else if (window && window->GetHotKeys() && window->GetHotKeys()->GetBindings().HasNotification(name))
        {
            key = window->GetHotKeys()->GetBindings().GetFirstKeyCode(name);
        }
        else if (application != nullptr && application->GetGlobalHotKeyManager() &&
                 application->GetGlobalHotKeyManager()->GetBindings().HasNotification(name))
        {
            key = application->GetGlobalHotKeyManager()->GetBindings().GetFirstKeyCode(name);
        }
        if (!key.IsEmpty())
        {
            item->HotKeyLabel = KeyCode::ToDisplayString(key.code);
        }
    }
    return 0;
}

} // namespace Vosk
