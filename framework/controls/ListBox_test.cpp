/*
 * Exercises the list box from its item store and selection up to scrolling, mouse and keyboard
 * input and drawn pixels, on a skin put together as XML text. The fixture opens that skin in a
 * test window, finds the list in it and logs its notifications. A test then calls the list or
 * feeds it input, and compares short strings made from the selection, the item texts or the rows
 * with what it expects. The list exists only after the skin is open, so opening comes before
 * anything else. Reading the notification log also empties it, so each check covers just what
 * happened since the previous one.
 */
#include "controls/ListBox.h"

#include "app/StringTable.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/DropDownControl.h"
#include "controls/ListBoxItem.h"
#include "controls/Scrollbar.h"
#include "controls/SkinTestWindow.h"
#include "controls/DrawnSkinWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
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

// The colour of each of the rows' fourteen looks, and of the list's own look.
constexpr std::uint32_t LookColor(int look)
{
    // The look number goes into the red byte, so the colour of one pixel tells which look was
    // drawn: look 3 gives 3 * 0x11 = 0x33 and so 0xFF333355. Numbers up to 15 fit into that byte.
    return 0xFF000000u | (static_cast<std::uint32_t>(look) * 0x11u << 16) | 0x3355u;
}
constexpr std::uint32_t ListColor = 0xFF808080;

// Looks 0 to 13 of a row, each a solid colour with a label; the list's look fills it grey.
std::string Looks()
{
    // The pieces grow side by side in one loop because the XML wants each kind in a section of its
    // own. Names tie them together: look l3 uses part p3, which uses colorizer c3.
    std::string colorizers;
    std::string parts;
    std::string looks;
    std::string list = R"(<LookList Name="item" NumLooks="14">)";
    for (int i = 0; i < 14; ++i)
    {
        const std::string n = std::to_string(i);
        // Ten characters and the terminator are written, so 16 are enough.
        char color[16];
        std::snprintf(color, sizeof color, "0x%08X", LookColor(i));
        colorizers += R"(<Colorizer Name="c)" + n + R"(" ColorType="SolidFill" Color=")" + color + R"("/>)";
        parts += R"(<Part Name="p)" + n + R"(" Width="1" Height="1" ResizeType="Stretch" ColorizerName="c)" +
                 n + R"("/>)";
        // The text starts 2 inside the left edge and ends 2 inside the right one. These two insets
        // are the width of 4 that the expanding template's test finds for an empty item.
        looks += R"(<Look Name="l)" + n + R"("><ClientPart Name="p)" + n + R"(" OffsetLeft="0" OffsetTop="0"
                 OffsetRight="0" OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="2" TextRightRel="1"
                 TextRightAbs="-2" TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"
                 TextVAlign="0" TextForegroundPart="ink"/></Look>)";
        // The index equals the number used for the colour, so a row that draws look i shows
        // LookColor(i).
        list += R"(<Look Name="l)" + n + R"(" Index=")" + n + R"("/>)";
    }
    return R"(<Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF000000"/>
              <Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/>)" +
           colorizers + R"(</Colorizers><Parts><Part Name="ink" Width="1" Height="1" ResizeType="Stretch"
              ColorizerName="ink"/><Part Name="grey" Width="1" Height="1" ResizeType="Stretch"
              ColorizerName="grey"/>)" +
           parts + "</Parts><Looks>" + looks + R"(<Look Name="list"><ClientPart Name="grey" OffsetLeft="0"
              OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look></Looks><LookLists>)" +
           list + R"(</LookList><LookList Name="list" NumLooks="1"><Look Name="list" Index="0"/></LookList>
              </LookLists>)";
}

// A list at (10, 10), 120 by 70 (five rows of 14), with a vertical bar 16 wide and the row template; the
// template's attributes are the test's.
std::string Skin(
    const std::string& templateAttributes = R"(XSizeToControl="Client" XSizeRel="1" YSizeAbs="14")",
    const std::string& listClass = "Framework.ListBox")
{
    // The outer box fills the window's client area, so a point in the list is the window point
    // less (10, 10). The drop-down test searches for the closing tags at the end of this text,
    // line break and indentation included, so a change of layout there has to be made in both
    // places.
    return "<r>" + Looks() + R"(<Skin Name="s">
        <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                    YSizeRel="1"><Skin Name="t">
          <SubControl Class=")" +
           listClass + R"(" Name="list" XPositionAbs="10" YPositionAbs="10" XSizeAbs="120" YSizeAbs="70">
            <Skin Name="l" LookList="list">
            <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionRel="1"
                        XPlacementAnchor="1" XSizeAbs="16" YSizeToControl="Client" YSizeRel="1"><Skin Name="b"/>
            </SubControl>
            <SubControl Class="Framework.ListBoxItem" Name="templateItem" )" +
           templateAttributes + R"(><Skin Name="r" LookList="item"/></SubControl>
          </Skin></SubControl>
        </Skin></SubControl></Skin></r>)";
}

// The labels of the fixed rows of a list without template.
constexpr const char* Strings = R"(<StringTables>
    <StringTable ID="Framework.ListBox|item1"><String ID="LABEL"><Locale LCID="0x0009">Row 1</Locale></String>
    </StringTable>
    <StringTable ID="Framework.ListBox|item2"><String ID="LABEL"><Locale LCID="0x0009">Row 2</Locale></String>
    </StringTable>
    <StringTable ID="Framework.ListBox|item3"><String ID="LABEL"><Locale LCID="0x0009">Row 3</Locale></String>
    </StringTable></StringTables>)";

