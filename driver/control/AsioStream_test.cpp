// The ASIO client channel end to end, as the ASIO driver drives it: from user mode through CreateFile and
// DeviceIoControl on the control filter of a driver image with its own streaming side, against the
// simulated Tessel playing its output back into its input.
#include <windows.h>

#include <ks.h>

#include <tessel/um/Control.h>

#include "interface/ControlPropertyRecords.h"
#include "testing/AsioTestHost.h"
#include "testing/ControlTestClient.h"
#include "control/ControlTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tessel;
using namespace tessel::control_test;

namespace
{

namespace DeviceProperty
{
// Ids within DeviceSet and, below, within AsioSet. They are spelled out here, so they have to be
// kept in step with the property tables of the driver.
constexpr ULONG SampleRate = 4, BufferSize = 5, StreamingState = 9, SampleRateState = 14;
}
namespace AsioProperty
{
constexpr ULONG Running = 1, InputBuffers = 3, OutputBuffers = 4, BufferEvents = 5, ReleaseBufferEvents = 6,
                ReleaseInputBuffers = 7, ReleaseOutputBuffers = 8, BufferDone = 9, Start = 10, Stop = 11,
                StatusFlags = 12, WaitEvent = 13, CompleteWait = 14, SamplePosition = 15, Latencies = 19,
                BufferSizeRange = 20;
}

// The buffer size the tests stream with: 256 samples of 4 bytes, so one half of a channel's buffer
// takes 1024 bytes.
constexpr ULONG Frames = 256;
constexpr uint32_t LoopbackDelay = 64;

class AsioStreamTest : public testing::Test
{
protected:
    // An ASSERT cannot be used in a constructor because it returns from the function, hence
    // EXPECT.
    AsioStreamTest() { EXPECT_TRUE(m_rig.Arrived()); }
    void TearDown() override
    {
        // The 32-bit setting belongs to the process, not to the test, and would carry over into
        // the next one. Resetting it here works even when a failed ASSERT has left the test body
        // early.
        um::SetProcessIs32Bit(false);
        // By now the test body's locals are gone, its clients and hosts included, so the rig
        // finishes with nothing of the test still in use. An empty string means it has nothing to
        // report.
        EXPECT_EQ(m_rig.Finish(), "");
    }

    ControlTestRig m_rig{StreamingImage};
};

// Walks the whole life of a stream in the order a host needs: size, buffers, events, start,
// switches, stop, releases. Facts are read before, during and after streaming, since several of
// them change with it.
TEST_F(AsioStreamTest, HostBuffersStreamThroughTheDeviceAndBack)
{
    m_rig.LoopBack(LoopbackDelay);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // Sizes go in steps of 16, as the range below reports: 100 is 6 × 16 + 4 and is refused, 256
    // is 16 × 16 and is taken.
    EXPECT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, 100), ERROR_GEN_FAILURE)
        << "off the grid";
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::BufferSize), Frames);
    // Four words: sizes run from 16 to 2048 in steps of 16, and the third word, the preferred
    // size, follows the size set just before.
    ULONG range[4] = {};
    ASSERT_EQ(
        client.Property(AsioSet, AsioProperty::BufferSizeRange, KSPROPERTY_TYPE_GET, range, sizeof(range)),
        ERROR_SUCCESS);
    EXPECT_EQ(range[0], 16u);
    EXPECT_EQ(range[1], 2048u);
    EXPECT_EQ(range[2], Frames);
    EXPECT_EQ(range[3], 16u);
    ULONG latencies[2] = {};
    ASSERT_EQ(
        client.Property(AsioSet, AsioProperty::Latencies, KSPROPERTY_TYPE_GET, latencies, sizeof(latencies)),
        ERROR_SUCCESS);
    // Only a lower bound is checked: each direction takes at least one whole buffer, and the
    // device adds its own share.
    EXPECT_GE(latencies[0], Frames);
    EXPECT_GE(latencies[1], Frames);

    // Declared before the host, so the samples outlive the object that works on them.
    std::vector<LONG> memory(8 * Frames);
    AsioTestHost host(client, memory.data(), Frames);
    // False selects the 64-bit record layout, here and for the events. Mapping has to come before
    // Start, which is refused while input or output buffers are missing.
    ASSERT_EQ(host.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(AsioSet, AsioProperty::Running), 1u);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::StreamingState), 1u);

    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(host.Switch()) << "switch " << i;
    }
    EXPECT_TRUE(host.HeardPlayedSignal(20 * Frames));
    // Bit 0x10 may be set or not; any other flag fails the test.
    EXPECT_EQ(host.StatusFlags() & ~0x10u, 0u);
    SamplePositionRecord position{};
    ASSERT_EQ(client.Property(AsioSet, AsioProperty::SamplePosition, KSPROPERTY_TYPE_GET, &position,
                              sizeof(position)),
              ERROR_SUCCESS);
    // At least 40 × 256 = 10240 frames. The device may have moved on since the last switch, so the
    // exact value is not fixed.
    EXPECT_GE(position.SamplePosition, 40u * Frames);
    // The position moves in whole buffers, so it is a multiple of 256 whenever it is read.
    EXPECT_EQ(position.SamplePosition % Frames, 0u);
    EXPECT_GT(position.SystemTimeNs, 0u);

    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(AsioSet, AsioProperty::Running), 0u);
    ASSERT_EQ(client.Property(AsioSet, AsioProperty::SamplePosition, KSPROPERTY_TYPE_GET, &position,
                              sizeof(position)),
              ERROR_SUCCESS);
    // Stopping sets the position back to zero at once; no simulated time has passed since the
    // Stop.
    EXPECT_EQ(position.SamplePosition, 0u);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseBufferEvents, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseInputBuffers, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseOutputBuffers, 0), ERROR_SUCCESS);
    // Running drops with the Stop itself, but the device's own stream ends a little later.
    // Simulated time has to pass before StreamingState is checked.
    m_rig.AdvanceMilliseconds(10);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::StreamingState), 0u);
}

