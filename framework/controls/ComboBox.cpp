/*
 * Joins a text, a "listBox" child and an optional text box into one choice. Initialize finds the
 * list and binds the notifications, and ShowDropDown sizes and places the list before showing it.
 * Choices by row, by call and by validated text end in SelectItem, which brings the index, the
 * list's selection and the shown text into line and reports a changed index. The list is the store
 * of the items, so m_selectedIndex must be kept in step when items are inserted or cut off.
 * Methods that notify hold a reference to the combo box while listeners run.
 */
#include "controls/ComboBox.h"

#include "app/RootWindow.h"
#include "app/StringTable.h"
#include "controls/ControlParams.h"
#include "controls/ListBox.h"
#include "foundation/Exception.h"
#include "foundation/WideText.h"

#include <algorithm>
#include <cmath>

#include <windows.h>

namespace Vosk
{
namespace
{

// The key word of a plain key press: key down and the virtual key, no modifier.
constexpr std::uint32_t PlainKey(std::uint8_t virtualKey)
{
    // The virtual key goes into bits 16 to 23, so Escape (0x1B) gives 0x1B0000 plus the key-down
    // bit. Callers compare for equality, so a code with a further bit set does not match.
    return KeyCode::KeyDown | (static_cast<std::uint32_t>(virtualKey) << 16);
}

// Tested with "!= 0", so either of the two conditions counts as a press.
constexpr std::uint32_t LeftPress = ConditionLeftPressed | ConditionLeftDrag;

} // namespace

LComboBox::LComboBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LComboBox::~LComboBox() = default;

VOSKRESULT LComboBox::ReleaseInternalReferences()
{
    // Once this has run the list is null, which is why the other methods test m_list before they
    // use it.
    m_list = RCPtr<LListBox>();
    m_comboHandler = ConstRCPtr<LNotificationHandler<LComboBox>>();
    return LDropDownControl::ReleaseInternalReferences();
}

std::int32_t LComboBox::ReadCreateParams()
{
    const std::int32_t result = LDropDownControl::ReadCreateParams();
    // The index is kept for Initialize, because the list does not exist for this class yet.
    // Without the parameter item 0 is chosen; a negative or too large value leaves nothing
    // selected.
    m_initialSelectedIndex = 0;
    StringT<wchar_t, char> text;
    if (const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
        descriptor && descriptor->CreateParams &&
        descriptor->CreateParams->GetString(L"INITIAL_SELECTED_INDEX", text))
    {
        m_initialSelectedIndex = WideToInt32(text.GetChars());
    }
    return result;
}

std::int32_t LComboBox::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
    {
        return VOSK_E_FAIL;
    }
    // The list is required: a missing child, or one of another class, fails the initialization.
    m_list = RCPtr<LListBox>(dynamic_cast<LListBox*>(FindChild(L"listBox").Get()));
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    m_comboHandler = LNotificationHandler<LComboBox>::Create(this);
    if (m_comboHandler)
    {
        // Throws when a registration fails. The line is passed in by the caller, so the error
        // names the binding that failed and not this helper.
        const auto bind = [this](auto method, const RCPtr<LControl>& source, const wchar_t* name, int line)
        {
            ThrowIfFailed(
                m_comboHandler->Register(method, ConstRCPtr<LNotificationDistributor>(source.Get()), name, 0),
                RaiseSite{"Vosk::LComboBox::Initialize", "Controls\\ComboBox", line});
        };
        bind(&LComboBox::OnListVisibilityChange, m_list, L"NID_VISIBLITY_CONDITION_CHANGE", __LINE__);
        bind(&LComboBox::OnItemActivated, m_list, L"NID_ITEM_ACTIVATED", __LINE__);
        // The text box is optional; without it these four bindings are left out and the rest works
        // alone.
        if (const RCPtr<LControl> textBox = GetTextBox())
        {
            bind(&LComboBox::ForwardTextBoxNotification, textBox, L"NID_TEXTBOX_VALIDATING", __LINE__);
            bind(&LComboBox::OnTextBoxValidated, textBox, L"NID_TEXTBOX_VALIDATED", __LINE__);
            bind(&LComboBox::ForwardTextBoxNotification, textBox, L"NID_TEXTBOX_TEXT_CHANGE", __LINE__);
            bind(&LComboBox::OnTextBoxFocusChange, textBox, L"NID_HAS_FOCUS_CONDITION_CHANGE", __LINE__);
        }
    }
    m_list->SetHoverSelect(true);
    m_list->SetVisible(false);
    // The table's items have to be in the list before the initial index is checked against the
    // item count below.
    if (const RCPtr<LStringTable> table = GetStringTable())
    {
        m_list->AddItemsFromStringTable(ConstRCPtr<LStringTable>(table.Get()));
    }
    // The initial item shows without a selection change: nobody listens yet.
    if (m_initialSelectedIndex >= 0 &&
        static_cast<std::uint32_t>(m_initialSelectedIndex) < m_list->GetItemCount() &&
        m_list->SelectRange(static_cast<std::uint32_t>(m_initialSelectedIndex), -1, 1) >= 0)
    {
        // Sets text and index directly instead of calling SelectItem, which would send
        // NID_SELECTION_CHANGE.
        SetTextInternal(m_list->GetItemText(static_cast<std::uint32_t>(m_initialSelectedIndex)), true);
        m_selectedIndex = m_initialSelectedIndex;
    }
    return 0;
}

