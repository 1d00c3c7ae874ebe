// LMultiColumnListBox: a table made of list boxes side by side, one per column, each holding its column's
// cells in the same row order, with an optional header button above each column that sorts the table by it.
// The skin gives the columns as "listboxNoScroll1", "listboxNoScroll2", ... (lists without bars of their
// own) and the headers as "buttonColumnHeader1", "buttonColumnHeader2", .... The table scrolls every column
// together through its own vertical bar, keeps the columns' selections in step row by row, shows the hover
// of a row in every column, and passes the columns' activation, double-click and selection notifications on
// as its own.
#pragma once

#include "controls/Panel.h"
#include "controls/WithOwnHandler.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

class LButton;
class LListBox;

class LMultiColumnListBox : public LWithOwnHandler<LMultiColumnListBox, LPanel>
{
public:
    LMultiColumnListBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    VOSKRESULT ReleaseInternalReferences() override;

    // Every column follows the new vertical offset, each keeping its own horizontal one; then the bar.
    void ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset) override;
    // The last column's arrival or move refreshes the client extent.
    void IsChildInClientArea(const RCPtr<LControl>& child) override;
    // The part of the client area the columns show, from the first column's top-left corner to the client
    // part's bottom and the vertical bar: the bar measures the table from the first column. Zeros without
    // columns.
    DoubleRect GetClientSize() const override;
    // Collects the columns and the headers, listens to them and docks them vertically (they stay in place
    // while the rows scroll). E_FAIL when there are headers but not one per column.
    std::int32_t Initialize() override;
    // Only the first column takes the focus; the bar steps by whole rows; the columns' size limits.
    std::int32_t OnCreated() override;

    // The text of the cell; empty outside the table.
    StringT<wchar_t, char> GetCellText(std::int32_t column, std::int32_t row) const;
    // Sorts the rows by the texts of the column, ascending the first time and then the other way each time;
    // the rows' selection and highlight move with them. Nothing for a column outside the table.
    void PerformSort(std::int32_t column);

    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(m_lists.size()); }
    RCPtr<LListBox> GetColumn(std::int32_t column) const;
    // True when the column's next sort is ascending.
    bool IsSortAscending(std::int32_t column) const;

protected:
    ~LMultiColumnListBox() override;

private:
    std::int32_t OnListItemHoverConditionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                                const RCPtr<LNotification>& notification);
    std::int32_t OnListSelectionChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                       const RCPtr<LNotification>& notification);
    std::int32_t OnListItemActivated(const ConstRCPtr<LNotificationDistributor>& distributor,
                                     const RCPtr<LNotification>& notification);
    std::int32_t OnListItemDoubleClicked(const ConstRCPtr<LNotificationDistributor>& distributor,
                                         const RCPtr<LNotification>& notification);
    std::int32_t OnFirstListScrollOffsetChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                               const RCPtr<LNotification>& notification);
    std::int32_t OnFirstListClientExtentChange(const ConstRCPtr<LNotificationDistributor>& distributor,
                                               const RCPtr<LNotification>& notification);
    std::int32_t OnHeaderClick(const ConstRCPtr<LNotificationDistributor>& distributor,
                               const RCPtr<LNotification>& notification);
    // The column of the list that sent a notification, searched from the last; -1 for none.
    std::int32_t ColumnOf(const ConstRCPtr<LNotificationDistributor>& distributor) const;
    // Width: the last column's right edge; height: the first column's content.
    void RefreshClientExtent();
    // Columns without a skin maximum width get none; a missing height limit becomes one row (minimum) or
    // none (maximum).
    void ApplyListSizeLimits();
    // The control's own binding of a column's NID_SELECTION_CHANGE, taken away or given back; throws the
    // failed result when that is refused.
    void UnbindSelection(const RCPtr<LListBox>& list, int line);
    void BindSelection(const RCPtr<LListBox>& list, int line);

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<LMultiColumnListBox>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<LMultiColumnListBox>> m_handler;
    std::vector<RCPtr<LListBox>> m_lists;
    std::vector<RCPtr<LButton>> m_headers;
    std::vector<bool> m_sortAscending;
};

} // namespace Vosk
