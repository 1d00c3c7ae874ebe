/*
 * Shows a menu descriptor as a list of rows, sized to the widest entry, and opens each submenu as
 * a child popup of the same kind, so that the open levels form a chain from parent to child.
 * Selection changes drive a delay timer, run from idle ticks, that opens and closes submenus; keys
 * and button releases act at once. A chosen entry is sent as a command to the queue set as owner,
 * else to the nearest ancestor that is not a popup. The flags m_closingSubmenu and m_dismissing
 * keep the focus changes caused by opening and closing levels from starting another dismissal.
 */
#include "controls/PopupMenu.h"

#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "app/SkinDescriptors.h"
#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "controls/MainMenu.h"
#include "controls/MenuListBoxItem.h"
#include "controls/WindowPlacement.h"
#include "render/Look.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// OnKeyDown compares these with the whole key code, so a code that differs in any other bit goes
// to the list box instead. The second highest byte is the Windows virtual key: 0x25 is VK_LEFT,
// 0x27 VK_RIGHT, 0x1B VK_ESCAPE and 0x0D VK_RETURN.
constexpr std::uint32_t LeftKey = 0x20250000;
constexpr std::uint32_t RightKey = 0x20270000;
constexpr std::uint32_t EscapeKey = 0x201B0000;
constexpr std::uint32_t ReturnKey = 0x200D0000;
// How long the pointer rests on a submenu entry before its submenu opens, or off it before it closes.
constexpr std::uint32_t SubmenuDelayMs = 250;
// Room between a row's check mark and its text, and between its text and its shortcut.
constexpr double TextGap = 20;

// Null when there is no application; OpenSubmenu then fails. The const is cast away because
// creating a control needs a factory that can be changed.
LControlFactory* Factory()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? const_cast<LControlFactory*>(application->GetControlFactory().Get())
                                  : nullptr;
}

// Position and width are cut to whole units separately, so x 10.7 and width 20.6 give 30, not 31.
double RightEdge(const LControl& control)
{
    return std::trunc(control.GetBounds().x) + std::trunc(control.GetBounds().width);
}

} // namespace

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LPopupMenu::~LPopupMenu() = default;

VOSKRESULT LPopupMenu::ReleaseInternalReferences()
{
    // The timer goes first, so that the idle processing it began is ended while the popup is still
    // whole. The base class releases its own references last.
    StopSubmenuTimer();
    m_handler = ConstRCPtr<LNotificationHandler<LPopupMenu>>();
    m_submenu = RCPtr<LPopupMenu>();
    m_openItem = RCPtr<LMenuItemDescriptor>();
    m_owner = ConstRCPtr<LNotificationReceiver>();
    m_commandUpdater = RCPtr<LMenuItemUpdater>();
    return LCheckedListBox::ReleaseInternalReferences();
}

// --- creation ---

std::int32_t LPopupMenu::Initialize()
{
    if (LCheckedListBox::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    // The handler is made only once the base class is set up. Rows register their hover
    // notifications through it in AddItemControl, which skips the registration while it is null.
    m_handler = LNotificationHandler<LPopupMenu>::Create(this);
    UpdateSizeLimits();
    // The popup holds the focus while it is open, whatever its ancestors say about theirs.
    SetFocusScope(true);
    SetNotFocusable(false);
    SetHoverSelect(true);
    SetAutoCheck(true);
    return LoadMenuFromStringTable();
}

std::int32_t LPopupMenu::OnCreated()
{
    // A submenu is a child of its popup but lies beside it, so clipping to the parent would cut it
    // away. The popup starts hidden and is shown by PopupAtPointer or, for a submenu, by its
    // parent's OpenSubmenu.
    SetClipToParent(false);
    SetVisible(false);
    UpdateSizeLimits();
    return 0;
}

void LPopupMenu::UpdateSizeLimits()
{
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    if (descriptor && descriptor->Layout)
    {
        // An absolute limit of 0 counts as not set. Axis 0 is the width and axis 1 the height: a
        // missing minimum becomes the current width, cut to a whole number (120.6 gives 120), or
        // the height of one row. For the height the relative part is cleared as well, so that one
        // row is the whole minimum.
        const double current[2] = {std::trunc(GetBounds().width), static_cast<double>(GetRowHeight())};
        for (std::int32_t axis = 0; axis < 2; ++axis)
        {
            SizeLimit minimum;
            SizeLimit maximum;
            descriptor->Layout->GetSizeLimits(axis, minimum, maximum);
            if (minimum.Abs != 0 && maximum.Abs != 0)
            {
                continue;
            }
            if (minimum.Abs == 0)
            {
                minimum.Abs = current[axis];
                if (axis == 1)
                {
                    minimum.Rel = 0;
                }
            }
            SetSizeLimits(axis, minimum, maximum);
        }
    }
    // -1 marks the width around the text as not measured; the next RebuildItems takes it again
    // from the rows.
    m_rowChromeWidth = -1;
}

std::int32_t LPopupMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const std::int32_t result = LListBox::ApplyDescriptor(descriptor);
    // New row templates can change heights and fonts, so the rows are measured and filled again.
    // Before creation, or without a menu, there is nothing to rebuild.
    if (result >= 0 && m_menu && IsCreated())
    {
        DeselectAll();
        RebuildItems();
    }
    return result;
}

