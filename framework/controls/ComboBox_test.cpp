/*
 * Checks the combo box from the outside, by building a small window from skin XML and driving it
 * with simulated pointer and key input. The string helpers compose looks, controls and layout into
 * one skin, which the fixture's Open loads into a fresh window before it looks up the combo box
 * and its list and starts listening. Tests then act through the window, or call the combo box
 * directly, and compare selection, text, list rectangle, active look and logged notifications.
 * Taking the log also empties it, so each expectation covers what was told since the last take.
 * The last test draws the window and compares single pixels instead.
 */
#include "controls/ComboBox.h"

#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/ListBox.h"
#include "controls/SkinTestWindow.h"
#include "controls/DrawnSkinWindow.h"
#include "controls/TextBox.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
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

// The colour of each of the combo box's seven looks.
constexpr std::uint32_t ComboColor(int look)
{
    // The look goes into the green byte in steps of 0x20, so look 3 gives 0xFF206000 and look 6
    // gives 0xFF20C000. The steps stay within that byte up to look 7; look 8 would carry into red
    // and no longer be a pure step of green.
    return 0xFF200000u | (static_cast<std::uint32_t>(look) * 0x20u << 8);
}

// A list whose press point the tests read: where the drag it was handed began.
class ProbeList : public LListBox
{
public:
    // The signature follows the one LComboBox has too, so that CreateFunction can make this class
    // when the skin names it.
    ProbeList(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LListBox(parent, name, mostDerived)
    {
    }
    using LControl::GetPressPoint;

protected:
    // Protected like the combo box's own destructor: a control is held through RCPtr and is not
    // deleted or put on the stack directly.
    ~ProbeList() override = default;
};

// Makes a colorizer that fills with one flat colour, so that a single pixel is enough to tell
// which look was drawn.
std::string Solid(const std::string& name, std::uint32_t color)
{
    // "0x" and eight digits take 10 characters and the terminator one more, so 16 leaves room to
    // spare.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", color);
    return R"(<Colorizer Name=")" + name + R"(" ColorType="SolidFill" Color=")" + text + R"("/>)";
}

// Makes a 1 by 1 part that is stretched over its area and coloured by the colorizer of the same
// name; Solid must therefore have been called with that name too.
std::string Look(const std::string& name)
{
    return R"(<Part Name=")" + name + R"(" Width="1" Height="1" ResizeType="Stretch" ColorizerName=")" +
           name + R"("/>)";
}

// The looks: the combo box's seven, one grey look for the list, and the rows' fourteen: white, blue when
// selected.
std::string Looks()
{
    std::string colorizers =
        Solid("grey", 0xFF808080) + Solid("white", 0xFFFFFFFF) + Solid("blue", 0xFF0000FF);
    std::string parts = Look("grey") + Look("white") + Look("blue");
    std::string looks;
    // The two look lists stay open while the loops below add their entries; their closing tags
    // come in the return statement.
    std::string combo = R"(<LookList Name="combo" NumLooks="7">)";
    std::string row = R"(<LookList Name="row" NumLooks="14">)";
    // Offsets of 0 on all four sides make the part cover the whole control, so the corner pixels
    // carry the look's colour as well.
    const auto fill = [](const std::string& part)
    {
        return R"(<ClientPart Name=")" + part +
               R"(" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)";
    };
    // Look i is tied together by one name: for i = 2, colorizer, part and look are all called
    // "c2", and the combo list refers to it at index 2.
    for (int i = 0; i < 7; ++i)
    {
        const std::string n = "c" + std::to_string(i);
        colorizers += Solid(n, ComboColor(i));
        parts += Look(n);
        looks += R"(<Look Name=")" + n + R"(">)" + fill(n) + "</Look>";
        combo += R"(<Look Name=")" + n + R"(" Index=")" + std::to_string(i) + R"("/>)";
    }
    looks += R"(<Look Name="grey">)" + fill("grey") + R"(</Look><Look Name="white">)" + fill("white") +
             "</Look>" + R"(<Look Name="blue">)" + fill("blue") + "</Look>";
    // The first seven entries, 0 to 6, are white and the last seven, 7 to 13, are blue, so a row's
    // colour tells its selection and nothing about hover or focus.
    for (int i = 0; i < 14; ++i)
    {
        row += std::string(i < 7 ? R"(<Look Name="white")" : R"(<Look Name="blue")") + R"( Index=")" +
               std::to_string(i) + R"("/>)";
    }
    return "<Colorizers>" + colorizers + "</Colorizers><Parts>" + parts + "</Parts><Looks>" + looks +
           "</Looks><LookLists>" + combo + "</LookList>" + row +
           R"(</LookList><LookList Name="list" NumLooks="1"><Look Name="grey" Index="0"/></LookList>
           </LookLists>)";
}

