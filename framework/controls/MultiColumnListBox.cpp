/*
 * Builds a table from list boxes found by name in the skin and makes them behave as one control.
 * Initialize collects the columns and headers and binds their notifications to m_handler;
 * OnCreated then sets focus, scroll step and sizes. Afterwards the work is driven by
 * notifications: a change in one column arrives at a handler, which copies it to the other columns
 * with their own notifications muted where they would echo back. The first column stands for the
 * table in row count, scroll offset and content height. PerformSort moves item objects between
 * rows in every column, so row n must mean the same record in each list.
 */
#include "controls/MultiColumnListBox.h"

#include "controls/Button.h"
#include "controls/ListBox.h"
#include "foundation/Exception.h"
#include "foundation/WideText.h"

#include <algorithm>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Names both the columns' notification and the one the table sends itself. Registering, muting and
// unregistering must all use the same name, or a column's binding would not be found again.
constexpr const wchar_t* SelectionChange = L"NID_SELECTION_CHANGE";

RaiseSite Site(const char* function, int line)
{
    return RaiseSite{function, "Controls\\MultiColumnListBox", line};
}

// Docked on the vertical axis where it is: the control stays in place while the rows scroll.
void DockVertically(LControl& control)
{
    const RCPtr<LLayoutDescriptor>& live = control.GetLayoutDescriptor();
    if (!live)
    {
        return;
    }
    // The whole placement is read first and written back with one flag changed, so the position
    // and size from the skin survive.
    PositionSpec position;
    SizeSpec size;
    live->GetPlacement(1, position, size);
    position.IsDocked = true;
    control.SetPlacement(1, position, size);
}

} // namespace

LMultiColumnListBox::LMultiColumnListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name,
                                         bool mostDerived)
    : LWithOwnHandler(parent, name, mostDerived)
{
}

LMultiColumnListBox::~LMultiColumnListBox() = default;

// Once the columns are gone GetColumnCount gives 0, so GetCellText, IsSortAscending and
// PerformSort all return at their range checks. m_sortAscending can therefore keep its old
// entries.
VOSKRESULT LMultiColumnListBox::ReleaseInternalReferences()
{
    m_lists.clear();
    m_headers.clear();
    m_handler = ConstRCPtr<LNotificationHandler<LMultiColumnListBox>>();
    return LPanel::ReleaseInternalReferences();
}

RCPtr<LListBox> LMultiColumnListBox::GetColumn(std::int32_t column) const
{
    return column >= 0 && column < GetColumnCount() ? m_lists[static_cast<std::size_t>(column)]
                                                    : RCPtr<LListBox>();
}

bool LMultiColumnListBox::IsSortAscending(std::int32_t column) const
{
    // False also answers for a column outside the table, so false alone does not prove that the
    // next sort descends.
    return column >= 0 && column < GetColumnCount() && m_sortAscending[static_cast<std::size_t>(column)];
}

