/*
 * Runs the numeric field inside a test window built from skin text, feeding it keys, pointer
 * events and idle passes, and reads back the mapped value, the shown text, the filter and the
 * notifications. The fixture is built anew for each test, with "number" having all its parts and
 * "bare" none. Time is simulated: it moves when Idle sets it, so button repeats do not depend on
 * the real clock. Each test sets a range before a value, since the stored value is normalised and
 * means nothing without one.
 */
#include "controls/NumericUpDown.h"

#include "controls/Button.h"
#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"
#include "controls/ValueControlTesting.h"
#include "controls/TextBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Cuts each character down to a char, which is enough for the ASCII digits, points and signs
// compared here.
std::string Narrow(const WString& text)
{
    std::string out;
    for (const wchar_t* c = text.GetChars(); *c != 0; ++c)
    {
        out += static_cast<char>(*c);
    }
    return out;
}

// One solid look with a black label 2 pixels in.
const char* const Looks = R"(
    <Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF000000"/>
      <Colorizer Name="paper" ColorType="SolidFill" Color="0xFFE0E0E0"/></Colorizers>
    <Parts><Part Name="ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="ink"/>
      <Part Name="paper" Width="1" Height="1" ResizeType="Stretch" ColorizerName="paper"/></Parts>
    <Looks><Look Name="field"><ClientPart Name="paper" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
        OffsetBottom="0"/><TextProperties TextLeftRel="0" TextLeftAbs="2" TextRightRel="1" TextRightAbs="-2"
        TextHAlign="0" TextTopRel="0" TextTopAbs="2" TextBottomRel="1" TextBottomAbs="-2" TextVAlign="0"
        TextForegroundPart="ink"/></Look></Looks>
    <LookLists><LookList Name="plain" NumLooks="14"><Look Name="field" Index="0"/><Look Name="field" Index="1"/>
      <Look Name="field" Index="2"/><Look Name="field" Index="3"/><Look Name="field" Index="4"/>
      <Look Name="field" Index="5"/><Look Name="field" Index="6"/></LookList></LookLists>)";

// A numeric up-down 100 by 20: its text box 80 wide, the up button above the down button at its right; a
// second one whose skin has no parts; a focusable box.
std::string Skin()
{
    // The names "textBox", "buttonUp" and "buttonDown" are those Initialize looks up, so renaming
    // one here takes that part away from the control. Positions are relative to the parent: with
    // the field at 10, 10, the up button covers x 90 to 110 and y 10 to 20, and the down button
    // lies right below it.
    return std::string("<r>") + Looks + R"(<Skin Name="s">
      <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                  YSizeRel="1"><Skin Name="t">
        <SubControl Class="Framework.NumericUpDown" Name="number" XPositionAbs="10" YPositionAbs="10"
                    XSizeAbs="100" YSizeAbs="20"><Skin Name="n" LookList="plain">
          <SubControl Class="Framework.TextBox" Name="textBox" XSizeAbs="80" YSizeAbs="20">
            <Skin Name="x" LookList="plain"/></SubControl>
          <SubControl Class="Framework.Button" Name="buttonUp" XPositionAbs="80" XSizeAbs="20" YSizeAbs="10">
            <Skin Name="u" LookList="plain"/></SubControl>
          <SubControl Class="Framework.Button" Name="buttonDown" XPositionAbs="80" YPositionAbs="10"
                      XSizeAbs="20" YSizeAbs="10"><Skin Name="d" LookList="plain"/></SubControl>
        </Skin></SubControl>
        <SubControl Class="Framework.NumericUpDown" Name="bare" XPositionAbs="10" YPositionAbs="40"
                    XSizeAbs="100" YSizeAbs="20"><Skin Name="b" LookList="plain"/></SubControl>
        <SubControl Class="Test.Box" Name="box" XPositionAbs="10" YPositionAbs="80" XSizeAbs="20" YSizeAbs="20">
          <Skin Name="o" LookList="plain"/></SubControl>
      </Skin></SubControl></Skin></r>)";
}