// Holds the window, the list and the notification log for one test. GoogleTest builds a new
// fixture for each test, so no items, selection or log entries carry over.
class ListBoxTest : public testing::Test
{
protected:
    // The box class is registered before the skin is opened, because the skin names it. A failed
    // assertion here leaves only this method, not the test that called it, which would then go on
    // with a null list.
    void Open(const std::string& skinXml = Skin())
    {
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{300, 200};
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(skinXml, L"top");
        list = skin.Find<LListBox>(L"list");
        ASSERT_TRUE(list);
        // Only these four notifications reach the log, so an empty log says nothing about others.
        listener->Listen(list, {L"NID_SELECTION_CHANGE", L"NID_ITEM_ACTIVATED", L"NID_ITEM_DOUBLE_CLICKED",
                                L"NID_ITEM_RIGHT_CLICK"});
    }
    // Runs before the members are destroyed, so the listener is unregistered while the list and
    // the window still exist.
    void TearDown() override { listener->UnregisterAll(); }

    // Items "i0", "i1", ...
    void AddItems(int count)
    {
        // The number in a text is the item count at the moment of adding, so texts continue after
        // items already there: with two items in the list, AddItems(5) adds "i2" to "i6".
        for (int i = 0; i < count; ++i)
        {
            list->AddItem(MakeStringTag(WString::Format(L"i%d", static_cast<int>(list->GetItemCount()))));
        }
    }
    // The selected indices in the list's own order with nothing between them, so "234" means items
    // 2, 3 and 4. The result is unambiguous only while indices have one digit, which is why tests
    // that use it keep their lists short.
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
    // One space separates the texts, so an item with an empty text shows up as two spaces in a
    // row.
    std::string Texts()
    {
        std::string texts;
        for (std::uint32_t i = 0; i < list->GetItemCount(); ++i)
        {
            texts += (i > 0 ? " " : "") + Narrow(list->GetItemText(i));
        }
        return texts;
    }
    // The texts the rows show, "-" for a disabled row.
    std::string Rows()
    {
        // Reads the row controls and not the items, and so shows whether the rows were filled
        // again after a change. Tests on long lists compare just the beginning, because the list
        // may keep one row more than fits.
        std::string rows;
        for (std::int32_t row = 0; row < list->GetItemControlCount(); ++row)
        {
            const RCPtr<LListBoxItem> item = list->GetItemControlAt(row);
            rows += (row > 0 ? " " : "") + (item->IsEnabled(0) ? Narrow(item->GetText()) : std::string("-"));
        }
        return rows;
    }
    void Move(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    // Moves to the point first, so the press arrives with the pointer already there. A double
    // click is an ordinary Press and Release followed by a Press of the double click kind and its
    // own Release.
    void Press(std::int32_t x, std::int32_t y, std::int32_t kind = LRootWindow::ButtonPress,
               std::uint32_t button = MouseButtonLeft)
    {
        Move(x, y);
        skin.osWindow.buttons |= button;
        skin.window->OnMouseButton(kind, static_cast<std::int32_t>(button), 0, LongPoint{x, y}, 0);
    }
    // Does not move the pointer. A test that drags calls Move with the end point first and then
    // releases there. The button's bit is cleared before the message goes out.
    void Release(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        skin.osWindow.buttons &= ~button;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, static_cast<std::int32_t>(button), 0,
                                   LongPoint{x, y}, 0);
    }
    // Calls the list's handler directly, so no window focus is involved. The result is 0 for a key
    // the list handled and 1 for one it left alone.
    std::int32_t Key(std::uint8_t virtualKey, std::uint32_t modifiers = 0)
    {
        return list->OnKeyDown(LKeyParam::Create(KeyCode::FromKey(virtualKey, true, 0, modifiers), 1));
    }

    // Declared first and therefore destroyed last, after the list and listener references are
    // gone. The string tables passed in supply the labels of the fixed rows in the test without a
    // template.
    Testing::SkinTestWindow skin{Strings};
    RCPtr<LListBox> list;
    RCPtr<Listener> listener = Listener::Create();
};

