/*
 * Checks how a dialog, its subscribers and its window work together when the dialog ends. The
 * watcher and the probe dialog write to one shared log, so a single comparison covers both which
 * steps ran and their order. The fake OS window records the results with which the window really
 * ended, which happens at OnIdle and not when the close is requested.
 */
#include "controls/Dialog.h"

#include "app/FakeWindowOSServices.h"
#include "app/RootWindow.h"
#include "app/TestApplication.h"
#include "controls/ControlTestTree.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Log = std::vector<std::string>;

// Records the dialog's notifications; cancels the closing while asked to.
class DialogWatcher : public LNotificationClient
{
public:
    static RCPtr<DialogWatcher> Create() { return RCPtr<DialogWatcher>(new DialogWatcher()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        const std::string name = Testing::Narrow(StringT<wchar_t, char>(notification->GetID()));
        // NID_DIALOG_CLOSED carries a null parameter, for which the cast gives null; the log
        // suffix therefore shows which notification could be cancelled.
        auto* closing = dynamic_cast<LCancelArgs*>(notification->GetParameter().Get());
        log.push_back(name + (closing != nullptr ? " cancellable" : ""));
        if (closing != nullptr && cancel)
        {
            closing->cancel = 1;
        }
        return 0;
    }

    bool cancel = false;
    Log log;
};

// A dialog whose closing step is logged with its notifications.
class ProbeDialog : public LDialog
{
public:
    ProbeDialog(Log& log) : LDialog(RCPtr<LControl>(), L"dialog", true), m_log(log) {}

protected:
    void OnDialogClosed() override { m_log.push_back("closing step, result " + std::to_string(GetResult())); }

private:
    // Refers to the watcher's log, so the watcher has to outlive the dialog.
    Log& m_log;
};

class DialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dialog = RCPtr<ProbeDialog>(new ProbeDialog(watcher->log));
        window->SetRootControl(dialog);
        for (const wchar_t* name : {L"NID_DIALOG_CLOSING", L"NID_DIALOG_CLOSED"})
        {
            watcher->Register(ConstRCPtr<LNotificationDistributor>(dialog.Get()), name, 0);
        }
    }
    void TearDown() override
    {
        watcher->UnregisterAll();
        window->SetRootControl(RCPtr<LControl>());
    }

    // The declaration order matters: the window is given a pointer to osWindow, and the dialog a
    // reference into the watcher, so both are built earlier and destroyed later than their users.
    RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    RCPtr<DialogWatcher> watcher = DialogWatcher::Create();
    RCPtr<ProbeDialog> dialog;
};

TEST_F(DialogTest, TheCloseBoxEndsADialogWithResultTwoAtTheNextIdlePass)
{
    window->OnCloseCommand();
    EXPECT_EQ(watcher->log,
              (Log{"NID_DIALOG_CLOSING cancellable", "NID_DIALOG_CLOSED", "closing step, result 2"}));
    EXPECT_TRUE(osWindow.endResults.empty()) << "the window ends at its idle pass";
    window->OnIdle(true);
    EXPECT_EQ(osWindow.endResults, (std::vector<std::int32_t>{2}));
}

TEST_F(DialogTest, ASubscriberThatCancelsKeepsTheDialogOpen)
{
    watcher->cancel = true;
    EXPECT_EQ(dialog->EndDialog(1), 1);
    window->OnCloseCommand();
    // One entry comes from EndDialog and one from the close command; neither got past the cancel.
    EXPECT_EQ(watcher->log, (Log{"NID_DIALOG_CLOSING cancellable", "NID_DIALOG_CLOSING cancellable"}));
    window->OnIdle(true);
    EXPECT_TRUE(osWindow.endResults.empty());

    watcher->cancel = false;
    watcher->log.clear();
    EXPECT_EQ(dialog->EndDialog(7), 0);
    EXPECT_EQ(dialog->GetResult(), 7);
    window->OnIdle(true);
    EXPECT_EQ(osWindow.endResults, (std::vector<std::int32_t>{7}));
}

TEST_F(DialogTest, WithoutAWindowNothingCloses)
{
    // Detaching the dialog leaves it without a root window to ask.
    window->SetRootControl(RCPtr<LControl>());
    watcher->log.clear();
    EXPECT_EQ(dialog->EndDialog(1), VOSK_E_FAIL);
    // The closing is announced before the window is looked up, so this entry appears even though
    // the call fails.
    EXPECT_EQ(watcher->log, (Log{"NID_DIALOG_CLOSING cancellable"}))
        << "no NID_DIALOG_CLOSED, no closing step";
}

} // namespace
} // namespace Vosk
