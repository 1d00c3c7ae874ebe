/*
 * Runs status bars inside a test window and steps the application's idle pass by hand, so each
 * test decides when queued texts are delivered. Results are read at three points: the queue's
 * count, the text the bar keeps and the text its label shows. One bar has a label and a default
 * text, the other neither, which separates keeping a text from showing it. The last test adds real
 * threads as posters, while delivery stays on the test's own thread.
 */
#include "controls/StatusBar.h"

#include "controls/Label.h"
#include "controls/SkinTestWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A window with a status bar "status" whose label is "label1" and whose default text is "Ready", and a bare
// status bar without label or default text.
class StatusBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        skin.Open(R"(<r><Skin Name="s"><SubControl Class="Framework.Label" Name="top" XSizeAbs="200"
                       YSizeAbs="100"><Skin Name="t">
                     <SubControl Class="Framework.StatusBar" Name="status" XSizeAbs="200" YSizeAbs="16">
                       <Skin Name="b"><SubControl Class="Framework.Label" Name="label1" XSizeAbs="200"
                         YSizeAbs="16"/></Skin>
                       <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                     </SubControl>
                     <SubControl Class="Framework.StatusBar" Name="bare" YPositionAbs="20" XSizeAbs="200"
                       YSizeAbs="16"/>
                   </Skin></SubControl></Skin></r>)",
                  L"top");
        bar = skin.Find<LStatusBar>(L"status");
        label = skin.Find<LLabel>(L"status/label1");
        bare = skin.Find<LStatusBar>(L"bare");
        ASSERT_TRUE(bar && label && bare);
    }

    WString Shown() const { return label->GetText(); }

    // The table entry names only "status", so the bar called "bare" finds no default text.
    Testing::SkinTestWindow skin{R"(<StringTables><StringTable ID="Framework.Label|status">
                                     <String ID="LABEL"><Locale LCID="0x0009">Ready</Locale></String>
                                   </StringTable></StringTables>)"};
    RCPtr<LStatusBar> bar;
    RCPtr<LLabel> label;
    RCPtr<LStatusBar> bare;
};

TEST_F(StatusBarTest, OfTextsPostedBeforeAnIdlePassOnlyTheNewestIsShown)
{
    // The label's text is read instead of assumed, so the check below holds whatever the label
    // starts with.
    const WString before = Shown();
    EXPECT_EQ(bar->PostStatusText(L"Cuts the selection"), 0);
    EXPECT_EQ(bar->PostStatusText(L"Copies the selection"), 0);
    EXPECT_EQ(bar->PostStatusText(L"Pastes"), 0);
    EXPECT_EQ(Shown(), before) << "posted texts wait for the idle pass";
    EXPECT_EQ(bar->GetQueuedCount(), 3);

    // One pass takes all three notifications off the queue but hands only the last to the label,
    // so the count falls from 3 to 0.
    skin.app->OnIdle(true);
    EXPECT_EQ(Shown(), WString(L"Pastes"));
    EXPECT_EQ(bar->GetCurrentText(), WString(L"Pastes"));
    EXPECT_EQ(bar->GetQueuedCount(), 0);
}

TEST_F(StatusBarTest, AShownTextIsNotOverwrittenByAnEarlierPost)
{
    EXPECT_EQ(bar->PostStatusText(L"Hovered"), 0);
    // Opening the window may have redrawn it already, so only the increase counts.
    const int redraws = skin.osWindow.redrawCount;
    EXPECT_EQ(bar->ShowStatusText(L"Loading Skin..."), 0);
    EXPECT_EQ(Shown(), WString(L"Loading Skin..."));
    EXPECT_EQ(skin.osWindow.redrawCount, redraws + 1) << "redrawn at once";
    // If "Hovered" were still queued, this pass would put it over the newer text.
    skin.app->OnIdle(true);
    EXPECT_EQ(Shown(), WString(L"Loading Skin..."));
}

