// The sample-rate panel: rate buttons enabled and checked from the device's list, the message box for rates
// without a button, the rate the user picks announced once and the device's own values never, the combo box
// in external-clock mode, and the panel created from a skin by the application.
#include "panel/ui/SampleRatePanel.h"

#include "app/OSWindow.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/ListBox.h"
#include "foundation/Holders.h"
#include "panel/ui/BufferSizePanel.h"
#include "panel/ui/testing/PanelSkin.h"
#include "panel/ui/testing/ViewsWindow.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"
#include "testing/ScriptedLibrary.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Rates = std::vector<double>;

// ShowRateNotSupported joins first segment, rate and this text with single spaces. It must equal
// the second segment in kStrings character for character, double space included.
const std::wstring kSegment2 = L"is not supported by this control panel, but the driver reports that it is "
                               L"available.  Please download and install the latest driver package for your "
                               L"device.";

const std::string kStrings = R"(<StringTables><StringTable ID="Test.Box|rates">
  <String ID="SAMPLE_RATE_NOT_SUPPORTED_TITLE"><Locale LCID="0x0009">Veltra Corvid Tessel Error</Locale></String>
  <String ID="SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1"><Locale LCID="0x0009">The Sample Rate</Locale></String>
  <String ID="SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2"><Locale LCID="0x0009">is not supported by this control panel, but the driver reports that it is available.  Please download and install the latest driver package for your device.</Locale></String>
</StringTable></StringTables>)";

// Same order as the panel's own table. Each name starts with the six letters "button", which
// ButtonStates skips with name + 6.
const char* const kButtonNames[] = {"button8000",  "button22050", "button44100",  "button48000",
                                    "button88200", "button96000", "button176400", "button192000"};

// The eight rate buttons in two rows of four.
std::string AllRateButtons()
{
    std::string buttons;
    for (int i = 0; i < 8; ++i)
    {
        // Index 3, button48000, lands at (220, 10), and index 4, button88200, starts the second
        // row at (10, 40). The pointer and pixel positions in the tests depend on this grid.
        buttons += Testing::RadioButton(kButtonNames[i], 10 + 70 * (i % 4), 10 + 30 * (i / 4));
    }
    return buttons;
}

Array<double> ArrayOf(const Rates& rates)
{
    Array<double> array;
    for (double rate : rates)
    {
        array.Add(rate);
    }
    return array;
}

// Records the rates the panel announces.
class RateLog : public LNotificationClient
{
public:
    static RCPtr<RateLog> Create() { return RCPtr<RateLog>(new RateLog()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        const RCPtr<LHolder<double>> rate = RCPtr<LHolder<double>>::CastFrom(notification->GetParameter());
        // A parameter that is no double holder is logged as -1.0, which equals no real rate, so
        // the comparison in the test fails instead of the null being dereferenced.
        rates.push_back(rate ? *rate->Get() : -1.0);
        return 0;
    }
    // Empties the log as it reads it, so each check sees only the rates announced since the
    // previous one.
    Rates Take() { return std::exchange(rates, {}); }

    Rates rates;

protected:
    RateLog() = default;
};

// Each test calls Open with the controls its skin should have; only then is panel set and the log
// subscribed. Tests then drive the panel through its methods or the pointer and compare button
// states, combo box text and logged rates.
class SampleRatePanelTest : public testing::Test
{
protected:
    void Open(const std::string& children)
    {
        // Both classes are registered before skin.Open, since the skin text names them and its
        // controls are created from those names.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"ControlPanel.Panel.SampleRate",
                                            &LControl::CreateFunction<LSampleRatePanel>);
        skin.osWindow.active = true;
        skin.Open(Testing::PanelSkin("ControlPanel.Panel.SampleRate", "rates", children), L"top");
        panel = skin.Find<LSampleRatePanel>(L"rates");
        // A missing panel stops here, before the log would subscribe to a null distributor.
        ASSERT_TRUE(panel);
        log->Register(ConstRCPtr<LNotificationDistributor>(panel.Get()), LSampleRatePanel::SampleRateChange,
                      0);
    }
    // Runs before the fixture's members are destroyed, so the log has let go of the panel while
    // both still exist.
    void TearDown() override { log->UnregisterAll(); }