std::int32_t LPopupMenu::RequestFocus(const ConstRCPtr<LControl>& /*requester*/)
{
    return 0;
}

// --- the menu ---

std::int32_t LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor>& menu)
{
    if (!menu)
    {
        return VOSK_E_INVALIDARG;
    }
    // An open submenu shows an entry of the old menu, so it is closed before that menu is
    // replaced. The popup works on a clone, because it writes shortcut labels, states and texts
    // into the descriptor.
    CloseSubmenu();
    m_menu = menu->Clone();
    AssignHotKeyLabels(m_menu);
    return RebuildItems();
}

// The owner can be set once; a second call fails and leaves the first owner in place. A menu that
// is already loaded gets its labels looked up again, since the owner decides which key bindings
// count, and the new labels change the row widths.
std::int32_t LPopupMenu::SetOwner(const ConstRCPtr<LNotificationQueue>& queue)
{
    if (!queue)
    {
        return VOSK_E_INVALIDARG;
    }
    if (m_owner)
    {
        return VOSK_E_FAIL;
    }
    m_owner = queue->GetPostingReceiver();
    if (m_menu)
    {
        AssignHotKeyLabels(m_menu);
        RebuildItems();
    }
    return 0;
}

// Submenus are children of popups, so the climb passes all levels of the chain and ends at the
// first ancestor that is not a popup. It gives null when there is none.
RCPtr<LControl> LPopupMenu::GetOwnerControl() const
{
    RCPtr<LControl> owner = GetParent();
    while (owner && dynamic_cast<LPopupMenu*>(owner.Get()) != nullptr)
    {
        owner = owner->GetParent();
    }
    return owner;
}

ConstRCPtr<LNotificationReceiver> LPopupMenu::GetOwner() const
{
    if (m_owner)
    {
        return m_owner;
    }
    return ConstRCPtr<LNotificationReceiver>(GetOwnerControl().Get());
}

// Null for the top level of a chain. The other methods use this to tell a submenu from the popup
// that was opened first.
RCPtr<LPopupMenu> LPopupMenu::GetParentPopup() const
{
    return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(GetParent().Get()));
}

// 1 means that there is no string table, which Initialize passes on as its own result; the menu
// can then still be given by SetMenu.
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

// Fills in missing shortcut texts, submenus included. The first binding found wins: the owner
// control's local keys, then the window's hot keys, then the application's global ones. Local keys
// are asked only when no queue is set as owner, because the command then goes to that control. An
// entry that already has a label, or has no command, is left as it is.
std::int32_t LPopupMenu::AssignHotKeyLabels(const RCPtr<LMenuDescriptor>& menu) const
{
    const RCPtr<LControl> ownerControl = GetOwnerControl();
    if (!menu || (!m_owner && !ownerControl))
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LRootWindow> window = m_owner ? GetRootWindowRef() : ownerControl->GetRootWindowRef();
    if (m_owner && !window)
    {
        return VOSK_E_FAIL;
    }
    // The window's hot keys count when the commands go to the window's queue or to a control in it.
    const bool windowKeys =
        window && window->GetHotKeys() && (!m_owner || m_owner.Get() == window->GetPostingReceiver().Get());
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
        if (!m_owner && ownerControl->HasLocalKeyBinding(name))
        {
            key = ownerControl->GetLocalKeyCode(name);
        }
        else if (windowKeys && window->GetHotKeys()->GetBindings().HasNotification(name))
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

// --- rows ---

std::int32_t LPopupMenu::RebuildItems()
{
    // Without a menu there is nothing to show, which counts as success. The order below matters:
    // rows must exist before they can be measured, and the separator count and widest entry must
    // be known before the content size is set.
    if (!m_menu)
    {
        return 0;
    }
    const RCPtr<LControl> self(this);
    const auto count = static_cast<std::uint32_t>(m_menu->GetItemCount());
    SetItemCount(count);
    // The last row control serves as the sample for all measurements. When there is none, the
    // sizes cannot be found and the answer is 1.
    const RCPtr<LCheckedListBoxItem> last = GetCheckedItemControl(GetItemControlCount() - 1);
    if (!last)
    {
        return 1;
    }
    if (m_rowChromeWidth < 0)
    {
        const RCPtr<LControl> checkBox = last->FindChild(L"checkBox");
        const RCPtr<LControl> hotKeyLabel = last->FindChild(L"hotKeyLabel");
        const double before = checkBox ? RightEdge(*checkBox) : 0;
        const double after = hotKeyLabel ? std::trunc(last->GetBounds().width) - RightEdge(*hotKeyLabel) : 0;
        // The width of a row apart from its texts. With a check box ending at 18 and a shortcut
        // ending 6 before the row's right edge it is 18 + 20 + 6 = 44. A template without one of
        // these parts adds 0 for it. The value is kept until UpdateSizeLimits resets it.
        m_rowChromeWidth = static_cast<std::int32_t>(before + TextGap + after);
    }
    // A separator row shows no text: its height is that of an empty row.
    last->SetEmpty(true);
    last->SetText(StringT<wchar_t, char>());
    last->UpdateLayout();
    m_separatorHeight = static_cast<std::int32_t>(last->GetBounds().height);
    // The sample row is an ordinary row again before the loop below gives the entries their text
    // and state.
    last->SetEmpty(false);

    m_separatorCount = 0;
    std::int32_t widest = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(static_cast<std::int32_t>(i));
        SetItem(i, ConstRCPtr<LTaggableObject>(item.Get()), 0.0, item->IsSubmenu(), item->Separator != 0);
        SetItemChecked(i, item->Checked != 0);
        SetItemEmpty(i, item->Separator != 0);
        m_separatorCount += item->Separator != 0 ? 1 : 0;
        widest = std::max(widest, MeasureRowWidth(static_cast<std::int32_t>(i)));
    }
    SetWidestItemWidth(widest);
    // The height first: it decides whether the vertical bar shows, and so whether the width needs room for
    // it beside the widest row.
    SetContentHeight(GetContentHeight());
    SetContentWidth(std::trunc(GetScrollBarSize().x) + widest);
    LayoutItemControls();
    FitRowsToClient();
    UpdateItemControlsFrom(0);
    return 0;
}

