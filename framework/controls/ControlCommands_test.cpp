/*
 * Drives a control's menu services through a window built from a skin: a right click opens a popup
 * over the editor, a chosen item hands its command to the editor, and commands that hot keys bind
 * travel on to the receiver of those keys. The editor and the recorders log what reaches them, and
 * the tests compare the logs with literal lists. Forwarded commands are posted, so a test binds
 * its keys, sets the menu, chooses, runs OnIdle and then compares, in that order. The last test
 * uses a fixture of its own and covers renaming a child among its siblings.
 */
#include "app/Clipboard.h"
#include "controls/ControlTestTree.h"
#include "controls/PopupMenu.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::Narrow;
using WString = StringT<wchar_t, char>;

// A control that performs every edit itself, like a text box: it records the edits, the commands that reach
// it without a source (as menus deliver them) and the states menus ask it for. It enables Paste only while it
// holds something to paste, and names the item after it.
class Editor : public LControl
{
public:
    Editor(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    // Lets GetCommandTarget end at this editor when it is asked of the popup or of the part
    // inside, both of which are its children.
    bool IsCommandTarget() const override { return true; }
    bool CanPerformEdit(std::int32_t /*operation*/) const override { return true; }
    // Logs the operation and reports success; the plain box of the skin, which performs no edits,
    // throws std::logic_error here instead.
    std::int32_t PerformEdit(std::int32_t operation) override
    {
        edits.push_back(operation);
        return 0;
    }
    // Logs each request before deciding on it, so the log keeps the order in which the popup
    // asked. It returns 0 when it has filled in the state and 1 to leave the item as the menu has
    // it. With canPaste false, the request for index 4 logs "NID_EDIT_PASTE_REQ 4" and yields a
    // disabled "Paste 3 rows".
    std::int32_t QueryCommandState(const RCPtr<LMenuDescriptor>& /*menu*/, std::int32_t index,
                                   const WString& command, MenuItemState& state) override
    {
        queried.push_back(Narrow(command) + " " + std::to_string(index));
        if (command == WString(L"NID_EDIT_PASTE_REQ"))
        {
            state.Enabled = canPaste ? 1 : 0;
            state.Text = L"Paste 3 rows";
            return 0;
        }
        return 1;
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        // A null distributor is the mark of a menu choice; notifications from a source stay out of
        // the log but still reach the base.
        if (!distributor)
        {
            std::string entry = Narrow(WString(notification->GetID()));
            // A popup's choice carries the item's index as its parameter and logs as
            // "NID_EDIT_CUT_REQ 0". A notification without that parameter logs its ID alone.
            if (const auto* chosen =
                    dynamic_cast<const LMenuActivationParam*>(notification->GetParameter().Get()))
            {
                entry += " " + std::to_string(chosen->value);
            }
            received.push_back(entry);
        }
        // The base has to run as well: it dispatches to the handlers that BindMenuCommands
        // registered, and without it a bound command would be logged but not forwarded to the hot
        // keys.
        return LControl::Receive(distributor, notification);
    }
    // Its string table is the one a test gives it, when it gives one.
    RCPtr<LStringTable> GetStringTable() const override { return table ? table : LControl::GetStringTable(); }

    // Read at each query, so a test can change it between two right clicks and see the difference
    // in the second popup.
    bool canPaste = false;
    RCPtr<LStringTable> table;
    std::vector<std::int32_t> edits;
    std::vector<std::string> queried;
    std::vector<std::string> received;

protected:
    // Protected because the reference counts end the control's life; a test holds it by RCPtr and
    // can neither delete it nor place it on the stack.
    ~Editor() override = default;
};

// Records "NAME" for each notification of the names it registered for, and whether one carried a parameter.
class Recorder : public LNotificationClient
{
public:
    static RCPtr<Recorder> Create() { return RCPtr<Recorder>(new Recorder()); }

    // The registrations last until UnregisterAll, so whoever creates a recorder has to call that
    // before letting it go.
    void Listen(LNotificationDistributor* source, std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names)
        {
            Register(ConstRCPtr<LNotificationDistributor>(source), name, 0);
        }
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        // The suffix tells a bare notification from one with a parameter. ForwardMenuCommand
        // creates a new notification with a null parameter, so forwarded commands are expected
        // without it.
        log.push_back(Narrow(WString(notification->GetID())) + (notification->GetParameter() ? " with" : ""));
        return 0;
    }
    // Empties the log as it returns it, so the next check sees just what arrived in between.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
};

