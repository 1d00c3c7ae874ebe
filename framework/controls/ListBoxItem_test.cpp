/*
 * Drives a real row control inside a test window and checks the look it shows for each state, its
 * empty state, the forwarding of drags and the tooltip of cut-off text. The fixture opens a skin
 * with a recording list, one row inside it and an overlay button, and the tests then change the
 * row through its setters and a simulated pointer. Pointer positions are window coordinates, so
 * the expected numbers depend on the offsets in the skin text. Results are read as look indices
 * and condition bits, not as pixels.
 */
#include "controls/ListBoxItem.h"

#include "controls/ControlTestTree.h"
#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A list that records where the presses it is handed begin.
class List : public LControl
{
public:
    List(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }
    // Notes the point and then lets the base class handle the press. The drag test checks that the
    // list holds the capture afterwards, which this override does not set itself.
    std::int32_t OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y) override
    {
        press = LongPoint{x, y};
        return LControl::OnDragStart(button, x, y);
    }
    // (-1, -1) stands for no press yet; the drag test puts it back before its second half.
    LongPoint press{-1, -1};
};

// Looks 0 to 13 with a label; the list's look "framed" insets its client area by 5 and 3 pixels.
std::string Looks()
{
    // One loop fills both the look definitions and the look list, so the names l0 to l13 agree in
    // both.
    std::string looks;
    // NumLooks has to match the loop's count of 14.
    std::string list = R"(<LookList Name="item" NumLooks="14">)";
    for (int i = 0; i < 14; ++i)
    {
        const std::string n = std::to_string(i);
        // The text area runs from 0 to 1 of the look in both directions, so a row's text is cut
        // off at the row's own width.
        looks +=
            R"(<Look Name="l)" + n + R"("><ClientPart Name="ink" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
                 OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="0" TextRightRel="1" TextRightAbs="0"
                 TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0" TextVAlign="0"
                 TextForegroundPart="ink"/></Look>)";
        // The index equals the number in the name, so an active look index of 8 means look l8.
        list += R"(<Look Name="l)" + n + R"(" Index=")" + n + R"("/>)";
    }
    return R"(<Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF204060"/></Colorizers>
              <Parts><Part Name="ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="ink"/></Parts>
              <Looks>)" +
           looks + R"(<Look Name="framed"><ClientPart Name="ink" OffsetLeft="5" OffsetTop="3" OffsetRight="0"
                 OffsetBottom="0"/></Look></Looks><LookLists>)" +
           list +
           R"(</LookList><LookList Name="framed" NumLooks="1"><Look Name="framed" Index="0"/></LookList>
              </LookLists>)";
}

class ListBoxItemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class must be known before the skin is opened, because the skin text creates a
        // Test.List.
        skin.Factory().RegisterControlClass(L"Test.List", &LControl::CreateFunction<List>);
        // The list starts at (20, 10), its client area 5 and 3 further in, and the row 20 below
        // that: 20 + 5 = 25 and 10 + 3 + 20 = 33. NOT_FOCUSABLE is set to false so that the test
        // can show the row ignoring it.
        Testing::OpenBoxed(skin, Testing::BoxedSkin(Looks(), R"(
              <SubControl Class="Test.List" Name="list" XPositionAbs="20" YPositionAbs="10" XSizeAbs="200"
                          YSizeAbs="100"><Skin Name="l" LookList="framed">
                <SubControl Class="Framework.ListBoxItem" Name="row" YPositionAbs="20" XSizeAbs="60" YSizeAbs="16">
                  <Skin Name="r" LookList="item"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
              </Skin></SubControl>
              <SubControl Class="Framework.OverlayButton" Name="overlay" XPositionAbs="250" XSizeAbs="20"
                          YSizeAbs="20"><Skin Name="o" LookList="item"/></SubControl>)"),
                           LongPoint{300, 200});
        list = skin.Find<List>(L"list");
        row = skin.Find<LListBoxItem>(L"list/row");
        ASSERT_TRUE(list && row);
    }

    // The pointer is built from the window, so the window is declared first; the references below
    // are released before either of them is destroyed.
    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<List> list;
    RCPtr<LListBoxItem> row;
};

