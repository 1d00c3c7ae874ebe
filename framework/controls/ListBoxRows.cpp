// The list box's rows: the pool of row controls made from the template, how rows map to items, scrolling
// by whole rows, the list's size for its content, and mouse and key input on the rows.
#include "app/ControlFactory.h"
#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "controls/ControlParams.h"
#include "controls/DropDownControl.h"
#include "controls/ListBox.h"
#include "controls/ListBoxItem.h"
#include "controls/Scrollbar.h"
#include "render/Look.h"
#include "render/Renderer.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace Vosk
{
namespace
{

// The text a template row is measured with for the row height: the tallest letters and the descenders.
constexpr const wchar_t* RowHeightProbe = L"{WXyg|}";

// Builds the code that OnKeyDown compares: the virtual key in bits 16 to 23, joined with the
// key-down flag and the modifiers. VK_UP is 0x26 and so contributes 0x260000.
constexpr std::uint32_t CodeOf(std::uint8_t virtualKey, std::uint32_t modifiers = 0)
{
    return KeyCode::KeyDown | (static_cast<std::uint32_t>(virtualKey) << 16) | modifiers;
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, whatever rounding mode the thread has set.
double RoundHalfAway(double value)
{
    return std::round(value);
}

// Null while there is no application or it has no factory yet, so callers test the result. The
// cast is needed because the instance is reached through a const pointer, while creating controls
// needs a mutable factory.
LControlFactory* Factory()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr && application->GetControlFactory()
               ? const_cast<LControlFactory*>(application->GetControlFactory().Get())
               : nullptr;
}

} // namespace

// --- mapping rows to items ---

std::uint32_t LListBox::ItemForRow(std::int64_t rows) const
{
    // Finds the item that has the given number of shown items before it. With item 1 hidden, 2
    // gives item 3, as items 0 and 2 come first. A number past the end gives the last shown item,
    // and a list with nothing shown gives 0.
    const std::uint32_t count = GetItemCount();
    std::int64_t seen = 0;
    std::int64_t lastShown = -1;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (IsHiddenItem(i))
        {
            continue;
        }
        if (seen == rows)
        {
            return i;
        }
        ++seen;
        lastShown = i;
    }
    return lastShown >= 0 ? static_cast<std::uint32_t>(lastShown) : 0;
}

// Despite its name, this returns the item index that a row shows: it starts at the top item and
// moves on once per row, skipping hidden items. With top item 2 and item 3 hidden, row 1 shows
// item 4. The result can lie past the last item when the list is shorter than its view, so callers
// that need a real item compare it with GetItemCount().
std::uint32_t LListBox::FindItemControlRow(std::int32_t row) const
{
    std::uint32_t index = m_topItem;
    for (std::int32_t r = 0; r < row; ++r)
    {
        // The next index that is past the end or shown.
        ++index;
        while (IsHiddenItem(index))
        {
            ++index;
        }
    }
    return index;
}

// The reverse of FindItemControlRow: counts the shown items from the top item up to the index. It
// gives -1 for an item above the top, a hidden one or one below the last row control. The index is
// not checked against the item count, which lets UpdateItemControl fill the rows after the last
// item.
std::int32_t LListBox::GetItemControlRow(std::uint32_t index) const
{
    if (index < m_topItem || IsHiddenItem(index))
    {
        return -1;
    }
    std::int64_t row = 0;
    for (std::uint32_t i = m_topItem; i < index; ++i)
    {
        if (!IsHiddenItem(i))
        {
            ++row;
        }
    }
    return row < static_cast<std::int64_t>(m_itemControls.size()) ? static_cast<std::int32_t>(row) : -1;
}

// Gives -1 for a control that is not one of the rows. A row after the last item still gives an
// index, one that is not below GetItemCount().
std::int32_t LListBox::GetItemIndexOfControl(const RCPtr<LControl>& control) const
{
    for (std::size_t row = m_itemControls.size(); row-- > 0;)
    {
        if (GetItemControlAt(static_cast<std::int32_t>(row)).Get() == control.Get())
        {
            return static_cast<std::int32_t>(FindItemControlRow(static_cast<std::int32_t>(row)));
        }
    }
    return -1;
}

// The pool holds child indices in insertion order, not pointers, so the order used here must be
// the one used when a row is stored, and OnChildRemoved must renumber the table. A row out of
// range, -1 included, gives null; callers rely on that when they ask for the last row of an empty
// pool.
RCPtr<LListBoxItem> LListBox::GetItemControlAt(std::int32_t row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_itemControls.size())
    {
        return RCPtr<LListBoxItem>();
    }
    const std::uint32_t child = m_itemControls[static_cast<std::size_t>(row)];
    if (child >= static_cast<std::uint32_t>(GetChildren().GetCount()))
    {
        return RCPtr<LListBoxItem>();
    }
    return RCPtr<LListBoxItem>(
        dynamic_cast<LListBoxItem*>(GetChildren().GetAt(child, ChildControlList::InsertionOrder).Get()));
}

// --- filling the rows ---

std::int32_t LListBox::UpdateItemControl(std::uint32_t index, std::int32_t& row)
{
    // The caller gets the row only if one was filled. A result of 1 means that no row shows the
    // item at present, which is not an error.
    row = -1;
    const std::int32_t shown = GetItemControlRow(index);
    if (shown < 0)
    {
        return 1;
    }
    const RCPtr<LListBoxItem> control = GetItemControlAt(shown);
    if (!control)
    {
        return 1;
    }
    row = shown;
    // A row may stand for an index past the last item; it is filled all the same, but disabled.
    const bool exists = index < GetItemCount();
    const ListBoxItemEntry& entry = GetItemAt(index);
    control->SetText(GetItemText(index));
    // The weight is the row's value, which the row takes as selected from 0.5.
    control->SetValue(entry.SelectionWeight);
    // SetHighlighted does not touch the look, so it is refreshed here, and only on a change to
    // spare a redraw.
    if (control->IsHighlighted() != (entry.Highlighted != 0))
    {
        control->SetHighlighted(entry.Highlighted != 0);
        control->RefreshStateLook();
    }
    control->SetEnabled(exists);
    // Runs after SetText so that an empty entry's row ends up without text.
    control->SetEmpty(entry.Empty != 0);
    return 0;
}

