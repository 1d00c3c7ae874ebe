/*
 * Stores one entry per item with its check state and icon, keeps a running count of checked items,
 * and ties each row's check box to the entry it shows. A check box event goes through
 * OnCheckBoxEvent, which first stores the state and then selects the item and notifies, so
 * listeners find the entry and the count up to date. In the other direction UpdateItemControl
 * copies an entry to its row with the value notification muted. Code that changes a checked flag
 * must adjust the count too, or call RecountChecked afterwards.
 */
#include "controls/CheckedListBox.h"

#include "app/Bitmap.h"
#include "controls/Button.h"
#include "controls/CheckedListBoxItem.h"
#include "controls/ControlParams.h"
#include "render/Look.h"
#include "render/VisualPart.h"

#include <optional>
#include <typeinfo>
#include <utility>

namespace Vosk
{
namespace
{

// The look of the list whose docked parts list the row icons.
constexpr std::int32_t IconLook = 3;

} // namespace

LCheckedListBox::LCheckedListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                 bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LCheckedListBox::~LCheckedListBox() = default;

VOSKRESULT LCheckedListBox::ReleaseInternalReferences()
{
    m_icons.Clear();
    m_entries.clear();
    m_handler = ConstRCPtr<LNotificationHandler<LCheckedListBox>>();
    return LListBox::ReleaseInternalReferences();
}

std::int32_t LCheckedListBox::Initialize()
{
    // The rows that the list box's start makes are bound as they come.
    m_handler = LNotificationHandler<LCheckedListBox>::Create(this);
    const std::int32_t result = LListBox::Initialize();
    // Derived lists (tree view, popup menu) use their look 3 for other things.
    if (typeid(*this) == typeid(LCheckedListBox) && GetLookCount() > IconLook)
    {
        if (const RCPtr<LLook> look = GetLook(IconLook))
        {
            for (std::int32_t i = 0; i < look->GetDockedPartCount(); ++i)
            {
                const ConstRCPtr<LVisualPart> part = look->GetDockedPart(i);
                // Parts without a bitmap are skipped, so the icon array has no gaps and the repeat
                // in GetItemIcon uses only real bitmaps.
                if (part && part->GetBitmap())
                {
                    m_icons.Add(part->GetBitmap());
                }
            }
        }
    }
    return result;
}

// --- the entry store ---

std::uint32_t LCheckedListBox::GetItemCount() const
{
    return static_cast<std::uint32_t>(m_entries.size());
}

ListBoxItemEntry& LCheckedListBox::GetItemEntry(std::uint32_t index)
{
    return m_entries[index];
}

CheckedListBoxItemEntry& LCheckedListBox::GetCheckedItemEntry(std::int32_t index)
{
    return m_entries[static_cast<std::size_t>(index)];
}

// An index equal to the item count appends. The new entry is unchecked, so the checked count stays
// right.
std::int32_t LCheckedListBox::InsertItemEntry(std::uint32_t index)
{
    m_entries.insert(m_entries.begin() + index, CheckedListBoxItemEntry());
    return 0;
}

std::int32_t LCheckedListBox::RemoveItemEntry(std::uint32_t index)
{
    // Read before the erase, after which this index names the next item.
    if (m_entries[index].checked)
    {
        --m_checkedCount;
    }
    m_entries.erase(m_entries.begin() + index);
    return 0;
}

std::int32_t LCheckedListBox::SwapItems(std::uint32_t a, std::uint32_t b)
{
    // State and icon move with the whole entry, and the checked count does not change.
    std::swap(m_entries[a], m_entries[b]);
    return 0;
}

std::int32_t LCheckedListBox::SetItemCount(std::uint32_t count)
{
    // The base changes the entries first; counting before it would include items about to be
    // removed.
    const std::int32_t result = LListBox::SetItemCount(count);
    RecountChecked();
    return result;
}

void LCheckedListBox::RecountChecked()
{
    m_checkedCount = 0;
    // Both the item count and the entry come from virtual methods, so a derived list that stores
    // its entries elsewhere is counted correctly.
    for (std::uint32_t i = 0; i < GetItemCount(); ++i)
    {
        m_checkedCount += CheckedEntry(i).checked ? 1 : 0;
    }
}

bool LCheckedListBox::IsItemChecked(std::uint32_t index) const
{
    return index < GetItemCount() && CheckedEntry(index).checked;
}

void LCheckedListBox::SetItemChecked(std::uint32_t index, bool checked)
{
    // An unchanged state ends here, so the step of 1 below cannot count the same check twice.
    if (index >= GetItemCount() || CheckedEntry(index).checked == checked)
    {
        return;
    }
    GetCheckedItemEntry(static_cast<std::int32_t>(index)).checked = checked;
    m_checkedCount += checked ? 1 : -1;
    std::int32_t row = -1;
    UpdateItemControl(index, row);
}

ConstRCPtr<LBitmap> LCheckedListBox::GetItemIcon(std::uint32_t index) const
{
    if (index >= GetItemCount())
    {
        return ConstRCPtr<LBitmap>();
    }
    // Skin icons take precedence over the entry's own. With three of them, item 7 shows icon 7 % 3
    // = 1.
    if (m_icons.GetCount() > 0)
    {
        return m_icons.GetAt(
            static_cast<std::int32_t>(index % static_cast<std::uint32_t>(m_icons.GetCount())));
    }
    return CheckedEntry(index).icon;
}

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetCheckedItemControl(std::int32_t row) const
{
    return RCPtr<LCheckedListBoxItem>(dynamic_cast<LCheckedListBoxItem*>(GetItemControlAt(row).Get()));
}

// --- rows ---

ConstRCPtr<LNotificationDistributor> LCheckedListBox::SetCheckBoxMode(const LCheckedListBoxItem& item,
                                                                      bool autoCheck)
{
    const RCPtr<LButton> checkBox = item.GetCheckBox();
    if (!checkBox)
    {
        return ConstRCPtr<LNotificationDistributor>();
    }
    const ConstRCPtr<LNotificationDistributor> source(checkBox.Get());
    checkBox->SetAutoValueSet(autoCheck);
    // Removes the binding of the mode being left. Otherwise, after a mode switch, one click could
    // be handled both as a click and as a value change.
    RemoveNotificationHandler(source, CheckBoxNotification(!autoCheck));
    return source;
}

const wchar_t* LCheckedListBox::CheckBoxNotification(bool autoCheck)
{
    return autoCheck ? L"NID_VALUE_CHANGE" : L"NID_LEFT_CLICK";
}

void LCheckedListBox::BindCheckBox(const LCheckedListBoxItem& item, bool autoCheck)
{
    // The handler exists only between Initialize and ReleaseInternalReferences; outside that span
    // nothing is bound.
    if (!m_handler)
    {
        return;
    }
    if (const ConstRCPtr<LNotificationDistributor> source = SetCheckBoxMode(item, autoCheck))
    {
        m_handler->Register(&LCheckedListBox::OnCheckBoxEvent, source, CheckBoxNotification(autoCheck), 0);
    }
}

std::int32_t LCheckedListBox::AddItemControl()
{
    const std::int32_t result = LListBox::AddItemControl();
    if (result >= 0)
    {
        // The row just made is the last one, hence the count minus 1. A row of another class gives
        // null and is left unbound.
        if (const RCPtr<LCheckedListBoxItem> item = GetCheckedItemControl(GetItemControlCount() - 1))
        {
            BindCheckBox(*item, m_autoCheck);
        }
    }
    return result;
}

void LCheckedListBox::SetAutoCheck(bool on)
{
    if (on == m_autoCheck)
    {
        return;
    }
    // Stored as well as applied to the present rows, because AddItemControl reads it for rows made
    // later.
    m_autoCheck = on;
    for (std::int32_t row = GetItemControlCount(); row-- > 0;)
    {
        if (const RCPtr<LCheckedListBoxItem> item = GetCheckedItemControl(row))
        {
            BindCheckBox(*item, on);
        }
    }
}

std::int32_t LCheckedListBox::UpdateItemControl(std::uint32_t index, std::int32_t& row)
{
    const std::int32_t result = LListBox::UpdateItemControl(index, row);
    // The row number is used only after the base update succeeds, since that call may change it.
    const RCPtr<LCheckedListBoxItem> item =
        result == 0 ? GetCheckedItemControl(row) : RCPtr<LCheckedListBoxItem>();
    const RCPtr<LButton> checkBox = item ? item->GetCheckBox() : RCPtr<LButton>();
    if (!checkBox)
    {
        return result;
    }
    // A row may be updated for an index past the last item; it is then unchecked, given a null
    // icon and hidden.
    const bool exists = index < GetItemCount();
    {
        // Showing the item's state is no change by the user.
        const ConstRCPtr<LNotificationDistributor> source(checkBox.Get());
        LNotificationHandler<LCheckedListBox>::Method method = nullptr;
        std::uint32_t flags = 0;
        std::optional<CAutoNotificationDisabler<LCheckedListBox>> muted;
        // Only an existing binding is muted. Click mode has no value binding, and a derived list
        // may have bound a handler of its own. Method and flags are filled by the search and not
        // used further.
        if (m_autoCheck && m_handler &&
            m_handler->FindBinding(source, L"NID_VALUE_CHANGE", method, flags) == 0)
        {
            muted.emplace(m_handler, source, L"NID_VALUE_CHANGE");
        }
        // The muting ends with this block, so the user's next change is reported again.
        item->SetCheckBoxValue(exists && CheckedEntry(index).checked);
    }
    item->SetCheckBoxIcon(GetItemIcon(index));
    item->ShowCheckBox(exists);
    return result;
}

std::int32_t LCheckedListBox::StoreCheckBoxState(const ConstRCPtr<LNotificationDistributor>& checkBox,
                                                 double& value)
{
    const RCPtr<LControl> control(
        dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(checkBox.Get())));
    // The check box's parent is the row control, and the row leads to the item it shows at
    // present.
    const std::int32_t index = control ? GetItemIndexOfControl(control->GetParent()) : -1;
    if (index < 0 || static_cast<std::uint32_t>(index) >= GetItemCount())
    {
        return -1;
    }
    value = control->GetValue();
    // The value is a double, so 0.5 divides the states: 0.0 is unchecked and 1.0 is checked.
    const bool checked = value >= 0.5;
    CheckedListBoxItemEntry& entry = GetCheckedItemEntry(index);
    // In click mode the box has not toggled, so its value normally matches the entry and the count
    // stays as it is.
    if (entry.checked != checked)
    {
        entry.checked = checked;
        m_checkedCount += checked ? 1 : -1;
    }
    return index;
}

