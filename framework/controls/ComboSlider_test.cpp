#include "controls/ComboSlider.h"

#include "controls/Panel.h"
#include "controls/Slider.h"
#include "controls/ValueControlTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Lines = std::vector<std::string>;

std::string Narrow(const StringT<wchar_t, char>& text)
{
    std::string out;
    for (const wchar_t* c = text.GetChars(); *c != 0; ++c)
    {
        out += static_cast<char>(*c);
    }
    return out;
}

// One grey look, seven times for the combo sliders.
const char* const Looks = R"(
    <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
    <Parts><Part Name="grey" Width="1" Height="1" ResizeType="Stretch" ColorizerName="grey"/></Parts>
    <Looks><Look Name="grey"><ClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
        OffsetBottom="0"/></Look></Looks>
    <LookLists><LookList Name="grey" NumLooks="1"><Look Name="grey" Index="0"/></LookList>
      <LookList Name="combo" NumLooks="7"><Look Name="grey" Index="0"/><Look Name="grey" Index="1"/>
      <Look Name="grey" Index="2"/><Look Name="grey" Index="3"/><Look Name="grey" Index="4"/>
      <Look Name="grey" Index="5"/><Look Name="grey" Index="6"/></LookList></LookLists>)";

// A drop-down panel of the width, 30 high below a combo slider 20 high, with (slider true) a slider across it
// whose track runs from x 0 to x 90 with a thumb 10 by 20; its parts take the focus unless marked.
std::string Panel(int width, bool slider, bool focusable = true)
{
    std::string panel = R"(<SubControl Class="Framework.ComboSlider.DropDownPanel" Name="dropDownPanel"
        ClipToParent="False" YPositionAbs="20" XSizeAbs=")" +
                        std::to_string(width) + R"(" YSizeAbs="30"><Skin Name="p" LookList="grey">)";
    if (slider)
    {
        panel += R"(<SubControl Class="Framework.Slider" Name="slider" XSizeAbs="100" YSizeAbs="30">
            <Skin Name="s" LookList="grey">
              <SubControl Class="Test.Box" Name="thumbStart" YPositionAbs="5" XSizeAbs="10" YSizeAbs="20">
                <Skin Name="m" LookList="grey"/></SubControl>
              <SubControl Class="Test.Box" Name="thumbEnd" XPositionAbs="90" YPositionAbs="5" XSizeAbs="10"
                          YSizeAbs="20"><Skin Name="m" LookList="grey"/></SubControl>
            </Skin></SubControl>)";
    }
    panel += "</Skin>";
    if (!focusable)
    {
        panel += R"(<CreateParamList><CreateParam ID="NOT_FOCUSABLE">true</CreateParam></CreateParamList>)";
    }
    return panel + "</SubControl>";
}

std::string Combo(const char* name, int x, int y, int width, const std::string& panel)
{
    return std::string(R"(<SubControl Class="Framework.ComboSlider" Name=")") + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs=")" +
           std::to_string(width) + R"(" YSizeAbs="20"><Skin Name="c" LookList="combo">)" + panel +
           R"(</Skin><CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
           </SubControl>)";
}

// In a window about 640 wide: a combo slider at (10, 10) with a panel 100 wide; one near the right edge; one
// whose panel is wider than the window; one without a panel and one whose panel has no slider; one whose
// panel is marked not focusable; a focusable box.
std::string Skin()
{
    return std::string("<r>") + Looks + R"(<Skin Name="s">
      <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                  YSizeRel="1"><Skin Name="t">)" +
           Combo("combo", 10, 10, 60, Panel(100, true)) + Combo("edge", 600, 100, 30, Panel(100, true)) +
           Combo("wide", 300, 200, 60, Panel(700, true)) + Combo("bare", 10, 300, 60, "") +
           Combo("empty", 10, 350, 60, Panel(100, false)) +
           Combo("marked", 10, 400, 60, Panel(100, true, false)) +
           R"(<SubControl Class="Test.Box" Name="box" XPositionAbs="200" YPositionAbs="10" XSizeAbs="20"
                          YSizeAbs="20"><Skin Name="o" LookList="grey"/>
             <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList></SubControl>
      </Skin></SubControl></Skin></r>)";
}

class ComboSliderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.Open(Skin(), L"top");
        combo = skin.Find<LComboSlider>(L"combo");
        ASSERT_TRUE(combo && combo->GetPanel() && combo->GetSlider());
        ASSERT_EQ(combo->SetValueRange(0, 10, 0), 0);
    }
    void TearDown() override { log->UnregisterAll(); }

    void Click(std::int32_t x, std::int32_t y)
    {
        pointer.Move(x, y);
        pointer.Press(x, y);
        pointer.Release(x, y);
    }

    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LComboSlider> combo;
    RCPtr<Testing::ValueLog> log = Testing::ValueLog::Create();
};

// The text is the value mapped through the range and rounded, and the slider holds the same value.
TEST_F(ComboSliderTest, TheTextShowsTheMappedValueAndTheSliderHoldsTheValue)
{
    struct Case
    {
        double minimum;
        double maximum;
        std::int32_t taper;
        double normalised;
        const char* text;
    };
    for (const Case& c : {Case{0, 10, 0, 0.76, "8"}, Case{10, 1000, 1, 0.5, "100"},
                          Case{-10, 10, 0, 0.1, "-8"}, Case{0, 10, 0, 1, "10"}})
    {
        SCOPED_TRACE(c.text);
        combo->SetValue(0);
        ASSERT_EQ(combo->SetValueRange(c.minimum, c.maximum, c.taper), 0);
        EXPECT_EQ(combo->SetValue(c.normalised), c.normalised);
        EXPECT_EQ(Narrow(combo->GetText()), c.text);
        EXPECT_EQ(combo->GetSlider()->GetValue(), c.normalised);
    }
}