std::int32_t LMultiColumnListBox::Initialize()
{
    const std::int32_t result = LPanel::Initialize();
    // The handler has to exist before the loops below, which register every column and header
    // through it.
    m_handler = LNotificationHandler<LMultiColumnListBox>::Create(this);
    // Registers one handler method for one source and throws if that fails. The line is passed in
    // so that the error names the calling statement and not this lambda.
    const auto bind = [this](auto method, const RCPtr<LControl>& source, const wchar_t* name, int line)
    {
        ThrowIfFailed(
            m_handler->Register(method, ConstRCPtr<LNotificationDistributor>(source.Get()), name, 0),
            Site("Vosk::LMultiColumnListBox::Initialize", line));
    };
    // Columns are numbered from 1 and the first number without a list box ends the search. With
    // lists 1, 2 and 4 in the skin the table has two columns. A child that has the name but is no
    // list box ends it too, because the cast gives null.
    for (std::int32_t n = 1;; ++n)
    {
        const RCPtr<LListBox> list(
            dynamic_cast<LListBox*>(FindChild(WString::Format(L"listboxNoScroll%d", n)).Get()));
        if (!list)
        {
            break;
        }
        m_lists.push_back(list);
        const RCPtr<LControl> source(list.Get());
        bind(&LMultiColumnListBox::OnListItemHoverConditionChange, source, L"NID_ITEM_HOVER_CONDITION_CHANGE",
             __LINE__);
        bind(&LMultiColumnListBox::OnListSelectionChange, source, SelectionChange, __LINE__);
        bind(&LMultiColumnListBox::OnListItemActivated, source, L"NID_ITEM_ACTIVATED", __LINE__);
        bind(&LMultiColumnListBox::OnListItemDoubleClicked, source, L"NID_ITEM_DOUBLE_CLICKED", __LINE__);
        // Only the first column reports scrolling and content size. The others are set from the
        // table, so listening to them as well would bring back the table's own changes.
        if (n == 1)
        {
            bind(&LMultiColumnListBox::OnFirstListScrollOffsetChange, source, L"NID_SCROLL_OFFSET_CHANGE",
                 __LINE__);
            bind(&LMultiColumnListBox::OnFirstListClientExtentChange, source, L"NID_CLIENT_EXTENT_CHANGE",
                 __LINE__);
        }
        DockVertically(*list);
    }
    // Same search as for the columns: the position in m_headers is the column that the header
    // sorts, so the numbers in the skin must run in parallel.
    for (std::int32_t n = 1;; ++n)
    {
        const RCPtr<LButton> header(
            dynamic_cast<LButton*>(FindChild(WString::Format(L"buttonColumnHeader%d", n)).Get()));
        if (!header)
        {
            break;
        }
        m_headers.push_back(header);
        bind(&LMultiColumnListBox::OnHeaderClick, RCPtr<LControl>(header.Get()), L"NID_LEFT_CLICK", __LINE__);
        DockVertically(*header);
    }
    // One flag for each column, made after the search because the number of columns is known only
    // then.
    m_sortAscending.assign(m_lists.size(), true);
    // The extent is set by hand in RefreshClientExtent, from the columns' sizes and content.
    SetAutoClientExtent(AutoExtentOff, 0, 0);
    SetScrollStep(1, true, GetScrollStep(1).step);
    // A table without headers is valid and can still be sorted through PerformSort. Two columns
    // with one header fail; otherwise the panel's own result is passed on.
    return !m_headers.empty() && m_headers.size() != m_lists.size() ? VOSK_E_FAIL : result;
}

std::int32_t LMultiColumnListBox::OnCreated()
{
    if (m_lists.empty())
    {
        return 0;
    }
    // Starts at 1 so that the first column keeps the focus and receives the keys; its scrolling
    // and selection then reach the others through the handlers.
    for (std::size_t i = 1; i < m_lists.size(); ++i)
    {
        m_lists[i]->SetNotFocusable(true);
    }
    SetScrollStep(1, true, m_lists.front()->GetRowHeight());
    SyncScrollBars();
    ApplyListSizeLimits();
    // Comes after the size limits because the width is read from the last column's bounds, which
    // the limits can change.
    RefreshClientExtent();
    return 0;
}

void LMultiColumnListBox::ApplyListSizeLimits()
{
    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
    {
        LListBox& list = **it;
        const RCPtr<LLayoutDescriptor>& live = list.GetLayoutDescriptor();
        // The skin's layout tells which limits were left out, an Abs of 0 counting as missing. The
        // live layout supplies the values that are kept.
        const ConstRCPtr<LLayoutDescriptor> skin =
            list.GetDescriptor() ? list.GetDescriptor()->Layout : ConstRCPtr<LLayoutDescriptor>();
        if (!live || !skin)
        {
            continue;
        }
        SizeLimit minimum;
        SizeLimit maximum;
        if (skin->XMaxSize.Abs == 0)
        {
            // Read only to keep the minimum width, since SetSizeLimits takes both limits at once.
            live->GetSizeLimits(0, minimum, maximum);
            list.SetSizeLimits(0, minimum, SizeLimit{});
        }
        // Either height limit can be missing alone. With rows of 14, a skin minimum of 0 and a
        // maximum of 100, the minimum becomes 14 and the live maximum is written back as it was.
        if (skin->YMinSize.Abs == 0 || skin->YMaxSize.Abs == 0)
        {
            live->GetSizeLimits(1, minimum, maximum);
            if (skin->YMinSize.Abs == 0)
            {
                minimum.Rel = 0;
                minimum.Abs = list.GetRowHeight();
            }
            if (skin->YMaxSize.Abs == 0)
            {
                maximum.Rel = 0;
                maximum.Abs = 0;
            }
            list.SetSizeLimits(1, minimum, maximum);
        }
    }
}

DoubleRect LMultiColumnListBox::GetClientSize() const
{
    if (m_lists.empty())
    {
        return DoubleRect{};
    }
    const LListBox& first = *m_lists.front();
    // For a table 90 high whose first column starts at 20, the height is 0 + 90 - 20 = 70, which
    // is five rows of 14. The maximum with 0 keeps a table smaller than its bar or header from
    // giving a negative size.
    const DoubleRect client = GetPartClientRect(-1);
    // The rows show from the first column's top (below any header) to the client part's bottom; measured
    // from the client part's top, the bar would stop short of the last rows by the header's height.
    const double top = first.GetPositionInParent().y;
    return DoubleRect{first.GetBounds().x, first.GetBounds().y,
                      std::max(0.0, client.width - GetScrollBarSize().x),
                      std::max(0.0, client.y + client.height - top)};
}