TEST_F(ListBoxTest, SelectionAndStoreOperationsMoveAnchorAndFocusAsDocumented)
{
    using Action = std::function<void(LListBox&)>;
    // One row of the table: setup prepares eight fresh items, act is the call under test, and the
    // remaining fields are the state expected afterwards.
    struct Case
    {
        const char* what;
        Action setup;
        Action act;
        // For both anchor and focus, -1 means that there is none.
        std::int32_t anchor;
        std::int32_t focus;
        const char* selection;
        // Counts the notifications sent by act alone, since those of setup are thrown away.
        std::size_t changes;
    };
    // Captures by value, because the returned action runs long after these parameters are gone. A
    // last of -1 selects just the first item.
    const auto select = [](std::uint32_t first, std::int32_t last)
    { return [=](LListBox& l) { l.SelectRange(first, last, 1); }; };
    const Action none = [](LListBox&) {};
    // The first argument of SelectRange becomes the anchor and the second the focus, even when the
    // range runs backwards; selecting an already selected item in mode 0 moves neither. Removing
    // an item below both lowers them by one: 4 and 6 become 3 and 5. Removing one between them
    // clears both, though the others stay selected: 2, 4 and 5 are then 2, 3 and 4. Unselecting
    // the focus passes it to a selected neighbour, so from 2 to 5 with focus 2 it goes to 3. A
    // notification is expected only where the set of selected items changes by more than
    // renumbering.
    const Case cases[] = {
        {"a range backwards", none, [](LListBox& l) { EXPECT_EQ(l.SelectRange(5, 2, 1), 5); }, 5, 2, "2345",
         1},
        {"mode 1 replaces", select(1, 3), [](LListBox& l) { l.SelectRange(6, -1, 1); }, 6, 6, "6", 1},
        {"mode 0 adds", select(1, -1), [](LListBox& l) { l.SelectRange(4, 5, 0); }, 4, 5, "145", 1},
        {"the only selected item again", select(3, -1),
         [](LListBox& l) { EXPECT_EQ(l.SelectRange(3, 3, 1), 3); }, 3, 3, "3", 0},
        {"a selected item added again", select(5, 3), [](LListBox& l) { l.SelectRange(4, -1, 0); }, 5, 3,
         "345", 0},
        {"one item of several, mode 1", select(5, 3), [](LListBox& l) { l.SelectRange(4, -1, 1); }, 4, 4, "4",
         1},
        {"past the end", select(2, -1),
         [](LListBox& l) { EXPECT_EQ(l.SelectRange(8, -1, 1), VOSK_E_INVALIDARG); }, 2, 2, "2", 0},
        {"removal below both", select(4, 6), [](LListBox& l) { EXPECT_EQ(l.RemoveItem(1), 7); }, 3, 5, "345",
         0},
        {"removal between", select(2, 5), [](LListBox& l) { l.RemoveItem(3); }, -1, -1, "234", 1},
        {"removal above both", select(1, 2), [](LListBox& l) { l.RemoveItem(6); }, 1, 2, "12", 0},
        {"removal past the end", select(1, 2),
         [](LListBox& l) { EXPECT_EQ(l.RemoveItem(8), VOSK_E_INVALIDARG); }, 1, 2, "12", 0},
        {"insert at 0 keeps the numbers", select(2, 3),
         [](LListBox& l) { EXPECT_EQ(l.InsertItem(0, MakeStringTag(L"new")), 0); }, 2, 3, "34", 0},
        {"unselect the focus, next selected", select(5, 2),
         [](LListBox& l) { EXPECT_EQ(l.UnselectItem(2), 0); }, 5, 3, "345", 1},
        {"unselect the focus, previous selected", select(2, 4), [](LListBox& l) { l.UnselectItem(4); }, 2, 3,
         "23", 1},
        {"unselect the lone focus", select(3, -1), [](LListBox& l) { l.UnselectItem(3); }, -1, -1, "", 1},
        {"unselect the anchor", select(2, 4), [](LListBox& l) { l.UnselectItem(2); }, 3, 4, "34", 1},
        {"unselect an unselected item", select(2, 4), [](LListBox& l) { EXPECT_EQ(l.UnselectItem(6), 1); }, 2,
         4, "234", 0},
        {"hide a selected item", select(3, -1), [](LListBox& l) { EXPECT_EQ(l.SetItemHidden(3, true), 0); },
         -1, -1, "", 1},
        {"deselect all", select(1, 3), [](LListBox& l) { l.DeselectAll(); }, -1, -1, "", 1},
        {"deselect nothing", none, [](LListBox& l) { l.DeselectAll(); }, -1, -1, "", 0},
    };
    Open();
    for (const Case& c : cases)
    {
        // Dropping the items also drops their weights and hidden flags, and DeselectAll clears
        // what is left of the selection, so the order of the cases does not matter.
        list->SetItemCount(0);
        list->DeselectAll();
        AddItems(8);
        c.setup(*list);
        // Discards what the reset and the setup sent.
        listener->Take();
        c.act(*list);
        EXPECT_EQ(list->GetAnchorRow(), c.anchor) << c.what;
        EXPECT_EQ(list->GetFocusRow(), c.focus) << c.what;
        EXPECT_EQ(Selection(), c.selection) << c.what;
        // The length of the string equals the number of selected items because eight items have
        // only one-digit indices.
        EXPECT_EQ(list->GetSelectedCount(), static_cast<std::int32_t>(std::string(c.selection).size()))
            << c.what;
        EXPECT_EQ(listener->Take(), Log(c.changes, "list NID_SELECTION_CHANGE")) << c.what;
    }
}

TEST_F(ListBoxTest, WeightsFromHalfUpAreSelectedAndKeepTheCount)
{
    Open();
    AddItems(3);
    // The limit lies at one half and includes it: 0.5 selects item 0, 0.49 leaves item 1
    // unselected.
    list->SetSelectionWeight(0, 0.5);
    list->SetSelectionWeight(1, 0.49);
    list->SetItem(2, MakeStringTag(L"two"), 0.75, true, false);
    EXPECT_EQ(Selection(), "02");
    EXPECT_EQ(list->GetSelectedCount(), 2);
    EXPECT_EQ(list->GetSelectionWeight(2), 0.75) << "stored unchanged";
    EXPECT_TRUE(list->GetItemHighlighted(2));
    EXPECT_EQ(list->GetItemText(2), WString(L"two"));
    EXPECT_TRUE(listener->Take().empty()) << "weights set directly send nothing";
    // Index 7 lies past the three items. The getters answer with a neutral value, while the setter
    // reports an invalid argument.
    EXPECT_FALSE(list->IsItemSelected(7));
    EXPECT_TRUE(list->GetItemText(7).IsEmpty());
    EXPECT_EQ(list->SetItemHidden(7, true), VOSK_E_INVALIDARG);
    EXPECT_EQ(list->SetItemHidden(1, false), 1) << "unchanged";
}

