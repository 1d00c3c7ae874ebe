/*
 * Drives a tree inside a skinned test window and checks it through compact strings: Shape spells
 * out names and parents, Shown the items that are not hidden. Many tests build the same eight-item
 * forest, act by clicks or direct calls, and compare these strings and the notification log with
 * what they expect. Build writes parents straight into the entries and ends by emptying the log,
 * so what a test reads afterwards comes from its own steps. The last two tests open windows of
 * their own, one for rows made during the start and one for drawn pixels.
 */
#include "controls/TreeView.h"

#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/DrawnSkinWindow.h"
#include "controls/ItemNotificationLog.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"
#include "controls/TreeViewItem.h"

#include <core/Clock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Log = std::vector<std::string>;
using Testing::ItemNotificationLog;
using Testing::Narrow;
using WString = StringT<wchar_t, char>;

constexpr std::uint32_t RowColor = 0xFF406080;
constexpr std::uint32_t ExpanderColor = 0xFFE0A020;
constexpr std::uint32_t ListColor = 0xFF202020;

// A tree at (10, 10), 150 by 98 (seven rows of 14); each row's expander is 12 wide at its left edge, 1 to 13
// down the row.
std::string Skin()
{
    // Seven rows are one fewer than the eight items of Forest, so a fully expanded forest has to
    // scroll and its last item starts without a row.
    return Testing::BoxedSkin(Testing::SolidLooks({Testing::UniformLookList("row", RowColor, 14),
                                                   Testing::UniformLookList("expander", ExpanderColor, 14),
                                                   Testing::UniformLookList("list", ListColor, 1)}),
                              R"(
          <SubControl Class="Framework.TreeView" Name="tree" XPositionAbs="10" YPositionAbs="10"
                      XSizeAbs="150" YSizeAbs="98"><Skin Name="l" LookList="list">
            <SubControl Class="Framework.TreeViewItem" Name="templateItem" XSizeToControl="Client"
                        XSizeRel="1" YSizeAbs="14"><Skin Name="r" LookList="row">
              <SubControl Class="Framework.Button" Name="checkBox" YPositionAbs="1" XSizeAbs="12"
                          YSizeAbs="12"><Skin Name="c" LookList="expander"/></SubControl>
            </Skin></SubControl>
          </Skin></SubControl>)");
}

// The items' names and parents, in order: "A- B0 C1" is A at the top level, B under A and C under B.
std::string Shape(LTreeView& tree)
{
    std::string shape;
    for (std::uint32_t i = 0; i < tree.GetItemCount(); ++i)
    {
        const std::int32_t parent = tree.GetItemParent(i);
        shape += (i > 0 ? " " : "") + Narrow(tree.GetItemText(i)) +
                 (parent < 0 ? std::string("-") : std::to_string(parent));
    }
    return shape;
}

// The names of the items that are shown.
std::string Shown(LTreeView& tree)
{
    std::string shown;
    for (std::uint32_t i = 0; i < tree.GetItemCount(); ++i)
    {
        if (!tree.IsItemHidden(i))
        {
            shown += Narrow(tree.GetItemText(i));
        }
    }
    return shown;
}

class TreeViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Testing::OpenBoxed(skin, Skin(), LongPoint{300, 200});
        tree = skin.Find<LTreeView>(L"tree");
        ASSERT_TRUE(tree);
        items->Listen(tree);
    }
    void TearDown() override { items->UnregisterAll(); }

    // Items named A, B, ... under the parents given, all collapsed, so only the top level shows.
    void Build(const std::vector<std::int32_t>& parents, bool expanded = false)
    {
        // Lets one test build several trees in turn, each from an empty list.
        ASSERT_EQ(tree->SetItemCount(0), 0);
        for (std::size_t i = 0; i < parents.size(); ++i)
        {
            tree->AddItem(MakeStringTag(WString::Format(L"%c", static_cast<int>(L'A' + i))));
            // Writing the field avoids SetItemParent, which would expand the parent and refuse
            // some shapes, but it leaves visibility and rows behind until the passes below.
            tree->GetTreeItemEntry(static_cast<std::int32_t>(i)).parent = parents[i];
        }
        for (std::uint32_t i = 0; i < parents.size(); ++i)
        {
            tree->SetItemChecked(i, expanded);
        }
        for (std::uint32_t i = 0; i < parents.size(); ++i)
        {
            // One call per top-level item is enough, as each goes through the whole subtree and
            // looks at every ancestor.
            if (parents[i] < 0)
            {
                tree->UpdateSubtreeVisibility(i);
            }
        }
        tree->UpdateItemControlsFrom(0);
        items->Take();
    }
    // The row's expander, or null when the item has no row.
    RCPtr<LButton> Expander(std::uint32_t index)
    {
        const RCPtr<LTreeViewItem> row = tree->GetTreeItemControl(tree->GetItemControlRow(index));
        return row ? row->GetCheckBox() : RCPtr<LButton>();
    }
    void Click(std::uint32_t index)
    {
        const RCPtr<LButton> expander = Expander(index);
        ASSERT_TRUE(expander) << index;
        const DoublePoint at = expander->GetRootPosition();
        // Adding 6 both ways hits the middle of the 12 by 12 expander. The item needs a row at
        // this moment; a failed assertion above ends only this helper, not the calling test.
        Testing::Pointer(skin).Click(static_cast<std::int32_t>(at.x) + 6,
                                     static_cast<std::int32_t>(at.y) + 6);
    }

    // Declared before the two references below, so it is destroyed after them.
    Testing::SkinTestWindow skin;
    RCPtr<LTreeView> tree;
    RCPtr<ItemNotificationLog> items = ItemNotificationLog::Create();
};

