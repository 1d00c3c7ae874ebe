#include "foundation/CursorNames.h"
#include "foundation/NotificationParams.h"
#include "foundation/NotificationQueue.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

TEST(StartupObjects, CursorNamesAreConstantsWithBuffersOfTheirOwn)
{
    EXPECT_EQ(DefaultCursorName, UI_CURSOR_ARROW);
    EXPECT_NE(DefaultCursorName.GetChars(), UI_CURSOR_ARROW.GetChars());
    const WString copy = UI_CURSOR_HAND;
    EXPECT_EQ(copy.GetChars(), UI_CURSOR_HAND.GetChars());
    EXPECT_EQ(UI_CURSOR_MAG_MINUS, WString(L"UI_CURSOR_MAG_MINUS"));
}

// The program ends with everything still in place that the application would have released: pooling on, a
// pool of notifications, queued notifications with pooled parameters, registrations on a center. Static
// destruction must release all of it in order (an address sanitizer run reports any use after free).
TEST(StartupObjectsDeathTest, ExitWithLiveNotificationStateIsClean)
{
    EXPECT_EXIT(
        {
            LNotification::SetPoolingEnabled(true);
            for (int i = 0; i < 10; ++i)
            {
                LNotification::Create(L"NID_POOLED", RCPtr<LRefCountedObject>());
            }
            const RCPtr<LNotificationCenter> center =
                LNotificationCenterManager::GetInstance()->GetCenter(WString(L"application"));
            std::vector<std::string> log;
            const RCPtr<Testing::Recorder> listener = Testing::Recorder::Create(log, "listener");
            listener->Register(center, L"NID_VALUE_CHANGE", NotificationFlagLatestOnly);
            for (int i = 0; i < 3; ++i)
            {
                const ConstRCPtr<LValueParam> value = LValueParam::Create(0.5, i);
                center->Post(LNotification::Create(
                    L"NID_VALUE_CHANGE", RCPtr<LRefCountedObject>(const_cast<LValueParam*>(value.Get()))));
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace Vosk
