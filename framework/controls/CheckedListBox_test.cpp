/*
 * Checks a checked list of seven items in a window five rows high, so that scrolling has to reuse
 * the rows for other items. The fixture builds the list from skin text, clicks check boxes with a
 * simulated pointer, and compares the notifications logged since the last Take with the expected
 * ones, in order. Further checks compare the list's own check states with the values its row
 * buttons show. A separate test draws the list and reads pixels to see which icon lies behind
 * which item.
 */
#include "controls/CheckedListBox.h"

#include "controls/Button.h"
#include "controls/CheckedListBoxItem.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/ItemNotificationLog.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"
#include "controls/Scrollbar.h"
#include "controls/DrawnSkinWindow.h"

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

// A checked list at (10, 10), 120 by 70 (five rows of 14); each row's check box lies 2 to 14 across and 1
// to 13 down it.
std::string Skin()
{
    // The template's check box sets NOT_FOCUSABLE to false, so the focus check in the first test
    // depends on the row's own Initialize turning focus off. The five 14-pixel rows fill the
    // height of 70 exactly.
    return Testing::BoxedSkin(Testing::SolidLooks({Testing::UniformLookList("item", 0xFF406080, 14)}), R"(
          <SubControl Class="Framework.CheckedListBox" Name="list" XPositionAbs="10" YPositionAbs="10"
                      XSizeAbs="120" YSizeAbs="70"><Skin Name="l">
            <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionRel="1"
                        XPlacementAnchor="1" XSizeAbs="16" YSizeToControl="Client" YSizeRel="1"><Skin Name="b"/>
            </SubControl>
            <SubControl Class="Framework.CheckedListBoxItem" Name="templateItem" XSizeToControl="Client"
                        XSizeRel="1" YSizeAbs="14"><Skin Name="r" LookList="item">
              <SubControl Class="Framework.Button" Name="checkBox" XPositionAbs="2" YPositionAbs="1" XSizeAbs="12"
                          YSizeAbs="12"><Skin Name="c" LookList="item"/>
                <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
              </SubControl>
            </Skin></SubControl>
          </Skin></SubControl>)");
}

class CheckedListBoxTest : public testing::Test
{
protected:
    // The window must be open before the list can be found, and the assertion stops the setup
    // before a null list is used. The log listens before the items are added, so the exact
    // comparisons in the tests also require that adding them logs nothing.
    void SetUp() override
    {
        Testing::OpenBoxed(skin, Skin(), LongPoint{300, 200});
        list = skin.Find<LCheckedListBox>(L"list");
        ASSERT_TRUE(list);
        items->Listen(list);
        for (int i = 0; i < 7; ++i)
        {
            list->AddItem(MakeStringTag(WString::Format(L"i%d", i)));
        }
    }
    // Ends the listening while the list and the window still exist; the members are destroyed
    // after this.
    void TearDown() override { items->UnregisterAll(); }

    // The check box of row r.
    void ClickCheckBox(std::int32_t row) { pointer.Click(17, 17 + 14 * row); }
    // Takes a row on the screen, not an item: with item 2 at the top, row 4 is item 6.
    RCPtr<LButton> CheckBox(std::int32_t row) { return list->GetCheckedItemControl(row)->GetCheckBox(); }

    // Declared before the pointer, which is built on it; members are destroyed in reverse, so the
    // window also outlives the pointer, the list reference and the log.
    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LCheckedListBox> list;
    RCPtr<ItemNotificationLog> items = ItemNotificationLog::Create();
};

TEST_F(CheckedListBoxTest, ACheckBoxClickChecksTheItemSelectsItAndReports)
{
    ASSERT_GE(list->GetItemControlCount(), 5);
    // Presses at (17, 31). Row 1 starts at y 24, so that is 7 across and 7 down the row, inside
    // the check box.
    ClickCheckBox(1);
    // The order matters: the row is selected first, then the check is reported as item 1 with its
    // new state 1.
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 1 1"}));
    EXPECT_TRUE(list->IsItemChecked(1));
    EXPECT_EQ(list->GetCheckedCount(), 1);
    EXPECT_EQ(list->GetFocusRow(), 1);
    EXPECT_FALSE(CheckBox(1)->HasFocus()) << "the check box never takes the focus";
    EXPECT_TRUE(list->GetCheckedItemControl(1)->GetConditions() & ConditionHoverShown)
        << "the row looks hovered while the pointer is on its check box";
    // Item 1 is selected by now, so the second click reports the check going to 0 and no selection
    // change.
    ClickCheckBox(1);
    EXPECT_EQ(items->Take(), (Log{"NID_ITEM_CHECK_CHANGE 1 0"}));
    EXPECT_EQ(list->GetCheckedCount(), 0);
}