    RCPtr<LButton> ButtonOf(const char* name) const
    {
        // Widens the name character by character, which is enough for these ASCII names;
        // "button8000" becomes the path "rates/button8000".
        return skin.Find<LButton>(L"rates/" +
                                  std::wstring(name, name + std::char_traits<char>::length(name)));
    }
    // The names of the enabled buttons and of the checked ones.
    std::string ButtonStates() const
    {
        // Builds text such as "enabled [44100 48000] checked [48000]", in table order. A button
        // the skin lacks is skipped, so the helper also serves skins with only a few of them.
        std::string enabled;
        std::string checked;
        for (const char* name : kButtonNames)
        {
            const RCPtr<LButton> button = ButtonOf(name);
            if (button && button->IsEnabled(0))
            {
                enabled += std::string(enabled.empty() ? "" : " ") + (name + 6);
            }
            if (button && button->IsChecked())
            {
                checked += std::string(checked.empty() ? "" : " ") + (name + 6);
            }
        }
        return "enabled [" + enabled + "] checked [" + checked + "]";
    }
    std::wstring ComboText() const { return Testing::TextOf(skin.Find(L"rates/comboBoxSampleRate")); }

    // Members are destroyed in reverse order: the log and panel references go first, then the
    // pointer and the skin, and the virtual time last.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin{kStrings};
    Testing::Pointer pointer{skin};
    RCPtr<LSampleRatePanel> panel;
    RCPtr<RateLog> log = RateLog::Create();
};

TEST_F(SampleRatePanelTest, TheButtonsOfTheAvailableRatesAreEnabledAndTheSelectedOneChecked)
{
    Open(AllRateButtons() + Testing::ComboBox("comboBoxSampleRate", 10, 100));
    EXPECT_EQ(ButtonStates(), "enabled [8000 22050 44100 48000 88200 96000 176400 192000] checked []")
        << "nothing is disabled before the device's list";
    // The internal clock: the combo box follows the selected entry.
    panel->SetExternalClock(false);

    // The steps share one panel, so their order matters. "The same again" answers 1 because the
    // step before applied the same list and index, and the two refused steps expect exactly what
    // "a longer list" left behind.
    const struct
    {
        const char* name;
        Rates rates;
        std::uint32_t index;
        bool enabled;
        std::int32_t answer;
        const char* buttons;
        const wchar_t* combo;
        bool comboEnabled;
    } steps[] = {
        {"two rates", {44100, 48000}, 1, true, 0, "enabled [44100 48000] checked [48000]", L"48000", true},
        {"the same again",
         {44100, 48000},
         1,
         true,
         1,
         "enabled [44100 48000] checked [48000]",
         L"48000",
         true},
        {"fixed by the device",
         {44100, 48000},
         1,
         false,
         1,
         "enabled [48000] checked [48000]",
         L"48000",
         false},
        {"another selection",
         {44100, 48000},
         0,
         true,
         0,
         "enabled [44100 48000] checked [44100]",
         L"44100",
         true},
        {"a longer list",
         {44100, 48000, 96000},
         2,
         true,
         0,
         "enabled [44100 48000 96000] checked [96000]",
         L"96000",
         true},
        {"an index past the end",
         {44100, 48000},
         2,
         true,
         VOSK_E_INVALIDARG,
         "enabled [44100 48000 96000] checked [96000]",
         L"96000",
         true},
        {"an empty list",
         {},
         0,
         true,
         VOSK_E_INVALIDARG,
         "enabled [44100 48000 96000] checked [96000]",
         L"96000",
         true},
    };
    const RCPtr<LComboBox> combo = skin.Find<LComboBox>(L"rates/comboBoxSampleRate");
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(panel->SetAvailableRates(ArrayOf(step.rates), step.index, step.enabled), step.answer);
        EXPECT_EQ(ButtonStates(), step.buttons);
        EXPECT_EQ(ComboText(), step.combo);
        EXPECT_EQ(combo->IsEnabled(0), step.comboEnabled);
    }
    // The three entries come from "a longer list"; the refused calls after it did not touch the
    // combo box.
    EXPECT_EQ(combo->GetList()->GetItemCount(), 3u);
    // Several steps changed the combo box selection, so an empty log shows that the guard covered
    // those changes.
    EXPECT_TRUE(log->Take().empty()) << "the device's values are not announced back";
    // Each rate used in the steps has a button in this skin, so no message is due.
    EXPECT_TRUE(skin.app->messageBoxes.empty());
}