// The difference between the full client width and the visible one is the width of a shown
// vertical bar. With 200 and 184 it is 16, and each row is placed at the full client width less
// 16, which is 184.
void LPopupMenu::FitRowsToClient()
{
    // Each row reaches to the right edge of the visible client area, left of a shown vertical bar, whatever
    // width the row template asks for.
    const double barWidth = GetPartClientRect(-1).width - GetClientSize().width;
    for (std::int32_t i = 0; i < GetItemControlCount(); ++i)
    {
        FitRowToClient(*GetItemControlAt(i), barWidth);
    }
}

void LPopupMenu::FitRowToClient(LListBoxItem& row, double barWidth)
{
    PositionSpec position;
    SizeSpec size;
    // A row without a layout, or whose layout has no placement for axis 0, keeps the width it has.
    // Otherwise only the size is replaced and the horizontal position stays as the template gives
    // it.
    if (!row.GetLayoutDescriptor() || row.GetLayoutDescriptor()->GetPlacement(0, position, size) < 0)
    {
        return;
    }
    SizeSpec fitted = size;
    fitted.ToControl = SizeReferenceClient;
    fitted.Rel = 1;
    fitted.Abs = -barWidth;
    if (!(fitted == size))
    {
        row.SetPlacement(0, position, fitted);
    }
}

void LPopupMenu::OnClientSizeChanged()
{
    // The visible client width changes when the vertical bar appears or goes, so the rows are
    // fitted again after the base class has handled the change.
    LCheckedListBox::OnClientSizeChanged();
    FitRowsToClient();
}

// The widths of the entry's text and shortcut, each in its own font taken from the last row
// control, plus the width around them. The sum is rounded to the nearest whole number, halves away
// from zero: 83.5 becomes 84, and with 44 around the texts the row needs 128. Without a row or
// renderer the texts count as 0, and an index without an entry gives 0.
std::int32_t LPopupMenu::MeasureRowWidth(std::int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = m_menu ? m_menu->GetItem(index) : RCPtr<LMenuItemDescriptor>();
    const RCPtr<LListBoxItem> row = GetItemControlAt(GetItemControlCount() - 1);
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!item)
    {
        return 0;
    }
    double width = 0;
    if (row && window && window->GetRenderer())
    {
        const RCPtr<LRenderer>& renderer = window->GetRenderer();
        width = renderer->MeasureText(GetItemText(static_cast<std::uint32_t>(index)), row->GetFont()).width;
        if (const RCPtr<LControl> hotKeyLabel = row->FindChild(L"hotKeyLabel"))
        {
            width += renderer->MeasureText(item->HotKeyLabel, hotKeyLabel->GetFont()).width;
        }
    }
    const double rounded = width < 0 ? -std::floor(-width + 0.5) : std::floor(width + 0.5);
    return std::max(m_rowChromeWidth, 0) + static_cast<std::int32_t>(rounded);
}

std::int32_t LPopupMenu::AddItemControl()
{
    const std::int32_t result = LCheckedListBox::AddItemControl();
    const RCPtr<LListBoxItem> row = GetItemControlAt(GetItemControlCount() - 1);
    if (result >= 0 && row)
    {
        // Rows can be added after RebuildItems has fitted the others, so a new one is fitted on
        // its own at once.
        FitRowToClient(*row, GetPartClientRect(-1).width - GetClientSize().width);
    }
    if (result >= 0 && row && m_handler)
    {
        m_handler->Register(&LPopupMenu::OnRowHoverConditionChange,
                            ConstRCPtr<LNotificationDistributor>(row.Get()), L"NID_HOVER_CONDITION_CHANGE",
                            0);
    }
    return result;
}