// What a test may vary in the skin. The strings are pasted into the XML as they are, so they must
// be well-formed there: attributes for listLayout, whole CreateParam elements for comboParams.
struct SkinOptions
{
    // The top edge of the combo box in the window. The placement test moves it down to leave too
    // little space below.
    int comboY = 10;
    // Attributes of the list's layout besides its width.
    std::string listLayout = R"(YSizeAbs="70")";
    std::string comboParams;
    // The class of the combo box's "textBox", none when empty.
    std::string textBox;
};

// A 300 x 200 window with the combo box at (10, comboY), 100 by 20, its list of 14-pixel rows as wide as
// the combo box, and a focusable box "other" beside it.
std::string Skin(const SkinOptions& options)
{
    // Added to the list, the text box and "other", since tests move the focus to all three; the
    // combo box has the same parameter in its own list, before comboParams.
    const std::string focusable =
        R"(<CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>)";
    // The text box covers x 70 to 94 of the combo box, so the presses at window x 50, which is 40
    // in the combo box, land beside it and still open the list.
    const std::string textBox =
        options.textBox.empty() ? std::string()
                                : R"(<SubControl Class=")" + options.textBox +
                                      R"(" Name="textBox" XPositionAbs="70" XSizeAbs="25" YSizeAbs="20"><Skin
                                          Name="tb" LookList="list"/>)" +
                                      focusable + "</SubControl>";
    // The list is a child of a control only 20 pixels high, hence ClipToParent="False": the rows
    // lie outside the parent and must still show. It starts invisible, and its relative width of 1
    // makes it follow the combo box's 100 pixels.
    return "<r>" + Looks() + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class="Framework.ComboBox" Name="combo" XPositionAbs="10" YPositionAbs=")" +
           std::to_string(options.comboY) +
           R"(" XSizeAbs="100" YSizeAbs="20"><Skin Name="c" LookList="combo">)" + textBox + R"(
            <SubControl Class="Test.List" Name="listBox" ClipToParent="False" XSizeToControl="Parent" XSizeRel="1"
                        XSizeAbs="0" )" +
           options.listLayout + R"( IsVisible="False"><Skin Name="l" LookList="list">
              <SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1"
                          YSizeAbs="14"><Skin Name="r" LookList="row"/></SubControl></Skin>)" +
           focusable + R"(</SubControl></Skin>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam>)" +
           options.comboParams + R"(</CreateParamList></SubControl>
          <SubControl Class="Test.Box" Name="other" XPositionAbs="200" YPositionAbs="10" XSizeAbs="50"
                      YSizeAbs="20"><Skin Name="o" LookList="list"/>)" +
           focusable + R"(</SubControl>
        </Skin></SubControl></Skin></r>)";
}

// Holds one window with its combo box, list and notification log. A test calls Open before
// anything else, and may call it again to start over with another skin.
class ComboBoxTest : public testing::Test
{
protected:
    // A fresh window on the skin; the strings are the application's.
    void Open(const SkinOptions& options = {}, const std::string& strings = "<StringTables/>")
    {
        // Tests that loop over cases call Open repeatedly, so the listener and the references to
        // the old controls are let go before the window that owns those controls is destroyed.
        listener->UnregisterAll();
        combo = RCPtr<LComboBox>();
        list = RCPtr<ProbeList>();
        skinWindow.reset();
        skinWindow = std::make_unique<Testing::SkinTestWindow>(strings);
        Testing::SkinTestWindow& skin = *skinWindow;
        skin.osWindow.active = true;
        // Set before the skin opens, because "top" takes its size from the client area; the
        // placement cases are computed from the height of 200.
        skin.osWindow.clientSize = LongPoint{300, 200};
        // The skin refers to these class names, so they must be registered before it is opened.
        // Test.Box is a plain LControl.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"Test.List", &LControl::CreateFunction<ProbeList>);
        skin.Open(Skin(options), L"top");
        combo = skin.Find<LComboBox>(L"combo");
        // A failed ASSERT leaves this function but not the test that called it.
        ASSERT_TRUE(combo);
        list = skin.Find<ProbeList>(L"combo/listBox");
        ASSERT_TRUE(list);
        // Listening begins after the skin is open, so a selection made while the controls are
        // initialized does not appear in the log.
        listener->Listen(combo, {L"NID_SELECTION_CHANGE", L"NID_DROPDOWN_OPENING", L"NID_TEXTBOX_VALIDATING",
                                 L"NID_TEXTBOX_VALIDATED", L"NID_TEXTBOX_TEXT_CHANGE"});
    }
    // Ends the listening while the controls still exist; the members are destroyed after this.
    void TearDown() override { listener->UnregisterAll(); }

