/*
 * Builds a menu bar from an XML skin and a string table in a test window, then checks which menus
 * it has, where they stand and where their commands go. SkinXml lays out two bars, "bar" and
 * "short", above an editor; SetUp opens that skin and keeps the first bar. Each test therefore
 * starts from File and Edit, and the expected indexes and positions count from these two. Menus()
 * reads name, text and first entry together, so a menu whose parts did not move as one is noticed.
 */
#include "controls/MainMenu.h"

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

using Testing::Narrow;
using WString = StringT<wchar_t, char>;

// "bar": File and Edit from its labels and two entry groups (label numbers outside 0..65535 are skipped);
// "short": two labels but one group.
const char* const Strings = R"(<StringTables>
  <StringTable ID="Test.Box|bar">
    <String ID="MENU_LABEL.0"><Locale LCID="0x0009">File</Locale></String>
    <String ID="MENU_LABEL.1"><Locale LCID="0x0009">Edit</Locale></String>
    <String ID="MENU_LABEL.70000"><Locale LCID="0x0009">Far</Locale></String>
    <String ID="MENU_LABEL.-1"><Locale LCID="0x0009">Negative</Locale></String>
    <String ID="CONTEXT_MENU0.0.NID_OPEN"><Locale LCID="0x0009">Open</Locale></String>
    <String ID="CONTEXT_MENU0.1.NID_QUIT"><Locale LCID="0x0009">Quit</Locale></String>
    <String ID="CONTEXT_MENU1.0.NID_UNDO"><Locale LCID="0x0009">Undo</Locale></String>
  </StringTable>
  <StringTable ID="Test.Box|short">
    <String ID="MENU_LABEL.0"><Locale LCID="0x0009">File</Locale></String>
    <String ID="MENU_LABEL.1"><Locale LCID="0x0009">Edit</Locale></String>
    <String ID="CONTEXT_MENU.0.NID_OPEN"><Locale LCID="0x0009">Open</Locale></String>
  </StringTable></StringTables>)";

// A menu bar of the given template width, its own menus from the string table.
std::string SkinXml(int templateWidth)
{
    // The two bars differ in name and height alone, so a different set of menus can come only from
    // their string tables.
    const auto bar = [templateWidth](const std::string& name, int y)
    {
        return R"(<SubControl Class="Framework.MainMenu" Name=")" + name + R"(" YPositionAbs=")" +
               std::to_string(y) +
               R"(" XSizeToControl="Client" XSizeRel="1" YSizeAbs="20"><Skin Name="mm">
                 <SubControl Class="Framework.ComboMenu" Name="templateMenu" XSizeAbs=")" +
               std::to_string(templateWidth) + R"(" YSizeAbs="20"><Skin Name="c" LookList="box">)" +
               Testing::MenuPopupXml("popupMenu", R"(YPositionAbs="20" XSizeAbs="60" YSizeAbs="20")") +
               "</Skin></SubControl></Skin></SubControl>";
    };
    return "<r>" + Testing::MenuLooks() + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Test.Editor" Name="editor" XPositionAbs="10" YPositionAbs="200" XSizeAbs="100"
                      YSizeAbs="50"><Skin Name="e" LookList="popup"/>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
          </SubControl>)" +
           bar("bar", 0) + bar("short", 100) + "</Skin></SubControl></Skin></r>";
}

// A control that takes commands.
class Editor : public LControl
{
public:
    Editor(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }
    // With this true, LMainMenu::GetCommandTarget returns the saved editor itself instead of
    // asking the bar's parent.
    bool IsCommandTarget() const override { return true; }

protected:
    ~Editor() override = default;
};

class MainMenuTest : public Testing::MenuTest
{
protected:
    MainMenuTest() : MenuTest(Strings) {}

    void SetUp() override
    {
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{400, 300};
        // Both classes are registered before Open, because the skin text names them.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"Test.Editor", &LControl::CreateFunction<Editor>);
        // A template 50 wide puts the menus at x 0, 50, 100 and so on.
        skin.Open(SkinXml(50), L"top");
        bar = skin.Find<LMainMenu>(L"bar");
        ASSERT_TRUE(bar);
    }
    // Runs before the fixture's members are destroyed, so the recorder stops listening while the
    // window still exists.
    void TearDown() override { commands->UnregisterAll(); }

    // "name:text:the first item's label" of every menu.
    std::vector<std::string> Menus() const
    {
        std::vector<std::string> menus;
        for (std::int32_t i = 0; i < bar->GetMenuControlCount(); ++i)
        {
            const RCPtr<LComboMenu> menu = bar->GetMenuControlAt(i);
            // Relies on every menu having a popup, which the template in SkinXml provides.
            const RCPtr<LMenuDescriptor> items = menu->GetPopupMenu()->GetMenu();
            menus.push_back(Narrow(menu->GetName()) + ":" + Narrow(menu->GetText()) + ":" +
                            (items && items->GetItemCount() > 0 ? Narrow(items->GetItem(0)->Label) : "-"));
        }
        return menus;
    }
    RCPtr<LMainMenu> bar;
    RCPtr<Testing::NotificationRecorder> commands = Testing::NotificationRecorder::Create();
};