std::int32_t LPopupMenu::UpdateItemControl(std::uint32_t index, std::int32_t& row)
{
    // The base class finds the row that shows the entry and returns it through the reference. An
    // entry without a row control needs nothing more, so the base result is passed on.
    const std::int32_t result = LCheckedListBox::UpdateItemControl(index, row);
    const RCPtr<LCheckedListBoxItem> control =
        result == 0 && row >= 0 ? GetCheckedItemControl(row) : RCPtr<LCheckedListBoxItem>();
    if (!control)
    {
        return result;
    }
    const RCPtr<LControl> hotKeyLabel = control->FindChild(L"hotKeyLabel");
    const RCPtr<LMenuItemDescriptor> item =
        m_menu ? m_menu->GetItem(static_cast<std::int32_t>(index)) : RCPtr<LMenuItemDescriptor>();
    std::int32_t checkLook = 0;
    if (item)
    {
        if (hotKeyLabel)
        {
            hotKeyLabel->SetText(item->HotKeyLabel);
        }
        control->SetEmpty(item->Separator != 0);
        control->SetEnabled(item->Enabled != 0);
        if (item->Checked != 0)
        {
            // Look 0 stands for an unchecked entry, 7 for a checked one and 8 for a checked one
            // under the pointer.
            checkLook = (control->GetConditions() & (ConditionHover | ConditionHoverShown)) != 0 ? 8 : 7;
        }
    }
    else
    {
        if (hotKeyLabel)
        {
            hotKeyLabel->SetText(StringT<wchar_t, char>());
        }
        // A row without an entry behind it is cleared and disabled, so that it shows no shortcut
        // left over from an earlier entry.
        control->SetEnabled(false);
        control->ShowItemLook(0, 1);
    }
    control->ShowCheckBoxLook(checkLook, 1);
    // The shortcut is drawn in the row's current text style.
    if (const RCPtr<LLook> look = control->GetLook(-1); hotKeyLabel && look && look->GetTextForegroundPart())
    {
        hotKeyLabel->SetLookReference(look->GetTextForegroundPart(), -1);
    }
    return result;
}

// Separators have their own measured height and all other entries the common row height: 5 entries
// with 1 separator of 6 and rows of 20 give 6 + 4 * 20 = 86. The products are formed in 64 bits,
// so that they do not overflow before the final conversion.
std::int32_t LPopupMenu::GetContentHeight() const
{
    const std::int64_t rows = static_cast<std::int64_t>(GetItemCount()) - m_separatorCount;
    return static_cast<std::int32_t>(std::int64_t{m_separatorCount} * m_separatorHeight +
                                     rows * GetRowHeight());
}

bool LPopupMenu::IsItemSelectable(std::uint32_t index) const
{
    const RCPtr<LMenuItemDescriptor> item =
        m_menu ? m_menu->GetItem(static_cast<std::int32_t>(index)) : RCPtr<LMenuItemDescriptor>();
    return item && item->Enabled != 0 && item->Separator == 0;
}

// Refused, because an entry's index in the list is also its index in m_menu; swapping the rows
// alone would make a row run another entry's command.
std::int32_t LPopupMenu::SwapItems(std::uint32_t /*a*/, std::uint32_t /*b*/)
{
    return VOSK_E_NOTIMPL;
}

// --- item states and commands ---

void LPopupMenu::UpdateItemStates()
{
    if (!m_commandUpdater)
    {
        if (const RCPtr<LControl> owner = GetOwnerControl())
        {
            m_commandUpdater = owner->GetMenuHandlerRef();
        }
    }
    if (!m_commandUpdater || !m_menu)
    {
        return;
    }
    // The updater holds the control as const; asking it for states is what the updater is for.
    auto* control = const_cast<LControl*>(m_commandUpdater->GetControl().Get());
    if (control == nullptr)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    DeselectAll();
    for (std::int32_t i = m_menu->GetItemCount() - 1; i >= 0; --i)
    {
        const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(i);
        if (item->IsSubmenu() || item->Separator != 0)
        {
            continue;
        }
        // The state starts from the entry's present values, so whatever the control leaves
        // untouched stays as it is, and SetItemInfo then finds no change.
        MenuItemState state;
        m_menu->GetItemInfo(i, state);
        control->QueryCommandState(m_menu, i, item->Command, state);
        SetItemInfo(i, state);
    }
}

// Answers 0 after a change, 1 when the entry already has this state, and an error for an index
// without an entry. A separator ignores the enabled and checked values, and a submenu entry
// ignores the checked one.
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
    // A new text can change the widest row, so the whole list is measured again rather than this
    // row alone.
    if (state.Text != item->Label)
    {
        item->Label = state.Text;
        RebuildItems();
    }
    std::int32_t row = -1;
    UpdateItemControl(static_cast<std::uint32_t>(index), row);
    return 0;
}

