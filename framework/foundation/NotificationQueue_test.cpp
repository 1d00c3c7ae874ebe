/*
 * Exercises deferred delivery: posted notifications stay in a queue until ProcessNotifications
 * hands them to the queue's distributor, where a Recorder logs what arrives. The fixture binds one
 * queue to one distributor and registers its recorder for five names, so its tests post, process
 * and then compare what was received. Two tests work without the fixture: one drains a queue while
 * eight threads post into it, the other reaches a center through the process-wide manager and
 * releases that manager at the end.
 */
#include "foundation/NotificationQueue.h"
#include "foundation/NotificationTestSupport.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include "foundation/Holders.h"

#include <atomic>
#include <memory>
#include <map>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

using Testing::Distributor;
using Testing::Make;
using Testing::Recorder;
using Log = std::vector<std::string>;

std::string NameOf(const RCPtr<LNotification>& notification)
{
    // The characters are copied into the returned string, because the converted text is a
    // temporary that ends with this statement.
    return WString(notification->GetID()).ToUTF8().GetChars();
}

class QueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A queue without a distributor answers Post with E_FAIL, so the binding has to come
        // before the first post.
        ASSERT_EQ(Queue().SetDistributor(m_source), VOSK_S_OK);
        // NID_IDLE is among the names so that the idle notification shows up in the received list
        // at its place in the order.
        for (const wchar_t* name : {L"NID_A", L"NID_B", L"NID_C", L"NID_D", L"NID_IDLE"})
        {
            m_recorder->Register(m_source, name, 0);
        }
    }
    // Runs before the members are destroyed, so the registrations end while the distributor and
    // the recorder both still exist.
    void TearDown() override { m_recorder->UnregisterAll(); }

    Log Names() const
    {
        Log names;
        for (const auto& notification : m_recorder->received)
        {
            names.push_back(NameOf(notification));
        }
        return names;
    }

    // Declared before the recorder, which keeps a reference to it: the log is then constructed
    // first and destroyed last.
    Log m_log;
    RCPtr<Distributor> m_source = Distributor::Create();
    ConstRCPtr<LNotificationQueue> m_queue = LNotificationQueue::Create();
    RCPtr<Recorder> m_recorder = Recorder::Create(m_log, "r");
    // Create hands out a pointer to const, while posting and processing change the queue, hence
    // the cast.
    LNotificationQueue& Queue() { return const_cast<LNotificationQueue&>(*m_queue); }
};

TEST_F(QueueTest, DeliversInPostingOrderThenIdle)
{
    for (const wchar_t* name : {L"NID_A", L"NID_B", L"NID_C"})
    {
        EXPECT_EQ(Queue().Post(Make(name)), VOSK_S_OK);
    }
    EXPECT_TRUE(m_recorder->received.empty());
    // False means that nothing is queued afterwards; the idle notification follows the three
    // posted ones within the same call.
    EXPECT_FALSE(Queue().ProcessNotifications(true));
    EXPECT_EQ(Names(), (Log{"NID_A", "NID_B", "NID_C", "NID_IDLE"}));
    for (const auto& notification : m_recorder->received)
    {
        // Post refuses a notification that is still queued, so delivery has to clear the mark
        // before the object could be posted again.
        EXPECT_FALSE(notification->IsQueued());
    }
}

TEST_F(QueueTest, APostDuringProcessingWaitsForTheNextCall)
{
    m_recorder->action = [&](auto&, const RCPtr<LNotification>& notification)
    {
        if (NameOf(notification) == "NID_A")
        {
            // Posted from inside the delivery of NID_A, after the running call has settled which
            // notifications it delivers.
            Queue().Post(Make(L"NID_D"));
        }
    };
    Queue().Post(Make(L"NID_A"));
    // True reports the NID_D left behind by the action. The second call delivers it, and as its
    // delivery posts nothing more, that call answers false.
    EXPECT_TRUE(Queue().ProcessNotifications(false));
    EXPECT_EQ(Names(), (Log{"NID_A"}));
    EXPECT_FALSE(Queue().ProcessNotifications(false));
    EXPECT_EQ(Names(), (Log{"NID_A", "NID_D"}));
}

TEST_F(QueueTest, ReentrantProcessingDeliversNothingTwice)
{
    m_recorder->action = [&](auto&, const RCPtr<LNotification>& notification)
    {
        if (NameOf(notification) == "NID_A")
        {
            Queue().ProcessNotifications(true);
        }
    };
    Queue().Post(Make(L"NID_A"));
    Queue().Post(Make(L"NID_B"));
    Queue().ProcessNotifications(false);
    // The nested call delivers no queued notification, although NID_B is waiting, but it does send
    // its own idle notification. NID_IDLE therefore lands between the two, and the outer call,
    // made with idle false, adds none of its own.
    EXPECT_EQ(Names(), (Log{"NID_A", "NID_IDLE", "NID_B"}));
}