std::int32_t LComboBox::OnCreated()
{
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    m_list->SetVisible(false);
    SetSizeLimitsFromSkin();
    return 0;
}

// Compares the limits written in the skin with 0, but changes the live ones. Both limits of an
// axis are read from the live layout first and written back together, so a limit that gets no
// default keeps its live value.
void LComboBox::SetSizeLimitsFromSkin()
{
    // Limits the skin leaves at 0 take defaults: the combo box's width, one row's height.
    const ConstRCPtr<LLayoutDescriptor>& skin =
        m_list->GetDescriptor() ? m_list->GetDescriptor()->Layout : ConstRCPtr<LLayoutDescriptor>();
    const RCPtr<LLayoutDescriptor>& live = m_list->GetLayoutDescriptor();
    if (!live)
    {
        return;
    }
    const SizeLimit none;
    const SizeLimit& xMin = skin ? skin->XMinSize : none;
    const SizeLimit& xMax = skin ? skin->XMaxSize : none;
    const SizeLimit& yMin = skin ? skin->YMinSize : none;
    const SizeLimit& yMax = skin ? skin->YMaxSize : none;
    SizeLimit minimum;
    SizeLimit maximum;
    if (xMin.Abs == 0 || xMax.Abs == 0)
    {
        live->GetSizeLimits(0, minimum, maximum);
        if (xMin.Abs == 0)
        {
            // The fraction is cut off: a combo box 120.6 wide gives a minimum of 120.
            minimum.Abs = std::trunc(GetBounds().width);
        }
        m_list->SetSizeLimits(0, minimum, maximum);
    }
    if (yMin.Abs == 0 || yMax.Abs == 0)
    {
        live->GetSizeLimits(1, minimum, maximum);
        if (yMin.Abs == 0)
        {
            minimum.Rel = 0;
            minimum.Abs = m_list->GetRowHeight();
        }
        m_list->SetSizeLimits(1, minimum, maximum);
    }
    // Reads the height limits again, as they may have just been set, and sizes the list to its
    // rows when there is a maximum.
    live->GetSizeLimits(1, minimum, maximum);
    if (maximum.Abs > 0)
    {
        m_list->SizeToContent();
    }
}

bool LComboBox::IsDropDownShown() const
{
    if (!m_list)
    {
        return false;
    }
    return m_list->IsDisplayed(0);
}

HRESULT LComboBox::ShowDropDown(bool open)
{
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    // Holds a reference to the combo box, since the listeners called below may drop theirs.
    const RCPtr<LControl> self(this);
    if (open && GetParent())
    {
        // Listeners may fill or change the items first.
        Notify(LNotification::Create(L"NID_DROPDOWN_OPENING", RCPtr<LRefCountedObject>()));
        // Tested again because a listener may have led to ReleaseInternalReferences, which clears
        // the list.
        if (!m_list)
        {
            return VOSK_E_FAIL;
        }
        // Runs after the listeners, so the height fits the items they left, and before SetVisible,
        // so the list appears in its final place.
        PlaceList();
    }
    // Showing the list notifies and may clear m_list; the local reference keeps the list usable to
    // the end of the method.
    const RCPtr<LListBox> list = m_list;
    list->SetVisible(open);
    if (!open)
    {
        return 0;
    }
    if (list->IsHoverSelect() && (GetConditions() & LeftPress) != 0)
    {
        // The press that opened the list drags on in it: a release over a row chooses that row.
        DoublePoint point = m_pressPoint;
        // The press point was kept relative to the combo box, and the list expects its own
        // coordinates.
        list->ConvertPointFrom(*this, point);
        list->OnDragStart(static_cast<std::int32_t>(MouseButtonLeft),
                          static_cast<std::int32_t>(std::round(point.x)),
                          static_cast<std::int32_t>(std::round(point.y)));
    }
    // A list that can hold no focus must not send it elsewhere, which would close it again.
    if (list->CanTakeFocus() || list->CanFocusDescendant())
    {
        list->SetFocus(true);
    }
    return 0;
}