TEST_F(SampleRatePanelTest, ARateWithoutAButtonIsReportedEachTimeTheRatesAreApplied)
{
    // No button for 96000 in this skin.
    Open(Testing::RadioButton("button44100", 10, 10) + Testing::RadioButton("button48000", 80, 10));
    // Two ways to have no button: 32000 is not in the panel's table at all, while 96000 is in it
    // but its button is absent from this skin.
    const Array<double> rates = ArrayOf({32000, 44100, 96000});
    EXPECT_EQ(panel->SetAvailableRates(rates, 1, true), 0);
    // Nothing changed, hence 1, yet the buttons are updated again and both rates are reported
    // again: two messages per call, four in all.
    EXPECT_EQ(panel->SetAvailableRates(rates, 1, true), 1);
    // An assertion, because the loop below indexes the first four boxes.
    ASSERT_EQ(skin.app->messageBoxes.size(), 4u);
    const std::wstring texts[] = {L"The Sample Rate 32000.000000 " + kSegment2,
                                  L"The Sample Rate 96000.000000 " + kSegment2};
    for (std::size_t i = 0; i < 4; ++i)
    {
        const auto& box = skin.app->messageBoxes[i];
        // The boxes come in list order for each call, 32000, 96000, 32000, 96000, so i % 2 picks
        // the expected text.
        EXPECT_TRUE(box.message.Equals(texts[i % 2].c_str())) << i;
        EXPECT_TRUE(box.caption.Equals(L"Veltra Corvid Tessel Error"));
        EXPECT_EQ(box.style, 0x10u) << "the error icon";
    }
    // 44100 stands between the two reported rates, so it is reached only if the loop goes on after
    // a message. 48000 has a button but is not in the list and stays disabled.
    EXPECT_EQ(ButtonStates(), "enabled [44100] checked [44100]") << "the other rates are still handled";
}

TEST_F(SampleRatePanelTest, TheUsersChoiceIsAnnouncedOnceAndOnlyTheUsers)
{
    Open(AllRateButtons() + Testing::PushButton("buttonOther", 10, 70) +
         Testing::ComboBox("comboBoxSampleRate", 10, 100));
    // Index 0 selects 44100, so the click on 48000 below is a real change.
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000}), 0, true), 0);

    // Inside button48000, whose corner is at (220, 10).
    pointer.Move(240, 20);
    pointer.Press(240, 20);
    pointer.Release(240, 20);
    EXPECT_EQ(log->Take(), Rates{48000}) << "the click on button48000";
    EXPECT_EQ(ButtonStates(), "enabled [44100 48000] checked [48000]") << "a radio button checks itself";

    // Inside buttonOther, placed at (10, 70). The panel looks up only its own eight names, so it
    // has no subscription for this one.
    pointer.Move(20, 80);
    pointer.Press(20, 80);
    pointer.Release(20, 80);
    EXPECT_EQ(log->Take(), Rates{}) << "a button that is no rate's";

    const RCPtr<LComboBox> combo = skin.Find<LComboBox>(L"rates/comboBoxSampleRate");
    // Called from outside the panel, so the guard is off and the change counts as the user's.
    // Entry 1 is looked up in the panel's list, giving 48000.
    combo->SelectItem(1);
    EXPECT_EQ(log->Take(), Rates{48000}) << "the entry the user chose";

    // What the device says is shown, never sent back.
    EXPECT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000, 96000}), 0, true), 0);
    // The panel starts in external-clock mode and SetExternalClock has not been called yet, so
    // this call writes the combo box text as well.
    EXPECT_EQ(panel->SetSampleRate(44100), 0);
    panel->SetExternalClock(false);
    // Entry 0, set with the new list, has replaced the user's entry 1.
    EXPECT_EQ(combo->GetSelectedIndex(), 0);
    // All three calls above wrote to the combo box, each under the guard.
    EXPECT_EQ(log->Take(), Rates{});
}

