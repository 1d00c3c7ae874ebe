/*
 * Builds a window from skin XML, sends it pointer and key input, and checks which popup is shown,
 * where it lies, what has the focus and which command arrives. SetUp points the three working
 * menus at the window's queue, so a chosen command reaches the recorder only after OnIdle has run.
 * The focus starts in the editor, away from the row of menus.
 */
#include "controls/ComboMenu.h"

#include "controls/MenuTestSkin.h"
#include "controls/PopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Builds the XML of one combo menu at the given x. The popup's y of 20 equals the menu's height,
// which puts it directly below. Without a popup the skin element stays empty, which makes
// Initialize fail.
std::string ComboXml(const std::string& name, int x, bool withPopup)
{
    return R"(<SubControl Class="Framework.ComboMenu" Name=")" + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" XSizeAbs="60" YSizeAbs="20"><Skin Name="c" LookList="box">)" +
           (withPopup ? Testing::MenuPopupXml("popupMenu", R"(YPositionAbs="20" XSizeAbs="60" YSizeAbs="20")")
                      : std::string()) +
           R"(</Skin><CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
           </SubControl>)";
}

// Every combo menu's popup reads its menu from the same table: Open, Save.
const char* const Strings = R"(<StringTables><StringTable ID="Framework.ComboMenu|popupMenu">
    <String ID="0.NID_OPEN"><Locale LCID="0x0009">Open</Locale></String>
    <String ID="1.NID_SAVE"><Locale LCID="0x0009">Save</Locale></String></StringTable></StringTables>)";

// A 400 x 300 window: a row of combo menus "file" at x 10, "edit" at 80 and "help" at 370 (60 x 20, their
// popups just below them), "broken" at 200 without a popup, and an "editor" box.
class ComboMenuTest : public Testing::MenuTest
{
protected:
    ComboMenuTest() : MenuTest(Strings) {}

    void SetUp() override
    {
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{400, 300};
        // Must come before Open, because the skin text names this class.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open("<r>" + Testing::MenuLooks() + R"(<Skin Name="s">
            <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                        YSizeRel="1"><Skin Name="t">
              <SubControl Class="Test.Box" Name="editor" XPositionAbs="10" YPositionAbs="200" XSizeAbs="100"
                          YSizeAbs="50"><Skin Name="e" LookList="popup"/>
                <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
              </SubControl>)" +
                      ComboXml("file", 10, true) + ComboXml("edit", 80, true) + ComboXml("help", 370, true) +
                      ComboXml("broken", 200, false) + "</Skin></SubControl></Skin></r>",
                  L"top");
        // The menu "broken" is left out, as it has no popup that could be given an owner.
        for (const wchar_t* name : {L"file", L"edit", L"help"})
        {
            const RCPtr<LComboMenu> menu = skin.Find<LComboMenu>(name);
            ASSERT_TRUE(menu && menu->GetPopupMenu());
            // The commands go into the window's queue, where the test listens.
            ASSERT_EQ(menu->GetPopupMenu()->SetOwner(ConstRCPtr<LNotificationQueue>(skin.window.Get())), 0);
        }
        file = skin.Find<LComboMenu>(L"file");
        edit = skin.Find<LComboMenu>(L"edit");
        for (const wchar_t* command : {L"NID_OPEN", L"NID_SAVE"})
        {
            commands->Listen(skin.window.Get(), command);
        }
        skin.Find(L"editor")->SetFocus(true);
    }
    // Ends the listening while the window that sends the commands still exists.
    void TearDown() override { commands->UnregisterAll(); }

    RCPtr<LComboMenu> file;
    RCPtr<LComboMenu> edit;
    RCPtr<Testing::NotificationRecorder> commands = Testing::NotificationRecorder::Create();
};

TEST_F(ComboMenuTest, APressDraggedOntoARowAndReleasedSendsItsCommand)
{
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookNormal);
    EXPECT_EQ(file->GetPopupMenu()->GetItemCount(), 2u);
    // The button goes down inside "file", which spans x 10 to 70, and stays down until Release, so
    // the whole choice is one drag.
    Press(30, 10);
    const RCPtr<LPopupMenu> popup = file->GetPopupMenu();
    ASSERT_TRUE(file->IsDropDownShown());
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookOpen);
    EXPECT_EQ(popup->GetRootPosition().x, 10);
    EXPECT_EQ(popup->GetRootPosition().y, 20) << "below the combo menu";
    EXPECT_TRUE(popup->HasFocus());
    // Save is the second row: 40 to 60 down the window.
    Move(30, 50);
    // Rows count from 0 and are 20 high: y 50 lies 30 below the popup's top at 20, which is in row
    // 1.
    EXPECT_EQ(popup->GetFocusRow(), 1);
    Release(30, 50);
    EXPECT_FALSE(file->IsDropDownShown());
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookNormal);
    EXPECT_TRUE(commands->log.empty()) << "posted";
    // The command waits in the window's queue until this call delivers it.
    skin.app->OnIdle(true);
    EXPECT_EQ(commands->Take(), std::vector<std::string>{"NID_SAVE"});
}