TEST_F(AsioStreamTest, ThirtyTwoBitHostStreamsWithItsOwnRecords)
{
    m_rig.LoopBack(LoopbackDelay);
    // Set before the client opens, so every request of this test counts as coming from a 32-bit
    // process.
    um::SetProcessIs32Bit(true);
    // Pointers in a 32-bit host's table have only 32 bits, so ordinary heap memory may lie too
    // high to be named there. The size is in bytes: 8 × 256 × 4 = 8192.
    LowMemory memory(8 * Frames * sizeof(LONG));
    ASSERT_NE(memory.Data(), nullptr);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    AsioTestHost host(client, static_cast<LONG*>(memory.Data()), Frames);
    // The layout chosen here must match the process setting above, because the driver picks how to
    // read the table by the caller's bitness, not by the table's content.
    ASSERT_EQ(host.Map(true), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(true), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(host.Switch()) << "switch " << i;
    }
    EXPECT_TRUE(host.HeardPlayedSignal(8 * Frames));
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
}

// Each refusal is followed by a request that shows what state it left behind, so the order of the
// steps matters.
TEST_F(AsioStreamTest, BadSetUpRequestsAreRefusedAndBadBuffersLeftOut)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    std::vector<LONG> memory(8 * Frames);
    AsioTestHost host(client, memory.data(), Frames);

    // A 64-bit caller's table is whole or refused.
    BufferTableRecord table{};
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, 164),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, 100),
              ERROR_INSUFFICIENT_BUFFER);
    // The refused tables never reached the channel, so there is still nothing to start with.
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE) << "nothing mapped";

    // Buffers that are not the caller's memory are left unmapped; the rest maps.
    table.Buffers[0][0] = 0x1000;
    // The one good entry sits between an address the process does not own and one in the kernel's
    // half of the address space. The request succeeds, so a bad entry costs only its own channel.
    table.Buffers[0][1] = reinterpret_cast<ULONG_PTR>(memory.data());
    table.Buffers[1][0] = 0xFFFFFFFFFFFF0000ULL;
    table.HalfBytes = Frames * sizeof(LONG);
    ASSERT_EQ(
        client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, sizeof(table)),
        ERROR_SUCCESS);
    // A second table does not replace the first; the mapped buffers have to be released before new
    // ones are taken.
    EXPECT_EQ(
        client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, sizeof(table)),
        ERROR_GEN_FAILURE)
        << "input buffers are mapped already";
    // Input buffers alone are not enough, so Start needs both directions mapped.
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE) << "no output buffers";
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseInputBuffers, 0), ERROR_SUCCESS);

    // Handles that are no events are taken and never signalled.
    ULONGLONG bogus[2] = {0x7770, 0};
    // Two 64-bit handles, 16 bytes in all, which is the form a 64-bit caller sends.
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::BufferEvents, KSPROPERTY_TYPE_SET, bogus, sizeof(bogus)),
              ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::BufferDone, 2), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_GEN_FAILURE) << "no stream";

    // A held wait ends with CompleteWait; CompleteWait without one succeeds.
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::CompleteWait, 0), ERROR_SUCCESS);
    // The starting value doubles as the mark for "no answer yet", which the loop below tests. It
    // is atomic because two threads use it.
    std::atomic<DWORD> waited{ERROR_GEN_FAILURE};
    // The wait blocks its caller until it is completed, so it needs a thread of its own.
    std::thread waiter(
        [&]
        {
            UCHAR value[24];
            waited =
                client.Property(AsioSet, AsioProperty::WaitEvent, KSPROPERTY_TYPE_GET, value, sizeof(value));
        });
    // The first CompleteWait may come before the wait is held, and then it ends nothing. It is
    // therefore repeated, up to 1000 times a millisecond apart, until the waiter has its answer.
    for (int i = 0; i < 1000 && waited == ERROR_GEN_FAILURE; ++i)
    {
        client.SetUlong(AsioSet, AsioProperty::CompleteWait, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread uses the client and the result by reference, so it must end before either goes
    // away.
    waiter.join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(AsioStreamTest, RateChangesWaitForTheStreamToStop)
{
    m_rig.LoopBack(LoopbackDelay);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    // An auto-reset event: each successful wait below uses up the signal, so the next check needs
    // a new change. The timeout of 0 demands that the signal is there by the time the request
    // returns.
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(client.EnableEvent(DeviceSet, changed), ERROR_SUCCESS);
    // A new buffer size and a starting stream are changes every client hears of. (The size is driver-wide
    // and outlives a test: 160 frames is this test's own.)
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, 160), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Coming from 160, this is certain to be a real change, even if an earlier test left the size
    // at 256.
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    std::vector<LONG> memory(8 * Frames);
    AsioTestHost host(client, memory.data(), Frames);
    ASSERT_EQ(host.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(host.Switch());

    // The running stream keeps its rate; the request still tells every client.
    EXPECT_EQ(client.SetUlong(DeviceSet, DeviceProperty::SampleRate, 48000), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The refused request changed nothing: the stream goes on at 44100.
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::SampleRate), 44100u);
    EXPECT_EQ(client.SetUlong(DeviceSet, DeviceProperty::SampleRate, 32000), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ULONG state[4] = {};
    ASSERT_EQ(client.Property(DeviceSet, DeviceProperty::SampleRateState, KSPROPERTY_TYPE_GET, state,
                              sizeof(state)),
              ERROR_SUCCESS);
    EXPECT_EQ(state[1], 6u);
    EXPECT_EQ(state[3], 0u) << "locked at the running rate";

    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    // The rate is free only after the device's stream has ended, which takes simulated time beyond
    // the client's Stop.
    m_rig.AdvanceMilliseconds(10);
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::SampleRate, 48000), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::SampleRate), 48000u);
    ASSERT_EQ(client.Property(DeviceSet, DeviceProperty::SampleRateState, KSPROPERTY_TYPE_GET, state,
                              sizeof(state)),
              ERROR_SUCCESS);
    EXPECT_EQ(state[2], 1u);
    // The fourth word was 0 while the stream held its rate and has all bits set now that the rate
    // may change.
    EXPECT_EQ(state[3], 0xFFFFFFFFu);

    // The stream starts again at the new rate.
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    // Neither Map nor SetEvents was called again: buffers and events survive a Stop and serve the
    // next Start.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(host.Switch()) << "switch " << i;
    }
    EXPECT_TRUE(host.HeardPlayedSignal(8 * Frames));
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    CloseHandle(changed);
}