TEST_F(QueueTest, RefusesWhatCannotBeQueued)
{
    const RCPtr<LNotification> notification = Make(L"NID_A");
    EXPECT_EQ(Queue().Post(notification), VOSK_S_OK);
    // The same object cannot be queued twice at a time, whereas another notification of the same
    // name could be.
    EXPECT_EQ(Queue().Post(notification), VOSK_E_INVALIDARG);
    EXPECT_EQ(Queue().Post(RCPtr<LNotification>()), VOSK_E_INVALIDARG);
    // A distributor that is set stays set: even passing the same one again is refused.
    EXPECT_EQ(Queue().SetDistributor(m_source), VOSK_E_FAIL);
    // Clear drops the notification undelivered and also takes off its queued mark, which the next
    // line checks.
    EXPECT_FALSE(Queue().Clear());
    EXPECT_FALSE(notification->IsQueued());

    const ConstRCPtr<LNotificationQueue> unbound = LNotificationQueue::Create();
    EXPECT_EQ(const_cast<LNotificationQueue&>(*unbound).Post(Make(L"NID_A")), VOSK_E_FAIL);
}

TEST_F(QueueTest, ThreeHundredPostsComeOutInOrder)
{
    std::vector<RCPtr<LNotification>> posted;
    // 300 posts go beyond the 256 given to the ring's template, so this shows that nothing is
    // refused, lost or reordered past that number.
    for (int i = 0; i < 300; ++i)
    {
        posted.push_back(Make(i % 2 == 0 ? L"NID_A" : L"NID_B"));
        ASSERT_EQ(Queue().Post(posted.back()), VOSK_S_OK);
    }
    EXPECT_EQ(Queue().GetQueuedCount(), 300);
    Queue().ProcessNotifications(false);
    ASSERT_EQ(m_recorder->received.size(), 300u);
    for (int i = 0; i < 300; ++i)
    {
        // Compares addresses, since the two alternating names could not tell post 0 from post 2.
        EXPECT_EQ(m_recorder->received[i].Get(), posted[i].Get()) << i;
    }
}

TEST_F(QueueTest, LatestOnlyRegistrationGetsTheLastOfSeveral)
{
    Log log;
    const RCPtr<Recorder> statusBar = Recorder::Create(log, "status");
    statusBar->Register(m_source, L"NID_SET_STATUS_TEXT", NotificationFlagLatestOnly);
    m_recorder->Register(m_source, L"NID_SET_STATUS_TEXT", 0);
    std::vector<RCPtr<LNotification>> posted;
    for (int i = 0; i < 3; ++i)
    {
        posted.push_back(Make(L"NID_SET_STATUS_TEXT"));
        Queue().Post(posted.back());
    }
    Queue().ProcessNotifications(false);
    ASSERT_EQ(statusBar->received.size(), 1u);
    // Of three queued notifications with one ID, the latest-only registration skips posted[0] and
    // posted[1] because a later one is waiting behind them.
    EXPECT_EQ(statusBar->received[0].Get(), posted[2].Get());
    EXPECT_EQ(m_recorder->received.size(), 3u) << "an ordinary registration gets all three";
    // This recorder and its log are local, while the distributor lives on in the fixture, so the
    // registration has to end here.
    statusBar->UnregisterAll();
}

TEST_F(QueueTest, PostingReceiverTurnsDeliveriesIntoPosts)
{
    const RCPtr<Distributor> other = Distributor::Create();
    ASSERT_EQ(other->Register(m_queue->GetPostingReceiver(), L"NID_C", 0), VOSK_S_OK);
    // Notify on the other distributor reaches the posting receiver, which only posts into m_queue.
    // The recorder is registered with m_source alone, so it sees NID_C once the queue is
    // processed.
    other->Notify(Make(L"NID_C"));
    EXPECT_TRUE(m_recorder->received.empty());
    EXPECT_EQ(Queue().GetQueuedCount(), 1);
    Queue().ProcessNotifications(false);
    EXPECT_EQ(Names(), (Log{"NID_C"}));
    other->UnregisterClient(m_queue->GetPostingReceiver());
}

