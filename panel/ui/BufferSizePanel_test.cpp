// The buffer-size panel: the device's ladder in the combo box or on the slider, the sizes the device shows
// never announced back, the user's choice by combo box, step buttons and slider drags announced once, and a
// skin that lacks some of the panel's sub-controls.
#include "panel/ui/BufferSizePanel.h"

#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/Slider.h"
#include "foundation/Holders.h"
#include "panel/ui/testing/PanelSkin.h"
#include "testing/ParamLiterals.h"

#include <core/Clock.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Sizes = std::vector<std::int32_t>;

// Builds the list in the order the panel expects. Ladder(64, 4096, 32) describes (4096 - 64) / 32
// + 1 = 127 positions.
Variant Ladder(std::int32_t minimum, std::int32_t maximum, std::int32_t granularity)
{
    return List({Int32(minimum), Int32(maximum), Int32(granularity)});
}

// Copies by length into a standard string, so that the assertions can compare it with a literal
// and print it when they differ.
std::wstring Text(const StringT<wchar_t, char>& text)
{
    return std::wstring(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
}

// The combo box's buffer, the size label and its two captions above the slider row: the decrement button,
// the slider (track from window x 40 to 240 at y 70) and the increment button.
std::string FullPanel()
{
    return Testing::ComboBox("comboBoxBuffer", 10, 10) + Testing::PanelLabel("labelValue", 120, 10) +
           Testing::PanelLabel("labelBufferSize", 200, 10) +
           Testing::PanelLabel("labelBufferSizePow2", 200, 40) + Testing::PushButton("buttonDec", 5, 70) +
           Testing::Slider("slider", 30, 70) + Testing::PushButton("buttonInc", 255, 70);
}

// Records the sizes the panel announces.
class SizeLog : public LNotificationClient
{
public:
    static RCPtr<SizeLog> Create() { return RCPtr<SizeLog>(new SizeLog()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        const auto size = RCPtr<LHolder<std::int32_t>>::CastFrom(notification->GetParameter());
        // A notification without a holder of the expected type is recorded as -1, so it shows up
        // as a wrong value in the comparison instead of being lost.
        sizes.push_back(size ? *size->Get() : -1);
        return 0;
    }
    // Empties the log as it returns it, so an expectation covers only the announcements since the
    // previous Take. Sizes{512} is a vector with the single element 512, not 512 elements.
    Sizes Take() { return std::exchange(sizes, {}); }

    Sizes sizes;

protected:
    SizeLog() = default;
};

// A test calls Open first, since the panel and control pointers are null until then. Device values
// are then set on the panel directly, while user input goes through the combo box or the pointer.
class BufferSizePanelTest : public testing::Test
{
protected:
    void Open(const std::string& children = FullPanel())
    {
        // The classes must be registered before the skin opens, because the skin creates its
        // controls by these names.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"ControlPanel.Panel.BufferSize",
                                            &LControl::CreateFunction<LBufferSizePanel>);
        skin.osWindow.active = true;
        skin.Open(Testing::PanelSkin("ControlPanel.Panel.BufferSize", "sizes", children), L"top");
        panel = skin.Find<LBufferSizePanel>(L"sizes");
        ASSERT_TRUE(panel);
        combo = skin.Find<LComboBox>(L"sizes/comboBoxBuffer");
        slider = skin.Find<LSlider>(L"sizes/slider");
        // The log subscribes after the skin has opened, so it does not see anything the panel
        // might send while it is being created.
        log->Register(ConstRCPtr<LNotificationDistributor>(panel.Get()), LBufferSizePanel::BufferSizeChange,
                      0);
    }
    // Ends the log's subscription while the panel and the window still exist; the fixture's
    // members are destroyed only after this.
    void TearDown() override { log->UnregisterAll(); }

    // Reads the flag in the control's own layout descriptor. The control must be present in the
    // skin.
    bool Visible(const std::string& name) const
    {
        return skin.Find(L"sizes/" + std::wstring(name.begin(), name.end()))
            ->GetLayoutDescriptor()
            ->IsVisible;
    }
    std::wstring ShownSize() const { return Text(skin.Find(L"sizes/labelValue")->GetText()); }
    std::wstring ComboItem(std::int32_t index) const { return Text(combo->GetItem(index)->ToString()); }
    void Click(std::int32_t x, std::int32_t y)
    {
        pointer.Move(x, y);
        pointer.Press(x, y);
        pointer.Release(x, y);
    }

    // Declared before the window, so virtual time is in force before the window is built and until
    // after it is destroyed.
    tessel::core::VirtualTimeScope time;
    Testing::SkinTestWindow skin;
    // Built from the window, so it has to be declared after it.
    Testing::Pointer pointer{skin};
    RCPtr<LBufferSizePanel> panel;
    RCPtr<LComboBox> combo;
    RCPtr<LSlider> slider;
    RCPtr<SizeLog> log = SizeLog::Create();
};

// One panel goes through the whole table, so the rows depend on their order. "The same again"
// answers 1 only because the row before it set that ladder, and the refused rows expect the seven
// positions left by "doubling past the maximum".
TEST_F(BufferSizePanelTest, TheLadderShowsInTheComboBoxOrOnTheSlider)
{
    Open();
    EXPECT_EQ(combo->GetList()->GetItemCount(), 1u) << "one size 0 until the device's ladder";
    EXPECT_EQ(ComboItem(0), L"0");
    EXPECT_EQ(ShownSize(), L"0");
    EXPECT_TRUE(slider->IsSquareLaw());

    // The counts follow from the ladders. From 64 to 100 by 32 the sizes are 64, 96 and 100, hence
    // 3. From 16 to 65536 by 8 there are 65520 / 8 + 1 = 8191. Doubling from 64 reaches 4096 after
    // six steps, hence 7.
    const struct
    {
        const char* name;
        Variant sizes;
        std::int32_t answer;
        std::uint32_t count;
        bool linear;
        // Doubling: the combo box's first and last texts; linear: the sizes at the first and last positions.
        const wchar_t* first;
        const wchar_t* last;
    } steps[] = {
        {"fixed steps", Ladder(64, 4096, 32), 0, 127, true, L"64", L"4096"},
        {"the same again", Ladder(64, 4096, 32), 1, 127, true, L"64", L"4096"},
        {"doubling", Ladder(64, 4096, -1), 0, 7, false, L"64", L"4096"},
        {"a last step cut at the maximum", Ladder(64, 100, 32), 0, 3, true, L"64", L"100"},
        {"one size", Ladder(64, 64, 32), 0, 1, false, L"64", L"64"},
        {"a long ladder", Ladder(16, 65536, 8), 0, 8191, true, L"16", L"65536"},
        {"doubling past the maximum", Ladder(64, 4000, -1), 0, 7, false, L"64", L"4096"},
        {"minimum above maximum", Ladder(128, 64, 32), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"granularity -2", Ladder(64, 4096, -2), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"two elements", List({Int32(64), Int32(4096)}), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"four elements", List({Int32(64), Int32(4096), Int32(32), Int32(0)}), VOSK_E_INVALIDARG, 7, false,
         L"64", L"4096"},
        {"no list", Int32(64), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"doubling from 0", Ladder(0, 4096, -1), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"a step of 0", Ladder(64, 4096, 0), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
        {"more positions than indices", Ladder(0, -1, 1), VOSK_E_INVALIDARG, 7, false, L"64", L"4096"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // A refused ladder must leave everything as it was, so the checks below also run for the
        // rows that expect an error.
        EXPECT_EQ(panel->SetBufferSizes(step.sizes), step.answer);
        const SizeLadder& ladder = panel->GetLadder();
        EXPECT_EQ(ladder.GetCount(), step.count);
        EXPECT_EQ(ladder.IsLinear(), step.linear);
        for (const char* name : {"slider", "buttonInc", "buttonDec", "labelValue", "labelBufferSizePow2"})
        {
            // Checked for both modes: these five controls show exactly when the ladder is linear,
            // and the combo box and its caption show exactly when it is not.
            EXPECT_EQ(Visible(name), step.linear) << name;
        }
        EXPECT_EQ(Visible("comboBoxBuffer"), !step.linear);
        EXPECT_EQ(Visible("labelBufferSize"), !step.linear);
        if (step.linear)
        {
            // The right end of the track must map to the last position, for example 126 for 127
            // positions.
            EXPECT_EQ(slider->NormalizedToValue(1), step.count - 1.0);
            EXPECT_DOUBLE_EQ(slider->GetPageStep(), 1.0 / step.count) << "one position";
            // The sizes are read from the ladder here, because the combo box is not refilled in
            // this mode.
            EXPECT_EQ(Text(UIntToDecimalString(ladder.IndexToSize(0), 0)), step.first);
            EXPECT_EQ(Text(UIntToDecimalString(ladder.IndexToSize(step.count - 1), 0)), step.last);
        }
        else
        {
            EXPECT_EQ(combo->GetList()->GetItemCount(), step.count);
            EXPECT_EQ(ComboItem(0), step.first);
            EXPECT_EQ(ComboItem(static_cast<std::int32_t>(step.count) - 1), step.last);
        }
    }
    EXPECT_EQ(panel->GetLadder().IndexToSize(6), 4000u) << "the last text reads 4096, its size is 4000";
    EXPECT_EQ(panel->GetLadder().GetStep(), 0u);
    // The log has not been taken since Open, so this covers the whole table.
    EXPECT_EQ(log->Take(), Sizes{}) << "the device's ladders are not announced back";
}

TEST_F(BufferSizePanelTest, TheDevicesSizeShowsAtTheFirstPositionThatReachesIt)
{
    Open();
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, -1)), 0);
    // The order matters here too. 512 answers 1 because 300 has already moved the panel to that
    // position. A size below the minimum shows the first position, and one above the maximum shows
    // the last.
    const struct
    {
        std::uint32_t size;
        std::int32_t answer;
        std::int32_t index;
        const wchar_t* shown;
    } cases[] = {
        {256, 0, 2, L"256"}, {256, 1, 2, L"256"}, {300, 0, 3, L"512"},
        {512, 1, 3, L"512"}, {1, 0, 0, L"64"},    {0xFFFFFFFF, 0, 6, L"4096"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(panel->SetBufferSize(c.size), c.answer);
        EXPECT_EQ(panel->GetCurrentIndex(), c.index);
        EXPECT_EQ(combo->GetSelectedIndex(), c.index);
        EXPECT_EQ(ShownSize(), c.shown);
    }

    // A new ladder keeps the shown size as near as it goes.
    ASSERT_EQ(panel->SetBufferSize(512), 0);
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, 32)), 0);
    // 512 lies at (512 - 64) / 32 = 14 on the new ladder, where it was at 3 on the doubling one.
    EXPECT_EQ(panel->GetCurrentIndex(), 14);
    EXPECT_EQ(ShownSize(), L"512");
    EXPECT_DOUBLE_EQ(slider->GetValue(), 14.0 / 126);
    ASSERT_EQ(panel->SetBufferSizes(Ladder(100, 1000, 300)), 0);
    EXPECT_EQ(ShownSize(), L"700") << "100, 400, 700, 1000: the first that reaches 512";
    EXPECT_EQ(log->Take(), Sizes{});
}