TEST_F(ListBoxTest, TextLookupMatchesFromTheEndAndWrapsAfterTheGivenItem)
{
    Open();
    for (const wchar_t* text : {L"Alpha", L"beta", L"alpha", L"gamma", L"delta"})
    {
        list->AddItem(MakeStringTag(text));
    }
    // Item 5 carries no object. Its text must not count as an empty text, or the search for ""
    // below would find it.
    list->AddItem(ConstRCPtr<LTaggableObject>());
    // The second argument asks for exact case. With it, "alpha" and "Alpha" are different texts at
    // 2 and 0; without it both match and the higher index wins.
    EXPECT_EQ(list->FindItemByText(L"alpha", true), 2);
    EXPECT_EQ(list->FindItemByText(L"ALPHA", false), 2) << "two equal texts: the higher index";
    EXPECT_EQ(list->FindItemByText(L"Alpha", true), 0);
    EXPECT_EQ(list->FindItemByText(L"", false), -1) << "an item without object never matches";
    EXPECT_EQ(list->FindItemByText(L"omega", false), -1);

    // Here the search runs forward from the item after the given one: from 3 it passes 4 and 5 and
    // wraps to 0. Started at 0, it reaches 2 first. A search that finds nothing leaves the
    // selection as it was.
    EXPECT_EQ(list->SelectItemByText(L"alpha", 3, false), 0) << "after 3: wraps to the first";
    EXPECT_EQ(list->GetFocusRow(), 0);
    EXPECT_EQ(list->SelectItemByText(L"alpha", 0, false), 2);
    EXPECT_EQ(list->SelectItemByText(L"alpha", 99, true), 2) << "outside the items: from the start";
    EXPECT_EQ(list->SelectItemByText(L"omega", -1, false), -1);
    EXPECT_EQ(Selection(), "2");
}

TEST_F(ListBoxTest, StringTableItemsFillTheirNumbersAndSkipNumbersOutOfRange)
{
    Open();
    AddItems(4);
    // The selection is there to show that filling the list from a table clears it together with
    // the anchor.
    list->SelectRange(1, -1, 1);
    LStringTable::Map texts;
    // The number after the dot is the item's index. The highest one taken is 2, so the list gets
    // three items, and item 1, which has no text, stays empty. The four old items are replaced.
    texts[L"ITEM.0"] = L"44.1 kHz";
    texts[L"ITEM.2"] = L"96 kHz";
    texts[L"ITEM.-1"] = L"below";
    texts[L"ITEM.65536"] = L"far";
    texts[L"ITEM.4000000000"] = L"farther";
    texts[L"item.1"] = L"wrong case";
    texts[L"TOOLTIP"] = L"rates";
    EXPECT_EQ(list->AddItemsFromStringTable(ConstRCPtr<LStringTable>(LStringTable::Create(texts).Get())), 0);
    EXPECT_EQ(Texts(), "44.1 kHz  96 kHz");
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(list->GetAnchorRow(), -1);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    // A null table is refused before anything is removed, so the three items remain.
    EXPECT_EQ(list->AddItemsFromStringTable(ConstRCPtr<LStringTable>()), VOSK_E_INVALIDARG);
    EXPECT_EQ(list->GetItemCount(), 3u);
}

TEST_F(ListBoxTest, SortingIgnoresCaseAndTheAnchorAndFocusFollowTheirItems)
{
    Open();
    for (const wchar_t* text : {L"b", L"A", L"c"})
    {
        list->AddItem(MakeStringTag(text));
    }
    // The anchor is on "A" and the focus on "c". Sorting moves "A" from 1 to 0 and leaves "c" at
    // 2, and both numbers follow the items.
    list->SelectRange(1, 2, 1);
    EXPECT_TRUE(list->SortItems());
    EXPECT_EQ(Texts(), "A b c");
    EXPECT_EQ(list->GetAnchorRow(), 0) << "A";
    EXPECT_EQ(list->GetFocusRow(), 2) << "c";
    EXPECT_EQ(Selection(), "02") << "the weights travel with the items";

    list->SetItemCount(0);
    for (const wchar_t* text : {L"z", L"d", L"Y", L"x", L"e", L"B", L"a", L"C"})
    {
        list->AddItem(MakeStringTag(text));
    }
    // Anchor and focus lie outside the range sorted next, so they must keep their numbers 7 and 0.
    list->SelectRange(7, 0, 1);
    // The arguments are a start and a count: the five items 2 to 6, "Y x e B a", become "a B e x
    // Y", and the items around them stay.
    EXPECT_EQ(list->SortRange(2, 5), 0);
    EXPECT_EQ(Texts(), "z d a B e x Y C");
    EXPECT_EQ(list->GetAnchorRow(), 7);
    EXPECT_EQ(list->GetFocusRow(), 0);
    // Start 4 plus count 5 is 9, more than the eight items, so the call is refused as a whole. A
    // count of 0 is valid but changes nothing, which the result 1 reports.
    EXPECT_EQ(list->SortRange(4, 5), VOSK_E_INVALIDARG);
    EXPECT_EQ(list->SortRange(3, 0), 1);
    EXPECT_EQ(Texts(), "z d a B e x Y C");
}