void LCheckedListBox::ReportCheckBoxEvent(std::int32_t index, double value, const LNotification& notification)
{
    const ConstRCPtr<LIndexedDataWithValueParam> parameter =
        LIndexedDataWithValueParam::Create(ConstRCPtr<LRefCountedObject>(), index, value);
    // Selected before the notification goes out, so a listener that asks for the selection gets
    // this item.
    SelectRange(static_cast<std::uint32_t>(index), index, 1);
    const bool autoCheck = notification.GetID() == InternNotificationID(CheckBoxNotification(true));
    Notify(LNotification::Create(
        autoCheck ? L"NID_ITEM_CHECK_CHANGE" : L"NID_ITEM_CHECKBOX_CLICKED",
        RCPtr<LRefCountedObject>(const_cast<LIndexedDataWithValueParam*>(parameter.Get()))));
}

std::int32_t LCheckedListBox::OnCheckBoxEvent(const ConstRCPtr<LNotificationDistributor>& distributor,
                                              const RCPtr<LNotification>& notification)
{
    // Keeps the list alive if a listener drops the last other reference during the notification.
    const RCPtr<LControl> self(this);
    double value = 0;
    const std::int32_t index = StoreCheckBoxState(distributor, value);
    if (index >= 0)
    {
        ReportCheckBoxEvent(index, value, *notification);
    }
    return 1;
}

} // namespace Vosk