TEST_F(BufferSizePanelTest, AnEntryChosenInTheComboBoxIsAnnouncedWithItsSize)
{
    Open();
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4000, -1)), 0);
    // Selecting from code sends the same notification as a user's choice. It is announced because
    // no device value is being shown at this moment.
    combo->SelectItem(3);
    EXPECT_EQ(log->Take(), Sizes{512});
    EXPECT_EQ(panel->GetCurrentIndex(), 3);
    EXPECT_EQ(ShownSize(), L"512");
    combo->SelectItem(6);
    EXPECT_EQ(log->Take(), Sizes{4000}) << "the entry reads 4096";
    combo->SelectItem(-1);
    EXPECT_EQ(log->Take(), Sizes{}) << "no entry, no size";
    // Clearing the selection leaves the panel at its last valid position.
    EXPECT_EQ(panel->GetCurrentIndex(), 6);
}

TEST_F(BufferSizePanelTest, TheStepButtonsMoveOnePositionAndRepeatWhileHeld)
{
    Open();
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, 32)), 0);
    // The point lies on the decrement button, which FullPanel places at 5, 70; the increment
    // button is at 255, 70.
    Click(15, 80);
    EXPECT_EQ(log->Take(), Sizes{}) << "the decrement button at position 0";
    EXPECT_EQ(panel->GetCurrentIndex(), 0);

    Click(265, 80);
    EXPECT_EQ(log->Take(), Sizes{96}) << "reported through the slider's value change";
    EXPECT_EQ(ShownSize(), L"96");
    EXPECT_DOUBLE_EQ(slider->GetValue(), 1.0 / 126);

    // Held: again after 0.3 s, then every 0.1 s.
    pointer.Press(265, 80);
    // The press itself steps from position 1 to 2, and the three idle calls step to 3, 4 and 5.
    // That gives the four sizes expected below, from 64 + 2 * 32 = 128 up to 64 + 5 * 32 = 224.
    for (double seconds : {0.3, 0.4, 0.5})
    {
        // The application's time is set by hand, and the idle call gives the held button its
        // chance to repeat.
        skin.app->seconds = seconds;
        skin.window->OnIdle(true);
    }
    pointer.Release(265, 80);
    EXPECT_EQ(log->Take(), (Sizes{128, 160, 192, 224}));
    Click(15, 80);
    // Back from position 5 to 4, which is 64 + 4 * 32 = 192. The release before it added no step.
    EXPECT_EQ(log->Take(), Sizes{192});
    EXPECT_EQ(panel->GetCurrentIndex(), 4);
}

