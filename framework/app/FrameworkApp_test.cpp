#include "app/FrameworkApp.h"

#include "foundation/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <thread>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

class TestApp : public LFrameworkApp
{
public:
    static RCPtr<TestApp> Create() { return RCPtr<TestApp>(new TestApp()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        received.push_back(notification->GetID());
        return LFrameworkApp::Receive(distributor, notification);
    }

    std::vector<NotificationID> received;
};

TEST(FrameworkApp, OwnsTheNotificationSetUpForItsLife)
{
    {
        const RCPtr<TestApp> app = TestApp::Create();
        ASSERT_TRUE(NotificationCenterManagerInstance);
        const RCPtr<LNotificationCenter>& center = app->GetMainNotificationCenter();
        ASSERT_TRUE(center);
        EXPECT_EQ(center->GetName(), WString(L"application"));
        EXPECT_EQ(LNotificationCenterManager::GetInstance()->GetCenter(MainNotificationCenterName).Get(),
                  center.Get());
        EXPECT_FALSE(app->IsExiting());

        app->RunApplicationStartup();
        EXPECT_TRUE(NotificationPool.IsPooling());

        // A worker's post reaches the application through its main center's queue on the next idle pass.
        app->Register(center, L"NID_DEVICE_CHANGE", 0);
        app->Register(center, L"NID_IDLE", 0);
        ASSERT_EQ(center->Post(LNotification::Create(L"NID_DEVICE_CHANGE", RCPtr<LRefCountedObject>())),
                  VOSK_S_OK);
        EXPECT_TRUE(app->received.empty());
        EXPECT_FALSE(app->ProcessNotifications(true));
        EXPECT_EQ(app->received, (std::vector<NotificationID>{InternNotificationID(L"NID_DEVICE_CHANGE"),
                                                              InternNotificationID(L"NID_IDLE")}));
        EXPECT_FALSE(app->IsExiting());

        // An exit request posted from a worker marks the application exiting when it is delivered.
        std::thread([&center]
                    { center->Post(LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>())); })
            .join();
        EXPECT_FALSE(app->IsExiting());
        app->ProcessNotifications(true);
        EXPECT_TRUE(app->IsExiting());
        app->UnregisterAll();
    }
    EXPECT_FALSE(NotificationCenterManagerInstance);
    EXPECT_FALSE(NotificationPool.IsPooling());
    EXPECT_EQ(NotificationPool.GetEntries().GetCount(), 0);
}

TEST(FrameworkApp, ExceptionTextsComeFromItsStringTableOnceLoaded)
{
    const WString startupText(
        L"The application encountered problems during startup and will now close.  (Error code = 901)");
    EXPECT_EQ(FormatExceptionMessage(901), startupText);
    {
        const RCPtr<TestApp> app = TestApp::Create();
        EXPECT_EQ(LFrameworkApp::GetInstance(), app.Get());
        EXPECT_EQ(FormatExceptionMessage(901), startupText) << "no table loaded yet";
        const RCPtr<LStringTable> table = LStringTable::Create();
        app->SetStringTable(table);
        EXPECT_TRUE(FormatExceptionMessage(900).IsEmpty()) << "a table without the entry";
        table->SetString(L"EXCEPTION_ID", WString(L"Startfehler %d"));
        EXPECT_EQ(FormatExceptionMessage(902), WString(L"Startfehler 902"));
    }
    EXPECT_EQ(LFrameworkApp::GetInstance(), nullptr);
    EXPECT_EQ(FormatExceptionMessage(901), startupText) << "the application has gone";
}

} // namespace
} // namespace Vosk
