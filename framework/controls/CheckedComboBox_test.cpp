/*
 * Drives the checked combo box through a real skin and simulated pointer input, then reads back
 * looks, icons, check box values and sent notifications. The fixture's Open builds the window and
 * must run before the other helpers, which use the controls it finds. Tests that change checks
 * directly on the list call UpdateLook themselves, because SetItemChecked sends nothing for the
 * combo box to react to. The last test builds its own window, since Open insists on a checked
 * list.
 */
#include "controls/CheckedComboBox.h"

#include "app/Bitmap.h"
#include "controls/Button.h"
#include "controls/CheckedListBox.h"
#include "controls/CheckedListBoxItem.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/ItemNotificationLog.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"
#include "render/GdiplusTestWindow.h"
#include "render/Look.h"
#include "render/VisualPart.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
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

// One icon per item index, the same bitmap each time it is asked for.
ConstRCPtr<LBitmap> Icon(std::uint32_t index)
{
    // Kept for the whole run, so tests can compare icons by pointer across several windows. Asking
    // for index 2 first creates icons 0, 1 and 2, coloured 0xFF000001 to 0xFF000003.
    static std::vector<ConstRCPtr<LBitmap>> icons;
    while (icons.size() <= index)
    {
        icons.push_back(LBitmap::CreateFilledBitmap(
            LongPoint{12, 12}, Color(0xFF000000u | static_cast<std::uint32_t>(icons.size() + 1))));
    }
    return icons[index];
}

// A checked list whose items carry their own icons, as an owner fills them.
class IconList : public LCheckedListBox
{
public:
    // Being a derived class, it fails the exact type test in LCheckedListBox::Initialize, so no
    // skin icons are collected and GetItemIcon falls through to the icon in each entry.
    IconList(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LCheckedListBox(parent, name, mostDerived)
    {
    }
    std::int32_t InsertItemEntry(std::uint32_t index) override
    {
        // The base call creates the entry, so it must come before the icon is stored in it.
        const std::int32_t result = LCheckedListBox::InsertItemEntry(index);
        GetCheckedItemEntry(static_cast<std::int32_t>(index)).icon = Icon(index);
        return result;
    }

protected:
    ~IconList() override = default;
};

// A 300 x 200 window with the checked combo box at (10, 10), 100 by 20, its own check box at its left end,
// and its list of 14-pixel rows (check boxes 2 to 14 across and 1 to 13 down each row) below it.
std::string Skin(const std::string& comboParams, bool withCheckBox)
{
    // Added to the combo box, the list and the other box, so that clicks can move the focus
    // between them.
    const std::string focusable =
        R"(<CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>)";
    const std::string checkBox = withCheckBox ? R"(<SubControl Class="Framework.Button" Name="checkBox"
        XPositionAbs="4" YPositionAbs="4" XSizeAbs="12" YSizeAbs="12"><Skin Name="b" LookList="fourteen"/>
        </SubControl>)"
                                              : "";
    // Fourteen looks for the combo box, the rows and the check boxes, and one for the list.
    const std::string looks = Testing::SolidLooks({Testing::UniformLookList("fourteen", 0xFF406080, 14),
                                                   Testing::UniformLookList("one", 0xFF406080, 1)});
    // The combo box needs all fourteen looks because the checked group reaches look 6 + 7 = 13.
    // The list is not clipped to its parent, as it hangs below a combo box only 20 pixels high.
    return Testing::BoxedSkin(looks, R"(
          <SubControl Class="Framework.CheckedComboBox" Name="combo" XPositionAbs="10" YPositionAbs="10"
                      XSizeAbs="100" YSizeAbs="20"><Skin Name="c" LookList="fourteen">)" +
                                         checkBox + R"(
            <SubControl Class="Test.IconList" Name="listBox" ClipToParent="False" XSizeToControl="Parent"
                        XSizeRel="1" XSizeAbs="0" YSizeAbs="70" IsVisible="False"><Skin Name="l" LookList="one">
              <SubControl Class="Framework.CheckedListBoxItem" Name="templateItem" XSizeToControl="Client"
                          XSizeRel="1" YSizeAbs="14"><Skin Name="r" LookList="fourteen">
                <SubControl Class="Framework.Button" Name="checkBox" XPositionAbs="2" YPositionAbs="1"
                            XSizeAbs="12" YSizeAbs="12"><Skin Name="x" LookList="fourteen"/></SubControl>
              </Skin></SubControl></Skin>)" +
                                         focusable + R"(</SubControl></Skin>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam>)" +
                                         comboParams + R"(</CreateParamList></SubControl>
          <SubControl Class="Test.Box" Name="other" XPositionAbs="200" YPositionAbs="10" XSizeAbs="50"
                      YSizeAbs="20"><Skin Name="o" LookList="one"/>)" +
                                         focusable + "</SubControl>");
}