TEST(NotificationQueue, EightThreadsPostWhileTheUIThreadDrains)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 2000;
    std::vector<std::string> log;
    const RCPtr<Distributor> source = Distributor::Create();
    const ConstRCPtr<LNotificationQueue> queue = LNotificationQueue::Create();
    auto& writable = const_cast<LNotificationQueue&>(*queue);
    writable.SetDistributor(source);

    // Each poster's notifications carry a holder with its thread and sequence number.
    std::map<int, int> nextOfThread;
    int delivered = 0;
    bool inOrder = true;
    const RCPtr<Recorder> receiver = Recorder::Create(log, "ui");
    int latest = 0;
    // IDs are interned, so the action can tell the two names apart by comparing pointers instead
    // of text.
    const NotificationID work = InternNotificationID(L"NID_WORK");
    // Runs only inside ProcessNotifications, which this test calls from its own thread, so the
    // counters and the map need no lock.
    receiver->action = [&](auto&, const RCPtr<LNotification>& notification)
    {
        if (notification->GetID() != work)
        {
            ++latest;
            return;
        }
        const auto holder = ConstRCPtr<LHolder<std::int32_t>>::CastFrom(notification->GetParameter());
        // A failed assertion leaves only this call of the action; the notification then goes
        // uncounted and the total at the end shows it.
        ASSERT_TRUE(holder);
        const int value = *holder->Get();
        // A value is thread * 2000 + sequence: 4003 comes from thread 2 with sequence 3, so
        // nextOfThread[2] must be 3 and then becomes 4. Order is checked per thread, since the
        // threads may interleave freely. Once inOrder is false it stays false.
        inOrder = inOrder && value % PerThread == nextOfThread[value / PerThread]++;
        ++delivered;
    };
    receiver->Register(source, L"NID_WORK", 0);
    receiver->Register(source, L"NID_WORK_LATEST", NotificationFlagLatestOnly);
    // With pooling on, released notifications can be handed out again while other threads are
    // still posting.
    LNotification::SetPoolingEnabled(true);

    struct Poster
    {
        LNotificationQueue* queue;
        int index;
    };
    std::vector<Poster> posters;
    std::vector<std::unique_ptr<Thread>> threads;
    // All posters are added before any address is taken, because a push_back that reallocates
    // would leave earlier addresses dangling.
    for (int t = 0; t < Threads; ++t)
    {
        posters.push_back({&writable, t});
    }
    for (int t = 0; t < Threads; ++t)
    {
        // The thread function captures nothing; PerThread is a constant, and everything else comes
        // through the parameter.
        threads.push_back(std::make_unique<Thread>(
            [](void* parameter) -> DWORD
            {
                const auto* poster = static_cast<Poster*>(parameter);
                for (int i = 0; i < PerThread; ++i)
                {
                    const ConstRCPtr<LHolder<std::int32_t>> holder = LHolder<std::int32_t>::Create();
                    *holder->Get() = poster->index * PerThread + i;
                    // A notification takes its parameter as a counted pointer to non-const, hence
                    // the cast on the holder.
                    const RCPtr<LRefCountedObject> parameterObject(
                        const_cast<LHolder<std::int32_t>*>(holder.Get()));
                    poster->queue->Post(LNotification::Create(L"NID_WORK", parameterObject));
                    poster->queue->Post(
                        LNotification::Create(L"NID_WORK_LATEST", RCPtr<LRefCountedObject>()));
                }
                return 0;
            },
            &posters[t]));
    }
    for (auto& thread : threads)
    {
        thread->Resume();
    }
    bool running = true;
    while (running)
    {
        // The threads are checked before the queue is processed, so the round that finds them all
        // finished still processes once.
        running = false;
        for (auto& thread : threads)
        {
            running = running || !thread->IsFinished();
        }
        writable.ProcessNotifications(true);
    }
    // Nothing is posted any more, so repeating until the answer is false empties the queue before
    // the totals are compared.
    while (writable.ProcessNotifications(false))
    {
    }
    EXPECT_EQ(delivered, Threads * PerThread);
    EXPECT_TRUE(inOrder);
    EXPECT_GE(latest, 1) << "the latest-only registration received the last one posted";
    EXPECT_LT(latest, Threads * PerThread) << "and skipped the ones overtaken while queued";
    LNotification::SetPoolingEnabled(false);
    receiver->UnregisterAll();
}

TEST(NotificationCenterManager, CentersByNameAndTheirQueues)
{
    const RCPtr<LNotificationCenterManager>& manager = LNotificationCenterManager::GetInstance();
    RCPtr<LNotificationCenter> center = manager->GetCenter(WString(L"tests"));
    ASSERT_TRUE(center);
    EXPECT_EQ(manager->GetCenter(WString(L"tests")).Get(), center.Get());
    // Names differ by letter case, so this request creates a second center, whose queue the
    // manager processes below as well.
    EXPECT_NE(manager->GetCenter(WString(L"Tests")).Get(), center.Get());
    EXPECT_FALSE(manager->GetCenter(WString()));

    Log log;
    const RCPtr<Recorder> listener = Recorder::Create(log, "listener");
    listener->Register(center, L"NID_A", 0);
    // A center is its own queue's distributor, so it accepts posts without a SetDistributor call.
    ASSERT_EQ(center->Post(Make(L"NID_A")), VOSK_S_OK);
    EXPECT_FALSE(manager->ProcessNotifications(true));
    // The idle notification leaves no entry, because the listener is registered for NID_A only.
    EXPECT_EQ(log, (Log{"listener"}));

    // Releasing the manager releases its centers: a center no one else holds detaches its clients and goes.
    center = RCPtr<LNotificationCenter>();
    NotificationCenterManagerInstance = RCPtr<LNotificationCenterManager>();
    EXPECT_EQ(listener->GetRegistrationCount(), 0);
    // The remaining reference is the local pointer's: the center has given up its own, without any
    // unregister call by the test.
    EXPECT_EQ(listener->GetRefCount(), 1);
}

} // namespace
} // namespace Vosk
