/*
 * Drives popup menus inside a simulated window: the fixture builds the controls from a skin, and
 * the tests move the pointer, click, send keys and then read back rows, focus and geometry. Time
 * stands still unless a test calls Tick, which advances the clock and runs an idle pass; submenu
 * timers, queued commands, status texts and the removal of closed popups wait for that pass.
 * Commands are checked through the owner control, which records what the menus deliver to it. The
 * last test repeats the central cases in a real window and compares pixels instead.
 */
#include "controls/PopupMenu.h"

#include "app/OSWindow.h"
#include "controls/ControlParams.h"
#include "controls/MenuTestSkin.h"
#include "controls/Label.h"
#include "controls/MenuListBoxItem.h"
#include "controls/Scrollbar.h"
#include "controls/SkinTestWindow.h"
#include "controls/StatusBar.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"

#include <core/Clock.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::MenuRowColor;
using Testing::Narrow;
using WString = StringT<wchar_t, char>;

// The control a menu belongs to: it records the commands that reach it without a source (as menus deliver
// them, with the chosen index) and answers the states of NID_PASTE (enabled as set, under its own text);
// every other command it leaves alone.
class Owner : public LControl
{
public:
    Owner(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    // Decides by the command alone. The answer 0 tells the popup to take the state, 1 to leave the
    // item as its descriptor has it; the popup asks when it becomes shown, so both fields below
    // have to be set before the menu opens.
    std::int32_t QueryCommandState(const RCPtr<LMenuDescriptor>& /*menu*/, std::int32_t /*index*/,
                                   const WString& command, MenuItemState& state) override
    {
        if (command != WString(L"NID_PASTE"))
        {
            return 1;
        }
        // Checked stays as the caller passed it in.
        state.Enabled = canPaste ? 1 : 0;
        state.Text = pasteText;
        return 0;
    }
    // A null distributor marks a command handed straight to the owner; a notification that comes
    // from a distributor is not recorded. Both kinds still go to the base class.
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        if (!distributor)
        {
            const auto* chosen =
                dynamic_cast<const LMenuActivationParam*>(notification->GetParameter().Get());
            // Choosing row 2 with NID_PASTE records "NID_PASTE 2". A missing parameter, or one of
            // another type, gives "-" in place of the index.
            received.push_back(Narrow(WString(notification->GetID())) + " " +
                               (chosen != nullptr ? std::to_string(chosen->value) : std::string("-")));
        }
        return LControl::Receive(distributor, notification);
    }

    bool canPaste = true;
    WString pasteText = L"Paste";
    std::vector<std::string> received;

protected:
    ~Owner() override = default;
};

// The window's controls: an owner at (10, 10), another control at (300, 10) and a status bar at the foot;
// and two popups: "contextMenu", and "scrollingMenu", at most 60 high with a 16-pixel vertical bar.
std::string SkinXml()
{
    // The tests rely on these positions: (50, 50) lies inside the owner, (320, 30) inside the
    // other box. Both boxes are made focusable, since one has to get the focus back when a menu
    // closes and the other has to take it on a click. The popups stand beside "top", not in it, so
    // they do not exist until something creates them from their descriptors. Five rows of 20 need
    // 100 pixels, which forces the bar of "scrollingMenu" with its limit of 60.
    return "<r>" + Testing::MenuLooks() + R"(
      <Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Test.Owner" Name="owner" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100"
                      YSizeAbs="100"><Skin Name="o"/>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
          </SubControl>
          <SubControl Class="Test.Box" Name="other" XPositionAbs="300" YPositionAbs="10" XSizeAbs="50"
                      YSizeAbs="50"><Skin Name="x" LookList="popup"/>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
          </SubControl>
          <SubControl Class="Framework.StatusBar" Name="status" YPositionAbs="280" XSizeAbs="400" YSizeAbs="20">
            <Skin Name="b"><SubControl Class="Framework.Label" Name="label1" XSizeAbs="400" YSizeAbs="20"/>
            </Skin></SubControl>
        </Skin></SubControl>)" +
           Testing::MenuPopupXml("contextMenu", R"(XSizeAbs="60" YSizeAbs="20")") +
           Testing::MenuPopupXml(
               "scrollingMenu", R"(XSizeAbs="60" YSizeAbs="20" YMaxSizeAbs="60")",
               R"(<SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True"
                   XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16" YSizeToControl="Client" YSizeRel="1">
                   <Skin Name="b" LookList="popup"/></SubControl>)") +
           "</Skin></r>";
}

const char* const Strings = R"(<StringTables><StringTable ID="Test.Box|status">
    <String ID="LABEL"><Locale LCID="0x0009">Ready</Locale></String></StringTable></StringTables>)";