    void AddItems(std::initializer_list<const wchar_t*> texts)
    {
        for (const wchar_t* text : texts)
        {
            // AddItem answers the new item's position, so a negative value is a failure.
            ASSERT_GE(combo->AddItem(text), 0);
        }
    }
    void Move(std::int32_t x, std::int32_t y)
    {
        Testing::SkinTestWindow& skin = *skinWindow;
        // The window can learn the position in two ways, by asking for the pointer and from the
        // message, so both get the same point.
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    void Press(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        // Moving first puts the pointer over the target, as with a real mouse, before the button
        // goes down.
        Move(x, y);
        Testing::SkinTestWindow& skin = *skinWindow;
        // The held buttons are kept as a mask and updated before the message, so that the state
        // already agrees with it when the window handles it.
        skin.osWindow.buttons |= button;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, static_cast<std::int32_t>(button), 0,
                                   LongPoint{x, y}, 0);
    }
    // Does not move the pointer, unlike Press: a drag needs a Move to the same point first.
    void Release(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        Testing::SkinTestWindow& skin = *skinWindow;
        skin.osWindow.buttons &= ~button;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, static_cast<std::int32_t>(button), 0,
                                   LongPoint{x, y}, 0);
    }
    void Click(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        Press(x, y, button);
        Release(x, y, button);
    }
    void Key(std::uint8_t virtualKey)
    {
        skinWindow->window->OnKey(LKeyParam::Create(KeyCode::FromKey(virtualKey, true, 0, 0), 1));
    }
    // Joins the selected indices without a separator, so "2" means row 2 alone and an empty string
    // means no selection. It reads the list, not the combo box, which lets tests check that the
    // two agree.
    std::string Selection()
    {
        std::string selected;
        const Array<std::uint32_t>& indices = list->GetSelectedIndices();
        for (std::int32_t i = 0; i < indices.GetCount(); ++i)
        {
            selected += std::to_string(indices.GetAt(i));
        }
        return selected;
    }
    std::string Text() const { return Narrow(combo->GetText()); }
    // The list's rectangle in the window.
    DoubleRect ListRect() const
    {
        const DoublePoint position = list->GetRootPosition();
        return DoubleRect{position.x, position.y, list->GetBounds().width, list->GetBounds().height};
    }
    // Axis 1 is the height and axis 0 the width. A result of 0 stands for no limit.
    double ListMaximumHeight() const
    {
        SizeLimit minimum;
        SizeLimit maximum;
        list->GetLayoutDescriptor()->GetSizeLimits(1, minimum, maximum);
        return maximum.Abs;
    }

    // Declared first and therefore destroyed last, after the references to its controls below.
    std::unique_ptr<Testing::SkinTestWindow> skinWindow;
    RCPtr<LComboBox> combo;
    RCPtr<ProbeList> list;
    RCPtr<Listener> listener = Listener::Create();
};

TEST_F(ComboBoxTest, OpeningAnEmptyListShowsItFocusedWithNothingSelected)
{
    Open();
    EXPECT_FALSE(combo->IsDropDownShown());
    EXPECT_TRUE(list->IsHoverSelect());
    // The press opens the list and the release over the combo box leaves it open; in the second
    // click it is the press that closes it.
    Click(50, 20);
    EXPECT_TRUE(combo->IsDropDownShown());
    EXPECT_TRUE(list->HasFocus());
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(listener->Take(), Log{"combo NID_DROPDOWN_OPENING"});
    Click(50, 20);
    EXPECT_FALSE(combo->IsDropDownShown()) << "a press while open closes";
    EXPECT_TRUE(combo->HasFocus());
}