// A0 with B1 (under it C2, under that D3) and E4; F5 with G6 (under it H7).
const std::vector<std::int32_t> Forest = {-1, 0, 1, 2, 0, -1, 5, 6};

TEST_F(TreeViewTest, RemovingAnItemRemovesItsSubtreeAndRenumbersLaterParents)
{
    struct Case
    {
        std::uint32_t removed;
        const char* shape;
        // The selected items outside the removed subtree. For item 1 the test selects 1 to 7,
        // seven items; B, C and D go, so four are left.
        std::int32_t selectedLeft;
    };
    const Case cases[] = {
        {0, "F- G0 H1", 3},          {1, "A- E0 F- G2 H3", 4},
        {2, "A- B0 E0 F- G3 H4", 4}, {3, "A- B0 C1 E0 F- G4 H5", 4},
        {5, "A- B0 C1 D2 E0", 0},    {7, "A- B0 C1 D2 E0 F- G5", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.removed);
        Build(Forest, true);
        // Every item from the removed one on selected: those that go no longer count.
        tree->SelectRange(c.removed, static_cast<std::int32_t>(Forest.size()) - 1, 1);
        const std::int32_t count = tree->RemoveItem(c.removed);
        EXPECT_EQ(Shape(*tree), c.shape);
        EXPECT_EQ(count, static_cast<std::int32_t>(tree->GetItemCount()));
        EXPECT_EQ(tree->GetSelectedCount(), c.selectedLeft);
        // Build expanded every item, so the two counts have to stay equal; RemoveItemEntry lowers
        // the checked count for each expanded entry it erases.
        EXPECT_EQ(tree->GetCheckedCount(), static_cast<std::int32_t>(tree->GetItemCount()))
            << "the expanded count follows the items";
    }
    // The last case left seven items, so 7 is the first index past the end.
    EXPECT_EQ(tree->RemoveItem(7), VOSK_E_INVALIDARG);
    EXPECT_EQ(tree->RemoveItemEntry(7), VOSK_E_INVALIDARG);
}

TEST_F(TreeViewTest, CollapsingHidesTheSubtreeAndExpandingShowsWhatItsAncestorsAllow)
{
    Build(Forest);
    EXPECT_EQ(Shown(*tree), "AF");
    struct Step
    {
        std::uint32_t clicked;
        const char* shown;
        int value;
    };
    // The steps share one tree, each starting from the state the one before left. The fourth
    // collapses A without touching B and C, which is why the fifth brings C and D back at once.
    const Step steps[] = {
        {0, "ABEF", 1},   // A expanded; B stays collapsed
        {1, "ABCEF", 1},  // B expanded
        {2, "ABCDEF", 1}, // C expanded
        {0, "AF", 0},     // A collapsed: its whole subtree goes
        {0, "ABCDEF", 1}, // B and C were left expanded
        {1, "ABEF", 0},   // B collapsed
        {5, "ABEFG", 1},  // F expanded; G stays collapsed
        {6, "ABEFGH", 1}, // G expanded
        {5, "ABEF", 0},   // F collapsed
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.clicked);
        Click(step.clicked);
        EXPECT_EQ(Shown(*tree), step.shown);
        const Log log = items->Take();
        ASSERT_FALSE(log.empty());
        // Only the last entry is compared, because a click that also changes the selection logs
        // that before the check change.
        EXPECT_EQ(log.back(),
                  "NID_ITEM_CHECK_CHANGE " + std::to_string(step.clicked) + " " + std::to_string(step.value));
        EXPECT_TRUE(tree->IsItemSelected(step.clicked));
        EXPECT_EQ(tree->GetSelectedCount(), 1);
        EXPECT_EQ(tree->IsItemChecked(step.clicked), step.value == 1);
    }
}