void LMultiColumnListBox::RefreshClientExtent()
{
    if (m_lists.empty())
    {
        return;
    }
    // Two columns 90 wide, at 0 and 90, give a width of 180. The columns are taken to run from
    // left to right, so the last one ends the table.
    const DoubleRect& last = m_lists.back()->GetBounds();
    SetClientExtent(DoublePoint{last.x + last.width, m_lists.front()->GetClientExtent().y});
}

void LMultiColumnListBox::IsChildInClientArea(const RCPtr<LControl>& child)
{
    // The width depends on the last column alone, so other children leave the extent as it is. It
    // is refreshed before the panel handles the child.
    if (child && !m_lists.empty() && child.Get() == static_cast<LControl*>(m_lists.back().Get()))
    {
        RefreshClientExtent();
    }
    LPanel::IsChildInClientArea(child);
}

void LMultiColumnListBox::ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset)
{
    // Without columns or handler there is nothing to keep in step or to mute, so the panel scrolls
    // alone.
    if (m_lists.empty() || !m_handler)
    {
        LPanel::ScrollClientArea(oldOffset, newOffset);
        return;
    }
    // Holds the table while setting the offsets sends notifications, whose listeners could drop
    // the last other reference.
    const RCPtr<LControl> self(this);
    // The first column's own offset change must not scroll the table again.
    const CAutoNotificationDisabler<LMultiColumnListBox> suspended(
        m_handler, ConstRCPtr<LNotificationDistributor>(m_lists.front().Get()), L"NID_SCROLL_OFFSET_CHANGE");
    for (const RCPtr<LListBox>& list : m_lists)
    {
        list->SetScrollOffset(DoublePoint{list->GetScrollOffset().x, newOffset.y});
    }
    LPanel::ScrollClientArea(oldOffset, newOffset);
}

StringT<wchar_t, char> LMultiColumnListBox::GetCellText(std::int32_t column, std::int32_t row) const
{
    // The first column's item count is the row count of the table, so the columns must be filled
    // evenly. Checking the column first also keeps front() from being called on an empty vector.
    if (column < 0 || column >= GetColumnCount() || row < 0 ||
        static_cast<std::uint32_t>(row) >= m_lists.front()->GetItemCount())
    {
        return WString();
    }
    return m_lists[static_cast<std::size_t>(column)]->GetItemText(static_cast<std::uint32_t>(row));
}

std::int32_t LMultiColumnListBox::ColumnOf(const ConstRCPtr<LNotificationDistributor>& distributor) const
{
    for (std::int32_t c = GetColumnCount() - 1; c >= 0; --c)
    {
        // Both sides are compared as LNotificationDistributor pointers, because the address of a
        // base part can differ from that of the whole object.
        if (static_cast<const LNotificationDistributor*>(m_lists[static_cast<std::size_t>(c)].Get()) ==
            distributor.Get())
        {
            return c;
        }
    }
    return -1;
}

// Copies a row's look from the column that sent the change to the others, in three cases: hover
// begins, hover ends, or hover stays as it was and another condition changed. Returns early when
// the sender is no column or the parameter has another type.
std::int32_t LMultiColumnListBox::OnListItemHoverConditionChange(
    const ConstRCPtr<LNotificationDistributor>& distributor, const RCPtr<LNotification>& notification)
{
    const std::int32_t column = ColumnOf(distributor);
    const auto parameter = ConstRCPtr<LItemConditionsParam>::CastFrom(notification->GetParameter());
    if (column < 0 || !parameter)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    const bool now = (parameter->current & ConditionHoverShown) != 0;
    const bool before = (parameter->previous & ConditionHoverShown) != 0;
    const std::uint32_t row = parameter->itemIndex;
    for (std::int32_t k = GetColumnCount() - 1; k >= 0; --k)
    {
        if (k == column)
        {
            continue;
        }
        LListBox& other = *m_lists[static_cast<std::size_t>(k)];
        if (now && !before)
        {
            // Only the cell under the pointer spreads its hover; the others' forced hover comes back here.
            if (parameter->itemFlag != 0)
            {
                other.SetItemForcedHover(row, true);
            }
        }
        else if (before && !now)
        {
            // Needs no itemFlag test: whichever column loses the hover, the row must stop showing
            // it in the rest.
            other.SetItemForcedHover(row, false);
        }
        else
        {
            // Pressed and selected looks are the row's too.
            other.ShowItemLook(row, static_cast<std::int32_t>(parameter->itemValue));
        }
    }
    return 1;
}