TEST_F(ComboBoxTest, DownAndReturnOpenAndEscapeClosesKeepingTheSelection)
{
    Open();
    AddItems({L"a", L"b", L"c"});
    ASSERT_EQ(combo->SelectItem(1), 1);
    listener->Take();
    // Key sends to the window, which passes the key to the focused control, so the combo box needs
    // the focus before the first round. Later rounds rely on Escape giving it back.
    combo->SetFocus(true);
    for (const std::uint8_t key : {VK_DOWN, VK_RETURN})
    {
        SCOPED_TRACE(key);
        Key(key);
        ASSERT_TRUE(combo->IsDropDownShown());
        EXPECT_EQ(Selection(), "1") << "the list selects the shown item";
        EXPECT_TRUE(list->HasFocus());
        // The list has the focus here, so the key reaches the combo box through OnUnhandledKey and
        // not OnKeyDown.
        Key(VK_ESCAPE);
        EXPECT_FALSE(combo->IsDropDownShown()) << "the list leaves Escape to the combo box";
        EXPECT_EQ(combo->GetSelectedIndex(), 1);
        EXPECT_EQ(Text(), "b");
        EXPECT_TRUE(combo->HasFocus());
    }
    EXPECT_EQ(listener->Take(), (Log{"combo NID_DROPDOWN_OPENING", "combo NID_DROPDOWN_OPENING"}));
    EXPECT_EQ(combo->OnKeyDown(LKeyParam::Create(KeyCode::FromKey(VK_DOWN, true, 0, KeyCode::FlagShift), 1)),
              1)
        << "with a modifier the key is not the combo box's";
    EXPECT_FALSE(combo->IsDropDownShown());
}

TEST_F(ComboBoxTest, SetTextSelectsTheMatchingItemOrClearsTheSelectionQuietly)
{
    Open();
    AddItems({L"44.1 kHz", L"48 kHz", L"96 kHz"});
    // Differs from item 1 in case only. The match selects that item, whose own spelling then
    // replaces the text that was passed in.
    EXPECT_EQ(combo->SetText(L"48 KHZ"), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Text(), "48 kHz") << "the item's own text";
    EXPECT_EQ(listener->Take(), Log{"combo NID_SELECTION_CHANGE"});
    // The text shown is already this one, so the answer is 1 for no change.
    EXPECT_EQ(combo->SetText(L"48 kHz"), 1);

    // Matches no item: the text is kept as given, while the index and the list's selection are
    // cleared without a notification.
    EXPECT_EQ(combo->SetText(L"50 kHz"), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(Text(), "50 kHz");
    EXPECT_TRUE(listener->Take().empty());

    combo->SetCaseSensitive(true);
    combo->SetText(L"96 KHZ");
    EXPECT_EQ(combo->GetSelectedIndex(), -1) << "case-sensitive matching";
}

TEST_F(ComboBoxTest, SelectItemOutsideTheItemsClearsTheIndexWithoutNotifying)
{
    Open();
    AddItems({L"a", L"b"});
    EXPECT_EQ(combo->SelectItem(1), 1);
    EXPECT_EQ(combo->SelectItem(1), 1);
    EXPECT_EQ(listener->Take(), Log{"combo NID_SELECTION_CHANGE"}) << "once: the index changed once";
    // With two items, 5 is past the end. The index goes to -1 but the text of the last selected
    // item stays, so text and index may differ afterwards.
    EXPECT_EQ(combo->SelectItem(5), -1);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(Text(), "b");
    EXPECT_TRUE(listener->Take().empty());
    combo->SelectItem(0);
    EXPECT_EQ(combo->SelectItem(-1), -1);
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(Text(), "a");
    EXPECT_EQ(listener->Take(), Log{"combo NID_SELECTION_CHANGE"}) << "only selecting item 0 told";
}

TEST_F(ComboBoxTest, SetItemCountAtTheSelectionClearsItAndPlacesAnOpenListAgain)
{
    Open();
    AddItems({L"a", L"b", L"c", L"d"});
    combo->SelectItem(2);
    // Index 2 is still inside a count of 3 and survives; the count of 2 further down puts it at
    // the end, where it is cleared.
    EXPECT_EQ(combo->SetItemCount(3), 3);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    Click(50, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    // Three rows of 14 pixels.
    EXPECT_EQ(ListRect().height, 42);
    listener->Take();
    EXPECT_EQ(combo->SetItemCount(2), 2);
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(ListRect().height, 28) << "placed again for two rows";
    // Placing the open list again runs through the opening notification once more, while the
    // cleared selection is not told.
    EXPECT_EQ(listener->Take(), Log{"combo NID_DROPDOWN_OPENING"});
    EXPECT_EQ(combo->SetItemCount(-1), VOSK_E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 2u);
}

TEST_F(ComboBoxTest, SetItemReplacesAnItemAndTheShownTextFollowsTheSelectedOne)
{
    Open();
    AddItems({L"a", L"b"});
    combo->SelectItem(1);
    listener->Take();
    // Item 0 is not the selected one, so the shown text stays; replacing item 1 below changes it
    // without counting as a change of selection.
    EXPECT_EQ(combo->SetItem(0, L"x"), 0);
    EXPECT_EQ(Text(), "b");
    EXPECT_EQ(combo->SetItem(1, MakeStringTag(L"y")), 0);
    EXPECT_EQ(Text(), "y");
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Narrow(list->GetItemText(0)), "x");
    EXPECT_TRUE(listener->Take().empty());
    // With two items, 2 is the first index outside. SetItem only replaces and does not append
    // there.
    EXPECT_EQ(combo->SetItem(2, L"z"), VOSK_E_INVALIDARG);
    EXPECT_EQ(combo->SetItem(-1, L"z"), VOSK_E_INVALIDARG);
    EXPECT_EQ(combo->SetItem(0, ConstRCPtr<LTaggableObject>()), VOSK_E_INVALIDARG);
    EXPECT_EQ(combo->InsertItem(0, ConstRCPtr<LTaggableObject>()), VOSK_E_INVALIDARG);
}

TEST_F(ComboBoxTest, InsertingBeforeTheSelectionMovesItAndAnItemShowingTheTextIsSelected)
{
    Open();
    AddItems({L"a", L"b"});
    combo->SelectItem(1);
    // The items become z, a, b, so the selected "b" moves from 1 to 2. The index follows the item
    // and the text does not change.
    EXPECT_EQ(combo->InsertItem(0, MakeStringTag(L"z")), 0);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Text(), "b");
    // No item matches yet, which leaves nothing selected and "new" as the shown text; the item
    // added next has that text and becomes the selection, at position 3.
    combo->SetText(L"new");
    listener->Take();
    EXPECT_EQ(combo->AddItem(L"new"), 3);
    EXPECT_EQ(combo->GetSelectedIndex(), 3);
    EXPECT_EQ(listener->Take(), Log{"combo NID_SELECTION_CHANGE"});
}