// The menu in one line: "Label[Command]" for a plain item (disabled: "Label[Command]-off", with a status
// text "Label[Command|Status]"), "-" for a separator, "Label{...}" for a submenu entry.
std::string Describe(const RCPtr<LMenuDescriptor>& menu)
{
    std::string text;
    // A null menu runs no pass of the loop and describes as an empty string, so callers need no
    // test of their own.
    for (std::int32_t i = 0; menu && i < menu->GetItemCount(); ++i)
    {
        const RCPtr<LMenuItemDescriptor> item = menu->GetItem(i);
        text += i > 0 ? " " : "";
        if (item->Separator != 0)
        {
            text += "-";
        }
        else if (item->IsSubmenu())
        {
            // A submenu item is a menu descriptor too, so the same function describes its level:
            // More with Again inside gives "More{Again[NID_AGAIN]}". The entry's own command and
            // enabled state are not shown.
            text += Narrow(item->Label) + "{" + Describe(item) + "}";
        }
        else
        {
            text += Narrow(item->Label) + "[" + Narrow(item->Command) +
                    (item->StatusText.IsEmpty() ? "" : "|" + Narrow(item->StatusText)) + "]" +
                    (item->Enabled != 0 ? "" : "-off");
        }
    }
    return text;
}

// What follows "CONTEXT_MENU." is the path of an item. "1.-" makes the separator, "2.More." with
// its closing dot the submenu entry, and "More.0.NID_AGAIN" the item inside it. In a text, the
// part before the bar becomes the label and the part after it the status text.
const char* const Strings = R"(<StringTables><StringTable ID="Test.Box|editor">
    <String ID="CONTEXT_MENU.0.NID_EDIT_CUT_REQ"><Locale LCID="0x0009">Cut|Cuts the selection</Locale></String>
    <String ID="CONTEXT_MENU.1.-"><Locale LCID="0x0009">-</Locale></String>
    <String ID="CONTEXT_MENU.2.More."><Locale LCID="0x0009">More</Locale></String>
    <String ID="CONTEXT_MENU.3.NID_EDIT_COPY_REQ"><Locale LCID="0x0009">Copy</Locale></String>
    <String ID="CONTEXT_MENU.4.NID_EDIT_PASTE_REQ"><Locale LCID="0x0009">Paste</Locale></String>
    <String ID="CONTEXT_MENU.More.0.NID_AGAIN"><Locale LCID="0x0009">Again</Locale></String>
  </StringTable></StringTables>)";