TEST_F(BufferSizePanelTest, TheHiddenControlOfTheOtherModeAnnouncesNothing)
{
    Open();
    // The slider keeps the range of a two-position ladder while the sizes double.
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 96, 32)), 0);
    // Rebuilding for doubling sizes fills only the combo box, so the slider still ranges from 0 to
    // 1.
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, -1)), 0);
    // Position 2 lies outside the slider's old range. OnSliderValue returns early in this mode, so
    // the slider cannot alter the index.
    EXPECT_EQ(panel->SetBufferSize(256), 0);
    EXPECT_EQ(panel->GetCurrentIndex(), 2);
    EXPECT_EQ(ShownSize(), L"256");
    combo->SelectItem(4);
    // Entry 4 is 64 doubled four times. The single element also shows that moving the hidden
    // slider added no second announcement.
    EXPECT_EQ(log->Take(), Sizes{1024});
    EXPECT_EQ(panel->GetCurrentIndex(), 4);
    EXPECT_EQ(ShownSize(), L"1024");

    // The combo box keeps the doubling entries while the sizes grow by a step.
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, 32)), 0);
    // The shown 1024 is kept across the change of ladder: (1024 - 64) / 32 = 30.
    EXPECT_EQ(panel->GetCurrentIndex(), 30);
    Click(265, 80);
    // Position 31 is 64 + 31 * 32 = 1056. The combo box has only seven entries at this point, and
    // OnComboSelection ignores it in this mode.
    EXPECT_EQ(log->Take(), Sizes{1056});
    EXPECT_EQ(panel->GetCurrentIndex(), 31);
}