class CheckedComboBoxTest : public testing::Test
{
protected:
    void Open(const std::string& comboParams = "", const std::string& strings = "<StringTables/>",
              bool withCheckBox = true)
    {
        // Order matters when a test opens a second window: the log lets go of the old combo box
        // and the references are dropped before the old window is destroyed.
        checks->UnregisterAll();
        combo = RCPtr<LCheckedComboBox>();
        list = RCPtr<LCheckedListBox>();
        // Destroys the old window first; the assignment alone would build the new one while the
        // old still existed.
        skin.reset();
        skin = std::make_unique<Testing::SkinTestWindow>(strings);
        skin->osWindow.active = true;
        skin->osWindow.clientSize = LongPoint{300, 200};
        // Both test classes are registered before the skin is opened, because the skin creates
        // controls by these names.
        skin->Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin->Factory().RegisterControlClass(L"Test.IconList", &LControl::CreateFunction<IconList>);
        skin->Open(Skin(comboParams, withCheckBox), L"top");
        combo = skin->Find<LCheckedComboBox>(L"combo");
        ASSERT_TRUE(combo);
        list = skin->Find<LCheckedListBox>(L"combo/listBox");
        ASSERT_TRUE(list);
        ASSERT_EQ(combo->GetCheckedList().Get(), list.Get());
        checkBox = skin->Find<LButton>(L"combo/checkBox");
        ASSERT_EQ(static_cast<bool>(checkBox), withCheckBox);
        // Listens on the combo box, not on the list, so an entry in the log proves that the
        // notification was sent on.
        checks->Register(ConstRCPtr<LNotificationDistributor>(combo.Get()), L"NID_ITEM_CHECK_CHANGE", 0);
    }
    // Stops the log from listening while the controls still exist, before the members are
    // destroyed.
    void TearDown() override { checks->UnregisterAll(); }

    void AddItems(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            ASSERT_GE(combo->AddItem(WString::Format(L"i%d", i)), 0);
        }
    }
    void Move(std::int32_t x, std::int32_t y) { Testing::Pointer(*skin).Move(x, y); }
    void Click(std::int32_t x, std::int32_t y) { Testing::Pointer(*skin).Click(x, y); }
    // The check box of row r of the open list, which starts under the combo box at y 30.
    void ClickRowCheckBox(std::int32_t row) { Click(18, 31 + 7 + 14 * row); }
    // The icon every look of the combo box's check box shows: the same one, or null.
    ConstRCPtr<LBitmap> ShownIcon() const
    {
        // Each look is compared with the one before it, which is enough to prove that all are
        // equal; look 0 has nothing to be compared with.
        ConstRCPtr<LBitmap> shown;
        for (std::int32_t look = 0; look < checkBox->GetLookCount(); ++look)
        {
            const ConstRCPtr<LVisualPart>& overlay = checkBox->GetLook(look)->GetClientOverlay();
            const ConstRCPtr<LBitmap> icon = overlay ? overlay->GetBitmap() : ConstRCPtr<LBitmap>();
            EXPECT_TRUE(look == 0 || icon.Get() == shown.Get()) << "look " << look;
            shown = icon;
        }
        return shown;
    }

    // Declared first and so destroyed last: the control references below are released before the
    // window goes.
    std::unique_ptr<Testing::SkinTestWindow> skin;
    RCPtr<LCheckedComboBox> combo;
    RCPtr<LCheckedListBox> list;
    RCPtr<LButton> checkBox;
    RCPtr<ItemNotificationLog> checks = ItemNotificationLog::Create();
};