// An editor with a part inside it in a 640 x 480 window, and the skin's context menu popup, 150 x 100.
class ControlCommandsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class has to be registered before the window opens, because the skin names
        // Test.Editor and its control is created from that name.
        skin.Factory().RegisterControlClass(L"Test.Editor", &LControl::CreateFunction<Editor>);
        // The editor spans x 20 to 220 and y 30 to 130, the other box x 300 to 400 at the same
        // height, so the click points of the tests fall clearly in one or the other. Both switch
        // NOT_FOCUSABLE off so that a click can move the focus. The popup is a top-level
        // descriptor since CreateFromSkin looks for it there by name.
        Testing::OpenBoxed(skin,
                           Testing::BoxedSkin(Testing::SolidLooks({{"grey", {0xFF808080}}}), R"(
                <SubControl Class="Test.Editor" Name="editor" XPositionAbs="20" YPositionAbs="30" XSizeAbs="200"
                            YSizeAbs="100"><Skin Name="e" LookList="grey">
                  <SubControl Class="Test.Box" Name="inner" XSizeAbs="10" YSizeAbs="10"><Skin Name="i"/>
                  </SubControl></Skin>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Test.Box" Name="other" XPositionAbs="300" YPositionAbs="30" XSizeAbs="100"
                            YSizeAbs="100"><Skin Name="o" LookList="grey"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>)",
                                              R"(
              <SubControl Class="Framework.PopupMenu" Name="contextMenu" XSizeAbs="150" YSizeAbs="100">
                <Skin Name="m" LookList="grey"/></SubControl>)"),
                           LongPoint{640, 480});
        editor = skin.Find<Editor>(L"editor");
        ASSERT_TRUE(editor);
    }
    // Runs before the fixture's members are destroyed, so the recorder stops listening while the
    // window still exists.
    void TearDown() override { recorder->UnregisterAll(); }
    // One menu is expected because the IDs begin with "CONTEXT_MENU.", which makes
    // BuildMenuFromParam return before it looks for groups. An empty result gives null instead of
    // reading past the array.
    RCPtr<LMenuDescriptor> EditorMenu() const
    {
        RCPtrArray<LMenuDescriptor> menus;
        EXPECT_EQ(editor->BuildMenuFromParam(menus), 1);
        EXPECT_EQ(menus.GetCount(), 1);
        return menus.GetCount() > 0 ? menus.GetAt(0) : RCPtr<LMenuDescriptor>();
    }
    // ShowContextMenu makes the popup a child of the editor under the descriptor's name, hence the
    // path; null when there is no such child.
    RCPtr<LPopupMenu> Popup() const { return skin.Find<LPopupMenu>(L"editor/contextMenu"); }
    // Takes the manager so that one helper serves the window's and the application's keys. A
    // failed ASSERT leaves this helper alone: it marks the test as failed, but the caller goes on.
    static void Bind(const ConstRCPtr<LGlobalHotKeyManager>& hotKeys, std::uint8_t key, const wchar_t* name)
    {
        ASSERT_EQ(hotKeys->GetBindings().AddBinding(KeyCode::FromKey(key, true, 0, KeyCode::FlagCtrl), name),
                  0);
    }

    // Declared first and so destroyed last, after the pointer that refers to it and the references
    // to its controls.
    Testing::SkinTestWindow skin{Strings};
    Testing::Pointer pointer{skin};
    RCPtr<Editor> editor;
    RCPtr<Recorder> recorder = Recorder::Create();
};

TEST_F(ControlCommandsTest, ARightClickOpensTheStringTableMenuAtThePointerWithTheOwnersStates)
{
    const RCPtr<LMenuDescriptor> menu = EditorMenu();
    EXPECT_EQ(Describe(menu), "Cut[NID_EDIT_CUT_REQ|Cuts the selection] - More{Again[NID_AGAIN]} "
                              "Copy[NID_EDIT_COPY_REQ] Paste[NID_EDIT_PASTE_REQ]");
    EXPECT_EQ(editor->SetContextMenu(menu), 0);
    EXPECT_EQ(editor->GetContextMenuRef().Get(), menu.Get());

    // The popup's top left corner goes to the click point; at 150 x 100 it reaches to (210, 170)
    // and fits in the window.
    pointer.Click(60, 70, MouseButtonRight);
    const RCPtr<LPopupMenu> popup = Popup();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->IsDisplayed(1));
    EXPECT_TRUE(popup->HasFocus());
    EXPECT_EQ(popup->GetRootPosition().x, 60);
    EXPECT_EQ(popup->GetRootPosition().y, 70);
    // Every plain item of the shown level was offered, last first; the editor changed Paste.
    EXPECT_EQ(editor->queried, (std::vector<std::string>{"NID_EDIT_PASTE_REQ 4", "NID_EDIT_COPY_REQ 3",
                                                         "NID_EDIT_CUT_REQ 0"}));
    EXPECT_EQ(Describe(popup->GetMenu()), "Cut[NID_EDIT_CUT_REQ|Cuts the selection] - More{Again[NID_AGAIN]} "
                                          "Copy[NID_EDIT_COPY_REQ] Paste 3 rows[NID_EDIT_PASTE_REQ]-off");
    EXPECT_EQ(Describe(menu).find("Paste[NID_EDIT_PASTE_REQ]") != std::string::npos, true)
        << "the popup changes its own copy";
    // Indices count separators and submenu entries too. A refused choice leaves the popup usable,
    // which the choice of item 0 further down depends on.
    EXPECT_EQ(popup->ChooseItem(4), VOSK_E_INVALIDARG) << "disabled";
    EXPECT_EQ(popup->ChooseItem(1), VOSK_E_INVALIDARG) << "a separator";
    EXPECT_EQ(popup->ChooseItem(2), VOSK_E_INVALIDARG) << "a submenu entry";
    EXPECT_TRUE(editor->received.empty());

    recorder->Listen(popup.Get(), {L"NID_ITEM_ACTIVATED"});
    // No idle pass is needed here: no hot key binds the cut command, and the popup tells the
    // editor and its own subscribers within the call.
    EXPECT_EQ(popup->ChooseItem(0), 0);
    EXPECT_EQ(recorder->Take(), std::vector<std::string>{"NID_ITEM_ACTIVATED"});
    EXPECT_EQ(editor->received, std::vector<std::string>{"NID_EDIT_CUT_REQ 0"}) << "with the item's index";
    EXPECT_FALSE(popup->IsDisplayed(0));
    // Closing queues the popup for removal from its parent, and the reference held here keeps it
    // available for the checks that follow.
    EXPECT_EQ(editor->GetPendingRemovalCount(), 1);
    EXPECT_TRUE(editor->ContainsFocus() && !popup->ContainsFocus() && !popup->HasFocus())
        << "the focus returns to the owner";

    // The next right click opens a new popup, in a refreshed state.
    editor->canPaste = true;
    pointer.Click(100, 40, MouseButtonRight);
    ASSERT_TRUE(Popup());
    EXPECT_NE(Popup().Get(), popup.Get());
    EXPECT_EQ(editor->GetPendingRemovalCount(), 0) << "the old one is gone";
    // Paste is the last item but has blanks in its label, so the cut after the last blank leaves
    // "rows" and the command. The absent "-off" shows that the item is enabled now.
    EXPECT_EQ(Describe(Popup()->GetMenu()).substr(Describe(Popup()->GetMenu()).rfind(' ') + 1),
              "rows[NID_EDIT_PASTE_REQ]");
}