// Where the list opens: below when the content or the skin's maximum fits there, else above; limited to the
// space it opens into.
TEST_F(ComboBoxTest, TheListOpensBelowOrAboveWithinTheWindow)
{
    // Heights follow from 14-pixel rows and the 5-pixel margin. At y 10 the space below is 200 - 5
    // - 30 = 165: four rows need 56 and fit, twenty need 280 and are cut to 11 whole rows, 154. At
    // y 150 the 145 pixels above hold 10 whole rows, 140. At y 100 there are 75 below, enough for
    // the skin's maximum of 56.
    struct Case
    {
        const char* what;
        int comboY;
        std::string layout;
        int items;
        bool below;
        double height;
        // The limit the list's layout has after opening, 0 when its content fits without one.
        double maximum;
    };
    // The window is 200 high and the combo box 20: at y 150 there are 25 pixels below and 145 above.
    const Case cases[] = {
        {"fits below: no limit", 10, R"(YSizeAbs="70")", 4, true, 56, 0},
        {"longer than below: limited to it", 10, R"(YSizeAbs="70")", 20, true, 154, 154},
        {"too little below: above", 150, R"(YSizeAbs="70")", 6, false, 84, 0},
        {"too long above too", 150, R"(YSizeAbs="70")", 20, false, 140, 140},
        {"skin maximum fits below", 100, R"(YSizeAbs="70" YMaxSizeAbs="56")", 20, true, 56, 56},
        {"skin maximum fits only above", 150, R"(YSizeAbs="70" YMaxSizeAbs="56")", 20, false, 56, 56},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SkinOptions options;
        options.comboY = c.comboY;
        options.listLayout = c.layout;
        Open(options);
        for (int i = 0; i < c.items; ++i)
        {
            combo->AddItem(WString::Format(L"i%d", i));
        }
        Click(50, c.comboY + 10);
        ASSERT_TRUE(combo->IsDropDownShown());
        const DoubleRect rect = ListRect();
        if (c.below)
        {
            EXPECT_EQ(rect.y, c.comboY + 20);
        }
        else
        {
            // Opened above, the list's bottom edge touches the combo box's top edge, however high
            // the list is.
            EXPECT_EQ(rect.y + rect.height, c.comboY);
        }
        EXPECT_EQ(rect.x, 10);
        EXPECT_EQ(rect.width, 100);
        EXPECT_EQ(rect.height, c.height) << "whole rows";
        EXPECT_EQ(ListMaximumHeight(), c.maximum);
    }
}

