/*
 * Drives an LProgressBar inside a skinned test window and reads back what its parts show. The
 * fixture opens a skin with one complete bar and one bare bar, and TimeWords supplies the words
 * for the label. The cases check the overlay and percentage, the wording of given times, and an
 * estimate from its start to its end, moving the clock by hand through At.
 */
#include "controls/ProgressBar.h"

#include "controls/SkinTestWindow.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A bar 300 by 20 with its overlay and both labels, and one with no parts; the framework's time words.
std::string TimeWords()
{
    // The ids have to match those LProgressBar::Initialize looks up, since the expected texts are
    // made of these words.
    std::string words = R"(<StringTables><StringTable ID="Framework">)";
    for (const auto& [id, text] : {std::pair{"HOURS_SINGULAR", "hour"},
                                   {"HOURS_PLURAL", "hours"},
                                   {"MINUTES_SINGULAR", "minute"},
                                   {"MINUTES_PLURAL", "minutes"},
                                   {"SECONDS_SINGULAR", "second"},
                                   {"SECONDS_PLURAL", "seconds"},
                                   {"REMAINING", "remaining"}})
    {
        words +=
            std::string(R"(<String ID=")") + id + R"("><Locale LCID="0x0009">)" + text + "</Locale></String>";
    }
    return words + "</StringTable></StringTables>";
}

// gtest builds a new fixture for each case, so a case starts with a newly opened skin and a bar
// that is not estimating.
class ProgressBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registered ahead of Open, because the skin names this class for its plain boxes.
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(R"(<r><Skin Name="s">
            <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                        YSizeRel="1"><Skin Name="t">
              <SubControl Class="Framework.ProgressBar" Name="bar" XSizeAbs="300" YSizeAbs="20"><Skin Name="b">
                <SubControl Class="Test.Box" Name="activeOverlay" XPositionAbs="0" XSizeAbs="300" YSizeAbs="20">
                  <Skin Name="o"/></SubControl>
                <SubControl Class="Framework.Label" Name="percentCompleteLabel" XSizeAbs="40" YSizeAbs="20">
                  <Skin Name="p"/></SubControl>
                <SubControl Class="Framework.Label" Name="timeRemainingLabel" XPositionAbs="50" XSizeAbs="200"
                            YSizeAbs="20"><Skin Name="r"/></SubControl>
              </Skin></SubControl>
              <SubControl Class="Framework.ProgressBar" Name="bare" YPositionAbs="30" XSizeAbs="300" YSizeAbs="20">
                <Skin Name="e"/></SubControl>
            </Skin></SubControl></Skin></r>)",
                  L"top");
        bar = skin.Find<LProgressBar>(L"bar");
        // A fatal failure in SetUp keeps the test body from running, so the cases use bar without
        // checking it.
        ASSERT_TRUE(bar);
        overlay = skin.Find(L"bar/activeOverlay");
        percent = skin.Find(L"bar/percentCompleteLabel");
        remaining = skin.Find(L"bar/timeRemainingLabel");
    }

    static bool Shown(const RCPtr<LControl>& part) { return part->GetLayoutDescriptor()->IsVisible; }
    static std::wstring Text(const RCPtr<LControl>& label) { return label->GetText().GetChars(); }
    void At(double seconds, double percentDone)
    {
        // The clock moves first because the bar reads it while handling the new value. At(25, 20)
        // means 20 percent at 25 seconds, passed on as 0.2.
        skin.app->seconds = seconds;
        bar->SetValue(bar->ValueToNormalized(percentDone));
    }

    // The words go in when the window is constructed, before SetUp, because the bar copies them
    // once in Initialize.
    Testing::SkinTestWindow skin{"<StringTables/>", TimeWords()};
    RCPtr<LProgressBar> bar;
    RCPtr<LControl> overlay;
    RCPtr<LControl> percent;
    RCPtr<LControl> remaining;
};