TEST_F(ListBoxTest, SetItemCountGrowsAndShrinksAtTheEnd)
{
    Open();
    EXPECT_EQ(list->SetItemCount(5), 5);
    EXPECT_EQ(list->GetItemCount(), 5u);
    list->SetItemObject(4, MakeStringTag(L"last"));
    list->SelectRange(4, -1, 1);
    listener->Take();
    // Cuts off items 2 to 4. Item 4 was selected, so shrinking the list also changes the selection
    // and sends one notification.
    EXPECT_EQ(list->SetItemCount(2), 2);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    EXPECT_EQ(listener->Take(), Log{"list NID_SELECTION_CHANGE"});
    EXPECT_EQ(list->RemoveAllItems(), 0);
    // The list is already empty, and 1 says that nothing was removed.
    EXPECT_EQ(list->RemoveAllItems(), 1);
}

TEST_F(ListBoxTest, HoverSelectionSendsNoSelectionChangeAndActivationHidesTheList)
{
    Open();
    AddItems(3);
    // In hover mode the focus still moves with the selection, but the list stays silent until an
    // item is activated. Index 7 does not exist and so neither sends anything nor hides the list.
    list->SetHoverSelect(true);
    list->SelectRange(1, -1, 1);
    EXPECT_EQ(list->GetFocusRow(), 1);
    EXPECT_TRUE(listener->Take().empty());
    list->ActivateItem(7);
    EXPECT_TRUE(listener->Take().empty());
    list->ActivateItem(1);
    EXPECT_EQ(listener->Take(), Log{"list NID_ITEM_ACTIVATED"});
    EXPECT_FALSE(list->IsDisplayed(0));
}

TEST_F(ListBoxTest, AHundredItemsKeepAFewRowsThatScrollByWholeRows)
{
    Open();
    AddItems(100);
    const std::int32_t controls = list->GetItemControlCount();
    // Five rows of 14 fill the height of 70. The range allows for one more row, but rules out a
    // control per item.
    EXPECT_GE(controls, 5);
    EXPECT_LE(controls, 6);
    EXPECT_EQ(list->GetRowHeight(), 14);
    EXPECT_EQ(Rows().substr(0, 14), "i0 i1 i2 i3 i4");
    const RCPtr<LListBoxItem> first = list->GetItemControlAt(0);
    const RCPtr<LScrollbar> bar = list->GetVerticalBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->IsDisplayed(0));
    EXPECT_EQ(bar->NormalizedToValue(1), 95) << "whole rows: 100 less the 5 that fit";
    // The bar takes its value normalized, so the row number is converted first. Top row 10 gives a
    // scroll offset of 10 * 14 = 140.
    bar->SetValue(bar->ValueToNormalized(10));
    EXPECT_EQ(list->GetTopItem(), 10u);
    EXPECT_EQ(list->GetScrollOffset().y, 140);
    EXPECT_EQ(Rows().substr(0, 19), "i10 i11 i12 i13 i14");
    EXPECT_EQ(list->GetItemControlCount(), controls) << "the same rows, re-filled";
    EXPECT_EQ(list->GetItemControlAt(0).Get(), first.Get());
    // Bounds count from the top of the scrolled content, so y 140 less the offset of 140 puts the
    // row at the top of the view again.
    EXPECT_EQ(first->GetBounds().y, 140) << "docked: the rows stay where they are";
}

TEST_F(ListBoxTest, RemovingAChildThatIsNoRowKeepsEveryRowOnItsControl)
{
    Open();
    // Made before the items are added, so the list has a child that is not one of its rows. Taking
    // it away must not shift or lose the rows.
    const RCPtr<LControl> extra = Testing::Block::Make(list, L"extra", DoubleRect{0, 0, 1, 1});
    AddItems(20);
    ASSERT_EQ(Rows().substr(0, 14), "i0 i1 i2 i3 i4");
    const std::int32_t controls = list->GetItemControlCount();
    EXPECT_EQ(list->RemoveChild(extra), 0);
    // Runs the application's idle work before the parent is checked.
    skin.app->OnIdle(true);
    ASSERT_FALSE(extra->GetParent());
    for (std::int32_t row = 0; row < list->GetItemControlCount(); ++row)
    {
        ASSERT_TRUE(list->GetItemControlAt(row)) << "row " << row;
    }
    // Scrolling fills the rows again, which would go wrong or create new controls if the list had
    // lost track of them.
    list->GetVerticalBar()->SetValue(list->GetVerticalBar()->ValueToNormalized(3));
    EXPECT_EQ(Rows().substr(0, 14), "i3 i4 i5 i6 i7");
    EXPECT_EQ(list->GetItemControlCount(), controls) << "no second set of rows";
}

