#include "app/FrameworkApp.h"
#include "app/MFCFrameworkApp.h"

#include <gtest/gtest.h>

#include <thread>

namespace Vosk
{
namespace
{

class WorkerApp;
ConstRCPtr<WorkerApp> Instance;

// An application whose worker asks it to exit once it has started up.
class WorkerApp : public LFrameworkApp
{
public:
    static RCPtr<WorkerApp> Create() { return RCPtr<WorkerApp>(new WorkerApp()); }

    void RunApplicationStartup() override
    {
        LFrameworkApp::RunApplicationStartup();
        reachableAtStartup = Instance.Get() == this;
        const RCPtr<LNotificationCenter> center = GetMainNotificationCenter();
        m_worker = std::thread(
            [center]
            { center->Post(LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>())); });
    }

    static inline bool reachableAtStartup = false;
    static inline bool destroyed = false;

protected:
    ~WorkerApp() override
    {
        m_worker.join();
        destroyed = true;
    }

private:
    std::thread m_worker;
};

TEST(MFCFrameworkApp, TheApplicationIsReachableForItsLifeAndGoneBeforeRunReturns)
{
    EXPECT_EQ(MFCFrameworkApp<WorkerApp>(Instance).Run(), 0);
    EXPECT_TRUE(WorkerApp::reachableAtStartup);
    EXPECT_TRUE(WorkerApp::destroyed);
    EXPECT_FALSE(Instance);
    EXPECT_FALSE(NotificationCenterManagerInstance);
    EXPECT_FALSE(NotificationPool.IsPooling());
}

} // namespace
} // namespace Vosk