// Takes the binding away in two steps, from the handler and from the client's registration, and
// either one failing throws. The site names PerformSort because the line passed in is that of the
// caller there.
void LMultiColumnListBox::UnbindSelection(const RCPtr<LListBox>& list, int line)
{
    const ConstRCPtr<LNotificationDistributor> source(list.Get());
    if (!m_handler->Unregister(source, SelectionChange) ||
        LNotificationClient::Unregister(source, InternNotificationID(SelectionChange)) != VOSK_S_OK)
    {
        ThrowError<FailedResultException>(Site("Vosk::LMultiColumnListBox::PerformSort", line),
                                          ResultToText(VOSK_E_FAIL));
    }
}

void LMultiColumnListBox::BindSelection(const RCPtr<LListBox>& list, int line)
{
    ThrowIfFailed(m_handler->Register(&LMultiColumnListBox::OnListSelectionChange,
                                      ConstRCPtr<LNotificationDistributor>(list.Get()), SelectionChange, 0),
                  Site("Vosk::LMultiColumnListBox::PerformSort", line));
}

// Makes every other column match the sender row by row, then announces the change once for the
// table. Clicking row 2 while row 0 is selected clears row 0 and selects row 2 in each other
// column, but listeners hear a single notification.
std::int32_t LMultiColumnListBox::OnListSelectionChange(
    const ConstRCPtr<LNotificationDistributor>& distributor, const RCPtr<LNotification>& /*notification*/)
{
    const std::int32_t column = ColumnOf(distributor);
    if (column < 0)
    {
        return 1;
    }
    const RCPtr<LControl> self(this);
    const LListBox& sender = *m_lists[static_cast<std::size_t>(column)];
    for (std::uint32_t row = m_lists.front()->GetItemCount(); row-- > 0;)
    {
        for (std::int32_t k = GetColumnCount() - 1; k >= 0; --k)
        {
            const RCPtr<LListBox> other = m_lists[static_cast<std::size_t>(k)];
            // Rows that already agree are left alone, so only real differences touch a list.
            if (k == column || other->IsItemSelected(row) == sender.IsItemSelected(row))
            {
                continue;
            }
            // Muted for this one change only. Otherwise the other column's notification would come
            // back here with that column as sender, halfway through the copying.
            const CAutoNotificationDisabler<LMultiColumnListBox> muted(
                m_handler, ConstRCPtr<LNotificationDistributor>(other.Get()), SelectionChange);
            if (sender.IsItemSelected(row))
            {
                other->SelectRange(row, -1, 1);
            }
            else
            {
                other->UnselectItem(row);
            }
        }
    }
    Notify(LNotification::Create(SelectionChange, RCPtr<LRefCountedObject>()));
    return 1;
}

// The table's notification has no parameter, so a listener learns that a row was activated but not
// which row or column.
std::int32_t LMultiColumnListBox::OnListItemActivated(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& /*notification*/)
{
    Notify(LNotification::Create(L"NID_ITEM_ACTIVATED", RCPtr<LRefCountedObject>()));
    return 1;
}

std::int32_t LMultiColumnListBox::OnListItemDoubleClicked(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& /*notification*/)
{
    Notify(LNotification::Create(L"NID_ITEM_DOUBLE_CLICKED", RCPtr<LRefCountedObject>()));
    return 1;
}

// Hands the first column's offset to the table, whose ScrollClientArea gives its vertical part to
// every column. This is how scrolling by key in the first column moves the rest.
std::int32_t LMultiColumnListBox::OnFirstListScrollOffsetChange(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& /*notification*/)
{
    if (!m_lists.empty())
    {
        SetScrollOffset(m_lists.front()->GetScrollOffset());
    }
    return 1;
}

std::int32_t LMultiColumnListBox::OnFirstListClientExtentChange(
    const ConstRCPtr<LNotificationDistributor>& /*distributor*/, const RCPtr<LNotification>& /*notification*/)
{
    if (!m_lists.empty())
    {
        const RCPtr<LControl> self(this);
        // The step is taken again from the first column before the bars and the extent are brought
        // up to date with its new content.
        SetScrollStep(1, true, m_lists.front()->GetScrollStep(1).step);
        SyncScrollBars();
        RefreshClientExtent();
    }
    return 1;
}

