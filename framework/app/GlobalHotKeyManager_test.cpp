/*
 * Checks hot keys at two levels: a manager on its own with a notification center, and a manager
 * that a root window fills from its root control's string table. In both, handling a key and
 * delivering its notification are separate steps, so the recorder has to be empty after HandleKey
 * and filled after the queue is processed.
 */
#include "app/GlobalHotKeyManager.h"

#include "app/FakeWindowOSServices.h"
#include "app/RootWindow.h"
#include "app/TestApplication.h"
#include "foundation/NotificationQueue.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Records the names of the notifications delivered to it.
struct Recorder : LNotificationClient
{
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        received.push_back(notification->GetID());
        return 0;
    }
    std::vector<NotificationID> received;
};

TEST(GlobalHotKeyManager, PostsTheBoundNotificationIntoItsOwnersQueue)
{
    const RCPtr<LNotificationCenter> center = LNotificationCenter::Create(WString(L"keys"));
    const RCPtr<Recorder> recorder(new Recorder());
    recorder->Register(center, L"NID_HELP", 0);
    const ConstRCPtr<LGlobalHotKeyManager> manager =
        LGlobalHotKeyManager::Create(center->GetPostingReceiver());
    manager->GetBindings().AddBinding(KeyCode::Parse(WString(L"VKEY_F1")), L"NID_HELP");

    // The binding is for F1, whose virtual key code is 112. Key 113 is F2 and has no binding, so
    // it gives 1.
    EXPECT_EQ(manager->HandleKey(KeyCode::FromKey(112, true, 0, 0)), 0);
    EXPECT_EQ(manager->HandleKey(KeyCode::FromKey(113, true, 0, 0)), 1);
    EXPECT_EQ(manager->HandleKey(KeyCode::FromKey(112, false, 1, 0)), 1) << "a release is no binding's key";
    EXPECT_TRUE(recorder->received.empty()) << "queued until the owner's idle pass";
    center->ProcessNotifications(false);
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0], InternNotificationID(L"NID_HELP"));
    recorder->UnregisterAll();
}

TEST(GlobalHotKeyManager, ABoundKeyWithoutAReceiverIsStillHandled)
{
    const ConstRCPtr<LGlobalHotKeyManager> manager =
        LGlobalHotKeyManager::Create(ConstRCPtr<LNotificationReceiver>());
    manager->GetBindings().AddBinding(KeyCode::Parse(WString(L"Alt+VKEY_F4")), L"NID_APP_EXIT_REQ");
    EXPECT_EQ(manager->HandleKey(KeyCode::FromKey(115, true, 0, 0xC0)), 0) << "consumed without effect";
}

// A root control whose string table binds the window's hot keys.
class KeyedRoot : public LControl
{
public:
    // A null table is allowed here; the last part of the window test uses it to stand for a root
    // control that brings no bindings.
    KeyedRoot(const RCPtr<LStringTable>& table) : LControl(RCPtr<LControl>(), L"root", true), m_table(table)
    {
    }
    RCPtr<LStringTable> GetStringTable() const override { return m_table; }

private:
    RCPtr<LStringTable> m_table;
};

TEST(GlobalHotKeyManager, AWindowsHotKeyIsDeliveredAtTheApplicationsNextIdlePass)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    app->AddRootWindow(window);
    const RCPtr<Recorder> recorder(new Recorder());
    recorder->Register(ConstRCPtr<LNotificationDistributor>(window.Get()), L"NID_REFRESH", 0);
    window->SetRootControl(RCPtr<LControl>(new KeyedRoot(LStringTable::Create({
        {L"GHK.NID_REFRESH", L"Ctrl+VKEY_F5"},
        {L"LHK.NID_LOCAL", L"VKEY_F6"},
    }))));
    // This reference is used again after the root control is replaced, so the test also shows that
    // the window keeps one manager and changes its bindings.
    const ConstRCPtr<LGlobalHotKeyManager>& hotKeys = window->GetHotKeys();
    EXPECT_FALSE(hotKeys->GetBindings().HasNotification(L"NID_LOCAL")) << "local keys stay the control's";

    EXPECT_EQ(hotKeys->HandleKey(KeyCode::FromKey(116, true, 0, 0x3)), 0) << "left Ctrl+F5";
    EXPECT_TRUE(recorder->received.empty());
    app->OnIdle(true);
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0], InternNotificationID(L"NID_REFRESH"));

    // A new root control without a string table takes the old one's hot keys away.
    window->SetRootControl(RCPtr<LControl>(new KeyedRoot(RCPtr<LStringTable>())));
    // The same F5 key that gave 0 before now gives 1, because its binding went with the old table.
    EXPECT_EQ(hotKeys->HandleKey(KeyCode::FromKey(116, true, 0, 0x1)), 1);
    recorder->UnregisterAll();
    window->SetRootControl(RCPtr<LControl>());
    // Locals are destroyed in reverse order, so app outlives osWindow. Taking the window out here
    // keeps app from still listing a window that was created with a pointer to osWindow.
    app->RemoveRootWindow(window);
}

} // namespace
} // namespace Vosk