// Only an enabled entry with a command of its own can be chosen; a submenu entry, a separator or a
// disabled entry is an error and sends nothing.
std::int32_t LPopupMenu::ChooseItem(std::int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = m_menu ? m_menu->GetItem(index) : RCPtr<LMenuItemDescriptor>();
    if (!item || item->IsSubmenu() || item->Separator != 0 || item->Enabled == 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    // A menu bar's popup first gives the focus back to the control that had it before the bar was used.
    for (RCPtr<LControl> ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (const auto* bar = dynamic_cast<const LMainMenu*>(ancestor.Get()))
        {
            if (const RCPtr<LControl> saved = bar->GetSavedFocus(); saved && saved->GetRootWindowRef())
            {
                saved->SetFocus(true);
            }
            break;
        }
    }
    // A dismissal already under way is not started again. When this call starts it, the level is
    // hidden before the command goes out, and the chain is removed only after GetOwner has been
    // asked, since without a set queue that method climbs the parents.
    const bool dismiss = m_autoDismiss && !m_dismissing;
    if (dismiss)
    {
        SetVisible(false);
    }
    if (const ConstRCPtr<LNotificationReceiver> owner = GetOwner())
    {
        // Listeners on the popup hear of the choice first, then the owner receives the command.
        // The command carries the menu and the index, so that the receiver can tell which entry
        // was meant.
        Notify(LNotification::Create(L"NID_ITEM_ACTIVATED", RCPtr<LRefCountedObject>()));
        const ConstRCPtr<LMenuActivationParam> parameter = LMenuActivationParam::Create(
            ConstRCPtr<LMenuDescriptor>(m_menu), static_cast<std::uint32_t>(index));
        if (const RCPtr<LNotification> command = LNotification::Create(
                item->Command.GetChars(),
                RCPtr<LRefCountedObject>(const_cast<LMenuActivationParam*>(parameter.Get()))))
        {
            const_cast<LNotificationReceiver*>(owner.Get())
                ->Receive(ConstRCPtr<LNotificationDistributor>(), command);
        }
    }
    if (dismiss)
    {
        Dismiss();
    }
    return 0;
}

std::int32_t LPopupMenu::OnRowHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                   const RCPtr<LNotification>& notification)
{
    const auto parameter = ConstRCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    const RCPtr<LControl> row(
        dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(distributor.Get())));
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (!parameter || !row || !m_menu || application == nullptr)
    {
        return 0;
    }
    const RCPtr<LMenuItemDescriptor> item = m_menu->GetItem(GetItemIndexOfControl(row));
    // The exclusive or leaves the bits that differ between the two states. Only a change of the
    // shown hover matters here: gaining it puts the entry's status text up, unless that is empty,
    // and losing it restores the application's own.
    const std::uint32_t changed = parameter->previous ^ parameter->current;
    if (!item || (changed & ConditionHoverShown) == 0)
    {
        return 0;
    }
    if ((parameter->current & ConditionHoverShown) != 0)
    {
        if (!item->StatusText.IsEmpty())
        {
            application->SetStatusText(item->StatusText, false);
        }
    }
    else
    {
        application->RefreshStatusText(false);
    }
    return 0;
}

// --- submenus ---

std::int32_t LPopupMenu::OpenSubmenu(std::int32_t index)
{
    const RCPtr<LMenuItemDescriptor> item = m_menu ? m_menu->GetItem(index) : RCPtr<LMenuItemDescriptor>();
    LControlFactory* factory = Factory();
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    if (!item || !item->IsSubmenu())
    {
        return VOSK_E_INVALIDARG;
    }
    // A submenu is built from this popup's own descriptor and layout, so without them, or without
    // a factory, none can be made.
    if (factory == nullptr || !descriptor || !descriptor->Layout)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControl> self(this);
    CloseSubmenu();
    // The level just closed had the same name, submenu, so removals still pending are carried out
    // before the new child is created.
    ProcessPendingRemovals();
    // While it is made and shown, the new level takes the focus from this one and may hand it back; neither
    // leaves the chain.
    m_closingSubmenu = true;
    const RCPtr<LControl> control =
        factory->CreateControl(factory->CopyControlDescriptor(descriptor->Clone(L"submenu"),
                                                              descriptor->Layout->Clone(), L"submenu"),
                               self);
    m_submenu = RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(control.Get()));
    if (!m_submenu)
    {
        // A control of another class cannot serve as a level. It is destroyed, and the flag is
        // cleared again so that it does not outlast the failed attempt.
        if (control)
        {
            control->Destroy();
        }
        m_closingSubmenu = false;
        return VOSK_E_FAIL;
    }
    // The new level takes over the owner, the dismissal setting and the updater before it is
    // filled and shown. ShowSubmenuOf needs the owner to find the shortcut labels, and becoming
    // visible uses the updater to ask for the states.
    m_openItem = item;
    m_submenu->m_owner = m_owner;
    m_submenu->m_autoDismiss = m_autoDismiss;
    m_submenu->m_commandUpdater = m_commandUpdater;
    m_submenu->ShowSubmenuOf(index);

    // Beside the row, to its right unless that passes the window's right edge; as low as the window allows.
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    const RCPtr<LListBoxItem> row = GetItemControlAt(GetItemControlRow(static_cast<std::uint32_t>(index)));
    if (window && row)
    {
        const DoublePoint popup = GetRootPosition();
        const DoublePoint rowCorner = row->GetRootPosition();
        const LongPoint extent = window->GetClientSize();
        const double width = m_submenu->GetBounds().width;
        const double height = m_submenu->GetBounds().height;
        const double rowRight = std::trunc(rowCorner.x + row->GetBounds().width - popup.x);
        // Positions are relative to this popup until the final placement. In a window 800 wide, a
        // popup at 700 with the row's right edge at 150 and a submenu 150 wide would reach 1000,
        // so x becomes -150 and the submenu starts at 550. If that passes the left edge, the right
        // side is used after all.
        double x = rowRight;
        if (popup.x + x + width > extent.x)
        {
            x = -width;
            if (popup.x + x < 0)
            {
                x = rowRight;
            }
        }
        double y = std::trunc(rowCorner.y - popup.y);
        // In a window 600 high, a popup at 400 with the row at 100 and a submenu 200 high would
        // end at 700. y becomes 600 - 200 - 400 = 0, and the submenu ends at the window's lower
        // edge.
        if (popup.y + y + height > extent.y)
        {
            y = extent.y - height - popup.y;
        }
        if (popup.y + y < 0)
        {
            y = 0;
        }
        PlaceAtWindowPoint(*m_submenu, DoublePoint{popup.x + x, popup.y + y});
    }
    m_submenu->SetVisible(true);
    m_closingSubmenu = false;
    return 0;
}