// The owner's view of the validation: each VALIDATING and VALIDATED the control sends again, as lines.
class Owner : public LNotificationClient
{
public:
    static RCPtr<Owner> Create() { return RCPtr<Owner>(new Owner()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        // The control hands on the text box's own validation parameter in both notifications, so
        // the text recorded is the text at that moment, not a copy from the start.
        const RCPtr<LTextValidationParams> parameter =
            RCPtr<LTextValidationParams>::CastFrom(notification->GetParameter());
        const bool validating = WString(notification->GetID()).Equals(L"NID_TEXTBOX_VALIDATING");
        lines.push_back((validating ? "validating " : "validated ") + Narrow(parameter->validated));
        if (validating && reject)
        {
            // Set after the line is recorded, so a rejected text still shows in the list. The
            // control reads the flag as soon as its Notify returns.
            parameter->valid = 0;
        }
        return 0;
    }

    std::vector<std::string> lines;
    bool reject = false;

protected:
    Owner() = default;
};

class NumericUpDownTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before Open, as the skin text names Test.Box and the window builds its
        // controls from it.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.osWindow.active = true;
        skin.Open(Skin(), L"top");
        number = skin.Find<LNumericUpDown>(L"number");
        ASSERT_TRUE(number);
        text = number->GetTextBox();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // pointers without checking them.
        ASSERT_TRUE(text);
    }

    // Replaces the field's text by typing it, then presses Return.
    void Enter(const wchar_t* typed)
    {
        if (!text->HasFocus())
        {
            text->SetFocus(true);
        }
        text->SelectCharacters(0, -1);
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_DELETE, true, 0, 0), 0));
        // Each character goes through the window as a key event and so meets the character filter,
        // which a direct SetText on the text box would not show.
        for (const wchar_t* c = typed; *c != 0; ++c)
        {
            skin.window->OnKey(LKeyParam::Create(KeyCode::FromChar(static_cast<std::uint16_t>(*c), 0), 0));
        }
        skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_RETURN, true, 0, 0), 0));
    }
    void Idle(double seconds)
    {
        // The time is absolute, not a difference, and is set first so that the idle pass already
        // sees it.
        skin.app->seconds = seconds;
        skin.window->OnIdle(true);
    }

    Testing::SkinTestWindow skin;
    RCPtr<LNumericUpDown> number;
    RCPtr<LTextBox> text;
};

TEST_F(NumericUpDownTest, TypedTextIsCheckedAndClampedIntoTheRange)
{
    struct Case
    {
        const char* name;
        double minimum;
        double maximum;
        std::int32_t decimals;
        const wchar_t* start;
        const wchar_t* typed;
        double value;
        const char* shown;
    };
    // Where the filter has no point, typing "1.5" leaves "15", which clamps to 10. The last three
    // cases enter the value already set: 5 lies inside the range and keeps its typed form, while 0
    // and 10 are bounds and gain the decimal.
    const Case cases[] = {
        {"above the maximum", 0, 10, 0, L"3", L"12", 10, "10"},
        {"a leading minus", -5, 5, 0, L"3", L"-4", -4, "-4"},
        {"a lone minus", -5, 5, 0, L"3", L"-", 3, "3"},
        {"an inner minus", -5, 5, 0, L"3", L"2-1", 3, "3"},
        {"below the minimum", -5, 5, 0, L"3", L"-9", -5, "-5"},
        {"no point without decimals", 0, 10, 0, L"3", L"1.5", 10, "10"},
        {"two decimals", 0, 10, 2, L"3", L"1.5", 1.5, "1.50"},
        {"two points", 0, 10, 2, L"3", L"1.2.3", 3, "3.00"},
        {"a lone point", 0, 10, 2, L"3", L".", 3, "3.00"},
        {"nothing", 0, 10, 2, L"3", L"", 3, "3.00"},
        {"the same value keeps its form", 0, 10, 1, L"5", L"5", 5, "5"},
        {"the same minimum is formatted", 0, 10, 1, L"0", L"0", 0, "0.0"},
        {"the same maximum is formatted", 0, 10, 1, L"10", L"10", 10, "10.0"},
    };
    for (const Case& c : cases)
    {
        // The decimals go first because SetValueRange is what rebuilds the filter from them.
        number->SetDecimals(c.decimals);
        ASSERT_EQ(number->SetValueRange(c.minimum, c.maximum, 0), 0);
        // All cases share one control, so the starting value is set again each time; otherwise the
        // last case's normalised value would carry over into the new range.
        number->SetText(c.start);
        Enter(c.typed);
        EXPECT_DOUBLE_EQ(number->GetMappedValue(), c.value) << c.name;
        EXPECT_EQ(Narrow(text->GetText()), c.shown) << c.name;
    }
}

TEST_F(NumericUpDownTest, TheFilterFollowsTheRangeAndTheDecimals)
{
    ASSERT_EQ(number->SetValueRange(0, 10, 0), 0);
    EXPECT_EQ(Narrow(text->GetCharacterFilter()), "0123456789");
    number->SetDecimals(2);
    ASSERT_EQ(number->SetValueRange(-1, 1, 0), 0);
    EXPECT_EQ(Narrow(text->GetCharacterFilter()), "0123456789.-");
    // No value was set so far: the normalised 0 now maps to the new minimum, -1, with two
    // decimals.
    EXPECT_EQ(Narrow(text->GetText()), "-1.00");

    EXPECT_EQ(number->SetValueRange(0, 10, 1), VOSK_E_INVALIDARG) << "logarithmic needs positive bounds";
    EXPECT_EQ(number->SetValueRange(1, 10, 2), VOSK_E_INVALIDARG);
    EXPECT_EQ(Narrow(text->GetCharacterFilter()), "0123456789.-") << "nothing changed";
    EXPECT_EQ(number->SetValueRange(1, 100, 1), 0);
    // SetText parses the string itself without the typing filter: the blanks are skipped and "abc"
    // ends the number at 10.
    number->SetText(L"  10abc");
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 10);
    EXPECT_EQ(Narrow(text->GetText()), "10.00");
    EXPECT_TRUE(number->GetText().IsEmpty()) << "the control's own text stays";
}