// Takes the checked count through 0, 1, 2, 1 and 0 by clicks alone, so each look change comes from
// OnItemCheckChange.
TEST_F(CheckedComboBoxTest, TheLookGroupChangesAtTheFirstCheckAndBackAtTheLastUncheck)
{
    Open();
    AddItems(4);
    Click(50, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    // Moves the pointer off the combo box and its list, so the expected look is the open one
    // without hover.
    Move(220, 150);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpen);

    ClickRowCheckBox(1);
    // The log text holds the item index, then the check box value: item 1, now checked.
    EXPECT_EQ(checks->Take(), Log{"NID_ITEM_CHECK_CHANGE 1 1"}) << "the list's notification, sent on";
    ASSERT_TRUE(list->IsItemChecked(1));
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpen + LCheckedComboBox::CheckedLookOffset);

    // Only the first check and the last uncheck recompute the look: a second check leaves what shows.
    combo->ShowLook(LComboBox::LookIdle);
    // The idle look just forced is a marker that does not fit an open combo box. The count goes
    // from 1 to 2, so no recomputation may replace it.
    ClickRowCheckBox(2);
    EXPECT_EQ(checks->Take(), Log{"NID_ITEM_CHECK_CHANGE 2 1"});
    EXPECT_EQ(list->GetCheckedCount(), 2);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle);

    // The count falls from 2 to 1, which meets the limit of 1, so the look is recomputed and the
    // marker disappears.
    ClickRowCheckBox(1);
    EXPECT_EQ(checks->Take(), Log{"NID_ITEM_CHECK_CHANGE 1 0"});
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpen + LCheckedComboBox::CheckedLookOffset)
        << "one left checked";
    ClickRowCheckBox(2);
    EXPECT_EQ(checks->Take(), Log{"NID_ITEM_CHECK_CHANGE 2 0"});
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpen);
}

// Walks the same pointer, focus, open and disabled steps twice, once per group; the expected looks
// differ only by the offset of 7.
TEST_F(CheckedComboBoxTest, EveryStateHasItsLookInBothGroups)
{
    Open();
    AddItems(3);
    for (const bool checked : {false, true})
    {
        SCOPED_TRACE(checked);
        list->SetItemChecked(2, checked);
        const std::int32_t offset = checked ? LCheckedComboBox::CheckedLookOffset : 0;
        // Clicking the other box takes both the focus and the pointer away from the combo box,
        // which gives the idle state. The direct check above sent nothing, hence the explicit look
        // update.
        Click(220, 20);
        combo->UpdateLook();
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle + offset);
        Move(50, 20);
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookHovered + offset);
        combo->SetFocus(true);
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookHoveredFocused + offset);
        // An empty spot of the window: the hover ends but the focus stays.
        Move(150, 100);
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookFocused + offset);
        Click(50, 20);
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpenHovered + offset);
        combo->ShowDropDown(false);
        combo->SetEnabled(false);
        EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookDisabled + offset);
        // Enabled again so that the second pass starts from a working combo box.
        combo->SetEnabled(true);
    }
}

// Items 3 and 4 are checked out of five. Cutting to four leaves one check and keeps the group;
// cutting to three leaves none.
TEST_F(CheckedComboBoxTest, SetItemCountRemovingTheCheckedItemsReturnsToTheFirstGroup)
{
    Open();
    AddItems(5);
    Click(220, 20);
    list->SetItemChecked(3, true);
    list->SetItemChecked(4, true);
    combo->UpdateLook();
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle + LCheckedComboBox::CheckedLookOffset);
    EXPECT_EQ(combo->SetItemCount(4), 4);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle + LCheckedComboBox::CheckedLookOffset)
        << "item 3 is still checked";
    EXPECT_EQ(combo->SetItemCount(3), 3);
    EXPECT_EQ(list->GetCheckedCount(), 0);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle);
    EXPECT_TRUE(checks->Take().empty()) << "no check was changed by a click";
}