TEST_F(CheckedListBoxTest, RefreshingRowsShowsTheStatesWithoutReportingThem)
{
    // Checking by call must stay silent; the empty log is asserted further down, after the
    // scrolling has refreshed the rows too.
    list->SetItemChecked(1, true);
    list->SetItemChecked(6, true);
    EXPECT_EQ(CheckBox(1)->GetValue(), 1);
    // Five rows fit, so item 6 comes to the bottom row when item 6 - 4 = 2 is at the top. Row 4
    // must then show the check of item 6, and row 0 the cleared state of item 2.
    list->ScrollToItem(6);
    EXPECT_EQ(list->GetTopItem(), 2u);
    EXPECT_EQ(CheckBox(4)->GetValue(), 1) << "item 6";
    EXPECT_EQ(CheckBox(0)->GetValue(), 0) << "item 2";
    list->ScrollToItem(0);
    EXPECT_EQ(CheckBox(1)->GetValue(), 1);
    EXPECT_TRUE(items->Take().empty());
    EXPECT_EQ(list->GetCheckedCount(), 2);

    // Items 3 to 6 go, and the check of item 6 with them, leaving the one on item 1. Row 3 now has
    // no item behind it, while row 2 holds the last one.
    list->SetItemCount(3);
    EXPECT_EQ(list->GetCheckedCount(), 1) << "item 6 went";
    EXPECT_FALSE(CheckBox(3)->IsDisplayed(0)) << "a row past the end has no check box";
    EXPECT_TRUE(CheckBox(2)->IsDisplayed(0));
    // The former item 2 moves up to index 1. It was unchecked, so a check left behind at that
    // index would show in the next two lines.
    list->RemoveItem(1);
    EXPECT_EQ(list->GetCheckedCount(), 0) << "removing a checked item";
    EXPECT_FALSE(list->IsItemChecked(1));
    EXPECT_TRUE(items->Take().empty());
}

TEST_F(CheckedListBoxTest, InClickModeTheCheckBoxOnlyReportsAndSwitchingBackBindsOnce)
{
    // With auto check off, a click reports the item and the state it has, without changing it.
    // That is why the first report ends in 0 and the one after SetItemChecked ends in 1.
    list->SetAutoCheck(false);
    ClickCheckBox(2);
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECKBOX_CLICKED 2 0"}));
    EXPECT_EQ(CheckBox(2)->GetValue(), 0) << "the owner decides";
    EXPECT_FALSE(list->IsItemChecked(2));
    list->SetItemChecked(2, true);
    ClickCheckBox(2);
    EXPECT_EQ(items->Take(), (Log{"NID_ITEM_CHECKBOX_CLICKED 2 1"}));

    // Switches back and forth before clicking: a binding left over from an earlier mode would add
    // a second entry to the log. The count of 2 is item 2, checked by call above, and item 3,
    // checked by this click.
    list->SetAutoCheck(true);
    list->SetAutoCheck(false);
    list->SetAutoCheck(true);
    ClickCheckBox(3);
    EXPECT_EQ(items->Take(), (Log{"NID_SELECTION_CHANGE", "NID_ITEM_CHECK_CHANGE 3 1"}));
    EXPECT_EQ(list->GetCheckedCount(), 2);
}

TEST_F(CheckedListBoxTest, EntriesTravelWithTheirItemsWhenSorted)
{
    // The texts become z, i1 to i6, so sorting moves item 0 to index 6. Its check has to move
    // along, leaving index 0 unchecked.
    list->SetItemObject(0, MakeStringTag(L"z"));
    list->SetItemChecked(0, true);
    EXPECT_TRUE(list->SortItems());
    EXPECT_EQ(Narrow(list->GetItemText(6)), "z");
    EXPECT_TRUE(list->IsItemChecked(6));
    EXPECT_FALSE(list->IsItemChecked(0));
    EXPECT_EQ(list->GetIconCount(), 0);
    // Index 9 lies past the seven items and must give a null icon.
    EXPECT_FALSE(list->GetItemIcon(9));
    // The look list holds 14 looks, so 13 is the last valid index and 14 the first that is
    // refused.
    EXPECT_TRUE(list->GetCheckedItemControl(0)->ShowItemLook(13, 0));
    EXPECT_FALSE(list->GetCheckedItemControl(0)->ShowItemLook(14, 0));
}