TEST_F(SampleRatePanelTest, TheDevicesRateChecksItsButtonAgainAfterAClickItDidNotTake)
{
    Open(AllRateButtons());
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000}), 0, true), 0);
    // The click moves the check mark to 48000 by the button's own doing; the panel still holds
    // index 0.
    pointer.Move(240, 20);
    pointer.Press(240, 20);
    pointer.Release(240, 20);
    ASSERT_EQ(ButtonStates(), "enabled [44100 48000] checked [48000]");

    EXPECT_EQ(panel->SetSampleRate(44100), 0);
    EXPECT_EQ(ButtonStates(), "enabled [44100 48000] checked [44100]") << "the rate the device keeps";
    // 96000 has a button, but the list {44100, 48000} lacks it, so the IndexOf test keeps the
    // check mark where it is.
    EXPECT_EQ(panel->SetSampleRate(96000), 0);
    EXPECT_EQ(ButtonStates(), "enabled [44100 48000] checked [44100]") << "a rate not offered checks nothing";
    EXPECT_EQ(log->Take(), Rates{48000}) << "only the click";
}

TEST_F(SampleRatePanelTest, AComboBoxAloneShowsTheExternalClocksRate)
{
    Open(Testing::ComboBox("comboBoxSampleRate", 10, 10));
    EXPECT_TRUE(panel->IsExternalClock()) << "until a clock source is selected";
    // The current rate is still 0.0, so the entry's rate is adopted although the clock is
    // external.
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000}), 0, true), 0);
    EXPECT_EQ(ComboText(), L"44100");
    EXPECT_EQ(panel->GetSampleRate(), 44100.0) << "the first rate is taken while none is known";

    EXPECT_EQ(panel->SetSampleRate(47999), 0);
    EXPECT_EQ(ComboText(), L"47999") << "a rate in no list, without decimals";
    EXPECT_EQ(panel->GetSampleRate(), 47999.0);
    // The text matches no entry, so the combo box itself has no selection any more.
    EXPECT_EQ(skin.Find<LComboBox>(L"rates/comboBoxSampleRate")->GetSelectedIndex(), -1);

    // The panel keeps its own index, still 0, and so finds 44100 again although the combo box
    // reports -1.
    panel->SetExternalClock(false);
    EXPECT_FALSE(panel->IsExternalClock());
    EXPECT_EQ(ComboText(), L"44100") << "the selected entry again";
    EXPECT_EQ(panel->GetSampleRate(), 44100.0);
    // The call succeeds and the rate is stored, but outside external-clock mode the text is left
    // alone.
    EXPECT_EQ(panel->SetSampleRate(48000), 0);
    EXPECT_EQ(ComboText(), L"44100") << "with an internal clock the entry shows";
    EXPECT_EQ(log->Take(), Rates{});
}

TEST_F(SampleRatePanelTest, RateButtonsKeepThePanelOutOfExternalClockMode)
{
    Open(AllRateButtons());
    // The request is combined with !HasRateButtons(), so with buttons bound it has the same effect
    // as passing false.
    panel->SetExternalClock(true);
    EXPECT_FALSE(panel->IsExternalClock());
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000}), 1, true), 0);
    EXPECT_EQ(panel->GetSampleRate(), 48000.0);
}

TEST_F(SampleRatePanelTest, APanelWithNeitherButtonsNorComboBoxHasNothingToShow)
{
    // A label is none of the controls Initialize looks for, so the panel opens normally with
    // nothing bound.
    Open(Testing::PanelLabel("labelSampleRate", 10, 10));
    EXPECT_EQ(panel->SetAvailableRates(ArrayOf({44100}), 0, true), VOSK_E_NOTIMPL);
    EXPECT_EQ(panel->SetAvailableRates(ArrayOf({}), 0, true), VOSK_E_INVALIDARG)
        << "the list is checked first";
    EXPECT_EQ(panel->SetSampleRate(48000), VOSK_E_NOTIMPL);
    EXPECT_EQ(panel->GetSampleRate(), 48000.0) << "kept all the same";
}