// Two ways to leave without a choice, told apart by where the focus ends: a click elsewhere keeps
// it there, Escape gives it back to the editor.
TEST_F(ControlCommandsTest, APopupGoesWhenTheFocusLeavesItOrOnEscape)
{
    editor->SetContextMenu(EditorMenu());
    pointer.Click(60, 70, MouseButtonRight);
    RCPtr<LPopupMenu> popup = Popup();
    ASSERT_TRUE(popup && popup->HasFocus());
    // The point is in the other box and to the right of the popup, which ends at x 210.
    pointer.Click(350, 70);
    EXPECT_FALSE(popup->IsDisplayed(0));
    EXPECT_TRUE(skin.Find(L"other")->HasFocus());

    pointer.Click(60, 70, MouseButtonRight);
    popup = Popup();
    ASSERT_TRUE(popup && popup->HasFocus());
    // The key goes in at the window, which passes it to the focused control; that is why the
    // popup's focus is asserted first.
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_ESCAPE, true, 0, 0), 0));
    EXPECT_FALSE(popup->IsDisplayed(0));
    EXPECT_TRUE(editor->ContainsFocus() && !popup->HasFocus());
    EXPECT_TRUE(editor->received.empty()) << "nothing was chosen";
}

TEST_F(ControlCommandsTest, AWindowWithoutAContextMenuPopupShowsNone)
{
    editor->SetContextMenu(EditorMenu());
    // Adds a second skin, chosen below by index 1, with no contextMenu descriptor. CreateFromSkin
    // then returns null and ShowContextMenu still answers 0, so callers see no error. The
    // fixture's reference keeps the editor usable across the change of skin.
    skin.Factory().ParseXML(R"(<r><Skin Name="bare"><SubControl Class="Test.Box" Name="top"><Skin Name="t"/>
                               </SubControl></Skin></r>)",
                            0);
    ASSERT_EQ(skin.app->SetSkin(1), 0);
    EXPECT_EQ(editor->ShowContextMenu(editor->GetContextMenuRef()), 0);
    EXPECT_FALSE(Popup());
}

