#include "app/MFCFrameworkApp.h"

#include "app/TestApplication.h"

#include <gtest/gtest.h>

#include <thread>

namespace Vosk
{
namespace
{

class WorkerApp;
ConstRCPtr<WorkerApp> Instance;

// An application with one skin whose worker asks it to exit once it has started up.
class WorkerApp : public TestApplication
{
public:
    static RCPtr<WorkerApp> Create() { return RCPtr<WorkerApp>(new WorkerApp()); }

    std::int32_t RunApplicationStartup() override
    {
        const std::int32_t result = TestApplication::RunApplicationStartup();
        reachableAtStartup = Instance.Get() == this;
        Register(GetMainNotificationCenter(), L"NID_APP_EXIT_REQ", 0);
        const RCPtr<LNotificationCenter> center = GetMainNotificationCenter();
        std::thread([center]
                    { center->Post(LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>())); })
            .join();
        return result;
    }

    static inline bool reachableAtStartup = false;
    static inline bool destroyed = false;

protected:
    WorkerApp() : TestApplication(SkinnedFactory()) {}
    ~WorkerApp() override { destroyed = true; }

private:
    static RCPtr<LControlFactory> SkinnedFactory()
    {
        RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        factory->ParseXML("<r><Skin Name=\"only\"/></r>", 0);
        return factory;
    }
};

TEST(MFCFrameworkApp, TheApplicationIsReachableForItsLifeAndGoneBeforeRunReturns)
{
    EXPECT_EQ(MFCFrameworkApp<WorkerApp>(Instance).Run(), 1);
    EXPECT_TRUE(WorkerApp::reachableAtStartup);
    EXPECT_TRUE(WorkerApp::destroyed);
    EXPECT_FALSE(Instance);
    EXPECT_FALSE(NotificationCenterManagerInstance);
    EXPECT_FALSE(NotificationPool.IsPooling());
}

} // namespace
} // namespace Vosk