// Cut (with a status text), a separator, Paste, a submenu More { Again, Deep { Deeper } } and Undo whose
// shortcut text the menu gives itself.
RCPtr<LMenuDescriptor> TestMenu()
{
    // Tests address the items by these indexes: 0 Cut, 1 separator, 2 Paste, 3 More, 4 Undo. The
    // last two arguments of AddItem are the enabled and the checked state, so Again is the one
    // item that starts checked.
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->AddItem(0, L"Cut", L"NID_CUT", 1, 0);
    menu->GetItem(0)->StatusText = L"Cuts the selection";
    menu->InsertSeparator(1);
    menu->AddItem(2, L"Paste", L"NID_PASTE", 1, 0);
    // A submenu entry has an empty command. Both submenus are filled before they are inserted, so
    // the result does not depend on whether the insertion copies them.
    const RCPtr<LMenuItemDescriptor> more = LMenuItemDescriptor::Create(L"More", WString(), 1, 0);
    more->AddItem(0, L"Again", L"NID_AGAIN", 1, 1);
    const RCPtr<LMenuItemDescriptor> deep = LMenuItemDescriptor::Create(L"Deep", WString(), 1, 0);
    deep->AddItem(0, L"Deeper", L"NID_DEEPER", 1, 0);
    more->InsertItem(1, deep);
    menu->InsertItem(3, more);
    menu->AddItem(4, L"Undo", L"NID_UNDO", 1, 0);
    menu->GetItem(4)->HotKeyLabel = L"Alt+Bksp";
    return menu;
}

// A 400 x 300 window with an owner control at (10, 10), another control at (300, 10), a status bar at the
// foot, and the skin's "contextMenu" popup: rows of 20 pixels, a check box at 2..14 and a shortcut label at
// the right end of each row.
class PopupMenuTest : public Testing::MenuTest
{
protected:
    PopupMenuTest() : MenuTest(Strings) {}

    void SetUp() override
    {
        // The window state and size come first because the layout made by Open uses them, and the
        // two test classes must be registered before Open because the skin names them.
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{400, 300};
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"Test.Owner", &LControl::CreateFunction<Owner>);
        skin.Open(SkinXml(), L"top");
        owner = skin.Find<Owner>(L"owner");
        ASSERT_TRUE(owner);
        const RCPtr<LStatusBar> status = skin.Find<LStatusBar>(L"status");
        ASSERT_TRUE(status);
        // The application refers to the status bar from here on; TearDown clears the reference
        // before the fixture's skin is destroyed.
        skin.app->statusBar = ConstRCPtr<LStatusBar>(status.Get());
        // Sets the clock to the starting 1000 ms and finishes the idle work left by opening the
        // skin, so that a test begins from a settled state.
        Tick(0);
    }
    void TearDown() override
    {
        // Ends the recorder's registrations while the controls it listened to can still exist.
        recorder->UnregisterAll();
        skin.app->statusBar = ConstRCPtr<LStatusBar>();
    }

    // Opens the menu as the owner's context menu with the pointer at the point.
    RCPtr<LPopupMenu> Open(std::int32_t x, std::int32_t y, const RCPtr<LMenuDescriptor>& menu = TestMenu())
    {
        // The pointer has to be in place first, because the popup takes its corner from it. The
        // result is null when no popup was created, which is why callers assert it before use.
        Move(x, y);
        EXPECT_EQ(owner->ShowContextMenu(menu), 0);
        return skin.Find<LPopupMenu>(L"owner/contextMenu");
    }
    void Key(std::uint8_t key)
    {
        // The key enters at the root window and so reaches the level that holds the focus, which
        // is the submenu once one has been entered.
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(key, true, 0, 0), 0));
    }
    // Moves the application clock on and runs an idle pass.
    void Tick(std::uint32_t milliseconds)
    {
        // Calls add up: Tick(250) followed by Tick(1) puts the clock 251 ms on. Tick(0) runs the
        // idle work without letting time pass.
        now += milliseconds;
        // Half a millisecond over, so that the clock's millisecond count is exact.
        skin.app->seconds = (now + 0.5) / 1000.0;
        skin.app->OnIdle(true);
    }
    // The centre of the popup's row for the item, in window coordinates.
    static LongPoint RowCentre(const LPopupMenu& popup, std::uint32_t index)
    {
        // An item index is first turned into a row number, then into the row's control. For a menu
        // opened at (50, 50) the row of item 3 starts at y = 50 + 3 * 20 = 110, so its centre is
        // at y = 120.
        const RCPtr<LListBoxItem> row = popup.GetItemControlAt(popup.GetItemControlRow(index));
        EXPECT_TRUE(row);
        const DoublePoint corner = row ? row->GetRootPosition() : DoublePoint{};
        return LongPoint{static_cast<std::int32_t>(corner.x + row->GetBounds().width / 2),
                         static_cast<std::int32_t>(corner.y + row->GetBounds().height / 2)};
    }
    void Hover(const LPopupMenu& popup, std::uint32_t index)
    {
        // Moves without pressing, which selects the row and, on a submenu entry, starts the wait
        // for its submenu.
        const LongPoint centre = RowCentre(popup, index);
        Move(centre.x, centre.y);
    }
    WString StatusLine() const { return skin.Find<LLabel>(L"status/label1")->GetText(); }

    RCPtr<Owner> owner;
    RCPtr<Testing::NotificationRecorder> recorder = Testing::NotificationRecorder::Create();
    std::uint32_t now = 1000;
};