// Menu commands that the window's or the application's hot keys bind reach the receiver of those keys, as
// the keys would; others stay with the control.
TEST_F(ControlCommandsTest, BoundMenuCommandsGoWhereTheirHotKeysGo)
{
    // NID_BOTH is bound in both managers to show which one wins, and NID_NONE in neither. The keys
    // come before SetContextMenu because BindMenuCommands looks the names up at that moment and
    // skips a command that no manager binds.
    Bind(skin.app->GetGlobalHotKeyManager(), 'A', L"NID_APP");
    Bind(skin.app->GetGlobalHotKeyManager(), 'B', L"NID_BOTH");
    Bind(skin.app->GetGlobalHotKeyManager(), 'D', L"NID_DEEP");
    Bind(skin.window->GetHotKeys(), 'W', L"NID_WINDOW");
    Bind(skin.window->GetHotKeys(), 'X', L"NID_BOTH");
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const wchar_t* command : {L"NID_APP", L"NID_WINDOW", L"NID_BOTH", L"NID_NONE"})
    {
        menu->AddItem(menu->GetItemCount(), WString(command), WString(command), 1, 0);
    }
    // Puts a command one level down, which BindMenuCommands reaches by calling itself for an item
    // that has items of its own.
    const RCPtr<LMenuItemDescriptor> submenu = LMenuItemDescriptor::Create(L"More", WString(), 1, 0);
    submenu->AddItem(0, L"Deep", L"NID_DEEP", 1, 0);
    menu->InsertItem(menu->GetItemCount(), submenu);
    ASSERT_EQ(editor->SetContextMenu(menu), 0);
    // The old menu is unbound before the new one is bound, even when they are the same. A handler
    // left over could forward a command twice, which the exact lists below would reveal.
    EXPECT_EQ(editor->SetContextMenu(menu), 0) << "the same menu again binds each name once";

    const RCPtr<Recorder> application = Recorder::Create();
    const RCPtr<Recorder> window = Recorder::Create();
    const auto names = {L"NID_APP", L"NID_WINDOW", L"NID_BOTH", L"NID_NONE", L"NID_DEEP"};
    // Each recorder listens where the matching keys deliver: the application's through the main
    // notification center, the window's through the window itself.
    application->Listen(skin.app->GetMainNotificationCenter().Get(), names);
    window->Listen(skin.window.Get(), names);
    // Does what a popup's choice does, a call with a null distributor, but without the index as
    // parameter.
    const auto choose = [this](const wchar_t* command)
    {
        editor->Receive(ConstRCPtr<LNotificationDistributor>(),
                        LNotification::Create(command, RCPtr<LRefCountedObject>()));
    };
    for (const wchar_t* command : names)
    {
        choose(command);
    }
    EXPECT_TRUE(application->log.empty() && window->log.empty()) << "posted, not yet delivered";
    // Draining the queues delivers what ForwardMenuCommand posted. NID_NONE has no handler and
    // turns up in neither list.
    skin.app->OnIdle(true);
    EXPECT_EQ(application->Take(), (std::vector<std::string>{"NID_APP", "NID_DEEP"}));
    EXPECT_EQ(window->Take(), (std::vector<std::string>{"NID_WINDOW", "NID_BOTH"}))
        << "the window's keys before the application's; no parameter";

    // Null is a valid menu here and just unbinds the old one. The hot keys still bind the names at
    // this point, which BindMenuCommands needs in order to find the handlers to unregister.
    ASSERT_EQ(editor->SetContextMenu(RCPtr<LMenuDescriptor>()), 0);
    EXPECT_FALSE(editor->GetContextMenuRef());
    for (const wchar_t* command : names)
    {
        choose(command);
    }
    skin.app->OnIdle(true);
    EXPECT_TRUE(application->log.empty() && window->log.empty()) << "unbound with the menu";
    EXPECT_EQ(editor->BindMenuCommands(RCPtr<LMenuDescriptor>(), true), VOSK_E_INVALIDARG);
    application->UnregisterAll();
    window->UnregisterAll();
}

