/*
 * Runs the table inside a small skin window and drives it with mouse, key and bar input at fixed
 * coordinates. The skin strings, the Cell helper and the expected offsets share one geometry:
 * table at (10, 10), headers 20 high, columns 90 wide, rows 14 high, five of them showing. A
 * change to one of these numbers has to be carried through the others. SetUp opens the window and
 * attaches a listener, whose log lets the tests check how many notifications the table sends as
 * well as the resulting state.
 */
#include "controls/MultiColumnListBox.h"

#include "controls/ControlTestTree.h"
#include "controls/ListBox.h"
#include "controls/ListBoxItem.h"
#include "controls/Scrollbar.h"
#include "controls/SkinTestWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Log = std::vector<std::string>;
using Testing::Listener;
using Testing::Narrow;
using WString = StringT<wchar_t, char>;

// One grey look for everything, fourteen times for rows and buttons.
std::string Looks()
{
    // The entries take indices 0 to 13, in agreement with NumLooks="14" in the list they are put
    // into.
    std::string fourteen;
    for (int i = 0; i < 14; ++i)
    {
        fourteen += R"(<Look Name="grey" Index=")" + std::to_string(i) + R"("/>)";
    }
    return R"(<Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
        <Parts><Part Name="grey" Width="1" Height="1" ResizeType="Stretch" ColorizerName="grey"/></Parts>
        <Looks><Look Name="grey"><ClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
            OffsetBottom="0"/></Look></Looks>
        <LookLists><LookList Name="one" NumLooks="1"><Look Name="grey" Index="0"/></LookList>
          <LookList Name="fourteen" NumLooks="14">)" +
           fourteen + "</LookList></LookLists>";
}

// A column list at x, 20 below the headers, 90 by 70: five rows of 14.
std::string Column(int n, int x)
{
    // The number becomes part of the name that the table searches for, so calls must count up from
    // 1 without gaps. The row template takes its width from the list and only its height is fixed.
    return R"(<SubControl Class="Framework.listboxNoScroll" Name="listboxNoScroll)" + std::to_string(n) +
           R"(" XPositionAbs=")" + std::to_string(x) + R"(" YPositionAbs="20" XSizeAbs="90" YSizeAbs="70">
             <Skin Name="l" LookList="one">
               <SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1"
                           YSizeAbs="14"><Skin Name="r" LookList="fourteen"/></SubControl>
             </Skin></SubControl>)";
}

std::string Header(int n, int x)
{
    // Has the same width and x as its column and is 20 high, so it fills the space above the list,
    // which starts at y 20.
    return R"(<SubControl Class="Framework.Button" Name="buttonColumnHeader)" + std::to_string(n) +
           R"(" XPositionAbs=")" + std::to_string(x) + R"(" XSizeAbs="90" YSizeAbs="20">
             <Skin Name="h" LookList="fourteen"/></SubControl>)";
}

// A table at (10, 10), 200 by 90, of two columns under two headers, with a vertical bar 16 wide at its right;
// a table without headers at (10, 120).
std::string Skin()
{
    // The columns end at 90 + 90 = 180 and the bar covers 184 to 200, so the bar hides no cell.
    // The second table ends at y 210, within the window height of 250.
    return "<r>" + Looks() + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Framework.listbox2ColumnSortable" Name="table" XPositionAbs="10" YPositionAbs="10"
                      XSizeAbs="200" YSizeAbs="90"><Skin Name="m" LookList="one">
            <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True"
                        XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16" YSizeToControl="Client" YSizeRel="1">
              <Skin Name="b"/></SubControl>)" +
           Header(1, 0) + Header(2, 90) + Column(1, 0) + Column(2, 90) + R"(</Skin></SubControl>
          <SubControl Class="Framework.listbox2ColumnSortable" Name="plain" XPositionAbs="10" YPositionAbs="120"
                      XSizeAbs="200" YSizeAbs="90"><Skin Name="m" LookList="one">)" +
           Column(1, 0) + R"(</Skin></SubControl>
        </Skin></SubControl></Skin></r>)";
}