std::int32_t LListBox::UpdateItemControlsFrom(std::uint32_t index)
{
    // With no rows, the last row below would be -1.
    if (m_itemControls.empty())
    {
        return 1;
    }
    // This index can lie past the last item, so rows left over after items were removed are
    // refreshed too.
    const std::uint32_t last = FindItemControlRow(static_cast<std::int32_t>(m_itemControls.size()) - 1);
    std::int32_t result = 1;
    // Items above the top have no row, so the loop starts no earlier than the top item. Hidden
    // items on the way return 1 and do not stop it; only a negative result does.
    for (std::uint32_t i = std::max(index, m_topItem); i <= last; ++i)
    {
        std::int32_t row = -1;
        result = UpdateItemControl(i, row);
        if (result < 0)
        {
            break;
        }
    }
    return result;
}

// Connects a row to the list, whether it was made from the template or found in the skin. Without
// this its presses and hover changes would not reach the handlers below.
void LListBox::AdoptItemControl(LListBoxItem& item)
{
    const ConstRCPtr<LNotificationDistributor> source(&item);
    m_handler->Register(&LListBox::OnItemMouseDown, source, L"NID_MOUSE_DOWN", 0);
    m_handler->Register(&LListBox::OnItemMouseUp, source, L"NID_MOUSE_UP", 0);
    m_handler->Register(&LListBox::OnItemHoverConditionChange, source, L"NID_HOVER_CONDITION_CHANGE", 0);
    m_handler->Register(&LListBox::OnItemLeftDragConditionChange, source, L"NID_LEFT_DRAG_CONDITION_CHANGE",
                        0);
    // In a hover-select list the press has to pass to the list, because OnPointerMove acts only
    // while the list itself holds the capture.
    item.SetForwardDrags(m_hoverSelect);
    item.SetDragThreshold(m_itemDragThreshold);
}

// Makes one more row from the template, places it under the last one and fills it. A negative
// result ends the loop in FillViewWithItemControls. The handler must exist already, since
// AdoptItemControl registers with it.
std::int32_t LListBox::AddItemControl()
{
    LControlFactory* factory = Factory();
    if (!m_template || !m_template->Layout || factory == nullptr || !m_handler)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LControl> self(this);
    // The rows stack downwards from the top of the client area and never scroll as pixels.
    const RCPtr<LLayoutDescriptor> layout = m_template->Layout->Clone();
    // The changes go into a clone, because the template's own layout is used again for each
    // further row and is still read by TemplateExpands.
    layout->YIsDocked = true;
    layout->YPlacementAnchor = 0;
    layout->YPositionAbs = 0;
    // Rows clip even if the template expands with its text; their common width comes from
    // LayoutItemControls instead.
    layout->TextOverflowXType = TextOverflowClip;
    const RCPtr<LListBoxItem> previous = GetItemControlAt(GetItemControlCount() - 1);
    if (previous)
    {
        // The row hangs on its predecessor by name, and a relative position of 1 puts its top at
        // that row's bottom edge.
        layout->YPositionToControl = PositionReferenceControl;
        layout->YPositionControlName = previous->GetName();
        layout->YPositionRel = 1.0f;
    }
    else
    {
        // The first row has no predecessor and starts at the top of the client area.
        layout->YPositionToControl = PositionReferenceClient;
        layout->YPositionControlName = StringT<wchar_t, char>(L"Client");
        layout->YPositionRel = 0;
    }
    // Numbers start at 1, so the first row is ItemControl1. The next row finds this one by that
    // name.
    const StringT<wchar_t, char> name =
        StringT<wchar_t, char>::Format(L"ItemControl%d", GetItemControlCount() + 1);
    const RCPtr<LControl> control =
        factory->CreateControl(factory->CopyControlDescriptor(m_template, layout, name), self);
    if (!control)
    {
        return VOSK_E_FAIL;
    }
    const RCPtr<LListBoxItem> item(dynamic_cast<LListBoxItem*>(control.Get()));
    // A row without height would never fill the view.
    if (!item || control->GetBounds().height <= 0)
    {
        // The control was created with the list as its parent, so it is destroyed here and not
        // merely released.
        control->Destroy();
        return VOSK_E_FAIL;
    }
    AdoptItemControl(*item);
    item->SetUseParentToolTip(true);
    // The row must be in the table before UpdateItemControl runs, which looks rows up there.
    m_itemControls.push_back(
        static_cast<std::uint32_t>(IndexOfChild(control, ChildControlList::InsertionOrder)));
    std::int32_t row = -1;
    // The new row may lie past the last item; it is then filled as a disabled row.
    UpdateItemControl(FindItemControlRow(GetItemControlCount() - 1), row);
    return 0;
}

// The lower edge of the view in the coordinates of the rows' bounds, which include the scroll
// offset. With a client area from 0 to 100 and an offset of 32 it is 132.
double LListBox::VisibleBottom() const
{
    const DoubleRect client = GetClientSize();
    return client.y + client.height + GetScrollOffset().y;
}

// Adds rows until the last one reaches the bottom of the view. Rows of 16 in a view of 100 need
// seven, as six end at 96. The pool only grows here; a smaller view keeps its spare rows.
std::int32_t LListBox::FillViewWithItemControls()
{
    // Creating a row can lead back here through IsChildInClientArea, and m_filling stops that
    // recursion. While a descriptor is being applied nothing is added either; ApplyDescriptor
    // fills the view when it is done.
    if (m_filling || m_applyingDescriptor)
    {
        return 0;
    }
    // Fixed rows end here: SetTemplateItem marks the template as ready for them, but Initialize
    // stores no template descriptor.
    if (!m_templateReady || !m_template)
    {
        return 1;
    }
    m_filling = true;
    const double bottom = VisibleBottom();
    for (;;)
    {
        const RCPtr<LListBoxItem> last = GetItemControlAt(GetItemControlCount() - 1);
        const double reached = last ? last->GetBounds().y + last->GetBounds().height : 0;
        // A failed row ends the loop as well, since trying again would not bring the bottom any
        // closer.
        if (reached >= bottom || AddItemControl() < 0)
        {
            break;
        }
    }
    m_filling = false;
    return 0;
}