TEST_F(PopupMenuTest, RowsShowTheItemsWithSeparatorsShortcutsAndChecks)
{
    // Both bindings have to exist before the menu opens, since the shortcut texts are filled in
    // when the popup receives its menu. Undo is bound as well to show that a text the menu already
    // has is not replaced.
    ASSERT_EQ(skin.app->GetGlobalHotKeyManager()->GetBindings().AddBinding(
                  KeyCode::FromKey('V', true, 0, KeyCode::FlagCtrl), L"NID_PASTE"),
              0);
    ASSERT_EQ(skin.app->GetGlobalHotKeyManager()->GetBindings().AddBinding(
                  KeyCode::FromKey('U', true, 0, KeyCode::FlagCtrl), L"NID_UNDO"),
              0);
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->IsDisplayed(1) && popup->HasFocus());
    ASSERT_EQ(popup->GetItemCount(), 5u);
    EXPECT_EQ(Narrow(popup->GetItemText(0)), "Cut");
    EXPECT_TRUE(popup->GetItemAt(1).Empty != 0) << "the separator shows no text";
    EXPECT_TRUE(popup->GetItemHighlighted(3)) << "the submenu entry";
    EXPECT_FALSE(popup->GetItemHighlighted(2));
    EXPECT_EQ(popup->GetSeparatorHeight(), 20);
    // Four plain rows of 20 and a separator of 20.
    EXPECT_EQ(popup->GetContentHeight(), 100);
    EXPECT_TRUE(popup->IsItemSelectable(0));
    EXPECT_FALSE(popup->IsItemSelectable(1));

    // Shortcuts: Paste's from the global keys; Undo keeps its own; the submenu entry gets none.
    const RCPtr<LMenuDescriptor>& menu = popup->GetMenu();
    EXPECT_EQ(menu->GetItem(2)->HotKeyLabel,
              KeyCode::ToDisplayString(KeyCode::FromKey('V', true, 0, KeyCode::FlagCtrl).code));
    EXPECT_EQ(menu->GetItem(4)->HotKeyLabel, WString(L"Alt+Bksp"));
    EXPECT_TRUE(menu->GetItem(3)->HotKeyLabel.IsEmpty());
    // Reads the label inside the row control, so the checks below cover what is displayed and not
    // just the descriptor.
    const auto shortcut = [&](std::uint32_t index)
    {
        return Narrow(
            popup->GetItemControlAt(popup->GetItemControlRow(index))->FindChild(L"hotKeyLabel")->GetText());
    };
    EXPECT_EQ(shortcut(4), "Alt+Bksp");
    EXPECT_EQ(shortcut(2), Narrow(menu->GetItem(2)->HotKeyLabel));

    // The widest row: its texts at 7 pixels a unit, the check box's 14 and a gap of 20.
    const std::int32_t widest = 34 + 7 * (4 + 8);
    // "Undo" has 4 characters and "Alt+Bksp" has 8, which gives 34 + 7 * 12 = 118.
    EXPECT_EQ(popup->MeasureRowWidth(4), widest);
    EXPECT_EQ(popup->MeasureRowWidth(9), 0);
    EXPECT_GE(popup->GetBounds().width, widest);

    // A separator takes no state.
    MenuItemState state;
    // Both values are the opposite of what the separator has, so a state that was taken over would
    // show. The call still answers 0, because the index itself is valid.
    state.Enabled = 0;
    state.Checked = 1;
    EXPECT_EQ(popup->SetItemInfo(1, state), 0);
    EXPECT_EQ(menu->GetItem(1)->Enabled, 1);
    EXPECT_EQ(menu->GetItem(1)->Checked, 0);
    EXPECT_FALSE(popup->IsItemSelectable(1)) << "whatever its state";
    // With five items, 5 is the first index past the end.
    EXPECT_EQ(popup->SetItemInfo(5, state), VOSK_E_INVALIDARG);
    EXPECT_EQ(popup->SwapItems(0, 2), VOSK_E_NOTIMPL);
}