std::int32_t LMultiColumnListBox::OnHeaderClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                const RCPtr<LNotification>& /*notification*/)
{
    for (std::int32_t c = static_cast<std::int32_t>(m_headers.size()) - 1; c >= 0; --c)
    {
        if (static_cast<const LNotificationDistributor*>(m_headers[static_cast<std::size_t>(c)].Get()) ==
            distributor.Get())
        {
            // Initialize can leave more headers than columns when it returns its failure, so the
            // header's position is checked before it is used as a column.
            if (c < GetColumnCount())
            {
                PerformSort(c);
            }
            break;
        }
    }
    return 1;
}

// Sorts in four stages: record texts, highlights and selection; unbind and clear the selection;
// move the objects; restore highlights and selection at the new rows and bind again. The order
// matters because each later stage overwrites what an earlier one has read.
void LMultiColumnListBox::PerformSort(std::int32_t column)
{
    if (column < 0 || column >= GetColumnCount() || !m_handler)
    {
        return;
    }
    const RCPtr<LControl> self(this);
    const std::uint32_t count = m_lists.front()->GetItemCount();
    // A text together with the row it came from. After sorting, keys[p].index is the old row that
    // belongs at position p, so one sorted list serves all columns.
    struct Key
    {
        std::uint32_t index;
        WString text;
    };
    std::vector<Key> keys;
    std::vector<bool> highlighted;
    keys.reserve(count);
    highlighted.reserve(count);
    for (std::uint32_t row = 0; row < count; ++row)
    {
        keys.push_back(Key{row, GetCellText(column, static_cast<std::int32_t>(row))});
        highlighted.push_back(m_lists.front()->GetItemHighlighted(row));
    }
    const RCPtr<LListBox>& sorted = m_lists[static_cast<std::size_t>(column)];
    std::vector<bool> selected(count, false);
    // A reference into the list's own selection, so it is copied to flags before DeselectAll below
    // changes it. The flags are indexed by old row, as the keys are.
    const Array<std::uint32_t>& indices = sorted->GetSelectedIndices();
    for (std::int32_t i = 0; i < indices.GetCount(); ++i)
    {
        if (const std::uint32_t row = indices.GetAt(i); row < count)
        {
            selected[row] = true;
        }
    }

    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
    {
        // Clearing and restoring the selection would otherwise run OnListSelectionChange for each
        // step, and the table would announce changes although the same records stay selected.
        UnbindSelection(*it, __LINE__);
        (*it)->DeselectAll();
    }

    // Not stable: rows whose texts compare equal end in no particular order.
    const bool ascending = m_sortAscending[static_cast<std::size_t>(column)];
    std::sort(keys.begin(), keys.end(),
              [ascending](const Key& a, const Key& b)
              {
                  // Equal texts must give false, since std::sort needs a strict order. Swapping
                  // the arguments for descending keeps that true, which negating the ascending
                  // result would not.
                  if (a.text.GetChars() == b.text.GetChars())
                  {
                      return false;
                  }
                  return ascending ? WideCompareIgnoringCase(a.text.GetChars(), b.text.GetChars()) < 0
                                   : WideCompareIgnoringCase(b.text.GetChars(), a.text.GetChars()) < 0;
              });
    // Turned after the sort has used it, so the next call for this column goes the other way; the
    // other columns' directions stay.
    m_sortAscending[static_cast<std::size_t>(column)] = !ascending;

    // Only the objects move; the empty and hidden flags stay with their rows.
    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
    {
        LListBox& list = **it;
        // All objects are collected before any is written, since writing row 0 first would lose an
        // object that a later row still needs. For b, A, d, c, f the keys hold 1, 0, 3, 2, 4:
        // position 0 takes the object of old row 1.
        std::vector<ConstRCPtr<LTaggableObject>> objects;
        objects.reserve(count);
        for (std::uint32_t row = 0; row < count; ++row)
        {
            objects.push_back(list.GetItemAt(row).Object);
        }
        for (std::uint32_t p = 0; p < count; ++p)
        {
            list.SetItemObject(p, objects[keys[p].index]);
        }
    }
    for (std::uint32_t p = count; p-- > 0;)
    {
        // Highlight and selection are looked up by old row and set at the new one. If old row 3
        // was selected and the keys are 1, 0, 3, 2, 4, position 2 is selected now.
        const std::uint32_t from = keys[p].index;
        for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
        {
            (*it)->SetItemHighlighted(p, highlighted[from]);
        }
        if (selected[from])
        {
            for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
            {
                if ((*it)->SelectRange(p, -1, 0) < 0)
                {
                    break;
                }
            }
        }
    }

    // Without this the columns would no longer follow each other's selection after the first sort.
    for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it)
    {
        BindSelection(*it, __LINE__);
    }
}

} // namespace Vosk