// --- template ---

double LListBox::LookMarginY() const
{
    // The height that the look's frame takes from the control; 0 without a look.
    return GetLook(-1) ? GetBounds().height - GetPartClientRect(-1).height : 0;
}

bool LListBox::TemplateExpands() const
{
    return m_template && m_template->Layout && m_template->Layout->TextOverflowXType == TextOverflowExpand;
}

// Measures a sample row and leaves m_emptyItemWidth and m_rowHeight for the width, height and
// scroll calculations. The list's own limits and width are changed for the measurement and then
// put back. Initialize passes either the template or the first fixed row, AddChild a temporary
// control.
std::int32_t LListBox::SetTemplateItem(const RCPtr<LListBoxItem>& item)
{
    if (!item || !GetLayoutDescriptor())
    {
        return VOSK_E_INVALIDARG;
    }
    const RCPtr<LControl> self(this);
    const double width = GetBounds().width;
    const double margin = LookMarginY();
    // The list as narrow as it goes while the template is measured.
    SizeLimit minimum;
    SizeLimit maximum;
    // Keeps the real limits while the minimum is lifted; they are set again after the measurement.
    GetLayoutDescriptor()->GetSizeLimits(0, minimum, maximum);
    SetSizeLimits(0, SizeLimit{}, maximum);
    SetContentWidth(width - GetClientSize().width);

    // The text is put back at the end, because Initialize reads a fixed row's text afterwards to
    // make its item.
    const StringT<wchar_t, char> text = item->GetText();
    item->SetText(StringT<wchar_t, char>());
    // With no text, the width is just what the row adds around it; MeasureItemWidth adds this to
    // each text's width.
    m_emptyItemWidth = static_cast<std::int32_t>(RoundHalfAway(item->GetBounds().width));
    item->SetText(StringT<wchar_t, char>(RowHeightProbe));
    m_rowHeight = static_cast<std::int32_t>(RoundHalfAway(item->GetBounds().height));
    // SizeToContent divides by the row height, so it must not be 0.
    if (m_rowHeight < 1)
    {
        m_rowHeight = 14;
    }
    item->SetText(text);

    // An expanding template never makes the list narrower than its skin.
    if (TemplateExpands() && minimum.Abs == 0)
    {
        // A minimum that the layout sets itself is kept.
        minimum.Abs = std::trunc(width);
    }
    SetSizeLimits(0, minimum, maximum);
    PositionSpec position;
    SizeSpec size;
    PositionSpec skinPosition;
    SizeSpec skinSize;
    const RCPtr<LControlDescriptor>& descriptor = GetDescriptor();
    // Undoes the narrowing above: the position stays as it is, and the width is taken again from
    // the skin's descriptor.
    if (GetLayoutDescriptor()->GetPlacement(0, position, size) >= 0 && descriptor && descriptor->Layout &&
        descriptor->Layout->GetPlacement(0, skinPosition, skinSize) >= 0)
    {
        SetPlacement(0, position, skinSize);
    }
    if (m_hoverSelect)
    {
        // An empty list still counts as one row here.
        SetContentHeight(static_cast<double>(m_rowHeight) * std::max<std::uint32_t>(GetItemCount(), 1) +
                         margin);
    }
    m_templateReady = true;
    return 0;
}

// Used when a new skin is applied to a list that already exists. The first sub-control named
// templateItem is taken. The scroll step is set after AddChild, because measuring the template
// there updates m_rowHeight.
void LListBox::ReadTemplateFromDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    for (std::int32_t i = 0; descriptor && i < descriptor->SubControls.GetCount(); ++i)
    {
        const RCPtr<LControlDescriptor> sub = descriptor->SubControls.GetAt(i);
        if (sub && sub->Name.Equals(L"templateItem"))
        {
            AddChild(RCPtr<LControl>(), sub);
            SetScrollStep(1, true, m_rowHeight);
            SyncScrollBars();
            return;
        }
    }
}

// A null child with a descriptor named templateItem hands over the template instead of a child; a
// null child with anything else fails. A child that comes without a descriptor returns 0 and is
// not passed to the base class.
std::int32_t LListBox::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    if (!child)
    {
        if (!descriptor || !descriptor->Name.Equals(L"templateItem"))
        {
            return VOSK_E_FAIL;
        }
        m_template = descriptor;
        // Without a factory the template is kept but not measured, and m_templateReady stays as it
        // was.
        if (LControlFactory* factory = Factory())
        {
            const RCPtr<LControl> self(this);
            const RCPtr<LControl> made = factory->CreateControl(descriptor, self);
            if (const RCPtr<LListBoxItem> item{dynamic_cast<LListBoxItem*>(made.Get())})
            {
                SetTemplateItem(item);
            }
            // The control served for measuring only. It is destroyed even when it turned out not
            // to be a list box item.
            if (made)
            {
                made->Destroy();
            }
        }
        return 0;
    }
    if (!descriptor)
    {
        return 0;
    }
    return LControl::AddChild(child, descriptor);
}

// --- sizes ---

std::int32_t LListBox::MeasureItemWidth(std::uint32_t index) const
{
    // The text is measured in the first row's font, so without a row, a window or a renderer the
    // result is 0, which does not affect the maximum taken by RecomputeWidestItem.
    const RCPtr<LListBoxItem> first = GetItemControlAt(0);
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    if (index >= GetItemCount() || !first || !window || !window->GetRenderer())
    {
        return 0;
    }
    const float text = window->GetRenderer()->MeasureText(GetItemText(index), first->GetFont()).width;
    // Adding a half before the cut rounds to the nearest pixel: 41.3 of text and 8 around it give
    // 49.8, cut to 49.
    return static_cast<std::int32_t>(text + static_cast<float>(m_emptyItemWidth) + 0.5f);
}