// Runs on the new level, while the index refers to the parent's menu. The entry is itself a menu
// and is shared with the parent, not cloned, so states and texts set here are written into the
// parent's descriptor too.
std::int32_t LPopupMenu::ShowSubmenuOf(std::int32_t index)
{
    const RCPtr<LPopupMenu> parent = GetParentPopup();
    const RCPtr<LMenuItemDescriptor> item =
        parent && parent->m_menu ? parent->m_menu->GetItem(index) : RCPtr<LMenuItemDescriptor>();
    if (!item || !item->IsSubmenu())
    {
        return VOSK_E_INVALIDARG;
    }
    m_menu = item;
    AssignHotKeyLabels(m_menu);
    return RebuildItems();
}

std::int32_t LPopupMenu::CloseSubmenu()
{
    StopSubmenuTimer();
    if (const RCPtr<LPopupMenu> submenu = m_submenu)
    {
        const RCPtr<LControl> self(this);
        // The flag stays set until this level's next SetFocus. That call is then taken as the
        // focus coming back from the closed level and does not dismiss the chain.
        m_closingSubmenu = true;
        // Deeper levels close first, so each one is hidden and removed while its parent is still
        // in place.
        submenu->CloseSubmenu();
        submenu->SetVisible(false);
        RemoveChild(submenu);
        m_submenu = RCPtr<LPopupMenu>();
    }
    m_openItem = RCPtr<LMenuItemDescriptor>();
    return 0;
}

std::int32_t LPopupMenu::Dismiss()
{
    const RCPtr<LControl> self(this);
    // Set before anything is hidden, because hiding changes the focus and the conditions, and
    // their handlers would otherwise call Dismiss again. A submenu passes the call up, so every
    // level from here to the top is marked and the top level does the removal.
    m_dismissing = true;
    if (const RCPtr<LPopupMenu> parent = GetParentPopup())
    {
        return parent->Dismiss();
    }
    StopSubmenuTimer();
    CloseSubmenu();
    // Hiding hands a focus the chain holds back to its owner before the popup is removed.
    SetVisible(false);
    if (const RCPtr<LControl> parent = GetParent())
    {
        parent->RemoveChild(self);
    }
    return 0;
}

std::int32_t LPopupMenu::PopupAtPointer()
{
    if (const RCPtr<LRootWindow>& window = GetRootWindowRef())
    {
        const DoubleRect& bounds = GetBounds();
        const LongPoint corner =
            FitInsideWindow(window->GetCursorPos(), DoublePoint{bounds.width, bounds.height}.ToLongPoint(),
                            window->GetClientSize());
        PlaceAtWindowPoint(*this, DoublePoint{static_cast<double>(corner.x), static_cast<double>(corner.y)});
    }
    SetVisible(true);
    // Becoming visible may already have brought the focus. Asking a level that has it once more
    // would dismiss the chain.
    if (!HasFocus())
    {
        SetFocus(true);
    }
    return 0;
}

// Calling this again while the timer runs only moves the start time, so the delay counts from the
// latest selection change. m_timerPending makes sure that each begin of idle processing is matched
// by one end in StopSubmenuTimer.
void LPopupMenu::StartSubmenuTimer()
{
    m_timerStart = GetApplication() ? GetApplication()->GetTimeMilliseconds() : 0;
    if (!m_timerPending)
    {
        m_timerPending = true;
        BeginIdleProcessing();
    }
}

void LPopupMenu::StopSubmenuTimer()
{
    if (m_timerPending)
    {
        m_timerPending = false;
        EndIdleProcessing();
    }
}

void LPopupMenu::OnIdleTick()
{
    LCheckedListBox::OnIdleTick();
    const std::uint32_t now = GetApplication() ? GetApplication()->GetTimeMilliseconds() : 0;
    // The difference is unsigned, so it stays right when the millisecond counter wraps around. At
    // exactly 250 ms the popup still waits; 251 is the first value that acts.
    if (!m_timerPending || now - m_timerStart <= SubmenuDelayMs)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    // Closing also stops the timer, so one delay leads to one action. What opens next depends on
    // the row selected now: a submenu entry opens its submenu, and another entry leaves the chain
    // closed at this level.
    CloseSubmenu();
    if (const RCPtr<LMenuItemDescriptor> item = GetFocusItem(); item && item->IsSubmenu())
    {
        OpenSubmenu(GetFocusRow());
    }
}