TEST_F(ComboBoxTest, TheListIsAtLeastAsWideAsTheComboBoxAndOneRowHigh)
{
    Open();
    SizeLimit minimum;
    SizeLimit maximum;
    // Without limits in the skin, the minimum width is the combo box's 100 and the minimum height
    // one 14-pixel row.
    list->GetLayoutDescriptor()->GetSizeLimits(0, minimum, maximum);
    EXPECT_EQ(minimum.Abs, 100);
    list->GetLayoutDescriptor()->GetSizeLimits(1, minimum, maximum);
    EXPECT_EQ(minimum.Abs, 14);
    EXPECT_EQ(minimum.Rel, 0);

    SkinOptions options;
    // Both minimums are above the defaults, 150 against 100 and 30 against 14, so keeping them
    // still satisfies the default rule.
    options.listLayout = R"(YSizeAbs="70" XMinSizeAbs="150" XMaxSizeAbs="200" YMinSizeAbs="30")";
    Open(options);
    list->GetLayoutDescriptor()->GetSizeLimits(0, minimum, maximum);
    EXPECT_EQ(minimum.Abs, 150) << "the skin's limits stay";
    list->GetLayoutDescriptor()->GetSizeLimits(1, minimum, maximum);
    EXPECT_EQ(minimum.Abs, 30);
}

TEST_F(ComboBoxTest, TheInitialSelectedIndexSelectsAnItemOfTheStringTableOnlyWhenItExists)
{
    // Items from the control's string table, under the skin's class and the control's name.
    const std::string strings = R"(<StringTables><StringTable ID="Test.Box|combo">
        <String ID="ITEM.0"><Locale LCID="0x0009">Internal</Locale></String>
        <String ID="ITEM.1"><Locale LCID="0x0009">External</Locale></String></StringTable></StringTables>)";
    struct Case
    {
        const char* param;
        std::int32_t selected;
        const char* text;
    };
    // Without the parameter the initial index is 0. With two items, "2" is one past the end and,
    // like "-1", leaves nothing selected and the text empty.
    const Case cases[] = {{"", 0, "Internal"}, {"1", 1, "External"}, {"2", -1, ""}, {"-1", -1, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.param);
        SkinOptions options;
        // An empty param leaves the element out altogether instead of passing an empty value.
        if (*c.param != 0)
        {
            options.comboParams =
                std::string(R"(<CreateParam ID="INITIAL_SELECTED_INDEX">)") + c.param + "</CreateParam>";
        }
        Open(options, strings);
        EXPECT_EQ(list->GetItemCount(), 2u);
        EXPECT_EQ(combo->GetSelectedIndex(), c.selected);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(Selection(), c.selected < 0 ? "" : std::to_string(c.selected));
    }
}

// A press on the closed combo box opens the list and hands it the press: dragging onto a row and releasing
// there chooses that row in one gesture.
TEST_F(ComboBoxTest, PressDragOntoARowAndReleaseSelectsIt)
{
    Open();
    AddItems({L"a", L"b", L"c", L"d"});
    Press(50, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    EXPECT_TRUE(list->GetConditions() & ConditionCapture) << "the list holds the press";
    // The window point (50, 20) less the combo box's origin (10, 10) gives (40, 10).
    EXPECT_EQ(list->GetPressPoint().x, 40);
    EXPECT_EQ(list->GetPressPoint().y, 10) << "this press, in the combo box's coordinates";
    // The list starts at y 30, so y 62 is 32 pixels into it, within row 2, which covers 28 to 41.
    Move(50, 62);
    EXPECT_EQ(Selection(), "2");
    Release(50, 62);
    EXPECT_FALSE(combo->IsDropDownShown());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Text(), "c");
    EXPECT_EQ(listener->Take(), (Log{"combo NID_DROPDOWN_OPENING", "combo NID_SELECTION_CHANGE"}));

    // A second gesture starts from its own press, not from the one before.
    Press(90, 25);
    ASSERT_TRUE(combo->IsDropDownShown());
    EXPECT_EQ(list->GetPressPoint().x, 80);
    EXPECT_EQ(list->GetPressPoint().y, 15);
    Release(90, 25);
    EXPECT_TRUE(combo->IsDropDownShown()) << "released over the combo box: the list stays open";
    // Four pixels into the list, so row 0. The list is still open from the gesture before, and an
    // ordinary click chooses as well.
    Click(50, 34);
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    EXPECT_EQ(Text(), "a");
    EXPECT_FALSE(combo->IsDropDownShown());
}