// Hidden items take no height: ten items with two hidden, in rows of 16, give 128.
std::int32_t LListBox::GetContentHeight() const
{
    std::int64_t shown = 0;
    for (std::uint32_t i = 0; i < GetItemCount(); ++i)
    {
        if (!IsHiddenItem(i))
        {
            ++shown;
        }
    }
    return static_cast<std::int32_t>(shown * m_rowHeight);
}

// Sets the list's width so that its client area gets the given width. With bounds of 200 and a
// client area of 190, a width of 150 becomes 160. The size refers to the control itself with no
// relative part, so the absolute value alone decides.
void LListBox::SetContentWidth(double width)
{
    PositionSpec position;
    SizeSpec size;
    if (!GetLayoutDescriptor() || GetLayoutDescriptor()->GetPlacement(0, position, size) < 0)
    {
        return;
    }
    const double client = GetLook(-1) ? GetPartClientRect(-1).width : GetBounds().width;
    size.ToControl = SizeReferenceSelf;
    size.Rel = 0;
    size.Abs = RoundHalfAway(GetBounds().width - client + width);
    SetPlacement(0, position, size);
}

// Works like SetContentWidth for the height, but does nothing and returns 1 during a batch update.
std::int32_t LListBox::SetContentHeight(double height)
{
    PositionSpec position;
    SizeSpec size;
    if (m_batchUpdate || !GetLayoutDescriptor() || GetLayoutDescriptor()->GetPlacement(1, position, size) < 0)
    {
        return 1;
    }
    const double client = GetLook(-1) ? GetPartClientRect(-1).height : GetBounds().height;
    size.ToControl = SizeReferenceSelf;
    size.Rel = 0;
    size.Abs = RoundHalfAway(GetBounds().height - client + height);
    SetPlacement(1, position, size);
    return 0;
}

// Brings the height to whole rows so that the view does not end in the middle of one. Without a
// layout descriptor nothing changes.
void LListBox::SizeToContent()
{
    if (!GetLayoutDescriptor())
    {
        return;
    }
    const double margin = std::trunc(LookMarginY());
    const double row = m_rowHeight;
    SizeLimit minimum;
    SizeLimit maximum;
    GetLayoutDescriptor()->GetSizeLimits(1, minimum, maximum);
    for (SizeLimit* limit : {&minimum, &maximum})
    {
        // With a margin of 6 and rows of 16, a limit of 100 holds five whole rows and becomes 5 *
        // 16 + 6 = 86; at least one row is kept. Limits no larger than the margin, 0 included, are
        // left alone.
        if (limit->Abs > margin)
        {
            limit->Abs = std::max(std::trunc((limit->Abs - margin) / row) * row + margin, row + margin);
        }
    }
    if (minimum.Abs > 0 || maximum.Abs > 0)
    {
        SetSizeLimits(1, minimum, maximum);
    }
    PositionSpec position;
    SizeSpec size;
    if (GetLayoutDescriptor()->GetPlacement(1, position, size) >= 0 && size.Abs > 0)
    {
        size.Abs = std::max(std::trunc(size.Abs / row) * row + margin, row + margin);
        SetPlacement(1, position, size);
    }
}

// Returns 1 without any layout work when the width is unchanged or a batch update is running. The
// new width must be stored first, since LayoutItemControls reads the member.
std::int32_t LListBox::SetWidestItemWidth(std::int32_t width)
{
    if (m_batchUpdate || width == m_widestItemWidth)
    {
        return 1;
    }
    m_widestItemWidth = width;
    LayoutItemControls();
    if (TemplateExpands())
    {
        // An expanding list also needs room for the scroll bar beside the widest row.
        SetContentWidth(std::trunc(GetScrollBarSize().x) + width);
    }
    return 0;
}

// Measures each item's text again, hidden items included, so its cost grows with the list. During
// a batch update it does nothing and returns 1.
std::int32_t LListBox::RecomputeWidestItem()
{
    if (m_batchUpdate)
    {
        return 1;
    }
    std::int32_t widest = 0;
    for (std::uint32_t i = 0; i < GetItemCount(); ++i)
    {
        widest = std::max(widest, MeasureItemWidth(i));
    }
    return SetWidestItemWidth(widest);
}

std::int32_t LListBox::LayoutItemControls()
{
    if (m_batchUpdate)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    // Rows take the width of the widest item if the template's width refers to itself, or if there
    // is no template. Otherwise their width depends on something else, and their placement is left
    // alone.
    const bool rowsAsWide =
        !m_template || !m_template->Layout || m_template->Layout->XSizeToControl == SizeReferenceSelf;
    const double width = rowsAsWide ? m_widestItemWidth : 0;
    // The extent tells the scroll view how much there is to scroll. A width of 0 leaves nothing to
    // scroll sideways.
    const std::int32_t result = SetClientExtent(DoublePoint{width, static_cast<double>(GetContentHeight())});
    if (rowsAsWide)
    {
        // The rows centred and as wide as the widest item.
        for (std::int32_t row = 0; row < GetItemControlCount(); ++row)
        {
            const RCPtr<LListBoxItem> control = GetItemControlAt(row);
            PositionSpec position;
            SizeSpec size;
            if (!control || !control->GetLayoutDescriptor() ||
                control->GetLayoutDescriptor()->GetPlacement(0, position, size) < 0)
            {
                continue;
            }
            // An anchor of one half at one half of the client area puts centre on centre: a row of
            // 120 in a client area of 200 starts at 40.
            position.PlacementAnchor = 0.5f;
            position.ToControl = PositionReferenceClient;
            position.Rel = 0.5f;
            position.Abs = 0;
            size = SizeSpec{};
            size.ToControl = SizeReferenceSelf;
            size.Abs = width;
            control->SetPlacement(0, position, size);
        }
    }
    return result;
}

