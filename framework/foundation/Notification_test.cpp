/*
 * Checks how notification IDs are interned and how notifications are created, pooled and reused.
 * Interned IDs are compared by address, so equal text has to give one pointer. Pooling is a
 * process-wide switch: each test that turns it on turns it off again, itself or through the
 * fixture, which also empties the pool for the tests that follow.
 */
#include "foundation/Notification.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

// A bare counted object, whose reference count shows who still holds it.
class Parameter : public virtual LRefCountedObject
{
};

class PoolingOn : public ::testing::Test
{
protected:
    void SetUp() override { LNotification::SetPoolingEnabled(true); }
    void TearDown() override { LNotification::SetPoolingEnabled(false); }
};

TEST(NotificationID, SameTextSameIDByIdentity)
{
    const wchar_t first[] = L"NID_LEFT_CLICK";
    // Copies all 15 characters, terminator included, to another address, so a match can only come
    // from the text.
    const std::vector<wchar_t> second(first, first + sizeof(first) / sizeof(first[0]));
    const NotificationID id = InternNotificationID(first);
    ASSERT_NE(id, nullptr);
    EXPECT_NE(id, first);
    EXPECT_EQ(InternNotificationID(second.data()), id);
    EXPECT_EQ(InternNotificationID(id), id);
    EXPECT_NE(InternNotificationID(L"NID_Left_Click"), id);
    EXPECT_EQ(InternNotificationID(L""), nullptr);
    EXPECT_EQ(InternNotificationID(nullptr), nullptr);
}

TEST(Notification, EmptyNameMakesNone)
{
    EXPECT_FALSE(LNotification::Create(L"", RCPtr<LRefCountedObject>()));
    LNotification::SetPoolingEnabled(true);
    // The result is dropped at once and goes into the pool, so the null name below is refused even
    // with an object ready for reuse.
    LNotification::Create(L"NID_ANY", RCPtr<LRefCountedObject>());
    EXPECT_FALSE(LNotification::Create(nullptr, RCPtr<LRefCountedObject>())) << "also with a pooled one";
    LNotification::SetPoolingEnabled(false);
}

TEST_F(PoolingOn, ReuseHandsOutTheSameObjectFullyReset)
{
    const RCPtr<LRefCountedObject> oldParameter(new Parameter());
    RCPtr<LNotification> notification = LNotification::Create(L"NID_OLD", oldParameter);
    LNotification* const address = notification.Get();
    notification->SetQueued(true); // released while marked, as a queue that is torn down leaves it
    // The last reference goes here, which puts the object into the pool instead of destroying it.
    notification = RCPtr<LNotification>();
    EXPECT_EQ(oldParameter->GetRefCount(), 1) << "the pool keeps no parameter";

    const RCPtr<LRefCountedObject> newParameter(new Parameter());
    notification = LNotification::Create(L"NID_NEW", newParameter);
    // The same address proves the reuse; the checks after it prove that ID, parameter, queued mark
    // and count are all fresh.
    EXPECT_EQ(notification.Get(), address);
    EXPECT_EQ(notification->GetID(), InternNotificationID(L"NID_NEW"));
    EXPECT_EQ(notification->GetParameter().Get(), newParameter.Get());
    EXPECT_FALSE(notification->IsQueued());
    EXPECT_EQ(notification->GetRefCount(), 1);
}

TEST_F(PoolingOn, SwitchingOffEmptiesThePool)
{
    const std::int32_t before = NotificationPool.GetEntries().GetCount();
    std::vector<RCPtr<LNotification>> held;
    // Taking the pooled objects first leaves the pool empty: with 3 pooled before, 13 are created,
    // 3 of them reused and 10 new, and all 13 return on release.
    for (int i = 0; i < 10 + before; ++i)
    {
        held.push_back(LNotification::Create(L"NID_MANY", RCPtr<LRefCountedObject>()));
    }
    EXPECT_EQ(NotificationPool.GetEntries().GetCount(), 0);
    held.clear();
    EXPECT_EQ(NotificationPool.GetEntries().GetCount(), 10 + before);
    LNotification::SetPoolingEnabled(false);
    EXPECT_EQ(NotificationPool.GetEntries().GetCount(), 0);
}

TEST(Notification, WithoutPoolingTheLastReleaseDestroys)
{
    RCPtr<LNotification> notification = LNotification::Create(L"NID_ONCE", RCPtr<LRefCountedObject>());
    notification = RCPtr<LNotification>();
    EXPECT_EQ(NotificationPool.GetEntries().GetCount(), 0);
}

} // namespace
} // namespace Vosk