TEST_F(TreeViewTest, OnlyItemsWithChildrenHaveAWorkingExpander)
{
    Build(Forest, true);
    // By index: A, B, C, F and G have children, while D, E and H are leaves.
    const bool working[] = {true, true, true, false, false, true, true, false};
    for (std::uint32_t i = 0; i < Forest.size(); ++i)
    {
        SCOPED_TRACE(i);
        // With eight items and seven rows, H gets a row only after scrolling.
        tree->ScrollToItem(i);
        ASSERT_TRUE(Expander(i));
        EXPECT_EQ(Expander(i)->IsEnabled(0), working[i]);
    }
    tree->ScrollToItem(0);
    // D was expanded by Build although it has no children. Its expander is disabled, so the click
    // must bring neither a notification nor a new state.
    Click(3);
    EXPECT_TRUE(items->Take().empty()) << "a leaf's expander does nothing";
    EXPECT_TRUE(tree->IsItemChecked(3)) << "unchanged";

    // H is the last item, so G keeps index 6. Removing D then leaves C without children, while B
    // still has C.
    tree->RemoveItem(7);
    EXPECT_FALSE(Expander(6)->IsEnabled(0)) << "G lost its only child";
    tree->RemoveItem(3);
    EXPECT_FALSE(Expander(2)->IsEnabled(0));
    EXPECT_TRUE(Expander(1)->IsEnabled(0));
}

TEST_F(TreeViewTest, RowsAreIndentedByOneExpanderWidthPerLevel)
{
    Build(Forest, true);
    const std::uint32_t depths[] = {0, 1, 2, 3, 1, 0, 1};
    for (std::uint32_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree->GetItemDepth(i), depths[i]);
        EXPECT_EQ(tree->GetTreeItemControl(static_cast<std::int32_t>(i))->GetBounds().x, 12.0 * depths[i]);
    }
    // Scrolled, the rows show other items at other depths.
    tree->ScrollToItem(7);
    // 8 items less 7 rows gives top item 1. Row 6 then shows item 7, H at depth 2, hence 2 * 12 =
    // 24; row 0 shows B at depth 1, hence 12.
    EXPECT_EQ(tree->GetTopItem(), 1u);
    EXPECT_EQ(tree->GetTreeItemControl(6)->GetBounds().x, 24) << "H";
    EXPECT_EQ(tree->GetTreeItemControl(0)->GetBounds().x, 12) << "B";
}

TEST_F(TreeViewTest, RefreshingRowsNeverReportsACheckChange)
{
    Build(Forest);
    // Expanded through the entries rather than by clicks, so nothing here counts as a user's
    // action. The calls that follow make rows show other items and states, which must not come
    // back as changes.
    tree->SetItemChecked(0, true);
    tree->UpdateSubtreeVisibility(0);
    tree->SetItemChecked(1, true);
    tree->UpdateSubtreeVisibility(1);
    tree->UpdateItemControlsFrom(0);
    tree->SetItemHidden(4, true);
    tree->ScrollToItem(7);
    tree->ScrollToItem(0);
    // Cuts the forest to A to F; removing item 2 then takes C together with D, and F becomes item
    // 3.
    tree->SetItemCount(6);
    tree->RemoveItem(2);
    EXPECT_EQ(Shape(*tree), "A- B0 E0 F-");
    EXPECT_EQ(Expander(0)->GetValue(), 1);
    EXPECT_EQ(Expander(1)->GetValue(), 1);
    EXPECT_EQ(Expander(3)->GetValue(), 0);
    EXPECT_EQ(items->Take(), Log{}) << "only shown states, no user's change";
}

TEST_F(TreeViewTest, ExpandItemActsThroughTheExpanderOrOnTheEntry)
{
    Build(Forest);
    tree->ExpandItem(0);
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 0 1"}))
        << "as a click would";
    EXPECT_EQ(Shown(*tree), "ABEF");
    // C has no row while B is collapsed: its entry is expanded without a word.
    tree->ExpandItem(2);
    EXPECT_TRUE(items->Take().empty());
    EXPECT_TRUE(tree->IsItemChecked(2));
    // C's own state is stored, but the collapsed B still hides both C and D. Expanding B below
    // therefore shows D at once.
    EXPECT_EQ(Shown(*tree), "ABEF");
    tree->ExpandItem(1);
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 1 1"}));
    EXPECT_EQ(Shown(*tree), "ABCDEF");
    tree->ExpandItem(99);

    // In click mode the expander only reports; the owner expands.
    tree->SetAutoCheck(false);
    Click(5);
    // The reported value is still 0, as the click alone did not expand F.
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECKBOX_CLICKED 5 0"}));
    EXPECT_EQ(Shown(*tree), "ABCDEF");
    // Without auto-check ExpandItem works on the entry itself, so the tree changes while the log
    // stays empty.
    tree->ExpandItem(5);
    EXPECT_EQ(Shown(*tree), "ABCDEFG");
    EXPECT_EQ(Expander(5)->GetValue(), 1);
    EXPECT_TRUE(items->Take().empty());
}