// --- scrolling ---

double LListBox::VerticalStep() const
{
    // The scroll offset that stands for one row. ScrollToItem multiplies by it and
    // ScrollClientArea divides by it, so both must use this value and it must not be 0.
    const ScrollStep& step = GetScrollStep(1);
    return step.enabled != 0 && step.step > 0 ? step.step : std::max(m_rowHeight, 1);
}

// Brings an item fully into view. It chooses which item should be at the top and sets the matching
// offset; m_topItem itself changes in ScrollClientArea. An index past the end gives
// VOSK_E_INVALIDARG, a list without rows or shown items gives 1, and an item already in view gives
// 0.
HRESULT LListBox::ScrollToItem(std::uint32_t index)
{
    const std::uint32_t count = GetItemCount();
    if (index >= count)
    {
        return VOSK_E_INVALIDARG;
    }
    // A hidden item scrolls to the nearest shown one, below it first.
    std::uint32_t target = index;
    // The search goes towards index 0 first and turns towards the end only if it meets no shown
    // item. With items 0 and 1 hidden, a request for 1 ends at 2.
    while (target > 0 && IsHiddenItem(target))
    {
        --target;
    }
    while (target + 1 < count && IsHiddenItem(target))
    {
        ++target;
    }
    if (IsHiddenItem(target) || m_itemControls.empty())
    {
        return 1;
    }
    index = target;
    // k: the last row that is fully visible.
    const double bottom = VisibleBottom();
    // A view of 100 with rows of 16 holds six full rows, which makes k 5. The partly visible
    // seventh does not count.
    std::int32_t fullRows = 0;
    for (std::int32_t row = 0; row < GetItemControlCount(); ++row)
    {
        const RCPtr<LListBoxItem> control = GetItemControlAt(row);
        if (!control || control->GetBounds().y + control->GetBounds().height > bottom)
        {
            break;
        }
        ++fullRows;
    }
    // A view lower than one row still counts as one, so k is never negative.
    const std::int32_t k = std::max(fullRows, 1) - 1;
    // The top item of the last page: the (k + 1)-th shown item from the end.
    std::int64_t maxTop = -1;
    // With ten shown items and k = 5 the sixth from the end is item 4. With fewer shown items than
    // one page maxTop stays -1.
    std::int32_t seen = 0;
    for (std::uint32_t i = count; i-- > 0;)
    {
        if (!IsHiddenItem(i) && ++seen == k + 1)
        {
            maxTop = i;
            break;
        }
    }
    if (maxTop != -1 && index > maxTop)
    {
        // Stopping at the last page's top keeps empty rows from appearing below the last item.
        target = static_cast<std::uint32_t>(maxTop);
    }
    else if (index < m_topItem)
    {
        // An item above the view becomes the top row.
        target = index;
    }
    else if (index <= FindItemControlRow(k))
    {
        return 0;
    }
    else
    {
        // The item becomes the last fully visible row.
        target = index;
        // Goes back over k shown items, so that the wanted item ends up in row k. With k = 5 and
        // none hidden, item 12 puts item 7 at the top.
        for (std::int32_t up = 0; up < k; ++up)
        {
            std::uint32_t previous = target;
            do
            {
                if (previous == 0)
                {
                    break;
                }
                --previous;
            } while (IsHiddenItem(previous));
            // No shown item lies further up, so the target stays where it is.
            if (IsHiddenItem(previous) || previous == target)
            {
                break;
            }
            target = previous;
        }
    }
    if (target == m_topItem)
    {
        return 0;
    }
    // The offset counts shown items, not indices: with item 2 hidden, target 7 has six before it,
    // which at a step of 16 is an offset of 96. ItemForRow turns it back into item 7.
    std::int64_t rows = 0;
    for (std::uint32_t i = 0; i < target; ++i)
    {
        if (!IsHiddenItem(i))
        {
            ++rows;
        }
    }
    SetScrollOffset(DoublePoint{GetScrollOffset().x, static_cast<double>(rows) * VerticalStep()});
    return 0;
}

// Turns a new offset into a new top item and refills the existing rows, so scrolling creates no
// controls here. The base class then handles the offset itself.
void LListBox::ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset)
{
    if (oldOffset.y != newOffset.y)
    {
        // The division is cut to whole rows: an offset of 40 with a step of 16 gives row 2.
        const std::uint32_t top = ItemForRow(static_cast<std::int64_t>(newOffset.y / VerticalStep()));
        if (top != m_topItem)
        {
            // Set before the update, because the mapping from items to rows starts at the top
            // item.
            m_topItem = top;
            UpdateItemControlsFrom(m_topItem);
            // The row under the pointer shows another item now: its hover is found anew.
            const RCPtr<LRootWindow>& window = GetRootWindowRef();
            const RCPtr<LControl> hovered = window ? window->GetHoverControl() : RCPtr<LControl>();
            // Only a row directly in this list is toggled; a hovered scroll bar or a control
            // elsewhere is left alone.
            if (hovered && hovered->GetParent().Get() == this && dynamic_cast<LListBoxItem*>(hovered.Get()))
            {
                hovered->SetVisible(false);
                hovered->SetVisible(true);
            }
        }
    }
    LScrollView::ScrollClientArea(oldOffset, newOffset);
}

// An item that is hidden, scrolled out of the rows or past the end gives an empty rectangle.
DoubleRect LListBox::GetItemRect(std::uint32_t index) const
{
    const std::int32_t row = index < GetItemCount() ? GetItemControlRow(index) : -1;
    const RCPtr<LListBoxItem> control = GetItemControlAt(row);
    return control ? control->GetBounds() : DoubleRect{};
}