TEST_F(ComboBoxTest, TheSevenLooksFollowTheState)
{
    Open();
    AddItems({L"a"});
    // A click on "other" takes the focus and the pointer away from the combo box, which is what
    // the idle look requires.
    Click(220, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle);
    Move(50, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookHovered);
    Press(50, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpenHovered);
    Release(50, 20);
    // This point is right of both the combo box and its list, so only the open state is left to
    // show.
    Move(150, 100);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookOpen);
    // Closing gives the focus back to the combo box while the pointer is still elsewhere, hence
    // focused without hovered.
    Key(VK_ESCAPE);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookFocused);
    Move(50, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookHoveredFocused);
    Click(220, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookIdle);
    combo->SetEnabled(false);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboBox::LookDisabled);
}

// The text box's notifications go on from the combo box; a validated text selects its item, or becomes a
// new one when the combo box accepts new entries.
TEST_F(ComboBoxTest, TypedTextSelectsAnItemOrAddsOne)
{
    SkinOptions options;
    // A plain control is enough here, because the combo box finds its text box by name and the
    // test sends the notifications by hand.
    options.textBox = "Test.Box";
    Open(options);
    AddItems({L"Internal", L"External"});
    const RCPtr<LControl> textBox = skinWindow->Find(L"combo/textBox");
    ASSERT_TRUE(textBox);
    // Sends the pair in the order the combo box forwards it, with one shared parameter object that
    // carries the text.
    const auto validate = [&](const wchar_t* text)
    {
        const RCPtr<LTextValidationParams> parameter(new LTextValidationParams(text));
        textBox->Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATING", parameter));
        textBox->Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATED", parameter));
    };
    validate(L"external");
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Text(), "External");
    EXPECT_EQ(Narrow(textBox->GetText()), "External") << "the text box shows the item's text";
    // The selection is made between the two, so a listener that gets NID_TEXTBOX_VALIDATED already
    // finds the new item selected.
    EXPECT_EQ(listener->Take(), (Log{"combo NID_TEXTBOX_VALIDATING", "combo NID_SELECTION_CHANGE",
                                     "combo NID_TEXTBOX_VALIDATED"}));

    // Without accepted entries an unknown text clears the selection and adds nothing; the same
    // text becomes item 2 once they are accepted.
    validate(L"Word clock");
    EXPECT_EQ(combo->GetSelectedIndex(), -1);
    EXPECT_EQ(list->GetItemCount(), 2u);
    combo->SetAcceptNewEntries(true);
    validate(L"Word clock");
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(Text(), "Word clock");
    validate(L"");
    EXPECT_EQ(list->GetItemCount(), 3u) << "an empty text is never added";

    textBox->Notify(LNotification::Create(L"NID_TEXTBOX_TEXT_CHANGE", RCPtr<LRefCountedObject>()));
    EXPECT_EQ(listener->Take().back(), "combo NID_TEXTBOX_TEXT_CHANGE");

    // The text box taking the focus closes the list.
    Click(50, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    textBox->SetFocus(true);
    EXPECT_FALSE(combo->IsDropDownShown());
}

// The framework's text box as the combo box's: typing a text and Return choose the item that matches it,
// and the text box then shows the item's own text.
TEST_F(ComboBoxTest, ReturnInTheTextBoxChoosesTheTypedItem)
{
    SkinOptions options;
    options.textBox = "Framework.TextBox";
    Open(options);
    AddItems({L"Internal", L"External"});
    const RCPtr<LTextBox> textBox = skinWindow->Find<LTextBox>(L"combo/textBox");
    ASSERT_TRUE(textBox);
    textBox->SetFocus(true);
    ASSERT_TRUE(textBox->HasFocus());
    listener->Take();
    // Characters go through the window to the focused text box, and each one changes its text.
    for (const wchar_t* c = L"EXT"; *c != 0; ++c)
    {
        skinWindow->window->OnKey(LKeyParam::Create(KeyCode::FromChar(static_cast<std::uint16_t>(*c), 0), 0));
    }
    EXPECT_EQ(Narrow(textBox->GetText()), "EXT");
    // The round brackets matter: they build a log of three equal entries, one per typed character.
    EXPECT_EQ(listener->Take(), Log(3, "combo NID_TEXTBOX_TEXT_CHANGE"));
    // Typing alone selects nothing; the item is looked up when the text is validated.
    EXPECT_EQ(combo->GetSelectedIndex(), -1);

    // Sets the whole text at once; the log is emptied afterwards so that it covers the Return key
    // alone.
    textBox->SetText(L"external");
    listener->Take();
    Key(VK_RETURN);
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    EXPECT_EQ(Text(), "External");
    EXPECT_EQ(Narrow(textBox->GetText()), "External");
    // The text change in the middle comes from the text box taking over the item's spelling,
    // "External" for "external", before the selection is told.
    EXPECT_EQ(listener->Take(), (Log{"combo NID_TEXTBOX_VALIDATING", "combo NID_TEXTBOX_TEXT_CHANGE",
                                     "combo NID_SELECTION_CHANGE", "combo NID_TEXTBOX_VALIDATED"}));
    EXPECT_FALSE(combo->IsDropDownShown()) << "Return left by the text box does not open the list";
}