TEST_F(PopupMenuTest, TheOwnerSetsItemStatesAsThePopupShowsAndANewTextWidensIt)
{
    // Set before the menu opens, because the popup asks for the states as it becomes shown.
    owner->canPaste = false;
    owner->pasteText = L"Paste the very long clipboard text";
    // Kept in a variable so that the caller's descriptor can be compared with the popup's copy at
    // the end.
    const RCPtr<LMenuDescriptor> menu = TestMenu();
    const RCPtr<LPopupMenu> popup = Open(50, 50, menu);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->GetMenu()->GetItem(2)->Enabled, 0);
    EXPECT_FALSE(popup->IsItemSelectable(2));
    // The state has to reach the row control too, not just the descriptor and the selection rule.
    EXPECT_FALSE(popup->GetItemControlAt(popup->GetItemControlRow(2))->IsEnabled(0));
    EXPECT_EQ(popup->GetItemText(2), owner->pasteText);
    EXPECT_EQ(popup->GetWidestItemWidth(), popup->MeasureRowWidth(2)) << "measured again";
    // The new text has 34 characters: 34 + 7 * 34 = 272 pixels is the least the popup must offer.
    EXPECT_GE(popup->GetBounds().width, 34 + 7 * 34);
    // A command the owner leaves (answer 1) keeps the descriptor's state; the caller's menu is untouched.
    EXPECT_EQ(popup->GetMenu()->GetItem(0)->Enabled, 1);
    EXPECT_FALSE(popup->IsItemChecked(0));
    EXPECT_EQ(menu->GetItem(2)->Label, WString(L"Paste"));
    EXPECT_EQ(menu->GetItem(2)->Enabled, 1);
}

TEST_F(PopupMenuTest, ChoosingAnItemSendsItsCommandToTheOwnerAndClosesTheMenu)
{
    RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    recorder->Listen(popup.Get(), L"NID_ITEM_ACTIVATED");
    // A click on Paste's row.
    const LongPoint paste = RowCentre(*popup, 2);
    Move(paste.x, paste.y);
    EXPECT_EQ(popup->GetFocusRow(), 2) << "the selection follows the pointer";
    Click(paste.x, paste.y);
    // A click is a press and a release, and the row was already selected by the move; together
    // they may activate the item a single time.
    EXPECT_EQ(recorder->Take(), std::vector<std::string>{"NID_ITEM_ACTIVATED"}) << "once";
    EXPECT_EQ(owner->received, std::vector<std::string>{"NID_PASTE 2"});
    // Hiding happens at once, within the click. The popup stays a child of the owner until the
    // idle pass below.
    EXPECT_FALSE(popup->IsDisplayed(0));
    EXPECT_TRUE(owner->HasFocus()) << "the focus goes back";
    Tick(0);
    // Looked up by path, since the local pointer still keeps the closed popup alive.
    EXPECT_FALSE(skin.Find(L"owner/contextMenu")) << "removed on the idle pass";

    // Return chooses the focus row, after Down skipped the separator.
    owner->received.clear();
    popup = Open(50, 50);
    // The first Down lands on Cut (0), the second passes the separator (1) and stops at Paste (2).
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(popup->GetFocusRow(), 2);
    Key(VK_RETURN);
    EXPECT_EQ(owner->received, std::vector<std::string>{"NID_PASTE 2"});
}

TEST_F(PopupMenuTest, APopupWithoutOwnerClosesAndSendsNothing)
{
    LControlFactory& factory = skin.Factory();
    // Created straight from the skin's descriptor with a null parent, so there is no ancestor to
    // act as owner, and no queue is set either.
    const RCPtr<LPopupMenu> popup(dynamic_cast<LPopupMenu*>(
        factory.CreateControl(factory.FindTopLevelDescriptor(L"contextMenu"), RCPtr<LControl>()).Get()));
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->GetOwner());
    popup->SetMenu(TestMenu());
    // Shown directly instead of at the pointer, as this popup belongs to no window.
    popup->SetVisible(true);
    recorder->Listen(popup.Get(), L"NID_ITEM_ACTIVATED");
    // The choice counts as successful without an owner: the popup closes, and even its own
    // activation notification is left out.
    EXPECT_EQ(popup->ChooseItem(0), 0);
    EXPECT_TRUE(recorder->Take().empty());
    EXPECT_FALSE(popup->IsDisplayed(0));
    EXPECT_EQ(popup->ChooseItem(1), VOSK_E_INVALIDARG) << "a separator";
    EXPECT_EQ(popup->SetMenu(RCPtr<LMenuDescriptor>()), VOSK_E_INVALIDARG);
    // The refused null menu leaves the earlier five items in place.
    EXPECT_EQ(popup->GetMenu()->GetItemCount(), 5);
    recorder->UnregisterAll();
    // There is no parent that could remove this popup, so the test ends it itself.
    popup->Destroy();
}