// Drawn through GDI+ in a headless window: the buttons of rates the device does not offer, or that it holds
// fixed, show their disabled look; the selected one its checked look.
TEST(SampleRatePanelPixels, TheRateButtonsShowTheirStatesInTheWindow)
{
    // This test does not use the fixture, so it sets up virtual time, skin and control classes
    // itself.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin(kStrings);
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Factory().RegisterControlClass(L"ControlPanel.Panel.SampleRate",
                                        &LControl::CreateFunction<LSampleRatePanel>);
    skin.LoadSkin(Testing::PanelSkin("ControlPanel.Panel.SampleRate", "rates", AllRateButtons()));
    auto* window = new OSWindow();
    ASSERT_TRUE(window->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr));
    const HWND handle = window->m_hWnd;
    ASSERT_EQ(window->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(window->GetRootWindow()->CreateRootControl(L"top"), 0);
    const RCPtr<LSampleRatePanel> panel(dynamic_cast<LSampleRatePanel*>(
        window->GetRootWindow()->GetRootControl()->FindChild(L"rates").Get()));
    ASSERT_TRUE(panel);

    // The centre of each button, in table order.
    const auto expect = [&](const std::vector<std::uint32_t>& colors)
    {
        // Painting is driven by window messages, which have to be worked off before the pixels are
        // read.
        tessel::um::RunUntilIdle();
        for (int i = 0; i < 8; ++i)
        {
            // For index 5, button96000, this is (40 + 70, 20 + 30) = (110, 50).
            EXPECT_EQ(tessel::um::ReadPixel(handle, 40 + 70 * (i % 4), 20 + 30 * (i / 4)), colors[i])
                << kButtonNames[i];
        }
    };
    using Testing::PanelGreen;
    using Testing::PanelGrey;
    using Testing::PanelRed;
    // Before any list arrives the buttons are enabled and unchecked, which shows as grey.
    expect({PanelGrey, PanelGrey, PanelGrey, PanelGrey, PanelGrey, PanelGrey, PanelGrey, PanelGrey});
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000, 96000}), 1, true), 0);
    // Index 1 of the list is 48000, the fourth button, drawn green as the checked one. 44100 and
    // 96000 are offered and stay grey; the rest are disabled and red.
    expect({PanelRed, PanelRed, PanelGrey, PanelGreen, PanelRed, PanelGrey, PanelRed, PanelRed});
    ASSERT_EQ(panel->SetAvailableRates(ArrayOf({44100, 48000, 96000}), 1, false), 1);
    // The answer was 1, yet 44100 and 96000 have turned red: the enabled flag takes effect without
    // a change of list or index.
    expect({PanelRed, PanelRed, PanelRed, PanelGreen, PanelRed, PanelRed, PanelRed, PanelRed});
    panel->SetEnabled(false);
    // With the whole panel disabled, the checked button is red too: the disabled look wins over
    // the checked one.
    expect({PanelRed, PanelRed, PanelRed, PanelRed, PanelRed, PanelRed, PanelRed, PanelRed});

    ::DestroyWindow(handle);
    // Works off the messages left by the destruction while the skin and the virtual time still
    // exist.
    tessel::um::RunUntilIdle();
}

// Unlike the tests above, this one registers no control class itself, so the panels appear only if
// the class names in the skin are already known.
TEST(ApplicationControlClasses, TheSkinsPanelElementsBecomeThePanels)
{
    tessel::core::VirtualTimeScope time;
    // The registry and the library are declared before the window, so they outlive it.
    tessel::registry::TemporaryRegistry registry;
    ScriptedLibrary library;
    Testing::ViewsWindow views(Testing::ViewSkin(
        R"(<SubControl Class="ControlPanel.Panel.SampleRate" Name="panelSampleRate" XSizeAbs="200" YSizeAbs="50"/>
           <SubControl Class="ControlPanel.Panel.BufferSize" Name="panelBufferSize" YPositionAbs="60"
                       XSizeAbs="200" YSizeAbs="50"/>)"));
    // The element has no children, which shows that Initialize succeeds with neither combo box nor
    // buttons.
    EXPECT_TRUE(views.Find<LSampleRatePanel>(L"panelSampleRate"));
    EXPECT_TRUE(views.Find<LBufferSizePanel>(L"panelBufferSize")) << "created without its sub-controls";
}

} // namespace
} // namespace Vosk