// The copy command makes a round trip: the popup gives it to the editor, the editor's handler
// forwards it to the application's keys, and the idle pass brings it back as PerformEdit. By then
// the popup has closed and the focus is in the editor again.
TEST_F(ControlCommandsTest, EditCommandsChosenInAContextMenuReachTheFocusedCommandTarget)
{
    ASSERT_EQ(skin.app->GetClipboard()->Initialize(), 0);
    // Bound before the menu is set so that the command gets forwarded; the same binding supplies
    // the shortcut text of the item.
    Bind(skin.app->GetGlobalHotKeyManager(), 'C', L"NID_EDIT_COPY_REQ");
    editor->SetContextMenu(EditorMenu());
    pointer.Click(60, 70, MouseButtonRight);
    ASSERT_TRUE(Popup());
    EXPECT_EQ(Popup()->GetMenu()->GetItem(3)->HotKeyLabel,
              KeyCode::ToDisplayString(KeyCode::FromKey('C', true, 0, KeyCode::FlagCtrl).code))
        << "the shortcut of the command";
    EXPECT_EQ(Popup()->GetCommandTarget().Get(), editor.Get());
    ASSERT_EQ(Popup()->ChooseItem(3), 0);
    skin.app->OnIdle(true);
    EXPECT_EQ(editor->edits, std::vector<std::int32_t>{2}) << "copy";

    // A control that is no target itself answers with the one around it, so the inner part yields
    // the editor; the other box has none around it and yields null.
    EXPECT_EQ(skin.Find(L"editor/inner")->GetCommandTarget().Get(), editor.Get());
    EXPECT_FALSE(skin.Find(L"other")->GetCommandTarget());
    EXPECT_THROW(skin.Find(L"other")->PerformEdit(2), std::logic_error);
}

TEST_F(ControlCommandsTest, TheMenuItemUpdaterIsMadeOnceAndLosesItsControlWithIt)
{
    // The difference is what counts: GetMenuHandlerRef adjusts the internal count by 1 when it
    // makes the updater, and the second call, which finds it made, adds nothing.
    const std::int32_t internal = editor->GetInternalRefCount();
    const RCPtr<LMenuItemUpdater> updater = editor->GetMenuHandlerRef();
    EXPECT_EQ(editor->GetMenuHandlerRef().Get(), updater.Get());
    EXPECT_EQ(editor->GetInternalRefCount(), internal + 1);
    EXPECT_EQ(updater->GetControl().Get(), editor.Get());

    skin.root->RemoveChild(RCPtr<LControl>(editor.Get()));
    // RemoveChild leaves the editor queued, so the queue is processed before the fixture's own
    // reference is dropped. The updater held here outlives the control and has to answer null, not
    // a stale pointer.
    skin.root->ProcessPendingRemovals();
    editor = RCPtr<Editor>();
    EXPECT_FALSE(updater->GetControl()) << "the control is gone";
}

// A control whose string table the test gives.
struct MenuGroupsCase
{
    // ID and text in the order they enter the table; the other field holds one Describe line per
    // expected menu, in output order.
    std::vector<std::pair<const wchar_t*, const wchar_t*>> entries;
    std::vector<std::string> menus;
};

TEST_F(ControlCommandsTest, ContextMenuEntriesMakeOneMenuOrOnePerGroup)
{
    // In the first case IDs with "CONTEXT_MENU." exist, so the CONTEXT_MENUX group is ignored. In
    // the second, two groups come out sorted by name, not in table order. In the third, the prefix
    // CONTEXT_MENU1 also matches the second ID, which loses 14 units and becomes ".0.b"; it adds
    // no item to the first menu. In the fourth, an ID without a dot forms no group.
    const MenuGroupsCase cases[] = {
        {{{L"CONTEXT_MENU.0.a", L"A"}, {L"CONTEXT_MENU.1.b", L"B"}, {L"CONTEXT_MENUX.0.x", L"X"}},
         {"A[a] B[b]"}},
        {{{L"CONTEXT_MENUB.0.x", L"X"}, {L"CONTEXT_MENUA.0.y", L"Y"}}, {"Y[y]", "X[x]"}},
        {{{L"CONTEXT_MENU1.0.a", L"A"}, {L"CONTEXT_MENU10.0.b", L"B"}}, {"A[a]", "B[b]"}},
        {{{L"CONTEXT_MENU", L"no group"}, {L"OTHER.0.a", L"A"}}, {}},
    };
    for (const MenuGroupsCase& c : cases)
    {
        // A new table per case keeps the IDs of the case before out of the groups.
        editor->table = LStringTable::Create();
        for (const auto& [id, text] : c.entries)
        {
            editor->table->SetString(id, WString(text));
        }
        RCPtrArray<LMenuDescriptor> menus;
        EXPECT_EQ(editor->BuildMenuFromParam(menus), 1);
        std::vector<std::string> described;
        for (std::int32_t i = 0; i < menus.GetCount(); ++i)
        {
            described.push_back(Describe(menus.GetAt(i)));
        }
        EXPECT_EQ(described, c.menus);
    }
    Array<LStringTable::Entry> pairs;
    // Works on the table of the last case: CONTEXT and CONTEXT_MENU match, OTHER.0.a does not, and
    // CONTEXT comes first although it was added last.
    editor->table->SetString(L"CONTEXT", WString(L"short"));
    EXPECT_EQ(editor->table->GetStringsWithPrefix(WString(L"CONTEXT"), pairs), 0);
    EXPECT_EQ(pairs.GetCount(), 2);
    EXPECT_EQ(pairs.GetData()[0].first, WString(L"CONTEXT"));
    // The array still holds two pairs before this call, so the 0 also shows that a query replaces
    // its content. BuildMenuFromParam depends on that when it reuses one array for all groups.
    EXPECT_EQ(editor->table->GetStringsWithPrefix(WString(L"context"), pairs), 0);
    EXPECT_EQ(pairs.GetCount(), 0) << "case-sensitive";
}