// Takes a point in the list's own coordinates and gives the item there, or -1 for the frame, for
// space outside the rows and for rows after the last item.
std::int32_t LListBox::ItemAtPoint(const LongPoint& point) const
{
    const DoubleRect part =
        GetLook(-1) ? GetPartClientRect(-1) : DoubleRect{0, 0, GetBounds().width, GetBounds().height};
    const DoubleRect client = GetClientSize();
    double x = point.x - part.x;
    double y = point.y - part.y;
    if (x < 0 || y < 0 || x >= client.width || y >= client.height)
    {
        return -1;
    }
    // The rows' bounds include the scroll offset, so it is added before comparing. A y of 30 with
    // a frame of 3 and an offset of 32 becomes 59.
    x += std::round(GetScrollOffset().x);
    y += std::round(GetScrollOffset().y);
    for (std::int32_t row = GetItemControlCount(); row-- > 0;)
    {
        const RCPtr<LListBoxItem> control = GetItemControlAt(row);
        if (!control)
        {
            continue;
        }
        const DoubleRect& r = control->GetBounds();
        // The right and lower edges do not belong to a row, so a point on a border matches just
        // one of two neighbours.
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
        {
            const std::uint32_t index = FindItemControlRow(row);
            return index < GetItemCount() ? static_cast<std::int32_t>(index) : -1;
        }
    }
    return -1;
}

// The flag sits on the row control, not on the item, and UpdateItemControl does not reset it;
// after scrolling, the same row shows it for another item.
std::int32_t LListBox::SetItemForcedHover(std::uint32_t index, bool on)
{
    const RCPtr<LListBoxItem> control = GetItemControlAt(GetItemControlRow(index));
    if (!control)
    {
        return 1;
    }
    control->SetForcedHover(on);
    return 0;
}

// The look is an index into the row's own looks. The result is 1 if the item has no row or the row
// has no such look.
std::int32_t LListBox::ShowItemLook(std::uint32_t index, std::int32_t look)
{
    const RCPtr<LListBoxItem> control = GetItemControlAt(GetItemControlRow(index));
    if (!control || look < 0 || look >= control->GetLookCount() || !control->GetLook(look))
    {
        return 1;
    }
    return control->ShowLook(look);
}

// Rows that exist already are switched here; later ones get the setting in AdoptItemControl.
std::int32_t LListBox::SetHoverSelect(bool on)
{
    m_hoverSelect = on;
    for (std::int32_t row = 0; row < GetItemControlCount(); ++row)
    {
        if (const RCPtr<LListBoxItem> control = GetItemControlAt(row))
        {
            control->SetForwardDrags(on);
        }
    }
    return 0;
}

// --- control slots ---

void LListBox::OnSizeChanged()
{
    // The base class goes first, then the missing rows are added, as ScrollToItem counts the rows
    // that fit. Scrolling to the current top moves it up if a taller view would run past the end:
    // with ten items and top 4, a view grown to eight rows makes item 2 the top.
    LScrollView::OnSizeChanged();
    FillViewWithItemControls();
    ScrollToItem(m_topItem);
}

void LListBox::IsChildInClientArea(const RCPtr<LControl>& child)
{
    LScrollView::IsChildInClientArea(child);
    // New rows are children too and can bring control back here; m_filling ends that.
    FillViewWithItemControls();
}

void LListBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter)
{
    LScrollView::OnConditionsChanged(parameter);
    // The exclusive or leaves just the bits that changed. Unless the enabled or focus bit is among
    // them, the look stays.
    if (!parameter ||
        ((parameter->previous ^ parameter->current) & (ConditionEnabled | ConditionHasFocus)) == 0)
    {
        return;
    }
    // Disabled is tested first and so wins over focused.
    std::int32_t look = (parameter->current & ConditionEnabled) == 0    ? 1
                        : (parameter->current & ConditionHasFocus) != 0 ? 2
                                                                        : 0;
    // A skin with fewer looks falls back to look 0.
    if (look >= GetLookCount())
    {
        look = 0;
    }
    ShowLook(look);
}

void LListBox::OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex)
{
    // Every child counts, not only rows: the table holds child indices, and a tooltip or a submenu may sit
    // before the rows.
    if (formerIndex >= 0)
    {
        const auto former = static_cast<std::uint32_t>(formerIndex);
        // The removed child's own entry goes first, then the higher indices move down by one:
        // removing child 3 from {2, 3, 4} leaves {2, 3}.
        std::erase(m_itemControls, former);
        for (std::uint32_t& index : m_itemControls)
        {
            if (index > former)
            {
                --index;
            }
        }
    }
    LScrollView::OnChildRemoved(child, formerIndex);
}

// Applies a skin and then brings the rows up to date. The old template is dropped and filling is
// held back while the base class works, so no row is made from a template that is being replaced.
std::int32_t LListBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const RCPtr<LControl> self(this);
    m_applyingDescriptor = true;
    m_template = RCPtr<LControlDescriptor>();
    const std::int32_t result = LScrollView::ApplyDescriptor(descriptor);
    m_applyingDescriptor = false;
    // Before creation is complete this step is skipped, since Initialize then takes the template
    // from the templateItem child.
    if (IsCreated())
    {
        // A new skin: its template replaces the old one.
        ReadTemplateFromDescriptor(descriptor);
    }
    // The order matters: the rows must exist before they are filled, and the widest item is
    // measured with the first row's font.
    FillViewWithItemControls();
    UpdateItemControlsFrom(m_topItem);
    if (IsCreated())
    {
        RecomputeWidestItem();
    }
    return result;
}

void LListBox::OnScrollBarVisibilityChanged(std::int32_t axis)
{
    // Axis 1 is the vertical one. The list is resized with its bar, so that the bar does not take
    // width from the rows.
    if (axis == 1 && TemplateExpands())
    {
        SetContentWidth(std::trunc(GetScrollBarSize().x) + m_widestItemWidth);
    }
}