TEST_F(NumericUpDownTest, TheOwnerSeesTheValidationAndMayReject)
{
    ASSERT_EQ(number->SetValueRange(0, 10, 0), 0);
    number->SetText(L"3");
    const RCPtr<Owner> owner = Owner::Create();
    // Registered with the control, not with its text box, so the lines show what the control sends
    // again.
    owner->Register(ConstRCPtr<LNotificationDistributor>(number.Get()), L"NID_TEXTBOX_VALIDATING", 0);
    owner->Register(ConstRCPtr<LNotificationDistributor>(number.Get()), L"NID_TEXTBOX_VALIDATED", 0);
    // Return starts the outer validation, which reports 7 and sets the value. That writes the text
    // and validates it in a nested round, which reports "validating 7" and "validated 7" before
    // the outer round ends with its own "validated 7".
    Enter(L"7");
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 7);
    // Setting the value shows it and validates it once more inside the first validation.
    EXPECT_EQ(owner->lines,
              (std::vector<std::string>{"validating 7", "validating 7", "validated 7", "validated 7"}));
    owner->lines.clear();
    owner->reject = true;
    // With the flag set the value stays untouched, so there is no nested round, and no VALIDATED
    // follows: one line in all.
    Enter(L"9");
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 7);
    EXPECT_EQ(Narrow(text->GetText()), "9") << "rejected by the owner: nothing applied";
    EXPECT_EQ(owner->lines, std::vector<std::string>{"validating 9"});
    owner->UnregisterAll();
}

TEST_F(NumericUpDownTest, AHeldButtonRepeatsItsStepUpToTheMaximum)
{
    ASSERT_EQ(number->SetValueRange(0, 5, 0), 0);
    number->SetText(L"2");
    Testing::Pointer pointer(skin);
    // The point lies in the up button, x 90 to 110 and y 10 to 20 in the window.
    pointer.Move(95, 12);
    pointer.Press(95, 12);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 3) << "at the press";
    // The press itself made the step from 2 to 3. The pass at 0.2 is still too early for a repeat;
    // those at 0.3 and 0.4 bring one step each.
    Idle(0.2);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 3);
    Idle(0.3);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 4);
    Idle(0.4);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 5);
    // The button is still held, so another step would give 6; the value stays at the range's end.
    Idle(0.5);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 5) << "clamped at the maximum";
    EXPECT_EQ(Narrow(text->GetText()), "5");
    pointer.Release(95, 12);

    number->SetStep(2);
    // Now in the down button, y 20 to 30. The press alone makes the step, 5 - 2 = 3, with no idle
    // pass needed.
    pointer.Move(95, 25);
    pointer.Press(95, 25);
    pointer.Release(95, 25);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 3) << "the down button by the step";
}

TEST_F(NumericUpDownTest, UpAndDownKeysStepOncePerPress)
{
    ASSERT_EQ(number->SetValueRange(0, 10, 0), 0);
    number->SetText(L"4");
    // The keys go to the focused text box first and reach the control's OnUnhandledKey from there.
    text->SetFocus(true);
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_UP, true, 0, 0), 0));
    Idle(0.15);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 5);
    // A simulated click must not act like a held button: long after the key, the value is still 4
    // + 1 = 5.
    Idle(1);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 5) << "one step per press";
    // Two presses with an idle pass after each take the value from 5 to 3.
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_DOWN, true, 0, 0), 0));
    Idle(1.15);
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_DOWN, true, 0, 0), 0));
    Idle(1.3);
    EXPECT_DOUBLE_EQ(number->GetMappedValue(), 3);
    EXPECT_EQ(Narrow(text->GetText()), "3");
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), text.Get()) << "the buttons never take the focus";
}

TEST_F(NumericUpDownTest, ASkinWithoutPartsGivesAControlWithoutThem)
{
    const RCPtr<LNumericUpDown> bare = skin.Find<LNumericUpDown>(L"bare");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->GetTextBox());
    EXPECT_EQ(bare->SetValueRange(-5, 5, 0), 0);
    // The value path works without a text box, as OnValueChanged returns early when there is none.
    EXPECT_EQ(bare->SetText(L"2"), 0);
    EXPECT_DOUBLE_EQ(bare->GetMappedValue(), 2);
    // The 1 comes from ClickButton finding no button, so the value below must still be 2.
    EXPECT_EQ(bare->OnUnhandledKey(LKeyParam::Create(KeyCode::FromKey(VK_UP, true, 0, 0), 0)), 1);
    EXPECT_DOUBLE_EQ(bare->GetMappedValue(), 2);
}

} // namespace
} // namespace Vosk