// Picks the side with room, limits the height to it, attaches the list to that edge and preselects
// the row that matches the text. It uses m_list untested, so the caller has to check it first.
void LComboBox::PlaceList()
{
    const RCPtr<LLayoutDescriptor>& live = m_list->GetLayoutDescriptor();
    if (!live)
    {
        return;
    }
    const double height = GetBounds().height;
    const double top = GetRootPosition().y;
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    const double windowHeight = window ? window->GetClientSize().y : 0;
    const std::uint32_t count = m_list->GetItemCount();
    const double content = static_cast<double>(static_cast<std::uint32_t>(m_list->GetRowHeight()) * count);
    SizeLimit minimum;
    SizeLimit maximum;
    live->GetSizeLimits(1, minimum, maximum);
    // Taken before maximum is overwritten further down; the choice of side needs the limit in
    // force until now.
    const double liveMaximum = maximum.Abs;
    const ConstRCPtr<LLayoutDescriptor>& skin =
        m_list->GetDescriptor() ? m_list->GetDescriptor()->Layout : ConstRCPtr<LLayoutDescriptor>();
    const double skinMaximum = skin ? skin->YMaxSize.Abs : 0;

    const double above = top - WindowMargin;
    const double below = windowHeight - (top + height) - WindowMargin;
    bool down;
    // When the skin's maximum fits on at least one side, the list goes down if it fits below and
    // up otherwise. With a maximum of 100, 60 below and 130 above, it opens upwards.
    if (liveMaximum != 0 && skinMaximum > 0 && (below >= skinMaximum || above >= skinMaximum))
    {
        down = below >= skinMaximum;
    }
    else
    {
        // Without such a fit, down wins if the content fits there or if below is no smaller than
        // above. Content 98 with 60 below and 130 above goes up; with 60 below and 40 above it
        // goes down.
        down = below >= content || below >= above;
    }
    // A combo box outside the window leaves no space rather than a negative one.
    const double available = std::max(0.0, down ? below : above);
    // A skin maximum of 100 with 60 available gives 60. Without a skin maximum, content of 98 also
    // gives 60 there, but with 130 available the content fits and the limit stays 0.
    double limit = 0;
    if (skinMaximum > 0)
    {
        limit = std::min(available, skinMaximum);
    }
    else if (content > available)
    {
        limit = available;
    }
    maximum.Abs = limit;
    m_list->SetSizeLimits(1, minimum, maximum);

    PositionSpec position;
    SizeSpec size;
    live->GetPlacement(1, position, size);
    // The position is reset to refer to the parent, so a control name, offset or docking from the
    // skin cannot shift the list.
    position.ToControl = PositionReferenceParent;
    position.ControlName = StringT<wchar_t, char>();
    position.Abs = 0;
    position.IsDocked = false;
    // Anchor and Rel work as a pair: going down, the list's top edge meets the parent's bottom
    // edge; going up, its bottom edge meets the parent's top edge.
    position.PlacementAnchor = down ? 0.0f : 1.0f;
    position.Rel = down ? 1.0f : 0.0f;
    size.Abs = std::min(content, available);
    m_list->SetPlacement(1, position, size);
    m_list->SizeToContent();

    // The lowest item that shows the text exactly, else the first.
    bool matched = false;
    // Runs from the end without stopping at a match, so the last one selected is the lowest: for
    // a, b, a and the text "a" it selects 2, then 0. The comparison is exact whatever
    // m_caseSensitive says.
    for (std::uint32_t i = count; i-- > 0;)
    {
        if (m_list->GetItemText(i) == GetText())
        {
            m_list->SelectRange(i, -1, 1);
            m_list->ScrollToItem(i);
            matched = true;
        }
    }
    if (!matched && count > 0)
    {
        // Marks a row in the list alone; m_selectedIndex stays as it was and no selection change
        // is sent.
        m_list->SelectRange(0, -1, 1);
        m_list->ScrollToItem(0);
    }
}

