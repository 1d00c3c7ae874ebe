/*
 * Drives WaitForBufferHalf with real auto-reset events, signalled before the call so that its
 * endless wait returns at once. Each case checks the half answered and then which signals are
 * left, because a signal lost or left over would change the next wait.
 */
#include "BufferHalfWait.h"

#include <gtest/gtest.h>

namespace tessel::asio
{
namespace
{

class BufferHalfWait : public ::testing::Test
{
protected:
    ~BufferHalfWait() override
    {
        CloseHandle(events_[0]);
        CloseHandle(events_[1]);
    }

    // A successful probe consumes the signal, so asking twice about one half gives different
    // answers.
    bool Signalled(int half) { return WaitForSingleObject(events_[half], 0) == WAIT_OBJECT_0; }
    bool NeitherSignalled() { return !Signalled(0) && !Signalled(1); }

    HANDLE events_[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                         CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

TEST_F(BufferHalfWait, TheExpectedHalfIsHandledAsSignalled)
{
    SetEvent(events_[1]);
    EXPECT_EQ(WaitForBufferHalf(events_, 1), 1);
    EXPECT_TRUE(NeitherSignalled());
}

TEST_F(BufferHalfWait, BothHalvesSignalledHandleTheExpectedOneAndKeepTheOther)
{
    SetEvent(events_[0]);
    SetEvent(events_[1]);
    // The wait takes event 0 first as the lower index; the probe then finds event 1 signalled, so
    // 1 is answered and event 0 is set again.
    EXPECT_EQ(WaitForBufferHalf(events_, 1), 1);
    // The next wake returns half 0.
    EXPECT_EQ(WaitForBufferHalf(events_, 0), 0);
    EXPECT_TRUE(NeitherSignalled());
}

TEST_F(BufferHalfWait, OnlyTheOtherHalfSignalledIsHandledAndTheExpectationFollows)
{
    SetEvent(events_[0]);
    // The probe of event 1 finds nothing, so half 0 is answered although 1 was expected.
    EXPECT_EQ(WaitForBufferHalf(events_, 1), 0);
    EXPECT_TRUE(NeitherSignalled());
}

// Stands outside the fixture, whose destructor would close its handles a second time.
TEST(BufferHalfWaitFailure, AFailedWaitEndsTheLoop)
{
    const HANDLE closed[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                              CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    CloseHandle(closed[0]);
    CloseHandle(closed[1]);
    EXPECT_EQ(WaitForBufferHalf(closed, 1), -1);
}

} // namespace
} // namespace tessel::asio