// The row lies at (25, 33) to (85, 49) in the window.
TEST_F(ListBoxItemTest, ShowsTheLookOfItsRowsState)
{
    EXPECT_TRUE(row->IsNotFocusable()) << "whatever its create parameters";
    // The overlay's class name differs from the row's, yet it yields the same control type.
    EXPECT_TRUE(skin.Find<LListBoxItem>(L"overlay"));
    struct Case
    {
        const char* what;
        bool enabled;
        bool hover;
        bool forcedHover;
        bool pressed;
        bool highlighted;
        double selection;
        std::int32_t look;
    };
    // The expected look is a sum: 7 if selected, 3 if highlighted, then 1 for hover or 2 for
    // pressed; selected, highlighted and pressed gives 7 + 3 + 2 = 12. Disabled is 6 in place of
    // the last two, so a highlight does not count there.
    const Case cases[] = {
        {"normal", true, false, false, false, false, 0, 0},
        {"hover", true, true, false, false, false, 0, 1},
        {"forced hover", true, false, true, false, false, 0, 1},
        {"pressed before any move", true, true, false, true, false, 0, 2},
        {"pressed with the pointer off it", true, false, false, true, false, 0, 1},
        {"highlighted", true, false, false, false, true, 0, 3},
        {"highlighted, hover", true, true, false, false, true, 0, 4},
        {"highlighted, pressed", true, true, false, true, true, 0, 5},
        {"disabled", false, true, false, false, true, 0, 6},
        {"selected at 0.5", true, false, false, false, false, 0.5, 7},
        {"not selected at 0.49", true, false, false, false, false, 0.49, 0},
        {"selected, hover", true, true, false, false, false, 1, 8},
        {"selected, pressed", true, true, false, true, false, 1, 9},
        {"selected, highlighted", true, false, false, false, true, 1, 10},
        {"selected, highlighted, forced hover", true, false, true, false, true, 1, 11},
        {"selected, highlighted, pressed", true, true, false, true, true, 1, 12},
        {"selected, disabled", false, false, false, false, false, 1, 13},
    };
    for (const Case& c : cases)
    {
        row->SetValue(c.selection);
        row->SetHighlighted(c.highlighted);
        row->SetForcedHover(c.forcedHover);
        row->SetEnabled(c.enabled);
        // A press has to begin on the row, so pressed cases start there too. (150, 40) is inside
        // the list but right of the row, which ends at 85.
        pointer.Move(c.hover || c.pressed ? 30 : 150, 40);
        if (c.pressed)
        {
            pointer.Press(30, 40);
            if (!c.hover)
            {
                // Leaves the row with the button still down; the row then shows hover, not
                // pressed.
                pointer.Move(150, 150);
            }
        }
        // SetHighlighted stores the flag without changing the look, so the look is refreshed by
        // hand.
        row->RefreshStateLook();
        EXPECT_EQ(row->GetStateLookIndex(), c.look) << c.what;
        EXPECT_EQ(row->GetActiveLookIndex(), c.look) << c.what;
        if (c.pressed)
        {
            // Ends the press so that the next case does not start with the button held.
            pointer.Release(150, 150);
        }
        row->SetEnabled(true);
    }
}

TEST_F(ListBoxItemTest, AnEmptyRowShowsNoTextAndLook13WhateverItsState)
{
    row->SetText(L"44100 Hz");
    row->SetValue(1);
    row->SetHighlighted(true);
    pointer.Move(30, 40);
    // Selected, highlighted and hovered would otherwise give 7 + 3 + 1 = 11.
    row->SetEmpty(true);
    EXPECT_TRUE(row->GetText().IsEmpty());
    EXPECT_EQ(row->GetActiveLookIndex(), LListBoxItem::LookEmpty);
    // A changed value and a press must both leave look 13 in place.
    row->SetValue(0);
    pointer.Press(30, 40);
    EXPECT_EQ(row->GetActiveLookIndex(), LListBoxItem::LookEmpty);
    pointer.Release(30, 40);
    // The value is 0 by now, so 3 for the highlight and 1 for the hover remain. No refresh is
    // called here: SetEmpty does it.
    row->SetEmpty(false);
    EXPECT_EQ(row->GetActiveLookIndex(), 4) << "hovered and highlighted again";
}

TEST_F(ListBoxItemTest, AForwardedDragStartsOnTheListAtTheSameWindowPoint)
{
    row->SetForwardDrags(true);
    pointer.Move(30, 40);
    pointer.Press(30, 40);
    // The list's own coordinates: 30 - 20 and 40 - 10, its client inset included.
    EXPECT_EQ(list->press.x, 10);
    EXPECT_EQ(list->press.y, 30);
    EXPECT_TRUE(list->GetConditions() & ConditionCapture);
    EXPECT_FALSE(row->GetConditions() & ConditionCapture);
    // Ten pixels sideways are enough to turn the held press into a drag.
    pointer.Move(40, 40);
    EXPECT_TRUE(list->GetConditions() & ConditionLeftDrag) << "the list drags";
    pointer.Release(40, 40);

    row->SetForwardDrags(false);
    list->press = LongPoint{-1, -1};
    pointer.Press(30, 40);
    EXPECT_EQ(list->press.x, -1);
    EXPECT_TRUE(row->GetConditions() & ConditionCapture);
    pointer.Release(30, 40);
}

TEST_F(ListBoxItemTest, ACutOffRowShowsItsTextAsTooltip)
{
    row->SetText(L"48 kHz");
    // The short text fits the 60 pixel row, and no tooltip text was set to take its place.
    EXPECT_TRUE(row->GetToolTipText().IsEmpty());
    row->SetText(L"Internal clock, locked to word clock");
    EXPECT_EQ(row->GetToolTipText(), WString(L"Internal clock, locked to word clock"));
}

} // namespace
} // namespace Vosk