TEST_F(PopupMenuTest, AnOwnerQueueGetsTheCommandOnTheNextIdlePassAfterTheMenuClosed)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    // The root window serves as the queue, and its idle pass delivers what was put in.
    const ConstRCPtr<LNotificationQueue> queue(skin.window.Get());
    // The refused null does not count as an owner, so the next call can still set one. The call
    // after that fails even though it names the same queue.
    EXPECT_EQ(popup->SetOwner(ConstRCPtr<LNotificationQueue>()), VOSK_E_INVALIDARG);
    ASSERT_EQ(popup->SetOwner(queue), 0);
    EXPECT_EQ(popup->SetOwner(queue), VOSK_E_FAIL);
    bool closedFirst = false;
    // Notes at the moment of delivery whether the popup is already hidden, which shows the order
    // and not just the final state. It borrows its two pointers, so it must be unregistered before
    // the test's locals go.
    struct Check : LNotificationClient
    {
        std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>&) override
        {
            *closed = !popup->IsDisplayed(0);
            ++count;
            return 0;
        }
        bool* closed = nullptr;
        LPopupMenu* popup = nullptr;
        int count = 0;
    };
    const RCPtr<Check> check(new Check());
    check->closed = &closedFirst;
    check->popup = popup.Get();
    // Registered with the window, because a queued command comes out there and not at the owner
    // control.
    check->Register(ConstRCPtr<LNotificationDistributor>(skin.window.Get()), L"NID_CUT", 0);
    ASSERT_EQ(popup->ChooseItem(0), 0);
    EXPECT_EQ(check->count, 0) << "queued";
    // The queue replaces the owner control; the command does not go to both.
    EXPECT_TRUE(owner->received.empty());
    Tick(0);
    EXPECT_EQ(check->count, 1);
    EXPECT_TRUE(closedFirst);
    check->UnregisterAll();
}

TEST_F(PopupMenuTest, HoveringARowWithAStatusTextShowsItUntilThePointerLeaves)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    Tick(0);
    // Still empty and not "Ready": in this test the default text appears after a row's text has
    // been taken back.
    EXPECT_EQ(Narrow(StatusLine()), "");
    Hover(*popup, 0);
    // The status line changes on the idle pass, not in the pointer move.
    Tick(0);
    EXPECT_EQ(Narrow(StatusLine()), "Cuts the selection");
    Hover(*popup, 2);
    Tick(0);
    EXPECT_EQ(Narrow(StatusLine()), "Ready") << "Paste has no status text: the default returns";
}

// --- submenus ---

TEST_F(PopupMenuTest, ASubmenuOpensAfterThePointerRestedOnItsEntryForMoreThan250Ms)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    // The wait counts from this move. It has to exceed 250 ms, so a pass at exactly 250 opens
    // nothing and the one at 251 does.
    Hover(*popup, 3);
    Tick(250);
    EXPECT_FALSE(popup->GetSubmenu()) << "250 ms are not enough";
    Tick(1);
    const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu->IsDisplayed(1));
    // The submenu lies inside its parent popup in the control tree, so the parent still contains
    // the focus and the chain does not take the change as focus lost.
    EXPECT_TRUE(submenu->HasFocus() && popup->ContainsFocus()) << "the focus goes with the open level";
    EXPECT_EQ(submenu->GetItemCount(), 2u);
    EXPECT_TRUE(submenu->IsItemChecked(0));
    const RCPtr<LListBoxItem> entry = popup->GetItemControlAt(popup->GetItemControlRow(3));
    EXPECT_EQ(submenu->GetRootPosition().x, entry->GetRootPosition().x + entry->GetBounds().width)
        << "beside the row";
    // Half a row of 20 above the centre is the row's top, so the submenu's top is level with its
    // entry.
    EXPECT_EQ(submenu->GetRootPosition().y, RowCentre(*popup, 3).y - 10);

    // Off the entry onto a plain row and back within 250 ms: it stays.
    Hover(*popup, 4);
    Tick(200);
    Hover(*popup, 3);
    // By now 300 ms have passed since the pointer left the entry, but just 200 of them off it.
    // Coming back cancels the pending close.
    Tick(100);
    EXPECT_EQ(popup->GetSubmenu().Get(), submenu.Get());
    // Off for longer: it closes.
    Hover(*popup, 4);
    Tick(251);
    // The local pointer keeps the closed submenu alive, so its hidden state can be checked after
    // the parent has let go of it.
    EXPECT_FALSE(popup->GetSubmenu());
    EXPECT_FALSE(submenu->IsDisplayed(0));
    EXPECT_TRUE(popup->IsDisplayed(1)) << "the menu itself stays";
}