TEST_F(BufferSizePanelTest, ADraggedThumbShowsTheSizeAndAnnouncesItAtTheRelease)
{
    Open();
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, 32)), 0);
    // Passing through the doubling ladder fills the combo box with its seven entries, so it has a
    // real selection to compare during the drag. The shown size stays 64, which puts the thumb at
    // the start of the track.
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, -1)), 0);
    ASSERT_EQ(panel->SetBufferSizes(Ladder(64, 4096, 32)), 0);
    const std::int32_t comboSelection = combo->GetSelectedIndex();

    // The thumb's corner is at window x 40; held 5 pixels right of it. Halfway is a quarter with the square
    // law: 31.5 positions, rounded to 32.
    pointer.Move(45, 80);
    pointer.Press(45, 80);
    pointer.Move(145, 80);
    EXPECT_TRUE(slider->IsDragging());
    // Position 32 is 64 + 32 * 32 = 1088. The label follows the thumb during the drag, while the
    // combo box and the log must stay as they were.
    EXPECT_EQ(ShownSize(), L"1088");
    EXPECT_EQ(log->Take(), Sizes{}) << "nothing while dragged";
    EXPECT_EQ(combo->GetSelectedIndex(), comboSelection);
    pointer.Release(145, 80);
    EXPECT_EQ(log->Take(), Sizes{1088});
    EXPECT_EQ(panel->GetCurrentIndex(), 32);

    // To the end of the track, where the thumb already is at the last position's place.
    pointer.Press(45 + 100, 80);
    // The pointer goes well past the end of the track at 240, and the value must stop at the last
    // position.
    pointer.Move(400, 80);
    EXPECT_EQ(ShownSize(), L"4096");
    pointer.Release(400, 80);
    EXPECT_EQ(log->Take(), Sizes{4096});
}