TEST_F(ComboMenuTest, HoveringAnotherMenuOfTheRowWhileOneIsOpenSwitchesWithoutAPress)
{
    // Hovers first while all menus are closed, to show that it is the open sibling, not the hover
    // alone, that makes the later move open "edit".
    Move(100, 10);
    EXPECT_EQ(edit->GetActiveLookIndex(), LComboMenu::LookHovered);
    EXPECT_FALSE(edit->IsDropDownShown()) << "nothing is open: hovering opens nothing";
    // The release falls on the button, not on a row, so the popup stays open after the click.
    Click(30, 10);
    ASSERT_TRUE(file->IsDropDownShown());
    // The same point as before, inside "edit" at x 80 to 140, now has the opposite effect.
    Move(100, 10);
    EXPECT_FALSE(file->IsDropDownShown());
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookNormal);
    EXPECT_TRUE(edit->IsDropDownShown());
    EXPECT_EQ(edit->GetActiveLookIndex(), LComboMenu::LookOpen);
    EXPECT_TRUE(edit->GetPopupMenu()->HasFocus());
}

TEST_F(ComboMenuTest, EscapeLeavesThePopupOpenAndLosingTheFocusClosesIt)
{
    Click(30, 10);
    ASSERT_TRUE(file->IsDropDownShown());
    // Escape goes in through the window, as real key input would, while the popup has the focus.
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_ESCAPE, true, 0, 0), 0));
    EXPECT_TRUE(file->IsDropDownShown());
    // This point lies in the editor, which spans 10 to 110 across and 200 to 250 down and can take
    // the focus.
    Click(50, 220);
    EXPECT_FALSE(file->IsDropDownShown());
    EXPECT_TRUE(skin.Find(L"editor")->HasFocus());
    EXPECT_TRUE(file->GetPopupMenu()) << "the combo menu keeps its popup";
    Click(30, 10);
    EXPECT_TRUE(file->IsDropDownShown()) << "and opens it again";
}

// The popup would run from 370 to 430 in a window 400 wide, so it has to start at 340 instead.
TEST_F(ComboMenuTest, APopupThatWouldPassTheTopControlsRightEdgeEndsAtIt)
{
    const RCPtr<LComboMenu> help = skin.Find<LComboMenu>(L"help");
    Click(380, 10);
    ASSERT_TRUE(help->IsDropDownShown());
    const RCPtr<LPopupMenu> popup = help->GetPopupMenu();
    // Compares with the measured width of the top control, so the check holds whatever size the
    // window really gets.
    EXPECT_EQ(popup->GetRootPosition().x + popup->GetBounds().width, skin.root->GetBounds().width)
        << "at the top control's edge";
    EXPECT_LT(popup->GetRootPosition().x, 370);
    EXPECT_GE(popup->GetRootPosition().x, 0);
}

TEST_F(ComboMenuTest, ADisabledMenuShowsLookThreeAndOneWithoutPopupOpensNothing)
{
    file->SetEnabled(false);
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookDisabled);
    // The click also leaves the pointer over "file", which is why enabling it again gives the
    // hovered look and not the normal one.
    Click(30, 10);
    EXPECT_FALSE(file->IsDropDownShown());
    file->SetEnabled(true);
    EXPECT_EQ(file->GetActiveLookIndex(), LComboMenu::LookHovered) << "the pointer is over it";

    const RCPtr<LComboMenu> broken = skin.Find<LComboMenu>(L"broken");
    // The control exists and can be found even though its Initialize returns a failure.
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->GetPopupMenu());
    // Tries both ways of opening: the direct call reports the failure, and the click below has no
    // effect on the shown state.
    EXPECT_EQ(broken->ShowDropDown(true), VOSK_E_FAIL);
    Click(220, 10);
    EXPECT_FALSE(broken->IsDropDownShown());
}

} // namespace
} // namespace Vosk