TEST_F(StatusBarTest, TheDefaultTextComesFromTheStringTableAndTheBarTakesNoFocus)
{
    WString text;
    bar->GetStatusText(text);
    EXPECT_EQ(text, WString(L"Ready"));
    bare->GetStatusText(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(bar->IsNotFocusable()) << "whatever the skin says";
    EXPECT_TRUE(bare->IsNotFocusable());

    // The application refreshes to the default text: "Ready", or nothing for a bar without one.
    skin.app->statusBar = ConstRCPtr<LStatusBar>(bar.Get());
    // With true the text is shown at once; the refresh with false is queued, so "Pastes" stays
    // until the idle pass below.
    EXPECT_EQ(skin.app->SetStatusText(L"Pastes", true), 0);
    EXPECT_EQ(skin.app->RefreshStatusText(false), 0);
    EXPECT_EQ(Shown(), WString(L"Pastes"));
    skin.app->OnIdle(true);
    EXPECT_EQ(Shown(), WString(L"Ready"));

    skin.app->statusBar = ConstRCPtr<LStatusBar>(bare.Get());
    EXPECT_EQ(skin.app->SetStatusText(L"Pastes", true), 0);
    // The bare bar's default text is empty, and the immediate refresh stores it without an idle
    // pass.
    EXPECT_EQ(skin.app->RefreshStatusText(true), 0);
    EXPECT_TRUE(bare->GetCurrentText().IsEmpty()) << "the line is cleared";
    // Takes back the reference that the application was given for this test.
    skin.app->statusBar = ConstRCPtr<LStatusBar>();
}

TEST_F(StatusBarTest, ABarWithoutLabelKeepsItsTextsAndShowsNone)
{
    EXPECT_EQ(bare->PostStatusText(L"Posted"), 0);
    skin.app->OnIdle(true);
    EXPECT_EQ(bare->GetCurrentText(), WString(L"Posted"));
    EXPECT_EQ(bare->ShowStatusText(L"Shown"), 0);
    EXPECT_EQ(bare->GetCurrentText(), WString(L"Shown"));
    EXPECT_EQ(bare->GetChildren().GetCount(), 0);
}

TEST_F(StatusBarTest, AReleasedBarDropsItsPendingTextsAndRefusesPosts)
{
    EXPECT_EQ(bar->PostStatusText(L"Pending"), 0);
    ASSERT_EQ(skin.root->RemoveChild(RCPtr<LControl>(bar.Get())), 0);
    // The removal is completed here, before the reference counts are compared.
    skin.root->ProcessPendingRemovals();
    label = RCPtr<LLabel>();
    // The test's is the only outside reference left: the queue's links to the bar are internal ones.
    EXPECT_EQ(bar->GetRefCount(), bar->GetInternalRefCount() + 1);
    // Succeeds because the test's own reference is the only one left besides the internal ones.
    EXPECT_EQ(bar->ReleaseInternalReferences(), VOSK_S_OK);
    EXPECT_EQ(bar->GetInternalRefCount(), 0);
    EXPECT_EQ(bar->GetQueuedCount(), 0) << "the pending text is dropped";
    EXPECT_EQ(bar->PostStatusText(L"Late"), VOSK_E_FAIL);
}

// Several threads post while the UI thread runs idle passes: every post is accepted, and once the threads are
// done the label shows the last text of one of them.
TEST_F(StatusBarTest, TextsPostedFromOtherThreadsReachTheLabelOnTheUIThread)
{
    constexpr int threadCount = 8;
    constexpr int postsPerThread = 200;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counts need no lock; they are read after the
    // joins.
    std::vector<int> failures(threadCount, 0);
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [this, t, &failures]
            {
                for (int i = 0; i < postsPerThread; ++i)
                {
                    const std::wstring text =
                        L"thread " + std::to_wstring(t) + L" post " + std::to_wstring(i);
                    if (bar->PostStatusText(WString(text.c_str())) != 0)
                    {
                        ++failures[t];
                    }
                }
            });
    }
    // These passes overlap with the posting, so texts are delivered while others are being added.
    for (int pass = 0; pass < 100; ++pass)
    {
        skin.app->OnIdle(true);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // The hundred passes may end before the threads do. Only a pass after the joins is certain to
    // find all 1600 posts made.
    skin.app->OnIdle(true);

    EXPECT_EQ(failures, std::vector<int>(threadCount, 0));
    EXPECT_EQ(bar->GetQueuedCount(), 0);
    const std::wstring shown(Shown().GetChars());
    // Each thread posts in ascending order, so the newest text overall is some thread's post 199.
    // Which thread comes last is open, so only the ending is compared.
    const std::wstring last = L" post " + std::to_wstring(postsPerThread - 1);
    // Checked first because the subtraction below is unsigned and would wrap around for a shorter
    // text.
    ASSERT_GE(shown.size(), last.size());
    EXPECT_EQ(shown.substr(shown.size() - last.size()), last) << std::string(shown.begin(), shown.end());
}

} // namespace
} // namespace Vosk