// Opens the skin anew for each test and keeps the table with its two columns at hand: names is
// column 0, which has the focus, and numbers is column 1.
class MultiColumnListBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The window state and the Test.Box class are set before Open, because the skin uses that
        // class for its top control.
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{300, 250};
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(Skin(), L"top");
        table = skin.Find<LMultiColumnListBox>(L"table");
        ASSERT_TRUE(table);
        ASSERT_EQ(table->GetColumnCount(), 2);
        names = table->GetColumn(0);
        numbers = table->GetColumn(1);
        // Listens to the table and not to its columns, so the log shows only what the table passes
        // on.
        listener->Listen(RCPtr<LControl>(table.Get()), {L"NID_SELECTION_CHANGE", L"NID_ITEM_ACTIVATED"});
    }
    void TearDown() override { listener->UnregisterAll(); }

    // Rows of a name and a number.
    void Fill(const std::vector<const wchar_t*>& rows)
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            names->AddItem(MakeStringTag(rows[i]));
            numbers->AddItem(MakeStringTag(WString::Format(L"%d", static_cast<int>(i))));
        }
    }
    static std::string Texts(const RCPtr<LListBox>& list)
    {
        std::string texts;
        for (std::uint32_t i = 0; i < list->GetItemCount(); ++i)
        {
            texts += (i > 0 ? " " : "") + Narrow(list->GetItemText(i));
        }
        return texts;
    }
    // Joins the indices without a separator, so 1 and 2 would read like 12. It is used where a
    // single row or none is expected to be selected.
    static std::string Selection(const RCPtr<LListBox>& list)
    {
        std::string selected;
        const Array<std::uint32_t>& indices = list->GetSelectedIndices();
        for (std::int32_t i = 0; i < indices.GetCount(); ++i)
        {
            selected += std::to_string(indices.GetAt(i));
        }
        return selected;
    }
    // The window point of a cell while the table is not scrolled.
    static LongPoint Cell(std::int32_t column, std::int32_t row)
    {
        // The middle of the cell: x is 10 + 45, plus 90 for each column; y is 10 + 20 + 7, plus 14
        // for each row. Cell(1, 2) is (145, 65).
        return LongPoint{55 + 90 * column, 37 + 14 * row};
    }
    void Move(const LongPoint& point)
    {
        // The pointer is stored in the window and also passed with the message, so both ways of
        // asking for it give the same point.
        skin.osWindow.pointer = point;
        skin.window->OnMouseMove(point, 0, 0);
    }
    // Moves there first, as a real pointer would, then presses and releases. The button state is
    // set before each message so that it matches the event.
    void Click(const LongPoint& point)
    {
        Move(point);
        skin.osWindow.buttons = MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, point, 0);
        skin.osWindow.buttons = 0;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, point, 0);
    }
    static bool ShowsHover(const RCPtr<LListBox>& list, std::int32_t row)
    {
        return (list->GetItemControlAt(row)->GetConditions() & ConditionHoverShown) != 0;
    }

    Testing::SkinTestWindow skin;
    RCPtr<LMultiColumnListBox> table;
    RCPtr<LListBox> names;
    RCPtr<LListBox> numbers;
    RCPtr<Listener> listener = Listener::Create();
};