// Drawn through GDI+ and opened with the stand-in's pointer: the closed combo box shows its face alone; open,
// its list lies below it, the selected item's row in the selected look; choosing a row closes the list.
TEST(ComboBoxPixels, TheFaceAndTheOpenListWithTheSelectedRowHighlighted)
{
    constexpr std::uint32_t Row = 0xFFFFFFFF;
    constexpr std::uint32_t SelectedRow = 0xFF0000FF;
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    // The framework's list itself, as no press point is read here.
    skin.Factory().RegisterControlClass(L"Test.List", &LControl::CreateFunction<LListBox>);
    Testing::DrawnSkinWindow drawn;
    // The window's background is the grey of the list's own look, which its rows cover.
    std::string xml = Skin(SkinOptions{});
    // Gives "top" the grey look as its background. 15 is the length of the text being replaced,
    // and it must change together with it.
    xml.replace(xml.find(R"(<Skin Name="t">)"), 15, R"(<Skin Name="t" LookList="list">)");
    // A fatal failure inside Open would end only that function, so the test checks for one before
    // it goes on.
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, xml, L"top", 300, 200));
    const RCPtr<LComboBox> combo = drawn.Find<LComboBox>(L"combo");
    ASSERT_TRUE(combo);
    for (const wchar_t* text : {L"one", L"two", L"three"})
    {
        ASSERT_GE(combo->AddItem(text), 0);
    }
    combo->SelectItem(1);
    // Takes the focus away from the combo box, so that its face shows the idle look and not the
    // focused one.
    drawn.Find(L"other")->SetFocus(true);

    // The combo box covers (10, 10) to (109, 29); the list's rows would lie 14 high from y 30.
    const std::uint32_t background = 0xFF808080;
    EXPECT_EQ(drawn.Pixel(10, 10), ComboColor(LComboBox::LookIdle));
    EXPECT_EQ(drawn.Pixel(109, 29), ComboColor(LComboBox::LookIdle));
    EXPECT_EQ(drawn.Pixel(60, 30), background);

    drawn.Click(60, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    EXPECT_EQ(drawn.Pixel(60, 20), ComboColor(LComboBox::LookOpenHovered));
    // Off both the combo box and the list, so the hovered part of the look goes while the list
    // stays open.
    drawn.MovePointer(250, 150);
    EXPECT_EQ(drawn.Pixel(60, 20), ComboColor(LComboBox::LookOpen));
    // Rows lie at y 30 to 43, 44 to 57 and 58 to 71. Item 1 is selected, so the middle one is
    // blue, and its corners show that the row fills the list's width.
    EXPECT_EQ(drawn.Pixel(10, 30), Row) << "the list's top-left corner, right below the combo box";
    EXPECT_EQ(drawn.Pixel(109, 43), Row);
    EXPECT_EQ(drawn.Pixel(10, 44), SelectedRow);
    EXPECT_EQ(drawn.Pixel(109, 57), SelectedRow);
    EXPECT_EQ(drawn.Pixel(60, 58), Row);
    EXPECT_EQ(drawn.Pixel(60, 71), Row) << "the last of the three rows";
    EXPECT_EQ(drawn.Pixel(60, 72), background) << "the list is as high as its rows";

    // 35 pixels into the list, the middle of row 2.
    drawn.Click(60, 65);
    EXPECT_FALSE(combo->IsDropDownShown());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    // The middle of what was row 1: the background shows again once the list is closed.
    EXPECT_EQ(drawn.Pixel(60, 30 + 14 + 7), background);
    EXPECT_EQ(drawn.Pixel(60, 20), ComboColor(LComboBox::LookFocused));
}

} // namespace
} // namespace Vosk