// Returns 1 and leaves the selection alone when SetTextInternal refuses the text. Otherwise the
// matching item is selected, and a text without one clears the selection but stays shown. When the
// match ignores case, SelectItem replaces the text with the item's own spelling.
std::int32_t LComboBox::SetText(const StringT<wchar_t, char>& text)
{
    const RCPtr<LControl> self(this);
    if (!SetTextInternal(text, true))
    {
        return 1;
    }
    SelectItem(m_list ? m_list->FindItemByText(text, m_caseSensitive) : -1);
    return 0;
}

std::int32_t LComboBox::SelectItem(std::int32_t index)
{
    if (!m_list)
    {
        m_selectedIndex = -1;
        return -1;
    }
    const RCPtr<LControl> self(this);
    // A negative index means no selection: the text stays, and no notification is sent from here.
    if (index < 0)
    {
        m_selectedIndex = -1;
        m_list->DeselectAll();
        return -1;
    }
    const std::int32_t previous = m_selectedIndex;
    const std::int32_t selected = m_list->SelectRange(static_cast<std::uint32_t>(index), -1, 1);
    if (selected < 0)
    {
        m_selectedIndex = -1;
        return -1;
    }
    // Stored before the texts change, so code that runs because of them already sees the new
    // index.
    m_selectedIndex = selected;
    const StringT<wchar_t, char> text = m_list->GetItemText(static_cast<std::uint32_t>(selected));
    SetTextInternal(text, true);
    if (const RCPtr<LControl> textBox = GetTextBox())
    {
        textBox->SetText(text);
    }
    // Choosing the same item again refreshes the texts but reports nothing. The notification comes
    // last, when index, text and text box agree.
    if (m_selectedIndex != previous)
    {
        Notify(LNotification::Create(L"NID_SELECTION_CHANGE", RCPtr<LRefCountedObject>()));
    }
    return m_selectedIndex;
}

std::int32_t LComboBox::SetItemCount(std::int32_t count)
{
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    if (count < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t result = m_list->SetItemCount(static_cast<std::uint32_t>(count));
    // Cutting down to 3 items with item 4 selected clears the selection; with item 2 selected it
    // stays.
    if (m_selectedIndex >= count)
    {
        SelectItem(-1);
    }
    // Opening an open list again places it anew for the changed number of rows. This also sends
    // NID_DROPDOWN_OPENING once more.
    if (IsDropDownShown())
    {
        ShowDropDown(true);
    }
    return result;
}

std::int32_t LComboBox::InsertItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& object)
{
    if (!object)
    {
        return VOSK_E_INVALIDARG;
    }
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    if (index < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t inserted = m_list->InsertItem(static_cast<std::uint32_t>(index), object);
    if (inserted < 0)
    {
        return inserted;
    }
    // Keeps the index on the same item: with item 2 selected, an insertion at 1 or 2 makes it 3,
    // and one at 3 leaves it at 2. No change is reported, as the chosen item is the same.
    if (m_selectedIndex >= 0 && inserted <= m_selectedIndex)
    {
        ++m_selectedIndex;
    }
    // With nothing selected, a new item whose text equals the shown text becomes the selection.
    if (m_selectedIndex < 0 && m_list->GetItemText(static_cast<std::uint32_t>(inserted)) == GetText())
    {
        SelectItem(inserted);
    }
    return inserted;
}

std::int32_t LComboBox::AddItem(const StringT<wchar_t, char>& text)
{
    if (!m_list)
    {
        return VOSK_E_FAIL;
    }
    return InsertItem(static_cast<std::int32_t>(m_list->GetItemCount()), MakeStringTag(text));
}

ConstRCPtr<LTaggableObject> LComboBox::GetItem(std::int32_t index) const
{
    if (!m_list || index < 0)
    {
        return ConstRCPtr<LTaggableObject>();
    }
    return m_list->GetItemAt(static_cast<std::uint32_t>(index)).Object;
}

std::int32_t LComboBox::SetItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& object)
{
    if (!m_list || index < 0 || static_cast<std::uint32_t>(index) >= m_list->GetItemCount() || !object)
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t result = m_list->SetItemObject(static_cast<std::uint32_t>(index), object);
    // The shown text came from the old object, so replacing the selected item sets the new text,
    // which also looks the selection up again.
    if (index == m_selectedIndex)
    {
        SetText(m_list->GetItemText(static_cast<std::uint32_t>(index)));
    }
    return result;
}