// Covers what Initialize and OnCreated leave behind, then cells inside the table and just past its
// edges, and last a table with one column and no headers.
TEST_F(MultiColumnListBoxTest, TheColumnsAndHeadersComeFromTheSkin)
{
    EXPECT_FALSE(names->IsNotFocusable());
    EXPECT_TRUE(numbers->IsNotFocusable()) << "the keyboard works in the first column";
    EXPECT_TRUE(table->IsSortAscending(0));
    EXPECT_TRUE(table->IsSortAscending(1));
    Fill({L"b", L"a"});
    EXPECT_EQ(Narrow(table->GetCellText(0, 1)), "a");
    EXPECT_EQ(Narrow(table->GetCellText(1, 0)), "0");
    EXPECT_EQ(Narrow(table->GetCellText(2, 0)), "");
    EXPECT_EQ(Narrow(table->GetCellText(0, 2)), "");
    EXPECT_EQ(Narrow(table->GetCellText(-1, 0)), "");

    const RCPtr<LMultiColumnListBox> plain = skin.Find<LMultiColumnListBox>(L"plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetColumnCount(), 1);
    // The table has no rows here, yet the direction still turns, because PerformSort does not
    // return early for an empty table.
    plain->PerformSort(0);
    EXPECT_FALSE(plain->IsSortAscending(0)) << "sorted by code even without headers";
}

// A row selected in any column is selected, alone, in every column, with one NID_SELECTION_CHANGE.
TEST_F(MultiColumnListBoxTest, ARowSelectedInAnyColumnIsSelectedAloneInAll)
{
    Fill({L"b", L"a", L"d", L"c", L"f"});
    struct Case
    {
        std::int32_t column;
        std::int32_t row;
        const char* selected;
    };
    // Switches between the columns and goes up and down the rows, so each one is the sender at
    // least once and every click after the first must also clear an older row.
    for (const Case& c : {Case{1, 2, "2"}, Case{0, 0, "0"}, Case{1, 4, "4"}, Case{0, 3, "3"}})
    {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " row " << c.row);
        Click(Cell(c.column, c.row));
        EXPECT_EQ(Selection(names), c.selected);
        EXPECT_EQ(Selection(numbers), c.selected);
        EXPECT_EQ(listener->Take(), Log{"table NID_SELECTION_CHANGE"});
    }
    // A change made by code, in the column without focus, takes the same path as a click and
    // reaches the names column through UnselectItem.
    numbers->DeselectAll();
    EXPECT_EQ(Selection(names), "");
    EXPECT_EQ(listener->Take(), Log{"table NID_SELECTION_CHANGE"});
}

// Each header sorts by its column, ascending and then descending; a selected row stays selected at its new
// place, and the sort itself announces no selection change.
TEST_F(MultiColumnListBoxTest, HeaderClicksSortAscendingThenDescending)
{
    // The capital A checks that case is ignored: by character code it would come first as well
    // when ascending, but the order of all five rows must match the lists below.
    Fill({L"b", L"A", L"d", L"c", L"f"});
    Click(Cell(0, 3));
    ASSERT_EQ(Selection(names), "3");
    // Discards the notification of the click above, so that the empty log expected after the three
    // sorts speaks for the sorts alone.
    listener->Take();
    // Both points lie in the middle of a header: y is 10 + 10, and x is that of the cells below.
    const LongPoint header1{55, 20};
    const LongPoint header2{145, 20};

    Click(header1);
    EXPECT_EQ(Texts(names), "A b c d f");
    EXPECT_EQ(Texts(numbers), "1 0 3 2 4");
    // The selected row holds c, which was at 3. Ascending puts it at 2, and descending at 2 again,
    // since it is the middle one of five.
    EXPECT_EQ(Selection(names), "2");
    EXPECT_EQ(Selection(numbers), "2");
    EXPECT_FALSE(table->IsSortAscending(0));
    EXPECT_TRUE(table->IsSortAscending(1)) << "each column keeps its own direction";

    Click(header1);
    EXPECT_EQ(Texts(names), "f d c b A");
    EXPECT_EQ(Texts(numbers), "4 2 3 0 1");
    EXPECT_EQ(Selection(names), "2");
    EXPECT_EQ(Selection(numbers), "2");

    // The second column has not been sorted before, so it starts ascending. That brings back the
    // order of filling and puts c at 3 again.
    Click(header2);
    EXPECT_EQ(Texts(numbers), "0 1 2 3 4");
    EXPECT_EQ(Texts(names), "b A d c f");
    EXPECT_EQ(Selection(numbers), "3");
    EXPECT_EQ(Selection(names), "3");
    EXPECT_EQ(listener->Take(), Log{});

    Click(Cell(1, 1));
    EXPECT_EQ(Selection(names), "1") << "the columns keep each other in step after sorting";
    EXPECT_EQ(listener->Take(), Log{"table NID_SELECTION_CHANGE"});
}