TEST_F(TreeViewTest, SetItemParentMovesOnlyWhereTheOrderStaysDepthFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> parents;
        std::uint32_t item;
        std::int32_t parent;
        std::int32_t answer;
        const char* shape;
    };
    const Case cases[] = {
        {"item 0", {-1, -1, 1}, 0, 1, 0, "A- B- C1"},
        {"its own parent already", {-1, 0}, 1, 0, 1, "A- B0"},
        {"a later parent", {-1, -1, -1}, 1, 2, 1, "A- B- C-"},
        {"the top level", {-1, 0, 0}, 1, -1, 1, "A- B0 C0"},
        {"an earlier item without children", {-1, -1, -1}, 2, 0, 2, "A- B- C-"},
        {"a parent past the end", {-1, -1}, 1, 9, 1, "A- B-"},
        {"just after the parent", {-1, -1, -1}, 1, 0, 1, "A- B0 C-"},
        {"just after a child", {-1, 0, -1, -1}, 2, 0, 2, "A- B0 C0 D-"},
        {"up to the end of the subtree", {-1, 0, -1, -1}, 3, 0, 2, "A- B0 D0 C-"},
        {"with its own subtree", {-1, 0, -1, -1, 3}, 3, 0, 2, "A- B0 D0 E2 C-"},
        {"out of between its siblings", {-1, 0, 1, 1}, 2, 0, 3, "A- B0 D1 C0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Build(c.parents);
        // In the case with its own subtree, items 0 and 1 stay, 3 and 4 follow and 2 comes last. D
        // lands at 2, and E's parent is renumbered from 3 to 2.
        EXPECT_EQ(tree->SetItemParent(c.item, c.parent), c.answer);
        EXPECT_EQ(Shape(*tree), c.shape);
    }
    // The new parent is expanded, and the moved item shows under it.
    Build({-1, 0, -1, -1});
    EXPECT_EQ(Shown(*tree), "ACD");
    // A is collapsed over its one child, B. D goes behind B, and the expansion inside the call
    // shows both.
    tree->SetItemParent(3, 0);
    EXPECT_TRUE(tree->IsItemChecked(0));
    EXPECT_EQ(Shown(*tree), "ABDC");
    EXPECT_TRUE(Expander(0)->IsEnabled(0));
}

TEST_F(TreeViewTest, StructureQueriesStayInsideTheItems)
{
    Build(Forest);
    // 8 is the first index past the end, for which the queries answer -1, 0 or false.
    EXPECT_EQ(tree->GetItemParent(8), -1);
    EXPECT_EQ(tree->GetItemDepth(8), 0u);
    EXPECT_EQ(tree->GetDescendantCount(0), 4u);
    EXPECT_EQ(tree->GetDescendantCount(7), 0u);
    EXPECT_EQ(tree->GetDescendantCount(8), 0u);
    EXPECT_TRUE(tree->IsAncestor(0, 3));
    EXPECT_FALSE(tree->IsAncestor(3, 0));
    EXPECT_TRUE(tree->IsAncestor(0, 4));
    EXPECT_FALSE(tree->IsAncestor(0, 8));
    EXPECT_FALSE(tree->IsAncestor(8, 0));

    // Parents an owner wrote that point at the item itself or after it end every walk up.
    tree->GetTreeItemEntry(1).parent = 1;
    tree->GetTreeItemEntry(2).parent = 3;
    // Entry 1 names itself, so it counts as top level. Entry 3 still points to 2, but 2 points
    // forward to 3 and the walk ends there, giving depth 1.
    EXPECT_EQ(tree->GetItemDepth(1), 0u);
    EXPECT_EQ(tree->GetItemDepth(3), 1u);
    EXPECT_FALSE(tree->IsAncestor(3, 2));

    EXPECT_FALSE(tree->SortItems());
    EXPECT_EQ(tree->SortRange(0, 3), VOSK_E_NOTIMPL);
}