TEST(BufferSizePanelSkins, APanelWithoutSomeSubControlsWorksWithThoseItFound)
{
    // The same children as in FullPanel without the slider. The slider is bound last, so the other
    // six bindings succeed before the error.
    const std::string allButSlider =
        Testing::ComboBox("comboBoxBuffer", 10, 10) + Testing::PanelLabel("labelValue", 120, 10) +
        Testing::PanelLabel("labelBufferSize", 200, 10) +
        Testing::PanelLabel("labelBufferSizePow2", 200, 40) + Testing::PushButton("buttonDec", 5, 70) +
        Testing::PushButton("buttonInc", 255, 70);
    // The missing text names the first control that Bind fails to find, followed by the number
    // passed to that call. With the combo box alone, the first binding succeeds and the second,
    // labelValue, fails.
    const struct
    {
        const char* name;
        std::string children;
        const char* missing;
    } skins[] = {
        {"combo box alone", Testing::ComboBox("comboBoxBuffer", 10, 10), "labelValue : Line 44"},
        {"no slider", allButSlider, "slider : Line 63"},
        {"nothing", "", "comboBoxBuffer : Line 41"},
    };
    tessel::core::VirtualTimeScope time;
    for (const auto& s : skins)
    {
        SCOPED_TRACE(s.name);
        Testing::SkinTestWindow skin;
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"ControlPanel.Panel.BufferSize",
                                            &LControl::CreateFunction<LBufferSizePanel>);
        // The message is written while the skin opens, so the capture has to start before that and
        // be read before it is switched off.
        tessel::um::CaptureDebugOutput(true);
        skin.Open(Testing::PanelSkin("ControlPanel.Panel.BufferSize", "sizes", s.children), L"top");
        const std::string debugLog = tessel::um::TakeDebugOutput();
        tessel::um::CaptureDebugOutput(false);
        const std::string missing(s.missing);
        // Puts the control's name and its line number into the fixed parts of the message; the
        // missing text is cut at its first separator and at the word "Line".
        const std::string expected =
            "Runtime Error : Null Pointer : LBufferSizePanel couldn't find " +
            missing.substr(0, missing.find(" : ")) +
            " : Vosk::LBufferSizePanel::Initialize : UI\\Common\\BufferSizePanel : " +
            missing.substr(missing.find("Line"));
        EXPECT_NE(debugLog.find(expected), std::string::npos) << debugLog;

        const RCPtr<LBufferSizePanel> panel = skin.Find<LBufferSizePanel>(L"sizes");
        ASSERT_TRUE(panel) << "created all the same";
        const RCPtr<SizeLog> log = SizeLog::Create();
        log->Register(ConstRCPtr<LNotificationDistributor>(panel.Get()), LBufferSizePanel::BufferSizeChange,
                      0);
        // The ladder and the position live in the panel and not in its controls, so both calls
        // must succeed with any of these skins. When the second ladder is set, 256 is kept at
        // position 6; 512 then lies at position 14, so the answer is 0 again.
        const struct
        {
            Variant ladder;
            std::uint32_t size;
        } steps[] = {{Ladder(64, 4096, -1), 256}, {Ladder(64, 4096, 32), 512}};
        for (const auto& step : steps)
        {
            EXPECT_EQ(panel->SetBufferSizes(step.ladder), 0);
            EXPECT_EQ(panel->SetBufferSize(step.size), 0);
            EXPECT_EQ(panel->GetLadder().IndexToSize(panel->GetCurrentIndex()), step.size);
        }
        if (const RCPtr<LComboBox> combo = skin.Find<LComboBox>(L"sizes/comboBoxBuffer"))
        {
            combo->SelectItem(1);
        }
        EXPECT_EQ(log->Take(), Sizes{}) << "the bindings after the missing one were skipped";
        // The window and the panel belong to this pass of the loop, so the log is detached before
        // they go.
        log->UnregisterAll();
    }
}

} // namespace
} // namespace Vosk
