// LControl's services for tooltips, context menus and menu commands: the tooltip child, the popup of a right
// click, the commands a menu forwards to the hot keys that bind them, the updater menus reach their control
// through, and the menus of a control's string table.
#include "controls/Control.h"

#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/PopupMenu.h"
#include "controls/ToolTip.h"

#include <algorithm>
#include <vector>

namespace Vosk
{
namespace
{

using WideString = StringT<wchar_t, char>;

LControlFactory* Factory()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? const_cast<LControlFactory*>(application->GetControlFactory().Get())
                                  : nullptr;
}

// A control of the class K made from the skin's top-level descriptor of the name as the parent's child; null
// when the skin has no such descriptor or it makes another class.
template <class K> RCPtr<K> CreateFromSkin(const wchar_t* name, const RCPtr<LControl>& parent)
{
    LControlFactory* factory = Factory();
    const RCPtr<LControlDescriptor> descriptor =
        factory != nullptr ? factory->FindTopLevelDescriptor(WideString(name)) : RCPtr<LControlDescriptor>();
    if (!descriptor)
    {
        return RCPtr<K>();
    }
    const RCPtr<LControl> control = factory->CreateControl(descriptor, parent);
    return RCPtr<K>(dynamic_cast<K*>(control.Get()));
}

// The pairs with the first `count` units of each ID taken off.
void StripPrefix(Array<LStringTable::Entry>& pairs, std::int32_t count)
{
    for (std::int32_t i = 0; i < pairs.GetCount(); ++i)
    {
        WideString& id = pairs.GetData()[i].first;
        id = id.Mid(std::min(count, id.GetLength()));
    }
}

} // namespace

std::int32_t LControl::UpdateToolTip(bool show)
{
    if (!show)
    {
        if (auto* toolTip = dynamic_cast<LToolTip*>(FindChild(WideString(L"toolTip")).Get()))
        {
            toolTip->Close();
        }
        return 0;
    }
    const WideString text = GetToolTipText();
    if (text.IsEmpty())
    {
        return 0;
    }
    if (const RCPtr<LToolTip> toolTip = CreateFromSkin<LToolTip>(L"toolTip", RCPtr<LControl>(this)))
    {
        toolTip->SetText(text);
        toolTip->Open();
    }
    return 0;
}

std::int32_t LControl::QueryCommandState(const RCPtr<LMenuDescriptor>& /*menu*/, std::int32_t /*index*/,
                                         const StringT<wchar_t, char>& /*command*/, MenuItemState& /*state*/)
{
    return 1;
}

std::int32_t LControl::SetContextMenu(const RCPtr<LMenuDescriptor>& menu)
{
    if (m_contextMenu)
    {
        BindMenuCommands(m_contextMenu, false);
    }
    m_contextMenu = menu;
    if (m_contextMenu)
    {
        BindMenuCommands(m_contextMenu, true);
    }
    return 0;
}

std::int32_t LControl::ShowContextMenu(const RCPtr<LMenuDescriptor>& menu)
{
    // The popup lives as this control's child until it closes; nothing else holds it.
    if (const RCPtr<LPopupMenu> popup = CreateFromSkin<LPopupMenu>(L"contextMenu", RCPtr<LControl>(this)))
    {
        popup->SetVisible(false);
        popup->SetMenu(menu);
        OnContextMenuCreated(popup);
        popup->PopupAtPointer();
    }
    return 0;
}

std::int32_t LControl::BindMenuCommands(const RCPtr<LMenuDescriptor>& menu, bool bind)
{
    if (!menu)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    for (std::int32_t i = 0; i < menu->GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor> item = menu->GetItem(i);
        if (item->GetItemCount() > 0)
        {
            BindMenuCommands(item, bind);
            continue;
        }
        const wchar_t* name = item->Command.GetChars();
        const bool windowBinds =
            window && window->GetHotKeys() && window->GetHotKeys()->GetBindings().HasNotification(name);
        const bool applicationBinds =
            application != nullptr && application->GetGlobalHotKeyManager() &&
            application->GetGlobalHotKeyManager()->GetBindings().HasNotification(name);
        if ((!windowBinds && !applicationBinds) || !m_handler)
        {
            continue;
        }
        if (bind)
        {
            m_handler->BindWithoutSource(&LControl::ForwardMenuCommand, name);
        }
        else
        {
            m_handler->Unregister(ConstRCPtr<LNotificationDistributor>(), name);
        }
    }
    return 0;
}

std::int32_t LControl::ForwardMenuCommand(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                          const RCPtr<LNotification>& notification)
{
    if (!notification)
    {
        return 1;
    }
    const wchar_t* name = notification->GetID();
    ConstRCPtr<LGlobalHotKeyManager> hotKeys;
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (window && window->GetHotKeys() && window->GetHotKeys()->GetBindings().HasNotification(name))
    {
        hotKeys = window->GetHotKeys();
    }
    else if (const LFrameworkApp* application = LFrameworkApp::GetInstance())
    {
        hotKeys = application->GetGlobalHotKeyManager();
    }
    // Both receivers post: the command is delivered when that queue is drained, as its key's would be.
    if (hotKeys && hotKeys->GetReceiver())
    {
        const ConstRCPtr<LNotificationReceiver> receiver = hotKeys->GetReceiver();
        const_cast<LNotificationReceiver*>(receiver.Get())
            ->Receive(ConstRCPtr<LNotificationDistributor>(),
                      LNotification::Create(name, RCPtr<LRefCountedObject>()));
    }
    return 1;
}

const RCPtr<LMenuItemUpdater>& LControl::GetMenuHandlerRef()
{
    if (!m_menuItemUpdater)
    {
        m_menuItemUpdater = LMenuItemUpdater::Create(RCPtr<LControl>(this));
        AdjustInternalReferences(1);
    }
    return m_menuItemUpdater;
}

std::int32_t LControl::BuildMenuFromParam(RCPtrArray<LMenuDescriptor>& menus) const
{
    const RCPtr<LStringTable> table = GetStringTable();
    if (!table)
    {
        return 1;
    }
    const WideString prefix(L"CONTEXT_MENU");
    Array<LStringTable::Entry> pairs;
    table->GetStringsWithPrefix(prefix + WideString(L"."), pairs);
    if (pairs.GetCount() > 0)
    {
        StripPrefix(pairs, prefix.GetLength() + 1);
        if (const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromPathList(pairs))
        {
            menus.Add(menu);
        }
        return 1;
    }
    table->GetStringsWithPrefix(prefix, pairs);
    // Each group is the part of an ID before its first "."; its menu collects every ID the group begins.
    std::vector<WideString> groups;
    for (std::int32_t i = 0; i < pairs.GetCount(); ++i)
    {
        const WideString& id = pairs.GetData()[i].first;
        const std::int32_t dot = id.Find(WideString(L"."));
        if (dot >= 0 && std::find(groups.begin(), groups.end(), id.Left(dot)) == groups.end())
        {
            groups.push_back(id.Left(dot));
        }
    }
    std::sort(groups.begin(), groups.end());
    for (const WideString& group : groups)
    {
        table->GetStringsWithPrefix(group, pairs);
        if (pairs.GetCount() == 0)
        {
            continue;
        }
        StripPrefix(pairs, group.GetLength() + 1);
        if (const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromPathList(pairs))
        {
            menus.Add(menu);
        }
    }
    return 1;
}

} // namespace Vosk