TEST_F(AsioStreamTest, AClientStartingRightAfterAnotherStoppedStreams)
{
    m_rig.LoopBack(LoopbackDelay);
    Client first;
    ASSERT_TRUE(first.IsOpen());
    ASSERT_EQ(first.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    std::vector<LONG> firstMemory(8 * Frames);
    AsioTestHost firstHost(first, firstMemory.data(), Frames);
    ASSERT_EQ(firstHost.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(firstHost.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(first.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    // Long enough that the device's stream may be stopped again.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(firstHost.Switch()) << "switch " << i;
    }

    // The second client sets itself up while the first still streams. It sets no buffer size,
    // since the one the first client chose holds for the whole driver.
    Client second;
    ASSERT_TRUE(second.IsOpen());
    std::vector<LONG> secondMemory(8 * Frames);
    AsioTestHost secondHost(second, secondMemory.data(), Frames);
    ASSERT_EQ(secondHost.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(secondHost.SetEvents(false), ERROR_SUCCESS);
    // The first client's stop of the device's stream is still on its way when the second one starts.
    ASSERT_EQ(first.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    // No simulated time passes between the Stop and this Start, unlike the other tests, which let
    // 10 ms go by.
    ASSERT_EQ(second.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    // A successful Start alone would prove little: the late stop could still end the stream
    // afterwards. Forty switches show that it keeps running.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(secondHost.Switch()) << "switch " << i;
    }
    EXPECT_EQ(second.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
}

TEST_F(AsioStreamTest, SurpriseRemovalWhileStreamingSignalsTheRemovalEvent)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    HANDLE removal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The property takes the handle as a 64-bit value.
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(removal);
    // Property 7 hands the driver the event it signals when the device is removed.
    ASSERT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    std::vector<LONG> memory(8 * Frames);
    AsioTestHost host(client, memory.data(), Frames);
    ASSERT_EQ(host.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    // One switch proves that the stream is really running before the device is pulled.
    ASSERT_TRUE(host.Switch());

    m_rig.Unplug();
    // With a timeout of 0, the signal must already be there when Unplug returns.
    EXPECT_EQ(WaitForSingleObject(removal, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Requests on the surviving handle fail promptly once the device is gone, even though this
    // client never stopped its stream.
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::BufferDone, 0), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE);
    // No Stop or release was sent, so the close has to clear up a stream whose device has already
    // left.
    client.Close();
    CloseHandle(removal);
}

} // namespace