RCPtr<LMenuItemDescriptor> LPopupMenu::GetFocusItem() const
{
    return m_menu && GetFocusRow() >= 0 ? m_menu->GetItem(GetFocusRow()) : RCPtr<LMenuItemDescriptor>();
}

bool LPopupMenu::IsPointerOverRow(std::uint32_t index) const
{
    const RCPtr<LListBoxItem> row = GetItemControlAt(GetItemControlRow(index));
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (!row || !window)
    {
        return false;
    }
    const LongPoint pointer = window->GetCursorPos();
    const DoublePoint corner = row->GetRootPosition();
    const DoubleRect& bounds = row->GetBounds();
    // The left and top edges belong to the row and the right and bottom ones do not, so a point on
    // the border of two adjoining rows lies in just one of them.
    return pointer.x >= corner.x && pointer.y >= corner.y && pointer.x < corner.x + bounds.width &&
           pointer.y < corner.y + bounds.height;
}

// Called by the submenu when its own selection moves. On the way there the pointer may have
// crossed other rows of this level; their selection is undone here, and the timer that would have
// closed the submenu is stopped.
void LPopupMenu::SelectOpenSubmenuRow()
{
    if (!m_openItem || !m_menu)
    {
        return;
    }
    if (GetFocusItem().Get() != m_openItem.Get())
    {
        for (std::int32_t i = 0; i < m_menu->GetItemCount(); ++i)
        {
            if (m_menu->GetItem(i).Get() == m_openItem.Get())
            {
                SelectRange(static_cast<std::uint32_t>(i), i, 1);
                break;
            }
        }
    }
    StopSubmenuTimer();
}

void LPopupMenu::OnSelectionChanged()
{
    const RCPtr<LMenuItemDescriptor> item = GetFocusItem();
    if (!item)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    if (const RCPtr<LPopupMenu> parent = GetParentPopup())
    {
        parent->SelectOpenSubmenuRow();
    }
    if (!item->IsSubmenu())
    {
        if (m_submenu)
        {
            // The open submenu closes once the pointer stayed off its entry long enough.
            StartSubmenuTimer();
        }
        return;
    }
    // Back on the entry whose submenu is open: the pending close is called off and the submenu
    // stays.
    if (item.Get() == m_openItem.Get() && m_submenu)
    {
        StopSubmenuTimer();
        return;
    }
    // Only the pointer opens a submenu by resting. A selection moved by keys leaves the entry
    // closed until Right or Return enters it.
    if (IsPointerOverRow(static_cast<std::uint32_t>(GetFocusRow())))
    {
        StartSubmenuTimer();
    }
}

// Opens the selected entry's submenu without delay, gives it the focus and selects its first entry
// that is neither disabled nor a separator. If there is none, nothing in the submenu is selected.
void LPopupMenu::EnterSubmenu()
{
    const RCPtr<LControl> self(this);
    if (OpenSubmenu(GetFocusRow()) == 0 && m_submenu)
    {
        const RCPtr<LPopupMenu> submenu = m_submenu;
        // Shown under a focused level, it has mostly taken the focus already; asked again, it would end
        // the chain.
        if (!submenu->HasFocus())
        {
            submenu->SetFocus(true);
        }
        for (std::uint32_t i = 0; i < submenu->GetItemCount(); ++i)
        {
            if (submenu->IsItemSelectable(i))
            {
                submenu->SelectRange(i, -1, 1);
                break;
            }
        }
    }
}

void LPopupMenu::OnItemActivated()
{
    const RCPtr<LMenuItemDescriptor> item = GetFocusItem();
    if (!item)
    {
        return;
    }
    if (!item->IsSubmenu())
    {
        ChooseItem(GetFocusRow());
    }
    else if (item.Get() != m_openItem.Get() || !m_submenu)
    {
        EnterSubmenu();
    }
}

// --- input and dismissal ---

void LPopupMenu::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    // A release over a row chooses it or opens its submenu; the popup activates its rows itself, so that
    // a submenu entry leaves the chain open and NID_ITEM_ACTIVATED goes out once.
    const std::int32_t index = parameter ? ItemAtPoint(parameter->point) : -1;
    if (index < 0)
    {
        LCheckedListBox::OnLeftButtonUp(parameter);
        return;
    }
    // A release over a separator or a disabled entry does nothing, and the popup stays open.
    if (IsItemSelectable(static_cast<std::uint32_t>(index)))
    {
        const RCPtr<LControl> self(this);
        if (GetFocusRow() != index)
        {
            SelectRange(static_cast<std::uint32_t>(index), -1, 1);
        }
        // The row under the pointer is selected first, because activation works on the selected
        // row.
        OnItemActivated();
    }
}