// Rows lie at window y 10 + 14 r; the rows are 104 wide while the bar shows, else 120.
TEST_F(ListBoxTest, RowsPastTheEndAreEmptyAndDisabledAndHiddenItemsTakeNoRow)
{
    Open();
    AddItems(5);
    EXPECT_FALSE(list->GetVerticalBar()->IsDisplayed(0)) << "five rows fit";
    // Four items are left for five rows: item 2 moves up to row 1, the content is 4 * 14 = 56 high
    // and the last row is empty.
    list->SetItemHidden(1, true);
    EXPECT_EQ(Rows().substr(0, 14), "i0 i2 i3 i4 -");
    EXPECT_EQ(list->GetItemControlRow(1), -1);
    EXPECT_EQ(list->GetItemControlRow(2), 1);
    EXPECT_EQ(list->GetContentHeight(), 56);
    // These points count from the list's own corner: y 20 lies in row 1, which holds item 2, and y
    // 60 in row 4.
    EXPECT_EQ(list->ItemAtPoint(LongPoint{30, 20}), 2);
    EXPECT_EQ(list->ItemAtPoint(LongPoint{30, 60}), -1) << "the empty row";
    EXPECT_EQ(list->ItemAtPoint(LongPoint{-1, 20}), -1);

    // Window points now: (31 - 10) / 14 lands in row 1, y 45 in row 2 with item 3, and y 70 in the
    // empty row 4.
    Press(40, 31);
    Release(40, 31);
    EXPECT_EQ(Selection(), "2") << "a click on row 1 selects item 2";
    EXPECT_EQ(listener->Take(), Log{"list NID_SELECTION_CHANGE"});
    // Item 2 is already selected, so the right click adds no selection change.
    Press(40, 31, LRootWindow::ButtonPress, MouseButtonRight);
    Release(40, 31, MouseButtonRight);
    EXPECT_EQ(listener->Take(), Log{"list NID_ITEM_RIGHT_CLICK"});
    Press(40, 45);
    Release(40, 45);
    // The click before has already selected item 3, so the double click adds only its own
    // notification.
    Press(40, 45, LRootWindow::ButtonDoubleClick);
    Release(40, 45);
    EXPECT_EQ(listener->Take(), (Log{"list NID_SELECTION_CHANGE", "list NID_ITEM_DOUBLE_CLICKED"}));
    Press(40, 70);
    Release(40, 70);
    EXPECT_TRUE(listener->Take().empty()) << "the empty row takes no click";

    list->SetItemHidden(1, false);
    EXPECT_EQ(Rows().substr(0, 14), "i0 i1 i2 i3 i4");
}

TEST_F(ListBoxTest, ScrollingToAnItemBringsItIntoViewByTheShortestWay)
{
    Open();
    AddItems(100);
    struct Case
    {
        std::uint32_t item;
        std::uint32_t top;
    };
    // Each case starts from the top row the one before it left, so their order matters. Item 12
    // lies below the view and becomes the last of five rows, which gives top 12 - 4 = 8. Item 10
    // is then among 8 to 12 and nothing moves. Item 3 lies above and becomes the top row.
    for (const Case c : {Case{12, 8}, Case{10, 8}, Case{3, 3}, Case{98, 95}, Case{97, 95}, Case{0, 0}})
    {
        EXPECT_EQ(list->ScrollToItem(c.item), 0) << c.item;
        EXPECT_EQ(list->GetTopItem(), c.top) << c.item;
        EXPECT_EQ(list->GetScrollOffset().y, c.top * 14.0) << c.item;
    }
    EXPECT_EQ(list->ScrollToItem(100), VOSK_E_INVALIDARG);
    // From top 0, item 40 becomes the last visible row: 40 - 4 = 36. Hiding item 37 afterwards
    // makes the later items close up below 36.
    list->SelectRange(40, -1, 1);
    EXPECT_EQ(list->GetTopItem(), 36u) << "the focus is scrolled into view";
    list->SetItemHidden(37, true);
    EXPECT_EQ(Rows().substr(0, 15), "i36 i38 i39 i40");
}

TEST_F(ListBoxTest, KeysMoveTheSelectionAndReturnActivates)
{
    Open();
    AddItems(4);
    // Down must step over this item, from 1 straight to 3.
    list->SetItemHidden(2, true);
    EXPECT_EQ(Key(VK_UP), 0) << "no focus row: handled, nothing changes";
    EXPECT_EQ(Selection(), "");
    EXPECT_EQ(Key(VK_DOWN), 0);
    EXPECT_EQ(Selection(), "0");
    EXPECT_EQ(Key(VK_UP), 0) << "at the first item";
    EXPECT_EQ(Selection(), "0");
    // Shift does not extend the selection here; it moves on to item 1 like the plain key.
    Key(VK_DOWN, KeyCode::FlagShift);
    EXPECT_EQ(Selection(), "1");
    Key(VK_DOWN);
    EXPECT_EQ(Selection(), "3") << "past the hidden item";
    Key(VK_DOWN);
    EXPECT_EQ(Selection(), "3") << "at the last item";
    // Three moves really changed the selection: to 0, to 1 and to 3. The keys pressed at either
    // end sent nothing.
    EXPECT_EQ(listener->Take(), Log(3, "list NID_SELECTION_CHANGE"));
    EXPECT_EQ(Key(VK_RETURN), 0);
    EXPECT_EQ(listener->Take(), Log{"list NID_ITEM_ACTIVATED"});
    EXPECT_EQ(Key(VK_UP, KeyCode::FlagCtrl), 1) << "other modifiers do not match";
    EXPECT_EQ(Key(VK_F5), 1);
    EXPECT_EQ(Key(VK_NEXT), 0);
}