// The row under the pointer shows hovered in every column, and no longer once the pointer leaves it.
TEST_F(MultiColumnListBoxTest, HoveringACellShowsTheWholeRowHovered)
{
    Fill({L"a", L"b", L"c"});
    Move(Cell(0, 1));
    EXPECT_TRUE(ShowsHover(names, 1));
    EXPECT_TRUE(ShowsHover(numbers, 1));
    EXPECT_FALSE(ShowsHover(numbers, 0));
    // The row stays the same while the pointer changes column. The old cell gives up its hover and
    // the new one takes it, and both columns must still show it afterwards.
    Move(Cell(1, 1));
    EXPECT_TRUE(ShowsHover(names, 1));
    EXPECT_TRUE(ShowsHover(numbers, 1));
    Move(Cell(1, 2));
    EXPECT_FALSE(ShowsHover(names, 1));
    EXPECT_FALSE(ShowsHover(numbers, 1));
    EXPECT_TRUE(ShowsHover(names, 2));
    // This point is right of and below both tables, so the hover has to end without another row
    // taking it over.
    Move(LongPoint{280, 240});
    EXPECT_FALSE(ShowsHover(names, 2));
    EXPECT_FALSE(ShowsHover(numbers, 2));
}

// Keys in the first column scroll every column and the table's bar by whole rows, down to the last row.
TEST_F(MultiColumnListBoxTest, KeyboardScrollingOfTheFirstColumnScrollsTheTable)
{
    // Twenty rows are 280 high and 70 of that shows, so the largest offset is 210, or 15 rows.
    std::vector<const wchar_t*> rows(20, L"x");
    Fill(rows);
    const RCPtr<LScrollbar> bar = table->GetVerticalBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->IsDisplayed(0));
    EXPECT_EQ(bar->NormalizedToValue(1), 15) << "20 rows less the 5 that show below the headers";
    // The click selects row 0 and gives the first column the focus, so that the keys below go to
    // it.
    Click(Cell(0, 0));
    ASSERT_TRUE(names->HasFocus());
    for (int i = 0; i < 7; ++i)
    {
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_DOWN, true, 0, 0), 1));
    }
    // Seven steps reach row 7. With five rows showing, the top one is 7 - 4 = 3, which is an
    // offset of 3 * 14 = 42.
    EXPECT_EQ(names->GetTopItem(), 3u);
    EXPECT_EQ(numbers->GetTopItem(), 3u);
    EXPECT_EQ(numbers->GetScrollOffset().y, 42);
    EXPECT_EQ(table->GetScrollOffset().y, 42);
    EXPECT_EQ(bar->NormalizedToValue(bar->GetValue()), 3);
    EXPECT_EQ(Selection(numbers), "7");

    // Twelve more steps reach row 19, the last one, and the top row becomes 19 - 4 = 15.
    for (int i = 0; i < 12; ++i)
    {
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_DOWN, true, 0, 0), 1));
    }
    EXPECT_EQ(names->GetTopItem(), 15u);
    EXPECT_EQ(numbers->GetTopItem(), 15u) << "the last row shows in every column";
    EXPECT_EQ(table->GetScrollOffset().y, 210);
    EXPECT_EQ(bar->GetValue(), 1.0);

    // The bar moved by the user scrolls the columns.
    bar->SetValue(bar->ValueToNormalized(5));
    EXPECT_EQ(names->GetTopItem(), 5u);
    EXPECT_EQ(numbers->GetTopItem(), 5u);
    // 70 is five rows of 14, equal to the scroll offset at this point.
    EXPECT_EQ(names->GetItemControlAt(0)->GetBounds().y, 70) << "docked: the rows stay where they are";
}

TEST_F(MultiColumnListBoxTest, ActivationsArePassedOn)
{
    Fill({L"a", L"b"});
    // One activation comes from each column, and the table must report both in the same way, also
    // for the column that does not take the focus.
    names->ActivateItem(1);
    numbers->ActivateItem(0);
    EXPECT_EQ(listener->Take(), (Log{"table NID_ITEM_ACTIVATED", "table NID_ITEM_ACTIVATED"}));
}

} // namespace
} // namespace Vosk
