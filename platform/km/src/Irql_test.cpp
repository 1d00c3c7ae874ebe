/*
 * Exercises the spin lock and IRQL services with real threads, and the verifier's stops with death
 * tests. The ordinary tests check exclusion, try-acquire results and the IRQL left behind after
 * each pairing. The death tests break a rule in a child process and match the message and, in most
 * cases, the STOP code on stderr, so the parent's lock and IRQL stay as they were.
 */
#include <km/verifier.h>
#include <wdm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

TEST(SpinLockTest, QueuedAndClassicFormsExcludeEachOtherAndRestoreIrql)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // A plain long on purpose: if the two lock forms failed to exclude each other, increments
    // could get lost and the total would fall short of 2 * 2000 = 4000.
    long counter = 0;
    auto worker = [&]
    {
        for (int i = 0; i < 2000; ++i)
        {
            // Even rounds use the queued form and odd rounds the classic one, so the two threads
            // can meet on the same lock through different forms.
            if (i % 2 == 0)
            {
                KLOCK_QUEUE_HANDLE handle;
                KeAcquireInStackQueuedSpinLock(&lock, &handle);
                EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
                ++counter;
                KeReleaseInStackQueuedSpinLock(&handle);
            }
            else
            {
                KIRQL old;
                KeAcquireSpinLock(&lock, &old);
                ++counter;
                KeReleaseSpinLock(&lock, old);
            }
            EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
}

TEST(SpinLockTest, TryFailsWhileHeldEvenByTheCaller)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old = KeRaiseIrqlToDpcLevel();
    ASSERT_TRUE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
    // Joined while the lock is still held, so the other thread's attempt has to fail. It raises
    // its own IRQL first because a new thread starts at PASSIVE_LEVEL, where the try call would
    // stop.
    std::thread(
        [&]
        {
            KIRQL o = KeRaiseIrqlToDpcLevel();
            EXPECT_FALSE(KeTryToAcquireSpinLockAtDpcLevel(&lock));
            KeLowerIrql(o);
        })
        .join();
    KeReleaseSpinLockFromDpcLevel(&lock);
    KLOCK_QUEUE_HANDLE handle;
    // Would hang or stop if the release above had not cleared the word.
    KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &handle);
    KeReleaseInStackQueuedSpinLockFromDpcLevel(&handle);
    KeLowerIrql(old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(IrqlTest, IrqlIsPerThread)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    // Runs while the parent is at DISPATCH_LEVEL, which the new thread must not inherit.
    std::thread([] { EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL); }).join();
    KeLowerIrql(old);
    EXPECT_NE(KeGetCurrentThread(), nullptr);
}

TEST(VerifierDeathTest, SpinLockTakenTwiceByItsHolder)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    // The second acquire uses the AtDpcLevel form because the first has already raised the IRQL;
    // it then finds its own thread in the lock word.
    EXPECT_DEATH(
        {
            KLOCK_QUEUE_HANDLE outer;
            KLOCK_QUEUE_HANDLE inner;
            KeAcquireInStackQueuedSpinLock(&lock, &outer);
            KeAcquireInStackQueuedSpinLockAtDpcLevel(&lock, &inner);
        },
        "Verifier: spin lock acquired again by the thread that holds it\n.*STOP: 0x0000000F");
}

TEST(VerifierDeathTest, IrqlRulesOfTheLockServices)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    EXPECT_DEATH(KeAcquireSpinLockAtDpcLevel(&lock),
                 "KeAcquireSpinLockAtDpcLevel called at IRQL 0, below DISPATCH");
    EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL),
                 "spin lock released by a thread that does not hold it");
    // Going from DISPATCH_LEVEL (2) to APC_LEVEL (1) through a raise call is refused with code
    // 0x09.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeRaiseIrql(APC_LEVEL, &old);
        },
        "STOP: 0x00000009");
}

TEST(VerifierDeathTest, PassiveOnlyServiceAbovePassive)
{
    KmAssertPassive("MmFreeContiguousMemory"); // fine at PASSIVE_LEVEL
    EXPECT_DEATH(
        {
            KeRaiseIrqlToDpcLevel();
            KmAssertPassive("MmFreeContiguousMemory");
        },
        "Verifier: MmFreeContiguousMemory called at IRQL 2, above the allowed IRQL 0\n.*STOP: 0x0000000A");
}

} // namespace