// Covers valid indexes, indexes on both sides of the range, and a selection made through text.
TEST_F(CheckedComboBoxTest, TheCheckBoxShowsTheSelectedItemsStateAndIcon)
{
    Open();
    AddItems(3);
    list->SetItemChecked(1, true);
    EXPECT_EQ(combo->SelectItem(1), 1);
    EXPECT_EQ(checkBox->GetValue(), 1);
    EXPECT_EQ(ShownIcon().Get(), Icon(1).Get());
    EXPECT_EQ(Narrow(combo->GetText()), "i1");
    EXPECT_EQ(combo->SelectItem(2), 2);
    EXPECT_EQ(checkBox->GetValue(), 0);
    EXPECT_EQ(ShownIcon().Get(), Icon(2).Get());

    // Selecting item 1 again puts the value back to 1, so the checks below can tell a state left
    // alone from one reset to 0.
    combo->SelectItem(1);
    // No selection: the icon goes, the state stays as it was.
    EXPECT_EQ(combo->SelectItem(-1), -1);
    EXPECT_FALSE(ShownIcon());
    EXPECT_EQ(checkBox->GetValue(), 1);
    // With three items, 7 is past the end. The check box code and the base selection each reject
    // it.
    EXPECT_EQ(combo->SelectItem(7), -1);
    EXPECT_FALSE(ShownIcon());
    EXPECT_EQ(checkBox->GetValue(), 1);
    EXPECT_TRUE(checkBox->UsesParentToolTip());

    // The item's text is "i2", so the match ignores case.
    combo->SetText(L"I2");
    EXPECT_EQ(combo->GetSelectedIndex(), 2) << "a text that selects an item shows it too";
    EXPECT_EQ(ShownIcon().Get(), Icon(2).Get());
}

// The start takes its items from the string table and its selection from the parameter; OnCreated
// then sets only the icon.
TEST_F(CheckedComboBoxTest, TheInitialSelectionShowsItsIconButNotItsState)
{
    const std::string strings = R"(<StringTables><StringTable ID="Test.Box|combo">
        <String ID="ITEM.0"><Locale LCID="0x0009">Left</Locale></String>
        <String ID="ITEM.1"><Locale LCID="0x0009">Right</Locale></String></StringTable></StringTables>)";
    Open(R"(<CreateParam ID="INITIAL_SELECTED_INDEX">1</CreateParam>)", strings);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(combo->GetText()), "Right");
    EXPECT_EQ(ShownIcon().Get(), Icon(1).Get());
    // Changes the list's entry only. The combo box's check box takes its value in SelectItem, so
    // it still shows 0 until the next selection.
    list->SetItemChecked(1, true);
    EXPECT_EQ(checkBox->GetValue(), 0) << "a check is shown when an item is selected";
    combo->SelectItem(1);
    EXPECT_EQ(checkBox->GetValue(), 1);

    // Only two items exist, so 5 selects nothing and OnCreated passes a null icon.
    Open(R"(<CreateParam ID="INITIAL_SELECTED_INDEX">5</CreateParam>)", strings);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_FALSE(ShownIcon());
}

// Without the child, SelectItem goes straight to the base selection, while the look groups still
// follow the list.
TEST_F(CheckedComboBoxTest, WithoutACheckBoxItWorksAsACheckedCombo)
{
    Open("", "<StringTables/>", false);
    AddItems(2);
    EXPECT_EQ(combo->SelectItem(1), 1);
    Click(220, 20);
    list->SetItemChecked(0, true);
    combo->UpdateLook();
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle + LCheckedComboBox::CheckedLookOffset);
}

// A list of the plain list-box class cannot hold check states: the start fails, and the combo box made
// anyway shows the first look group and selects without a check box state.
TEST(CheckedComboBox, APlainListBoxFailsItsStart)
{
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    // The same skin now yields a plain list under the tested name, so the cast in Initialize gives
    // null.
    skin.Factory().RegisterControlClass(L"Test.IconList", &LControl::CreateFunction<LListBox>);
    skin.osWindow.clientSize = LongPoint{300, 200};
    skin.Open(Skin("", true), L"top");
    const RCPtr<LCheckedComboBox> combo = skin.Find<LCheckedComboBox>(L"combo");
    ASSERT_TRUE(combo);
    EXPECT_FALSE(combo->GetCheckedList());
    // Called again by hand to see the result, which opening the skin does not show.
    EXPECT_EQ(combo->Initialize(), VOSK_E_FAIL);
    combo->AddItem(L"a");
    EXPECT_EQ(combo->SelectItem(0), 0);
    combo->UpdateLook();
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle);
}

} // namespace
} // namespace Vosk