TEST_F(TreeViewTest, InsertingAnItemKeepsTheParentsOfTheItemsAfterIt)
{
    Build({-1, 0, -1, 2});
    // C moves from 2 to 3 and D's parent follows. The insertion at 0 then shifts every item: B's
    // parent goes from 0 to 1 and D's from 3 to 4.
    tree->InsertItem(2, MakeStringTag(L"N"));
    EXPECT_EQ(Shape(*tree), "A- B0 N- C- D3");
    tree->InsertItem(0, MakeStringTag(L"M"));
    EXPECT_EQ(Shape(*tree), "M- A- B1 N- C- D4");
}

TEST_F(TreeViewTest, IdleRequestsOnTheTreeEndAfterOneTick)
{
    ASSERT_EQ(tree->BeginIdleProcessing(), 0);
    ASSERT_EQ(tree->BeginIdleProcessing(), 0);
    // Two requests are open and one tick takes back one. The first call below ends the other, and
    // the second finds none left and fails.
    skin.app->OnIdle(true);
    EXPECT_EQ(tree->EndIdleProcessing(), 0) << "one of the two ended";
    EXPECT_EQ(tree->EndIdleProcessing(), VOSK_E_FAIL);
}

// Rows made while the tree starts (its string table's items) are bound to the tree's expander handler.
TEST(TreeView, RowsMadeDuringTheStartReportToTheTree)
{
    const std::string strings = R"(<StringTables><StringTable ID="Test.Box|tree">
        <String ID="ITEM.0"><Locale LCID="0x0009">Inputs</Locale></String>
        <String ID="ITEM.1"><Locale LCID="0x0009">Analog 1</Locale></String></StringTable></StringTables>)";
    Testing::SkinTestWindow skin(strings);
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.osWindow.clientSize = LongPoint{300, 200};
    skin.Open(Skin(), L"top");
    const RCPtr<LTreeView> tree = skin.Find<LTreeView>(L"tree");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->GetItemCount(), 2u);
    tree->GetTreeItemEntry(1).parent = 0;
    tree->UpdateSubtreeVisibility(0);
    tree->UpdateItemControlsFrom(0);
    const RCPtr<Testing::Listener> listener = Testing::Listener::Create();
    listener->Listen(tree, {L"NID_ITEM_CHECK_CHANGE"});
    // The value is set on the row's check box, not through ExpandItem. It takes a registered
    // OnExpanderEvent to show item 1 again, so a row bound before the handler existed would fail
    // the check below.
    tree->GetTreeItemControl(0)->GetCheckBox()->SetValue(1.0);
    EXPECT_EQ(listener->Take(), std::vector<std::string>{"tree NID_ITEM_CHECK_CHANGE"});
    EXPECT_FALSE(tree->IsItemHidden(1));
    listener->UnregisterAll();
}

// Drawn through GDI+: a row at depth 2 starts two expander widths to the right of a top-level row.
TEST(TreeViewPixels, ADepthTwoRowStartsTwoExpanderWidthsIn)
{
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    Testing::DrawnSkinWindow drawn;
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, Skin(), L"top", 200, 150));
    const RCPtr<LTreeView> tree = drawn.Find<LTreeView>(L"tree");
    ASSERT_TRUE(tree);
    for (const wchar_t* name : {L"A", L"B", L"C"})
    {
        tree->AddItem(MakeStringTag(name));
    }
    tree->GetTreeItemEntry(1).parent = 0;
    tree->GetTreeItemEntry(2).parent = 1;
    tree->SetItemChecked(0, true);
    tree->SetItemChecked(1, true);
    // The parents were written into the entries, so the rows take their indents in this refresh.
    tree->UpdateItemControlsFrom(0);

    // Rows at y 10, 24 and 38 (expanders 1 to 13 down each); the tree's left edge at x 10.
    for (const auto& [row, indent] : {std::pair{0, 0}, {1, 12}, {2, 24}})
    {
        SCOPED_TRACE(row);
        // The middle of the row, at 17, 31 and 45, which falls within the expander's height.
        const int y = 10 + 14 * row + 7;
        const int left = 10 + indent;
        EXPECT_EQ(drawn.Pixel(left, y), ExpanderColor);
        // The expander covers twelve columns, left to left + 11, and the row's own colour follows.
        // For row 2 that is 34 to 45, with the row's colour at 46.
        EXPECT_EQ(drawn.Pixel(left + 11, y), ExpanderColor);
        EXPECT_EQ(drawn.Pixel(left + 12, y), RowColor) << "the row after its expander";
        if (indent > 0)
        {
            EXPECT_EQ(drawn.Pixel(left - 1, y), ListColor) << "the indent shows the list";
        }
    }
}

} // namespace
} // namespace Vosk