TEST_F(MainMenuTest, LabelsAndEntryGroupsMakeTheMenusInOrderRightOfEachOther)
{
    // Also proves that label 70000 is skipped: counted, it would stretch the label list to 70001
    // places against two entry groups, and the bar would have no menus at all.
    EXPECT_EQ(Menus(), (std::vector<std::string>{"File:File:Open", "Edit:Edit:Undo"}));
    EXPECT_FALSE(bar->FindChild(L"templateMenu")) << "the template goes";
    EXPECT_EQ(bar->FindMenu(L"Edit"), 1);
    EXPECT_EQ(bar->FindMenu(L"View"), -1);
    EXPECT_EQ(bar->GetMenuControlAt(0)->GetRootPosition().x, 0);
    // File keeps the template's place at 0, and Edit starts one template width to its right.
    EXPECT_EQ(bar->GetMenuControlAt(1)->GetRootPosition().x, 50);
    EXPECT_TRUE(bar->IsNotFocusable());

    // This bar finds two labels but one entry group, and a mismatch adds nothing, not even the
    // first menu.
    const RCPtr<LMainMenu> shortBar = skin.Find<LMainMenu>(L"short");
    ASSERT_TRUE(shortBar);
    EXPECT_EQ(shortBar->GetMenuControlCount(), 0) << "two labels, one group";
}

TEST_F(MainMenuTest, InsertingAMenuMovesTheLaterOnesRightWithoutANameClash)
{
    const RCPtr<LMenuDescriptor> view = LMenuDescriptor::Create();
    view->AddItem(0, L"Zoom", L"NID_ZOOM", 1, 0);
    // Three refusals: a name already taken, an index past the count of 2, and an unknown menu to
    // insert before. The count checked afterwards shows that none of them left a control behind.
    EXPECT_EQ(bar->AddMenu(L"File"), VOSK_E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenu(3, L"X", L"X", view), VOSK_E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenuBefore(L"Nothing", L"X", L"X", view), VOSK_E_INVALIDARG);
    EXPECT_EQ(bar->GetMenuControlCount(), 2);

    // Every menu has to move: the control made at the end takes over Edit, the second File, and
    // the first becomes View.
    EXPECT_EQ(bar->InsertMenu(0, L"View", L"View", view), 0);
    EXPECT_EQ(Menus(), (std::vector<std::string>{"View:View:Zoom", "File:File:Open", "Edit:Edit:Undo"}));
    // The controls stay put while their contents shift, so the third stands at 2 * 50 = 100.
    EXPECT_EQ(bar->GetMenuControlAt(2)->GetRootPosition().x, 100) << "the third place";
    // The same index was refused above with two menus; with three it equals the count and means
    // the end.
    EXPECT_EQ(bar->InsertMenu(3, L"Help", L"Help", view), 3) << "at the end";
    EXPECT_EQ(bar->GetMenuName(3), WString(L"Help"));
}

TEST_F(MainMenuTest, AnotherSkinKeepsTheMenus)
{
    const RCPtr<LMenuDescriptor> view = LMenuDescriptor::Create();
    view->AddItem(0, L"Zoom", L"NID_ZOOM", 1, 0);
    // Inserted in the middle, so the order after the skin change has to come from the saved menus
    // and not from the string table, which knows nothing of View.
    ASSERT_EQ(bar->InsertMenu(1, L"View", L"View", view), 1);
    // The same layout with a template 70 wide, parsed as a second skin and selected below as
    // number 1.
    skin.Factory().ParseXML(SkinXml(70).c_str(), 0);
    ASSERT_EQ(skin.app->SetSkin(1), 0);
    EXPECT_EQ(Menus(), (std::vector<std::string>{"File:File:Open", "View:View:Zoom", "Edit:Edit:Undo"}));
    EXPECT_EQ(bar->GetMenuControlAt(1)->GetBounds().width, 70) << "made from the new template";
    // Two menus of the new width stand before it: 2 * 70 = 140. The first one is back at the
    // template's own place.
    EXPECT_EQ(bar->GetMenuControlAt(2)->GetRootPosition().x, 140);
}

TEST_F(MainMenuTest, ACommandGoesToTheWindowsQueueAndTheFocusBackToWhereItWas)
{
    const RCPtr<LControl> editor = skin.Find(L"editor");
    // Focused before the press, so that the window can name the editor as the previous control
    // when the bar takes the focus.
    editor->SetFocus(true);
    for (const wchar_t* command : {L"NID_OPEN", L"NID_QUIT"})
    {
        // Listening for both commands means that a release on the wrong row would show up in the
        // log too.
        commands->Listen(skin.window.Get(), command);
    }
    const RCPtr<LComboMenu> file = bar->GetMenuControlAt(0);
    // The point lies in File, which covers x 0 to 50 and y 0 to 20.
    Press(20, 10);
    ASSERT_TRUE(file->IsDropDownShown());
    EXPECT_EQ(bar->GetSavedFocus().Get(), editor.Get());
    EXPECT_EQ(bar->GetCommandTarget().Get(), editor.Get());
    // Quit is the second row, 40 to 60 down.
    Move(20, 50);
    Release(20, 50);
    EXPECT_FALSE(file->IsDropDownShown());
    EXPECT_TRUE(editor->HasFocus());
    // The command is waiting in the window's queue: the popup is closed and the focus is back, yet
    // nothing has been delivered until OnIdle runs.
    EXPECT_TRUE(commands->log.empty());
    skin.app->OnIdle(true);
    EXPECT_EQ(commands->Take(), std::vector<std::string>{"NID_QUIT"});
}

} // namespace
} // namespace Vosk