using ChildRenaming = Testing::ControlTreeFixture;

TEST_F(ChildRenaming, LaterSiblingsFollowTheNewNameAndNamesStayUnique)
{
    const RCPtr<Testing::Block> before = Add(root, L"before", DoubleRect{0, 0, 10, 10});
    const RCPtr<Testing::Block> a = Add(root, L"a", DoubleRect{0, 0, 10, 10});
    const RCPtr<Testing::Block> b = Add(root, L"b", DoubleRect{0, 0, 10, 10});
    const RCPtr<Testing::Block> c = Add(root, L"c", DoubleRect{0, 0, 10, 10});
    // One reference to a sits in the sibling before it and three in those after it, covering
    // position, size and minimum size, because Rename does not treat them alike.
    before->GetLayoutDescriptor()->XPositionControlName = L"a";
    b->GetLayoutDescriptor()->XPositionControlName = L"a";
    b->GetLayoutDescriptor()->XMinSize.ControlName = L"a";
    c->GetLayoutDescriptor()->YSizeControlName = L"a";
    LControl::ChildControlList& children = root->GetChildren();

    // Three calls that must change nothing: the name it already has gives 1, a sibling's name
    // fails, and the root, which is not in its own child list, is an invalid argument.
    EXPECT_EQ(children.Rename(RCPtr<LControl>(a.Get()), L"a"), 1);
    EXPECT_EQ(children.Rename(RCPtr<LControl>(a.Get()), L"c"), VOSK_E_FAIL);
    EXPECT_EQ(children.Rename(RCPtr<LControl>(b->GetParent().Get()), L"z"), VOSK_E_INVALIDARG);
    EXPECT_EQ(a->GetName(), WString(L"a"));
    ASSERT_EQ(children.Rename(RCPtr<LControl>(a.Get()), L"gain"), 0);
    EXPECT_EQ(a->GetName(), WString(L"gain"));
    EXPECT_EQ(root->FindChild(L"gain").Get(), a.Get());
    EXPECT_EQ(b->GetLayoutDescriptor()->XPositionControlName, WString(L"gain"));
    EXPECT_EQ(c->GetLayoutDescriptor()->YSizeControlName, WString(L"gain"));
    EXPECT_EQ(b->GetLayoutDescriptor()->XMinSize.ControlName, WString(L"a"))
        << "size limits keep their names";
    EXPECT_EQ(before->GetLayoutDescriptor()->XPositionControlName, WString(L"a"))
        << "earlier siblings untouched";
    // No reference in c is named x, so there is nothing to replace and the answer is 1 rather than
    // 0.
    EXPECT_EQ(c->GetLayoutDescriptor()->RenameControlReferences(L"x", L"y"), 1);

    // The order is before, a, b, c, so b stays at 2 and the rename has moved nothing. A control
    // that is not a child gives -1.
    EXPECT_EQ(root->IndexOfChild(RCPtr<LControl>(b.Get()), LControl::ChildControlList::InsertionOrder), 2);
    EXPECT_EQ(root->IndexOfChild(RCPtr<LControl>(root.Get()), LControl::ChildControlList::TabOrder), -1);
}

} // namespace
} // namespace Vosk