TEST_F(PopupMenuTest, KeysOpenAndCloseSubmenusAndEscapeEndsTheChain)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    Key(VK_DOWN);
    ASSERT_EQ(popup->GetFocusRow(), 0);
    Key(VK_RIGHT);
    EXPECT_FALSE(popup->GetSubmenu()) << "a plain row has no submenu";
    Key(VK_LEFT);
    EXPECT_TRUE(popup->IsDisplayed(1)) << "Left on the top popup does nothing";
    Key(VK_DOWN);
    // From Cut the first Down skips the separator to Paste, the second reaches More (3).
    Key(VK_DOWN);
    ASSERT_EQ(popup->GetFocusRow(), 3);
    // No idle pass follows: a key opens the submenu without the 250 ms wait.
    Key(VK_RIGHT);
    RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(submenu->HasFocus());
    // Entering by key also selects the first row; a later Down therefore goes from Again to Deep.
    EXPECT_EQ(submenu->GetFocusRow(), 0);
    Key(VK_LEFT);
    EXPECT_FALSE(popup->GetSubmenu());
    EXPECT_TRUE(popup->HasFocus() && popup->IsDisplayed(1)) << "back in the top popup";

    // Closing with Left kept More as the focus row, so Return acts on it.
    Key(VK_RETURN);
    submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu) << "Return opens the entry's submenu";
    Key(VK_DOWN);
    Key(VK_RIGHT);
    const RCPtr<LPopupMenu> deepest = submenu->GetSubmenu();
    ASSERT_TRUE(deepest && deepest->HasFocus());
    // The key arrives at the deepest level, yet the three levels close together, where Left would
    // close a single one.
    Key(VK_ESCAPE);
    EXPECT_FALSE(popup->IsDisplayed(0) || submenu->IsDisplayed(0) || deepest->IsDisplayed(0));
    EXPECT_TRUE(owner->HasFocus());
    EXPECT_TRUE(owner->received.empty());
}

TEST_F(PopupMenuTest, ASubmenuOpensToTheLeftAtTheRightEdgeAndMovesUpAtTheBottom)
{
    // The pointer is in the window's last pixel, so the popup has to move left and up to fit.
    const RCPtr<LPopupMenu> popup = Open(399, 299);
    ASSERT_TRUE(popup);
    const DoublePoint corner = popup->GetRootPosition();
    EXPECT_EQ(corner.x + popup->GetBounds().width, 400) << "shifted to fit";
    EXPECT_EQ(corner.y + popup->GetBounds().height, 300);
    ASSERT_EQ(popup->OpenSubmenu(3), 0);
    const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu);
    // The parent already ends at x = 400, which leaves no room on the right. The submenu's right
    // edge meets the parent's left edge instead.
    EXPECT_EQ(submenu->GetRootPosition().x + submenu->GetBounds().width, corner.x) << "to the left";
    EXPECT_EQ(submenu->GetRootPosition().y + submenu->GetBounds().height, 300) << "moved up";
    EXPECT_EQ(popup->OpenSubmenu(0), VOSK_E_INVALIDARG);
    // The failed call for a plain item leaves the open submenu as it was.
    EXPECT_EQ(popup->GetSubmenu().Get(), submenu.Get());
}

// The submenu touches its parent popup's own rectangle on the side it opens to, and every row of both ends
// at its popup's right edge, though the row template asks for more than the client width.
TEST_F(PopupMenuTest, ASubmenuAdjoinsItsParentPopupOnTheSideItOpensTo)
{
    struct Case
    {
        const char* where;
        std::int32_t x;
        bool toTheRight;
    };
    // With the pointer at x = 50 the submenu fits on the right. At 399 the popup is shifted to the
    // window's edge and the submenu has to open on the left.
    for (const Case& opened :
         {Case{"room on the right", 50, true}, Case{"at the window's right edge", 399, false}})
    {
        SCOPED_TRACE(opened.where);
        const RCPtr<LPopupMenu> popup = Open(opened.x, 50);
        ASSERT_TRUE(popup);
        ASSERT_EQ(popup->OpenSubmenu(3), 0);
        const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
        ASSERT_TRUE(submenu);
        const double left = popup->GetRootPosition().x;
        const double right = left + popup->GetBounds().width;
        if (opened.toTheRight)
        {
            EXPECT_EQ(submenu->GetRootPosition().x, right);
        }
        else
        {
            EXPECT_EQ(submenu->GetRootPosition().x + submenu->GetBounds().width, left);
        }
        // Neither level shows a bar here, so the rows have to reach the popup's full width.
        for (const LPopupMenu* level : {popup.Get(), submenu.Get()})
        {
            const double levelRight = level->GetRootPosition().x + level->GetBounds().width;
            for (std::int32_t i = 0; i < level->GetItemControlCount(); ++i)
            {
                const RCPtr<LListBoxItem> row = level->GetItemControlAt(i);
                EXPECT_EQ(row->GetRootPosition().x + row->GetBounds().width, levelRight) << "row " << i;
            }
        }
        // Escape hides the chain and the idle pass removes it. Without both, the next round's
        // lookup by path could find the old popup.
        Key(VK_ESCAPE);
        Tick(0);
    }
}