std::int32_t LComboBox::SetItem(std::int32_t index, const StringT<wchar_t, char>& text)
{
    return SetItem(index, MakeStringTag(text));
}

void LComboBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    const RCPtr<LControl> self(this);
    // Kept before the drop-down rule runs: the opening it causes hands this press to the list.
    if ((parameter->current & LeftPress) != 0 && (parameter->previous & LeftPress) == 0)
    {
        // Made relative to the combo box's corner: a press at (50, 40) on a combo box at (30, 25)
        // is kept as (20, 15). Only the start of a press is stored; later changes while it is held
        // leave the point alone.
        m_pressPoint =
            DoublePoint{parameter->value.first - GetBounds().x, parameter->value.second - GetBounds().y};
    }
    LDropDownControl::OnConditionsChanged(parameter);
    UpdateLook();
}

std::int32_t LComboBox::GetStateLook() const
{
    return LookOfState(*this);
}

std::int32_t LComboBox::UpdateLook()
{
    ShowLook(GetStateLook());
    return 0;
}

// Returns 0 when the key was used and 1 when it was not. Down and Return open a closed list; while
// it is open they are left to others, and Escape closes it.
std::int32_t LComboBox::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    const std::uint32_t code = key->key.code;
    if ((code == PlainKey(VK_DOWN) || code == PlainKey(VK_RETURN)) && !IsDropDownShown())
    {
        ShowDropDown(true);
        return 0;
    }
    if (code == PlainKey(VK_ESCAPE) && IsDropDownShown())
    {
        m_list->SetVisible(false);
        return 0;
    }
    return 1;
}

std::int32_t LComboBox::OnUnhandledKey(const ConstRCPtr<LKeyParam>& key)
{
    // Closes the list without asking whether it is shown, so Escape counts as used here even when
    // the list is already hidden.
    if (key && key->key.code == PlainKey(VK_ESCAPE) && m_list)
    {
        m_list->SetVisible(false);
        return 0;
    }
    return 1;
}

StringT<wchar_t, char> LComboBox::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

std::int32_t LComboBox::OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                               const RCPtr<LNotification>& /*notification*/)
{
    // The look is worked out anew whenever the list appears or goes, whichever path caused it.
    UpdateLook();
    return 0;
}

std::int32_t LComboBox::OnItemActivated(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                        const RCPtr<LNotification>& /*notification*/)
{
    if (m_list)
    {
        const std::int32_t row = m_list->GetFocusRow();
        // A focus row outside the items, as in an empty list, clears the selection instead of
        // passing on a bad index.
        SelectItem(row >= 0 && static_cast<std::uint32_t>(row) < m_list->GetItemCount() ? row : -1);
    }
    return 1;
}

std::int32_t LComboBox::OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>& distributor,
                                           const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    if (const auto parameter = ConstRCPtr<LTextValidationParams>::CastFrom(notification->GetParameter());
        parameter && m_list)
    {
        const StringT<wchar_t, char> text = parameter->validated;
        const std::int32_t match = m_list->SelectItemByText(text, -1, m_caseSensitive);
        // A text that matches no item clears the selection first, and that is the state the test
        // for new entries below relies on.
        SelectItem(match >= 0 ? match : -1);
        if (m_selectedIndex < 0 && m_acceptNewEntries && !text.IsEmpty())
        {
            if (const std::int32_t added = AddItem(text); added >= 0)
            {
                // InsertItem may have selected the new item already, when its text equals the
                // shown one. Selecting it again then finds the index unchanged and sends no second
                // notification.
                SelectItem(added);
            }
        }
    }
    // Forwarded last, so listeners to the combo box find the selection and any new item in place.
    return ForwardTextBoxNotification(distributor, notification);
}

std::int32_t LComboBox::ForwardTextBoxNotification(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& notification)
{
    // Sends a new notification from the combo box with the same ID and parameter, so its listeners
    // need not know the text box.
    Notify(LNotification::Create(notification->GetID(), notification->GetParameter()));
    return 0;
}

std::int32_t LComboBox::OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                                             const RCPtr<LNotification>& notification)
{
    const auto parameter = ConstRCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    // Acts when the text box gains the focus, not when it loses it or keeps it, and closes the
    // list then.
    if (parameter && m_list && (parameter->current & ConditionHasFocus) != 0 &&
        (parameter->previous & ConditionHasFocus) == 0)
    {
        m_list->SetVisible(false);
    }
    return 0;
}

} // namespace Vosk