// Sets the list up in one of two ways. With a templateItem child, rows are made from it as the
// view needs them; otherwise the children item1, item2 and so on become the rows and the items at
// once.
std::int32_t LListBox::Initialize()
{
    const std::int32_t result = LScrollView::Initialize();
    m_handler = LNotificationHandler<LListBox>::Create(this);
    if (result < 0)
    {
        return result;
    }
    const RCPtr<LControl> self(this);
    // The automatic extent is off because LayoutItemControls sets the extent from the item count
    // and width.
    SetAutoClientExtent(AutoExtentOff, 0, 0);
    if (const RCPtr<LListBoxItem> templateItem{dynamic_cast<LListBoxItem*>(FindChild(L"templateItem").Get())})
    {
        // The descriptor is kept and the sizes are measured before the control is destroyed. The
        // scroll step follows, as it needs the measured row height.
        m_template = templateItem->GetDescriptor();
        SetTemplateItem(templateItem);
        templateItem->Destroy();
        SetScrollStep(1, true, m_rowHeight);
        SyncScrollBars();
        if (const RCPtr<LStringTable> table = GetStringTable())
        {
            AddItemsFromStringTable(ConstRCPtr<LStringTable>(table.Get()));
        }
        return result;
    }
    // Fixed rows: the skin's rows are the items, and no row is ever added.
    std::uint32_t found = 0;
    // The search ends at the first missing number: with item1, item2 and item4 the list has two
    // rows.
    for (std::uint32_t n = 1;; ++n)
    {
        const RCPtr<LListBoxItem> row{
            dynamic_cast<LListBoxItem*>(FindChild(StringT<wchar_t, char>::Format(L"item%u", n)).Get())};
        if (!row)
        {
            break;
        }
        if (n == 1)
        {
            // The first row's measurements hold for the whole list.
            SetTemplateItem(row);
        }
        m_itemControls.push_back(
            static_cast<std::uint32_t>(IndexOfChild(row, ChildControlList::InsertionOrder)));
        // Names count from 1, items from 0. The row's text from the skin becomes the item's
        // object, so that filling the rows later gives the same text back.
        InsertItemEntry(n - 1);
        SetItemObject(n - 1, MakeStringTag(row->GetText()));
        AdoptItemControl(*row);
        found = n;
    }
    if (found > 0)
    {
        // Runs after the loop, when the rows and their items are all in place.
        UpdateItemControlsFrom(0);
        if (m_hoverSelect)
        {
            SetContentHeight(GetContentHeight());
        }
        LayoutItemControls();
    }
    return result;
}

// --- input ---

std::int32_t LListBox::OnItemMouseDown(const ConstRCPtr<LNotificationDistributor>& distributor,
                                       const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> item(
        dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(distributor.Get())));
    const auto parameter = ConstRCPtr<LMouseButtonParam>::CastFrom(notification->GetParameter());
    // A hover-select list ignores the press here; it selects on hover and activates on release in
    // OnLeftButtonUp.
    if (!item || !parameter || m_hoverSelect)
    {
        return 0;
    }
    // The press in the list's coordinates.
    const DoubleRect part = GetLook(-1) ? GetPartClientRect(-1) : DoubleRect{};
    // A row at 48 with an offset of 32, a frame of 3 and a press at 5 within the row gives 48 - 32
    // + 3 + 5 = 24.
    const LongPoint point{
        static_cast<std::int32_t>(item->GetBounds().x - GetScrollOffset().x + part.x) + parameter->point.x,
        static_cast<std::int32_t>(item->GetBounds().y - GetScrollOffset().y + part.y) + parameter->point.y};
    const ConstRCPtr<LMouseButtonParam> press =
        LMouseButtonParam::Create(parameter->button, point, parameter->modifiers, parameter->doubleClick != 0,
                                  parameter->buttonsHeld, parameter->inputIndex);
    if (press->button == MouseButtonLeft)
    {
        ClickItem(item, *press);
    }
    else if (press->button == MouseButtonRight)
    {
        RightClickItem(item, *press);
    }
    return 0;
}

std::int32_t LListBox::OnItemMouseUp(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // Releases act only on lists that select several rows, which this one never does.
    return 0;
}

// Selects the clicked item first and then reports a double click, so listeners find the selection
// already changed.
void LListBox::ClickItem(const RCPtr<LControl>& item, const LMouseButtonParam& parameter)
{
    const std::int32_t index = GetItemIndexOfControl(item);
    if (index < 0)
    {
        return;
    }
    // Holds a reference to the list, so that it outlives the selection even if a listener lets go
    // of it before the second notification.
    const RCPtr<LControl> self(this);
    SelectRange(static_cast<std::uint32_t>(index), index, 1);
    if (parameter.doubleClick != 0)
    {
        Send(L"NID_ITEM_DOUBLE_CLICKED", ConstRCPtr<LRefCountedObject>());
    }
}

// Reports the item's index and leaves the selection alone. The second press of a double click is
// not reported again.
void LListBox::RightClickItem(const RCPtr<LControl>& item, const LMouseButtonParam& parameter)
{
    const std::int32_t index = GetItemIndexOfControl(item);
    if (index < 0 || parameter.doubleClick != 0)
    {
        return;
    }
    const ConstRCPtr<LHolder<int>> holder = LHolder<int>::Create();
    *holder->Get() = index;
    Send(L"NID_ITEM_RIGHT_CLICK", holder);
}

void LListBox::SendItemConditions(const wchar_t* name,
                                  const ConstRCPtr<LNotificationDistributor>& distributor,
                                  const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> item(
        dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(distributor.Get())));
    const auto parameter = ConstRCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    if (!item || !parameter)
    {
        return;
    }
    // A control that is not a row has the index -1, which is sent as 0xFFFFFFFF.
    const ConstRCPtr<LItemConditionsParam> conditions =
        LItemConditionsParam::Create(static_cast<std::uint32_t>(GetItemIndexOfControl(item)),
                                     static_cast<std::uint32_t>(item->GetActiveLookIndex()),
                                     (item->GetConditions() & ConditionHover) != 0 ? 1u : 0u,
                                     parameter->previous, parameter->current, parameter->value);
    Send(name, conditions);
}