// A popup too tall for its height limit scrolls: its width keeps room for the bar beside the widest row, and
// the rows end where the bar begins.
TEST_F(PopupMenuTest, AScrollingPopupKeepsRoomForItsBarBesideTheRows)
{
    LControlFactory& factory = skin.Factory();
    const RCPtr<LPopupMenu> popup(dynamic_cast<LPopupMenu*>(
        factory.CreateControl(factory.FindTopLevelDescriptor(L"scrollingMenu"), RCPtr<LControl>(owner.Get()))
            .Get()));
    ASSERT_TRUE(popup);
    // Created by hand under the owner, this popup needs its menu before it is shown, as its size
    // follows from the rows.
    ASSERT_EQ(popup->SetMenu(TestMenu()), 0);
    Move(50, 50);
    ASSERT_EQ(popup->PopupAtPointer(), 0);
    const RCPtr<LScrollbar>& bar = popup->GetVerticalBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->IsDisplayed(1)) << "five rows in 60 pixels";
    EXPECT_EQ(popup->GetBounds().height, 60);
    EXPECT_EQ(bar->GetBounds().width, 16);
    // The bar's width is added to the rows' width and not taken from it. With the Undo row of 118
    // as the widest, the popup is 16 + 118 = 134 wide.
    EXPECT_EQ(popup->GetBounds().width, 16 + popup->GetWidestItemWidth());
    EXPECT_EQ(popup->GetClientSize().width, popup->GetWidestItemWidth());
    for (std::int32_t i = 0; i < popup->GetItemControlCount(); ++i)
    {
        const RCPtr<LListBoxItem> row = popup->GetItemControlAt(i);
        // Row and bar positions are both relative to the popup, so they can be compared directly.
        EXPECT_EQ(row->GetBounds().x + row->GetBounds().width, bar->GetBounds().x) << "row " << i;
    }
    popup->Dismiss();
    Tick(0);
}

TEST_F(PopupMenuTest, APopupLargerThanTheWindowStartsAtTheOrigin)
{
    // The simulated system window and the root window each have to learn the new size.
    skin.osWindow.clientSize = LongPoint{80, 60};
    skin.window->OnClientResized(skin.osWindow.clientSize);
    const RCPtr<LPopupMenu> popup = Open(40, 30);
    ASSERT_TRUE(popup);
    // Makes sure the case applies: the five rows need 100 pixels in a window 60 high.
    ASSERT_GT(popup->GetBounds().height, 60);
    // No position fits, so the upper left corner wins and the overflow is on the right and at the
    // bottom.
    EXPECT_EQ(popup->GetRootPosition().x, 0);
    EXPECT_EQ(popup->GetRootPosition().y, 0);
}

TEST_F(PopupMenuTest, AClickOutsideDismissesTheChainAndOpeningASubmenuDoesNot)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    const LongPoint entry = RowCentre(*popup, 3);
    Click(entry.x, entry.y);
    const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu) << "a click opens it at once";
    EXPECT_TRUE(popup->IsDisplayed(1));
    // Opening a level below it keeps the chain.
    Hover(*submenu, 1);
    // 300 ms is past the submenu delay, so the third level opens from the hover alone.
    Tick(300);
    ASSERT_TRUE(submenu->GetSubmenu());
    EXPECT_TRUE(popup->IsDisplayed(1));
    // This point lies in the other box, which covers x 300 to 350 and y 10 to 60.
    Click(320, 30);
    EXPECT_FALSE(popup->IsDisplayed(0) || submenu->IsDisplayed(0));
    // After a click outside, the focus stays with the clicked control and does not return to the
    // owner.
    EXPECT_TRUE(skin.Find(L"other")->HasFocus());
    EXPECT_TRUE(owner->received.empty());
}

TEST_F(PopupMenuTest, APressDraggedIntoTheSubmenuAndReleasedOnARowChoosesIt)
{
    const RCPtr<LPopupMenu> popup = Open(50, 50);
    ASSERT_TRUE(popup);
    // Opened by a direct call, so that the submenu's rows exist as a target before the press.
    ASSERT_EQ(popup->OpenSubmenu(3), 0);
    const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu);
    const LongPoint cut = RowCentre(*popup, 0);
    Press(cut.x, cut.y);
    const LongPoint again = RowCentre(*submenu, 0);
    Move(again.x, again.y);
    // The press began in the parent popup, yet the selection in the submenu follows the dragged
    // pointer.
    EXPECT_EQ(submenu->GetFocusRow(), 0);
    Release(again.x, again.y);
    // The row under the release decides, not the pressed Cut. The index is the one within the
    // submenu, where Again is 0.
    EXPECT_EQ(owner->received, std::vector<std::string>{"NID_AGAIN 0"});
    EXPECT_FALSE(popup->IsDisplayed(0));
}