// A checked list whose look 3 docks three 12 by 12 icons, red, green and blue (gradients of one colour, so
// that each part is a bitmap), over check boxes at 2 to 14 across and 1 to 13 down each 14-pixel row.
std::string IconSkin()
{
    std::string colorizers = R"(<Colorizer Name="fill" ColorType="SolidFill" Color="0xFF406080"/>)";
    std::string parts =
        R"(<Part Name="fill" Width="1" Height="1" ResizeType="Stretch" ColorizerName="fill"/>)";
    std::string docked;
    std::string looks;
    std::string list = R"(<LookList Name="item" NumLooks="14">)";
    // Each colour adds three pieces that share its name: a colorizer, the 12 by 12 part painted
    // with it, and the docked non-client part that places it in the "icons" look. The names have
    // to agree, since the skin text links the pieces by them.
    for (const auto& [name, color] :
         {std::pair{"red", "0xFFFF0000"}, {"green", "0xFF00FF00"}, {"blue", "0xFF0000FF"}})
    {
        const std::string n(name);
        colorizers += R"(<Colorizer Name=")" + n + R"(" ColorType="LinearGradient" Color=")" + color +
                      R"(" GradientEndColor=")" + color +
                      R"(" GradientStartX="0" GradientStartY="0" GradientEndX="1" GradientEndY="0"/>)";
        parts += R"(<Part Name=")" + n + R"(" Width="12" Height="12" ResizeType="Stretch" ColorizerName=")" +
                 n + R"("/>)";
        docked +=
            R"(<NonClientPart Name=")" + n + R"(" OffsetLeft="0" OffsetTop="0" Width="12" Height="12"/>)";
    }
    // Points all 14 item looks at the same fill, so a look change on a row or check box brings no
    // other colour into the pixels.
    for (int i = 0; i < 14; ++i)
    {
        list += R"(<Look Name="fill" Index=")" + std::to_string(i) + R"("/>)";
    }
    // The list gets a look list of its own with four entries, of which index 3 is the "icons" look
    // that carries the docked parts.
    return Testing::BoxedSkin("<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + R"(</Parts>
        <Looks><Look Name="fill"><ClientPart Name="fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
                                             OffsetBottom="0"/></Look>
          <Look Name="icons"><ClientPart Name="fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
                                         OffsetBottom="0"/>)" +
                                  docked + "</Look></Looks><LookLists>" + list + R"(</LookList>
          <LookList Name="list" NumLooks="4"><Look Name="fill" Index="0"/><Look Name="icons" Index="3"/>
          </LookList></LookLists>)",
                              R"(
          <SubControl Class="Framework.CheckedListBox" Name="list" XPositionAbs="10" YPositionAbs="10"
                      XSizeAbs="120" YSizeAbs="70"><Skin Name="l" LookList="list">
            <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionRel="1"
                        XPlacementAnchor="1" XSizeAbs="16" YSizeToControl="Client" YSizeRel="1"><Skin Name="b"/>
            </SubControl>
            <SubControl Class="Framework.CheckedListBoxItem" Name="templateItem" XSizeToControl="Client"
                        XSizeRel="1" YSizeAbs="14"><Skin Name="r" LookList="item">
              <SubControl Class="Framework.Button" Name="checkBox" XPositionAbs="2" YPositionAbs="1" XSizeAbs="12"
                          YSizeAbs="12"><Skin Name="c" LookList="item"/></SubControl>
            </Skin></SubControl>
          </Skin></SubControl>)");
}

// Three icons over seven items repeat red, green, blue, red, ... by item, wherever the list is scrolled.
TEST(CheckedListBoxPixels, ThreeIconsRepeatOverTheItemsWhereverScrolled)
{
    constexpr std::uint32_t Icons[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Declared first, so it is in force before the windows are built and ends after they are
    // destroyed.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    Testing::DrawnSkinWindow drawn;
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, IconSkin(), L"top", 300, 200));
    const RCPtr<LCheckedListBox> list = drawn.Find<LCheckedListBox>(L"list");
    ASSERT_TRUE(list);
    // One icon for each docked part of look 3; the modulo 3 further down depends on this count.
    ASSERT_EQ(list->GetIconCount(), 3);
    for (int i = 0; i < 7; ++i)
    {
        list->AddItem(MakeStringTag(WString::Format(L"i%d", i)));
    }
    const RCPtr<LScrollbar> bar = list->GetVerticalBar();
    ASSERT_TRUE(bar);
    // Seven items in five rows leave 7 - 5 = 2 as the last top item, so these are all the scroll
    // positions there are.
    for (const std::uint32_t top : {0u, 1u, 2u})
    {
        SCOPED_TRACE(testing::Message() << "top item " << top);
        // The bar takes a normalized value, so the item number is converted first. The assertion
        // below makes sure the list followed before its pixels are read.
        bar->SetValue(bar->ValueToNormalized(top));
        ASSERT_EQ(list->GetTopItem(), top);
        for (std::uint32_t row = 0; row < 5; ++row)
        {
            // The check box's middle, and a corner of it.
            const int y = 10 + 14 * static_cast<int>(row) + 1;
            // The icon goes by item, not by row: at top 2, row 4 is item 6, and 6 % 3 = 0 gives
            // red, whereas at top 0 the same row is item 4 and green.
            const std::uint32_t icon = Icons[(top + row) % 3];
            // For row 0 the two points are (18, 17) and (12, 11). Reading the corner as well shows
            // that the icon starts at the check box's edge, and the tolerance of 2 allows for
            // small rounding in the gradient.
            EXPECT_TRUE(NearColor(drawn.Pixel(10 + 2 + 6, y + 6), icon, 2)) << "row " << row;
            EXPECT_TRUE(NearColor(drawn.Pixel(10 + 2, y), icon, 2)) << "row " << row;
        }
    }
}

} // namespace
} // namespace Vosk