TEST_F(ListBoxTest, PageKeysGoToTheVerticalBar)
{
    Open();
    AddItems(30);
    Key(VK_NEXT);
    // How many rows one page covers is left open; only End and Home have exact targets, 30 - 5 =
    // 25 and 0.
    EXPECT_GT(list->GetTopItem(), 0u);
    Key(VK_END);
    EXPECT_EQ(list->GetTopItem(), 25u);
    Key(VK_HOME);
    EXPECT_EQ(list->GetTopItem(), 0u);
}

// A drop-down control that owns a list, as combo boxes do.
class DropDown : public LDropDownControl
{
public:
    DropDown(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LDropDownControl(parent, name, mostDerived)
    {
    }
    // Both overrides do nothing, so this class never shows or hides the list itself, and what the
    // test sees of its display comes from the list.
    bool IsDropDownShown() const override { return false; }
    HRESULT ShowDropDown(bool) override { return 0; }
};

TEST_F(ListBoxTest, HoverSelectPressDragAndReleaseSelectAndActivateARow)
{
    // The steps of Open are repeated here because this class must be registered too and the list
    // lies one level deeper, at "drop/list".
    skin.Factory().RegisterControlClass(L"Test.DropDown", &LControl::CreateFunction<DropDown>);
    std::string xml = Skin();
    // The list inside a drop-down control that covers the window's left half.
    const std::string open = R"(<SubControl Class="Framework.ListBox" Name="list")";
    xml.replace(
        xml.find(open), open.size(),
        R"(<SubControl Class="Test.DropDown" Name="drop" XSizeAbs="150" YSizeAbs="200"><Skin Name="d">)" +
            open);
    // Has to match the end of Skin() character for character. If it is not found, rfind returns
    // npos and replace throws std::out_of_range.
    const std::string close = "</Skin></SubControl>\n        </Skin></SubControl></Skin></r>";
    xml.replace(xml.rfind(close), close.size(), "</Skin></SubControl>" + close);
    skin.osWindow.active = true;
    skin.osWindow.clientSize = LongPoint{300, 200};
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Open(xml, L"top");
    list = skin.Find<LListBox>(L"drop/list");
    ASSERT_TRUE(list);
    listener->Listen(list, {L"NID_SELECTION_CHANGE", L"NID_ITEM_ACTIVATED"});
    AddItems(4);
    list->SetHoverSelect(true);

    // The press lands in row 0. The drag then goes by y: 45 is in row 2 and 58 in row 3, and the
    // selection follows without a further press.
    Press(40, 17);
    EXPECT_TRUE(list->GetConditions() & ConditionCapture) << "the row hands the press to the list";
    Move(40, 45);
    EXPECT_EQ(Selection(), "2");
    Move(40, 58);
    EXPECT_EQ(Selection(), "3");
    Release(40, 58);
    EXPECT_EQ(list->GetFocusRow(), 3);
    EXPECT_EQ(listener->Take(), Log{"list NID_ITEM_ACTIVATED"}) << "no selection change in hover mode";
    EXPECT_FALSE(list->IsDisplayed(0));

    // The activation has hidden the list, so it is shown again for the second drag.
    list->SetVisible(true);
    Press(40, 17);
    // This point is right of and below the list, which ends at x 130 and y 80, but still inside
    // the drop-down control, which is 150 wide. Letting go here keeps the list open; at x 250 it
    // is outside both, and the list closes without activating anything.
    Move(140, 150);
    Release(140, 150);
    EXPECT_TRUE(list->IsDisplayed(0)) << "released over the drop-down control";
    Press(40, 17);
    Move(250, 150);
    EXPECT_EQ(Selection(), "") << "off the rows nothing is selected";
    Release(250, 150);
    EXPECT_FALSE(list->IsDisplayed(0)) << "released outside";
    EXPECT_TRUE(listener->Take().empty());
}

TEST_F(ListBoxTest, AnExpandingTemplateWidensTheListToItsWidestItemButNeverBelowItsSkinWidth)
{
    Open(Skin(R"(XSizeAbs="0" YSizeAbs="14" TextOverflowXType="Expand")"));
    EXPECT_EQ(list->GetEmptyItemWidth(), 4) << "the text's insets";
    list->AddItem(MakeStringTag(L"ab"));
    // The numbers fit 7 per character plus the insets of 4: "ab" gives 14 + 4 = 18, and the 23
    // characters of the longer text give 161 + 4 = 165.
    EXPECT_EQ(list->GetWidestItemWidth(), 18);
    EXPECT_EQ(list->GetBounds().width, 120);
    list->AddItem(MakeStringTag(L"a much longer item text"));
    EXPECT_EQ(list->GetWidestItemWidth(), 165);
    EXPECT_EQ(list->GetBounds().width, 165);
    // Seven items need more than the five rows that fit, so the bar appears and its 16 are added
    // to the width: 165 + 16 = 181.
    AddItems(5);
    EXPECT_TRUE(list->GetVerticalBar()->IsDisplayed(0));
    EXPECT_EQ(list->GetBounds().width, 181) << "and the bar";
    EXPECT_EQ(list->GetItemControlAt(0)->GetBounds().width, 165) << "rows as wide as the widest item";
    // Only "ab" is left. Its 18 is less than the 120 set in the skin, so the list returns to that
    // width.
    list->SetItemCount(1);
    EXPECT_EQ(list->GetBounds().width, 120);
}

TEST_F(ListBoxTest, ATemplateWithoutHeightGivesNoRows)
{
    // Without rows the item store still works: selecting returns the index as usual, while
    // scrolling to an item answers 1 because there is nothing to scroll.
    Open(Skin(R"(XSizeToControl="Client" XSizeRel="1" YSizeAbs="0")"));
    AddItems(3);
    EXPECT_EQ(list->GetItemControlCount(), 0);
    EXPECT_EQ(list->GetRowHeight(), 14);
    EXPECT_EQ(list->SelectRange(2, -1, 1), 2);
    EXPECT_EQ(list->ScrollToItem(2), 1);
}

TEST_F(ListBoxTest, WithoutTemplateTheSkinsRowsAreTheItems)
{
    std::string xml = Skin();
    const std::string templateRow =
        R"(Name="templateItem" XSizeToControl="Client" XSizeRel="1" YSizeAbs="14">)";
    std::string rows;
    // The rows are 16 high and start at 0, 20 and 40. Their names item1 to item3 match the string
    // table IDs, from which their labels come.
    for (int n = 1; n <= 3; ++n)
    {
        rows += R"(<SubControl Class="Framework.ListBoxItem" Name="item)" + std::to_string(n) +
                R"(" YPositionAbs=")" + std::to_string(20 * (n - 1)) +
                R"(" XSizeAbs="80" YSizeAbs="16"><Skin Name="r" LookList="item"/></SubControl>)";
    }
    const std::size_t at = xml.find(R"(<SubControl Class="Framework.ListBoxItem" Name="templateItem")");
    // Replaces the whole template element with the three rows; 13 is the length of the closing
    // tag, which has to go as well.
    xml.replace(at, xml.find("</SubControl>", at) + 13 - at, rows);
    Open(xml);
    EXPECT_EQ(Texts(), "Row 1 Row 2 Row 3");
    EXPECT_EQ(list->GetItemControlCount(), 3);
    EXPECT_EQ(list->GetRowHeight(), 16);
    // Five items now face three rows. Without a template the list has nothing to make more rows
    // from.
    AddItems(2);
    EXPECT_EQ(list->GetItemControlCount(), 3) << "no rows are added";
    list->SelectRange(1, -1, 1);
    EXPECT_EQ(list->GetItemControlAt(1)->GetActiveLookIndex(), LListBoxItem::LookSelectedOffset);
}
// Drawn through GDI+ and clicked with the stand-in's pointer: the selected row fills its whole rectangle with
// the selected look (hovered while the pointer stays on it), the other rows with the normal look, and the
// rows past the items, disabled, with the disabled look.
TEST(ListBoxPixels, TheSelectedRowShowsItsHighlight)
{
    // Declared first, so the virtual time outlives the window and the drawing done in it.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin{Strings};
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    Testing::DrawnSkinWindow drawn;
    // Passes on a fatal failure inside Open, which would otherwise end only that call and let the
    // test go on without a window.
    ASSERT_NO_FATAL_FAILURE(drawn.Open(skin, Skin(), L"top", 300, 200));
    const RCPtr<LListBox> list = drawn.Find<LListBox>(L"list");
    ASSERT_TRUE(list);
    for (const wchar_t* text : {L"i0", L"i1", L"i2"})
    {
        list->AddItem(MakeStringTag(text));
    }
    // The rows are 120 wide from x 10 and 14 high from y 10; the labels lie at their left.
    const auto rowColor = [&](int row) { return drawn.Pixel(125, 10 + 14 * row + 7); };
    EXPECT_EQ(rowColor(1), LookColor(LListBoxItem::LookNormal));

    // Clicks the middle of row 1 at y 31 and leaves the pointer there, so the selected look comes
    // with the hover offset until the pointer moves away.
    drawn.Click(100, 10 + 14 + 7);
    ASSERT_TRUE(list->IsItemSelected(1));
    EXPECT_EQ(rowColor(1), LookColor(LListBoxItem::LookSelectedOffset + LListBoxItem::LookHover));
    drawn.MovePointer(250, 150);
    const std::uint32_t selected = LookColor(LListBoxItem::LookSelectedOffset);
    // Row 1 covers x 10 to 129 and y 24 to 37. Testing both corners and the pixels just above and
    // below shows that the highlight fills exactly this rectangle.
    EXPECT_EQ(drawn.Pixel(10, 24), selected) << "the row's top-left corner";
    EXPECT_EQ(drawn.Pixel(129, 37), selected) << "its bottom-right corner";
    EXPECT_EQ(drawn.Pixel(129, 23), LookColor(LListBoxItem::LookNormal)) << "the row above";
    EXPECT_EQ(drawn.Pixel(10, 38), LookColor(LListBoxItem::LookNormal)) << "the row below";
    EXPECT_EQ(rowColor(0), LookColor(LListBoxItem::LookNormal));
    EXPECT_EQ(rowColor(3), LookColor(LListBoxItem::LookDisabled));
    EXPECT_EQ(rowColor(4), LookColor(LListBoxItem::LookDisabled));

    // Mode 1 replaces the selection, so row 1 must be drawn again in its normal look while row 2
    // takes over the highlight.
    list->SelectRange(2, -1, 1);
    EXPECT_EQ(rowColor(1), LookColor(LListBoxItem::LookNormal));
    EXPECT_EQ(rowColor(2), selected);
}

} // namespace
} // namespace Vosk