// A real window drawn by GDI+: the open menu shows each row in the look of its state, the pointer's row in a
// selected look, the separator in the empty look; an open submenu's rows begin in the first column right of
// its popup.
TEST(PopupMenuPixels, RowsShowTheirStatesAndASubmenuAdjoinsItsPopup)
{
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin{Strings};
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Factory().RegisterControlClass(L"Test.Owner", &LControl::CreateFunction<Owner>);
    skin.LoadSkin(SkinXml());
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    const RCPtr<LRootWindow> root = window->GetRootWindow();
    ASSERT_EQ(root->CreateRootControl(L"top"), 0);
    const RCPtr<Owner> owner(dynamic_cast<Owner*>(root->GetRootControl()->FindChild(L"owner").Get()));
    ASSERT_TRUE(owner);
    // The window needs the real keyboard focus, since a menu chain closes when the focus leaves
    // it.
    SetFocus(handle);
    tessel::um::MovePointer(40, 40);
    // The move has to be processed before the menu opens, or the popup would not start at (40,
    // 40).
    tessel::um::RunUntilIdle();
    ASSERT_EQ(owner->ShowContextMenu(TestMenu()), 0);
    const RCPtr<LPopupMenu> popup(dynamic_cast<LPopupMenu*>(owner->FindChild(L"contextMenu").Get()));
    ASSERT_TRUE(popup && popup->IsDisplayed(1));
    ASSERT_EQ(popup->GetRootPosition().x, 40);
    ASSERT_EQ(popup->GetRootPosition().y, 40);

    // Onto Paste, the third row (40 + 2 * 20 down).
    tessel::um::MovePointer(70, 90);
    // y = 90 is 50 below the popup's top, and 50 / 20 falls in row 2.
    tessel::um::RunUntilIdle();
    ASSERT_EQ(popup->GetFocusRow(), 2);
    // Read from the row instead of fixed here, because the exact selected look depends on the
    // row's state; the check below just requires it to be in the selected range.
    const std::int32_t selectedLook =
        popup->GetItemControlAt(popup->GetItemControlRow(2))->GetActiveLookIndex();
    EXPECT_GE(selectedLook, LListBoxItem::LookSelectedOffset);
    // Each row's lower-left corner, below its check box and text.
    const auto corner = [&](std::int32_t row)
    { return tessel::um::ReadPixel(handle, 41, 40 + 20 * row + 18); };
    EXPECT_EQ(corner(0), MenuRowColor(LListBoxItem::LookNormal));
    EXPECT_EQ(corner(1), MenuRowColor(LListBoxItem::LookEmpty)) << "the separator";
    EXPECT_EQ(corner(2), MenuRowColor(selectedLook));
    EXPECT_EQ(corner(4), MenuRowColor(LListBoxItem::LookNormal));
    EXPECT_NE(tessel::um::ReadPixel(handle, 41, 40 + 20 * 3 + 18), MenuRowColor(LListBoxItem::LookNormal))
        << "the submenu entry is highlighted";
    // Column 39 is directly left of the popup and column 30 well clear of it. Equal colours mean
    // that nothing was painted across the left edge.
    EXPECT_EQ(tessel::um::ReadPixel(handle, 39, 50), tessel::um::ReadPixel(handle, 30, 50))
        << "nothing left of the menu";

    // Back onto Cut: the selection follows the pointer.
    tessel::um::MovePointer(60, 50);
    // y = 50 is 10 below the popup's top, which is row 0.
    tessel::um::RunUntilIdle();
    EXPECT_NE(corner(0), MenuRowColor(LListBoxItem::LookNormal));
    EXPECT_EQ(corner(2), MenuRowColor(LListBoxItem::LookNormal));

    // More's submenu, in the lowest line of its first row: the parent's row up to the parent's last column,
    // the submenu's row from the next one on.
    ASSERT_EQ(popup->OpenSubmenu(3), 0);
    tessel::um::RunUntilIdle();
    const RCPtr<LPopupMenu> submenu = popup->GetSubmenu();
    ASSERT_TRUE(submenu && submenu->IsDisplayed(1));
    // The popup covers the columns up to edge - 1, so edge is the first column that belongs to the
    // submenu.
    const auto edge = static_cast<int>(popup->GetRootPosition().x + popup->GetBounds().width);
    const int line = 40 + 20 * 3 + 19;
    const auto look = [](const LPopupMenu& level, std::uint32_t index)
    { return level.GetItemControlAt(level.GetItemControlRow(index))->GetActiveLookIndex(); };
    EXPECT_EQ(tessel::um::ReadPixel(handle, edge - 1, line), MenuRowColor(look(*popup, 3)));
    EXPECT_EQ(tessel::um::ReadPixel(handle, edge, line), MenuRowColor(look(*submenu, 0)));

    ::DestroyWindow(handle);
    // Lets the messages of the destroyed window run out while the skin and the time scope still
    // exist.
    tessel::um::RunUntilIdle();
}

} // namespace
} // namespace Vosk