TEST_F(ProgressBarTest, TheOverlayAndThePercentageFollowTheValue)
{
    EXPECT_TRUE(bar->IsNotFocusable());
    EXPECT_FALSE(Shown(overlay)) << "at 0";
    EXPECT_EQ(Text(percent), L"0");
    EXPECT_FALSE(Shown(remaining));
    EXPECT_EQ(bar->NormalizedToValue(0.5), 50) << "a range of 0 to 100";

    bar->SetValue(0.5);
    EXPECT_TRUE(Shown(overlay));
    EXPECT_EQ(overlay->GetBounds().width, 150);
    EXPECT_EQ(overlay->GetBounds().x, 0);
    EXPECT_EQ(Text(percent), L"50");
    // 33.3 percent of 300 is 99.9, so the width rounds up while the text rounds down.
    bar->SetValue(0.333);
    EXPECT_EQ(overlay->GetBounds().width, 100);
    EXPECT_EQ(Text(percent), L"33");
    bar->SetValue(0);
    EXPECT_FALSE(Shown(overlay));
    EXPECT_EQ(Text(percent), L"0");
    EXPECT_FALSE(Shown(remaining)) << "shown only with a time";

    const RCPtr<LProgressBar> bare = skin.Find<LProgressBar>(L"bare");
    bare->SetValue(0.5);
    EXPECT_EQ(bare->SetTimeRemaining(10), 0) << "a skin without parts shows nothing";
}

TEST_F(ProgressBarTest, TheTimeRemainingIsWorded)
{
    // The largest row is the int32 limit: 596523 hours leave 847 seconds, which are 14 minutes and
    // 7 seconds.
    const std::pair<std::int32_t, const wchar_t*> cases[] = {
        {3600, L"1 hour 0 minutes 0 seconds remaining"},
        {61, L"1 minute 1 second remaining"},
        {120, L"2 minutes 0 seconds remaining"},
        {0, L"0 seconds remaining"},
        {59, L"59 seconds remaining"},
        {7322, L"2 hours 2 minutes 2 seconds remaining"},
        {2147483647, L"596523 hours 14 minutes 7 seconds remaining"},
    };
    for (const auto& [seconds, text] : cases)
    {
        EXPECT_EQ(bar->SetTimeRemaining(seconds), 0);
        EXPECT_TRUE(Shown(remaining));
        EXPECT_EQ(Text(remaining), text) << seconds;
    }
    // A negative time is refused before any text is built, so the label still shows the last row.
    EXPECT_EQ(bar->SetTimeRemaining(-1), VOSK_E_INVALIDARG);
    EXPECT_EQ(Text(remaining), L"596523 hours 14 minutes 7 seconds remaining");
}

TEST_F(ProgressBarTest, TheEstimateRunsOnTheApplicationClockUntilTheEnd)
{
    At(10, 0);
    bar->SetEstimateTime(true);
    EXPECT_TRUE(bar->IsEstimating());
    // 10 percent in 10 seconds leaves 90 percent at the same rate, which is 90 seconds.
    At(20, 10);
    EXPECT_EQ(Text(remaining), L"1 minute 30 seconds remaining") << "1 % a second since the start";
    // 5 percent lies below the last sample of 10. Were it used, 5 percent in 15 seconds would word
    // 285 seconds.
    At(25, 5);
    EXPECT_EQ(Text(remaining), L"1 minute 30 seconds remaining") << "a value that does not rise";
    At(25, 20);
    EXPECT_EQ(Text(remaining), L"1 minute 0 seconds remaining") << "20 % in 15 seconds";
    // At the full value the label is written with 0 seconds first, and the estimate is switched
    // off after that.
    At(100, 100);
    EXPECT_EQ(Text(remaining), L"0 seconds remaining");
    EXPECT_FALSE(bar->IsEstimating()) << "done";
    At(110, 50);
    At(120, 60);
    EXPECT_EQ(Text(remaining), L"0 seconds remaining") << "the label keeps its last text";

    // A rise too slow for the label's seconds: the estimate stops at their limit.
    At(0, 0);
    bar->SetEstimateTime(true);
    // 1e-7 percent is 1e-9 of the range; reached in 1e9 seconds, it leaves about 1e18 seconds, far
    // above the int32 limit.
    At(1e9, 1e-7);
    EXPECT_EQ(Text(remaining), L"596523 hours 14 minutes 7 seconds remaining");
    bar->SetEstimateTime(false);
    At(2e9, 50);
    EXPECT_EQ(Text(remaining), L"596523 hours 14 minutes 7 seconds remaining") << "stopped";
}

} // namespace
} // namespace Vosk