// A value set while the panel is closed moves the slider, so the panel opens at it; one NID_VALUE_CHANGE.
TEST_F(ComboSliderTest, AValueSetWhileClosedMovesTheSlider)
{
    log->Listen(combo);
    combo->SetValue(0.5);
    EXPECT_EQ(log->Take(), Lines{"value 0.5 5"});
    EXPECT_FALSE(combo->IsDropDownShown());
    Click(30, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    EXPECT_EQ(combo->GetSlider()->GetThumb()->GetBounds().x, 45);
    EXPECT_EQ(combo->GetSlider()->GetValue(), 0.5);
}

// Dragging the slider's thumb changes the control's value and text at once, and the control announces it.
// The press keeps the panel open whether the panel's parts take the focus or not.
TEST_F(ComboSliderTest, DraggingTheSliderChangesTheValueAndTheText)
{
    for (const auto& [name, y] : {std::pair{L"combo", 10}, std::pair{L"marked", 400}})
    {
        SCOPED_TRACE(Narrow(name));
        const RCPtr<LComboSlider> control = skin.Find<LComboSlider>(name);
        ASSERT_EQ(control->SetValueRange(0, 10, 0), 0);
        Click(30, y + 10);
        ASSERT_TRUE(control->IsDropDownShown());
        log->Listen(control);
        // The thumb lies at the panel's left, from (10, y + 25) to (20, y + 45).
        pointer.Press(15, y + 35);
        pointer.Move(60, y + 35);
        EXPECT_EQ(control->GetValue(), 0.5);
        EXPECT_EQ(Narrow(control->GetText()), "5");
        pointer.Move(105, y + 35);
        pointer.Release(105, y + 35);
        EXPECT_EQ(control->GetValue(), 1.0);
        EXPECT_EQ(Narrow(control->GetText()), "10");
        EXPECT_EQ(log->Take(), (Lines{"value 0.5 5", "value 1 10"}));
        EXPECT_TRUE(control->IsDropDownShown());
        EXPECT_TRUE(control->HasFocus() || control->ContainsFocus());
        log->UnregisterAll();
    }
}

// The panel opens at the skin's place unless it would end past the top control's right edge: then it ends
// there, and a panel wider than the top control starts at its left edge.
TEST_F(ComboSliderTest, ThePanelOpensInsideTheTopControl)
{
    const double right = skin.root->GetBounds().width;
    ASSERT_GT(right, 630);
    ASSERT_LT(right, 700);
    struct Case
    {
        const wchar_t* name;
        double windowX;
    };
    for (const Case& c : {Case{L"combo", 10}, Case{L"edge", right - 100}, Case{L"wide", 0}})
    {
        SCOPED_TRACE(Narrow(c.name));
        const RCPtr<LComboSlider> control = skin.Find<LComboSlider>(c.name);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->ShowDropDown(true), 0);
        const RCPtr<LPanel>& panel = control->GetPanel();
        EXPECT_TRUE(control->IsDropDownShown());
        EXPECT_EQ(panel->GetWindowPosition().x, c.windowX);
        EXPECT_EQ(panel->GetBounds().x, c.windowX - control->GetWindowPosition().x);
        EXPECT_EQ(control->ShowDropDown(false), 0);
        EXPECT_FALSE(control->IsDropDownShown());
    }
}

TEST_F(ComboSliderTest, PressesOpenAndCloseAndLosingTheFocusCloses)
{
    Click(30, 20);
    EXPECT_TRUE(combo->IsDropDownShown());
    EXPECT_TRUE(combo->HasFocus()) << "the panel does not take the focus";
    Click(30, 20);
    EXPECT_FALSE(combo->IsDropDownShown());
    Click(30, 20);
    ASSERT_TRUE(combo->IsDropDownShown());
    Click(210, 20);
    EXPECT_TRUE(skin.Find(L"box")->HasFocus());
    EXPECT_FALSE(combo->IsDropDownShown());
}

TEST_F(ComboSliderTest, TheLookFollowsHoverFocusAndTheOpenPanel)
{
    skin.Find(L"box")->SetFocus(true);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookIdle);
    pointer.Move(30, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookHovered);
    pointer.Press(30, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookOpenHovered);
    pointer.Release(30, 20);
    pointer.Move(300, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookOpen);
    combo->ShowDropDown(false);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookFocused);
    pointer.Move(30, 20);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookHoveredFocused);
    combo->SetEnabled(false);
    EXPECT_EQ(combo->GetActiveLookIndex(), LComboSlider::LookDisabled);
}

// A skin without the panel or without its slider gives a control that shows its value all the same.
TEST_F(ComboSliderTest, ASkinWithoutThePanelOrTheSliderSkipsThatPart)
{
    const RCPtr<LComboSlider> bare = skin.Find<LComboSlider>(L"bare");
    const RCPtr<LComboSlider> empty = skin.Find<LComboSlider>(L"empty");
    ASSERT_TRUE(bare && empty);
    EXPECT_FALSE(bare->GetPanel());
    EXPECT_FALSE(empty->GetSlider());
    for (const RCPtr<LComboSlider>& control : {bare, empty})
    {
        ASSERT_EQ(control->SetValueRange(0, 10, 0), 0);
        EXPECT_EQ(control->SetValue(0.76), 0.76);
        EXPECT_EQ(Narrow(control->GetText()), "8");
    }
    EXPECT_EQ(bare->ShowDropDown(true), VOSK_E_FAIL);
    Click(30, 310);
    EXPECT_TRUE(bare->HasFocus());
    EXPECT_FALSE(bare->IsDropDownShown());
    Click(30, 360);
    EXPECT_TRUE(empty->IsDropDownShown());
}

} // namespace
} // namespace Vosk