// Left, Right, Escape and Return are answered with 0 even when they change nothing, such as Left
// on the top level, so they go no further as unhandled keys. Other keys get the list box's
// handling.
std::int32_t LPopupMenu::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    switch (key->key.code)
    {
    case LeftKey:
        if (const RCPtr<LPopupMenu> parent = GetParentPopup())
        {
            parent->CloseSubmenu();
        }
        return 0;
    case RightKey:
        if (const RCPtr<LMenuItemDescriptor> item = GetFocusItem(); item && item->IsSubmenu())
        {
            EnterSubmenu();
        }
        return 0;
    case EscapeKey:
        if (m_autoDismiss && !m_dismissing)
        {
            Dismiss();
        }
        return 0;
    case ReturnKey:
        if (GetFocusRow() >= 0 && IsItemSelectable(static_cast<std::uint32_t>(GetFocusRow())))
        {
            OnItemActivated();
        }
        return 0;
    default:
        return LCheckedListBox::OnKeyDown(key);
    }
}

// Searches the submenus below this level and then the popups above it. The popup itself is not
// counted, so the answer for its own address is false.
bool LPopupMenu::IsInMenuChain(const LPopupMenu& popup) const
{
    for (const LPopupMenu* level = m_submenu.Get(); level != nullptr; level = level->m_submenu.Get())
    {
        if (level == &popup)
        {
            return true;
        }
    }
    for (RCPtr<LPopupMenu> level = GetParentPopup(); level; level = level->GetParentPopup())
    {
        if (level.Get() == &popup)
        {
            return true;
        }
    }
    return false;
}

void LPopupMenu::OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    LCheckedListBox::OnPointerMove(parameter);
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    // Matters only while this popup holds the mouse capture with the left button down: the capture
    // sends it moves that lie over other levels. Inside its own bounds the list box has already
    // done the work.
    if (!parameter || !window || (GetConditions() & ConditionCapture) == 0 ||
        (GetConditions() & (ConditionLeftPressed | ConditionLeftDrag)) == 0)
    {
        return;
    }
    const LongPoint& point = parameter->point;
    if (point.x >= 0 && point.y >= 0 && point.x < GetBounds().width && point.y < GetBounds().height)
    {
        return;
    }
    // The press travels on to the level of the chain under the pointer.
    const DoublePoint corner = GetRootPosition();
    const LongPoint windowPoint{static_cast<std::int32_t>(corner.x) + point.x,
                                static_cast<std::int32_t>(corner.y) + point.y};
    LongPoint local;
    const RCPtr<LControl> hit = window->HitTest(windowPoint, local, false);
    if (!hit)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    // Over a menu row the press is handed to the row itself, with the point in the row's
    // coordinates. Elsewhere the climb below finds the popup that contains the hit and converts
    // the point to that level. Rows and popups outside the chain are ignored.
    if (dynamic_cast<LMenuListBoxItem*>(hit.Get()) != nullptr)
    {
        const auto* popup = dynamic_cast<LPopupMenu*>(hit->GetParent().Get());
        if (popup != nullptr && IsInMenuChain(*popup))
        {
            hit->OnDragStart(MouseButtonLeft, local.x, local.y);
        }
        return;
    }
    RCPtr<LControl> level = hit;
    while (level && dynamic_cast<LPopupMenu*>(level.Get()) == nullptr)
    {
        level = level->GetParent();
    }
    if (level && IsInMenuChain(static_cast<LPopupMenu&>(*level)))
    {
        DoublePoint inLevel{static_cast<double>(windowPoint.x), static_cast<double>(windowPoint.y)};
        const DoublePoint levelCorner = level->GetRootPosition();
        level->OnDragStart(MouseButtonLeft, static_cast<std::int32_t>(inLevel.x - levelCorner.x),
                           static_cast<std::int32_t>(inLevel.y - levelCorner.y));
    }
}

HRESULT LPopupMenu::SetFocus(bool first)
{
    const RCPtr<LControl> self(this);
    // A request for the focus while this level or one below it already has it ends the chain,
    // unless the level expects the focus back from a submenu it opened or closed. The flag covers
    // a single request and is cleared afterwards.
    if ((HasFocus() || ContainsFocus()) && !m_closingSubmenu && m_autoDismiss && !m_dismissing)
    {
        Dismiss();
    }
    m_closingSubmenu = false;
    return LCheckedListBox::SetFocus(first);
}

void LPopupMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    if (!parameter)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const std::uint32_t changed = parameter->previous ^ parameter->current;
    const std::uint32_t focus = ConditionHasFocus | ConditionContainsFocus;
    // When the focus has left the popup and everything inside it, the whole chain goes. Only the
    // top level reacts, because the focus moving from one level to another still lies inside it.
    if ((changed & focus) != 0 && (parameter->current & focus) == 0 && !GetParentPopup() && IsDisplayed(0) &&
        m_autoDismiss && !m_dismissing)
    {
        Dismiss();
        return;
    }
    if ((changed & ConditionVisible) != 0)
    {
        // Command states are refreshed each time the popup appears, so they match the owner at
        // that moment. When the top level is hidden its submenus close with it; a submenu needs no
        // such step, as CloseSubmenu has already closed the deeper levels before hiding it.
        if ((parameter->current & ConditionVisible) != 0)
        {
            UpdateItemStates();
        }
        else if (!GetParentPopup())
        {
            CloseSubmenu();
        }
    }
}

} // namespace Vosk