std::int32_t LListBox::OnItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                  const RCPtr<LNotification>& notification)
{
    const auto parameter = ConstRCPtr<LConditionsParam>::CastFrom(notification->GetParameter());
    if (!parameter || !IsEnabled(1))
    {
        return 0;
    }
    const RCPtr<LControl> self(this);
    // Acts only when the hover starts to show; further changes during the same hover do not select
    // again.
    if (m_hoverSelect && (parameter->current & ConditionHoverShown) != 0 &&
        (parameter->previous & ConditionHoverShown) == 0)
    {
        const RCPtr<LControl> item(
            dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(distributor.Get())));
        const std::int32_t index = GetItemIndexOfControl(item);
        if (index >= 0)
        {
            SelectRange(static_cast<std::uint32_t>(index), -1, 1);
        }
    }
    // Sent after the selection, so a listener sees the hovered item already selected.
    SendItemConditions(L"NID_ITEM_HOVER_CONDITION_CHANGE", distributor, notification);
    return 0;
}

std::int32_t LListBox::OnItemLeftDragConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                     const RCPtr<LNotification>& notification)
{
    if (IsEnabled(1))
    {
        SendItemConditions(L"NID_ITEM_LEFT_DRAG_CONDITION_CHANGE", distributor, notification);
    }
    return 0;
}

// Completes a hover-select press. The list receives the release because its rows forward their
// drags to it, and the item under the pointer is activated even if the press began on another one.
void LListBox::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& parameter)
{
    if (!m_hoverSelect || !parameter)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const std::int32_t index = ItemAtPoint(parameter->point);
    const RCPtr<LControl> parent = GetParent();
    if (index >= 0 && parent)
    {
        ActivateItem(static_cast<std::uint32_t>(index));
        return;
    }
    // A release over the drop-down control that owns the list leaves it open.
    if (dynamic_cast<LDropDownControl*>(parent.Get()) != nullptr)
    {
        // The point is moved into the parent's coordinates, so that a release on the drop-down
        // itself can be told from one outside, which hides the list.
        DoublePoint point{static_cast<double>(parameter->point.x), static_cast<double>(parameter->point.y)};
        parent->ConvertPointFrom(*this, point);
        const DoubleRect& bounds = parent->GetBounds();
        if (point.x < 0 || point.y < 0 || point.x >= bounds.width || point.y >= bounds.height)
        {
            SetVisible(false);
        }
    }
}

void LListBox::OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter)
{
    const std::uint32_t conditions = GetConditions();
    // Moves count only while the list has the capture and the left button is pressed or dragging.
    // Otherwise the rows' own hover does the selecting.
    if (!m_hoverSelect || !parameter || (conditions & ConditionCapture) == 0 ||
        (conditions & (ConditionLeftPressed | ConditionLeftDrag)) == 0)
    {
        return;
    }
    const std::int32_t index = ItemAtPoint(parameter->point);
    if (index < 0)
    {
        // Away from the items nothing stays selected; OnLeftButtonUp finds no item there either.
        DeselectAll();
    }
    else if (IsItemSelectable(static_cast<std::uint32_t>(index)))
    {
        SelectRange(static_cast<std::uint32_t>(index), -1, 1);
    }
}

// Returns 0 for a key the list takes, even if it changes nothing, and 1 for a key it leaves to
// others.
std::int32_t LListBox::OnKeyDown(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    const std::uint32_t code = key->key.code;
    const std::int64_t count = GetItemCount();
    // Keys move over the items that are shown and selectable.
    const auto navigable = [this](std::int64_t i) {
        return !IsHiddenItem(static_cast<std::uint32_t>(i)) &&
               IsItemSelectable(static_cast<std::uint32_t>(i));
    };
    if (code == CodeOf(VK_UP) || code == CodeOf(VK_UP, KeyCode::Shift))
    {
        // m_focusRow is an item index, not a row of the view. Without a focus it is negative, so
        // Up does nothing; at the first item it does not wrap round.
        std::int64_t i = static_cast<std::int64_t>(m_focusRow) - 1;
        if (i >= 0 && i < count)
        {
            while (i >= 0 && !navigable(i))
            {
                --i;
            }
            if (i >= 0)
            {
                SelectRange(static_cast<std::uint32_t>(i), -1, 1);
            }
        }
        return 0;
    }
    if (code == CodeOf(VK_DOWN) || code == CodeOf(VK_DOWN, KeyCode::Shift))
    {
        // Without a focus, Down starts at item 0. With the focus on 3 and item 4 hidden it goes to
        // 5, and past the last usable item the selection stays.
        std::int64_t i = m_focusRow < 0 ? 0 : static_cast<std::int64_t>(m_focusRow) + 1;
        while (i < count && !navigable(i))
        {
            ++i;
        }
        if (i < count)
        {
            SelectRange(static_cast<std::uint32_t>(i), -1, 1);
        }
        return 0;
    }
    // Compares the whole key, built without modifiers, and not just its code.
    const auto is = [&key](std::uint8_t virtualKey)
    {
        KeyCode wanted;
        wanted.code = CodeOf(virtualKey);
        return key->key == wanted;
    };
    const RCPtr<LScrollbar> hBar = GetHorizontalBar();
    const RCPtr<LScrollbar> vBar = GetVerticalBar();
    // Counts as taken even without a bar to scroll; the selection does not move.
    if (is(VK_LEFT) || is(VK_RIGHT))
    {
        if (hBar)
        {
            hBar->OnKey(key);
        }
        return 0;
    }
    if (is(VK_PRIOR) || is(VK_NEXT))
    {
        if (vBar)
        {
            vBar->OnKey(key);
        }
        return 0;
    }
    if (is(VK_HOME) || is(VK_END))
    {
        // Home and End go to both bars, so the list can scroll in both directions with one key.
        for (const RCPtr<LScrollbar>& bar : {hBar, vBar})
        {
            if (bar)
            {
                bar->OnKey(key);
            }
        }
        return 0;
    }
    if (is(VK_RETURN))
    {
        // Return without a focused item is taken but activates nothing.
        if (m_focusRow >= 0)
        {
            ActivateItem(static_cast<std::uint32_t>(m_focusRow));
        }
        return 0;
    }
    return 1;
}

} // namespace Vosk
