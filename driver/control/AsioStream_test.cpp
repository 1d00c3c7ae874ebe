// The ASIO client channel end to end, as the ASIO driver drives it: from user mode through CreateFile and
// DeviceIoControl on the control filter of a driver image with its own streaming side, against the
// simulated Tessel playing its output back into its input.
#include <windows.h>

#include <ks.h>

#include <tessel/um/Control.h>

#include "interface/ControlPropertyRecords.h"
#include "testing/ControlTestClient.h"
#include "control/ControlTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

using namespace tessel;
using namespace tessel::control_test;

namespace
{

namespace DeviceProperty
{
constexpr ULONG SampleRate = 4, BufferSize = 5, StreamingState = 9, SampleRateState = 14;
}
namespace AsioProperty
{
constexpr ULONG Running = 1, InputBuffers = 3, OutputBuffers = 4, BufferEvents = 5, ReleaseBufferEvents = 6,
                ReleaseInputBuffers = 7, ReleaseOutputBuffers = 8, BufferDone = 9, Start = 10, Stop = 11,
                StatusFlags = 12, WaitEvent = 13, CompleteWait = 14, SamplePosition = 15, Latencies = 19,
                BufferSizeRange = 20;
}

constexpr ULONG Frames = 256;
constexpr uint32_t LoopbackDelay = 64;

// Frame n of channel c of the played signal: a counter in the upper 24 bits, which the device's 24-bit
// samples carry through unchanged.
LONG Played(uint64_t frame, ULONG channel)
{
    return static_cast<LONG>(static_cast<ULONG>(((2 * frame + channel + 1) & 0xFFFFFF) << 8));
}

// The host's side: two input and two output channels of two halves, in memory it chooses.
class Host
{
public:
    Host(Client& client, LONG* memory) : m_client(client)
    {
        for (ULONG half = 0; half < 2; ++half)
        {
            for (ULONG channel = 0; channel < 2; ++channel)
            {
                m_inputs[half][channel] = memory + ((half * 2 + channel) * Frames);
                m_outputs[half][channel] = memory + ((4 + half * 2 + channel) * Frames);
            }
        }
        std::memset(memory, 0, 8 * Frames * sizeof(LONG));
        m_events[0] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_events[1] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~Host()
    {
        CloseHandle(m_events[0]);
        CloseHandle(m_events[1]);
    }

    DWORD Map(bool caller32) { return caller32 ? MapAs<BufferTableRecord32>() : MapAs<BufferTableRecord>(); }

    // The events as a 16-byte record: 64-bit handles, or a 32-bit caller's two handles at 0 and 4.
    DWORD SetEvents(bool caller32)
    {
        UCHAR record[16] = {};
        if (caller32)
        {
            const ULONG handles[2] = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(m_events[0])),
                                      static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(m_events[1]))};
            std::memcpy(record, handles, sizeof(handles));
        }
        else
        {
            const ULONGLONG handles[2] = {reinterpret_cast<ULONG_PTR>(m_events[0]),
                                          reinterpret_cast<ULONG_PTR>(m_events[1])};
            std::memcpy(record, handles, sizeof(handles));
        }
        return m_client.Property(AsioSet, AsioProperty::BufferEvents, KSPROPERTY_TYPE_SET, record,
                                 sizeof(record));
    }

    // One buffer switch: waits for the driver to signal the half it moved to, then processes the other
    // half (keeps its input, plays the next output into it) and reports it done. False on a time-out.
    bool Switch()
    {
        const DWORD wait = WaitForMultipleObjects(2, m_events, FALSE, 2000);
        if (wait != WAIT_OBJECT_0 && wait != WAIT_OBJECT_0 + 1)
        {
            return false;
        }
        const ULONG half = 1 - (wait - WAIT_OBJECT_0);
        for (ULONG i = 0; i < Frames; ++i)
        {
            m_captured.push_back(m_inputs[half][0][i]);
            m_captured.push_back(m_inputs[half][1][i]);
            m_outputs[half][0][i] = Played(m_played, 0);
            m_outputs[half][1][i] = Played(m_played, 1);
            ++m_played;
        }
        ++m_switches;
        if (m_client.SetUlong(AsioSet, AsioProperty::BufferDone, half) != ERROR_SUCCESS)
        {
            m_statusFlags |= m_client.GetUlong(AsioSet, AsioProperty::StatusFlags);
        }
        return true;
    }

    // Whether the captured input carries the played counter, continuously, for at least frames frames.
    bool HeardPlayedSignal(uint64_t frames) const
    {
        for (size_t start = 0; start + 2 <= m_captured.size(); start += 2)
        {
            if (m_captured[start] == 0)
            {
                continue;
            }
            const uint64_t first = ((static_cast<ULONG>(m_captured[start]) >> 8) - 1) / 2;
            uint64_t n = 0;
            while (start + 2 * n + 1 < m_captured.size() &&
                   m_captured[start + 2 * n] == Played(first + n, 0) &&
                   m_captured[start + 2 * n + 1] == Played(first + n, 1))
            {
                ++n;
            }
            return n >= frames;
        }
        return false;
    }

    int Switches() const { return m_switches; }
    ULONG StatusFlags() const { return m_statusFlags; }
    HANDLE Event(ULONG half) const { return m_events[half]; }

private:
    // The buffer tables in the caller's layout; a 32-bit caller's addresses are 32 bits wide.
    template <class Table> DWORD MapAs()
    {
        using Address = std::remove_all_extents_t<decltype(Table::Buffers)>;
        Table in{}, out{};
        for (ULONG half = 0; half < 2; ++half)
        {
            for (ULONG channel = 0; channel < 2; ++channel)
            {
                in.Buffers[channel][half] =
                    static_cast<Address>(reinterpret_cast<ULONG_PTR>(m_inputs[half][channel]));
                out.Buffers[channel][half] =
                    static_cast<Address>(reinterpret_cast<ULONG_PTR>(m_outputs[half][channel]));
            }
        }
        in.HalfBytes = out.HalfBytes = Frames * sizeof(LONG);
        const DWORD error =
            m_client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &in, sizeof(in));
        return error != ERROR_SUCCESS ? error
                                      : m_client.Property(AsioSet, AsioProperty::OutputBuffers,
                                                          KSPROPERTY_TYPE_SET, &out, sizeof(out));
    }

    Client& m_client;
    LONG* m_inputs[2][2];
    LONG* m_outputs[2][2];
    HANDLE m_events[2];
    std::vector<LONG> m_captured;
    uint64_t m_played = 0;
    int m_switches = 0;
    ULONG m_statusFlags = 0;
};

class AsioStreamTest : public testing::Test
{
protected:
    AsioStreamTest() { EXPECT_TRUE(m_rig.Arrived()); }
    void TearDown() override
    {
        um::SetProcessIs32Bit(false);
        EXPECT_EQ(m_rig.Finish(), "");
    }

    ControlTestRig m_rig{StreamingImage};
};

TEST_F(AsioStreamTest, HostBuffersStreamThroughTheDeviceAndBack)
{
    m_rig.LoopBack(LoopbackDelay);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, 100), ERROR_GEN_FAILURE)
        << "off the grid";
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::BufferSize), Frames);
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
    EXPECT_GE(latencies[0], Frames);
    EXPECT_GE(latencies[1], Frames);

    std::vector<LONG> memory(8 * Frames);
    Host host(client, memory.data());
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
    EXPECT_EQ(host.StatusFlags() & ~0x10u, 0u);
    SamplePositionRecord position{};
    ASSERT_EQ(client.Property(AsioSet, AsioProperty::SamplePosition, KSPROPERTY_TYPE_GET, &position,
                              sizeof(position)),
              ERROR_SUCCESS);
    EXPECT_GE(position.SamplePosition, 40u * Frames);
    EXPECT_EQ(position.SamplePosition % Frames, 0u);
    EXPECT_GT(position.SystemTimeNs, 0u);

    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(AsioSet, AsioProperty::Running), 0u);
    ASSERT_EQ(client.Property(AsioSet, AsioProperty::SamplePosition, KSPROPERTY_TYPE_GET, &position,
                              sizeof(position)),
              ERROR_SUCCESS);
    EXPECT_EQ(position.SamplePosition, 0u);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseBufferEvents, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseInputBuffers, 0), ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseOutputBuffers, 0), ERROR_SUCCESS);
    m_rig.AdvanceMilliseconds(10);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::StreamingState), 0u);
}

TEST_F(AsioStreamTest, ThirtyTwoBitHostStreamsWithItsOwnRecords)
{
    m_rig.LoopBack(LoopbackDelay);
    um::SetProcessIs32Bit(true);
    LowMemory memory(8 * Frames * sizeof(LONG));
    ASSERT_NE(memory.Data(), nullptr);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    Host host(client, static_cast<LONG*>(memory.Data()));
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

TEST_F(AsioStreamTest, BadSetUpRequestsAreRefusedAndBadBuffersLeftOut)
{
    Client client;
    ASSERT_TRUE(client.IsOpen());
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    std::vector<LONG> memory(8 * Frames);
    Host host(client, memory.data());

    // A 64-bit caller's table is whole or refused.
    BufferTableRecord table{};
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, 164),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, 100),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE) << "nothing mapped";

    // Buffers that are not the caller's memory are left unmapped; the rest maps.
    table.Buffers[0][0] = 0x1000;
    table.Buffers[0][1] = reinterpret_cast<ULONG_PTR>(memory.data());
    table.Buffers[1][0] = 0xFFFFFFFFFFFF0000ULL;
    table.HalfBytes = Frames * sizeof(LONG);
    ASSERT_EQ(
        client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, sizeof(table)),
        ERROR_SUCCESS);
    EXPECT_EQ(
        client.Property(AsioSet, AsioProperty::InputBuffers, KSPROPERTY_TYPE_SET, &table, sizeof(table)),
        ERROR_GEN_FAILURE)
        << "input buffers are mapped already";
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE) << "no output buffers";
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::ReleaseInputBuffers, 0), ERROR_SUCCESS);

    // Handles that are no events are taken and never signalled.
    ULONGLONG bogus[2] = {0x7770, 0};
    EXPECT_EQ(client.Property(AsioSet, AsioProperty::BufferEvents, KSPROPERTY_TYPE_SET, bogus, sizeof(bogus)),
              ERROR_SUCCESS);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::BufferDone, 2), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_GEN_FAILURE) << "no stream";

    // A held wait ends with CompleteWait; CompleteWait without one succeeds.
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::CompleteWait, 0), ERROR_SUCCESS);
    std::atomic<DWORD> waited{ERROR_GEN_FAILURE};
    std::thread waiter(
        [&]
        {
            UCHAR value[24];
            waited =
                client.Property(AsioSet, AsioProperty::WaitEvent, KSPROPERTY_TYPE_GET, value, sizeof(value));
        });
    for (int i = 0; i < 1000 && waited == ERROR_GEN_FAILURE; ++i)
    {
        client.SetUlong(AsioSet, AsioProperty::CompleteWait, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(AsioStreamTest, RateChangesWaitForTheStreamToStop)
{
    m_rig.LoopBack(LoopbackDelay);
    Client client;
    ASSERT_TRUE(client.IsOpen());
    HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(client.EnableEvent(DeviceSet, changed), ERROR_SUCCESS);
    // A new buffer size and a starting stream are changes every client hears of. (The size is driver-wide
    // and outlives a test: 160 frames is this test's own.)
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, 160), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    std::vector<LONG> memory(8 * Frames);
    Host host(client, memory.data());
    ASSERT_EQ(host.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(host.Switch());

    // The running stream keeps its rate; the request still tells every client.
    EXPECT_EQ(client.SetUlong(DeviceSet, DeviceProperty::SampleRate, 48000), ERROR_GEN_FAILURE);
    EXPECT_EQ(WaitForSingleObject(changed, 0), static_cast<DWORD>(WAIT_OBJECT_0));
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
    m_rig.AdvanceMilliseconds(10);
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::SampleRate, 48000), ERROR_SUCCESS);
    EXPECT_EQ(client.GetUlong(DeviceSet, DeviceProperty::SampleRate), 48000u);
    ASSERT_EQ(client.Property(DeviceSet, DeviceProperty::SampleRateState, KSPROPERTY_TYPE_GET, state,
                              sizeof(state)),
              ERROR_SUCCESS);
    EXPECT_EQ(state[2], 1u);
    EXPECT_EQ(state[3], 0xFFFFFFFFu);

    // The stream starts again at the new rate.
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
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
    Host firstHost(first, firstMemory.data());
    ASSERT_EQ(firstHost.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(firstHost.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(first.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    // Long enough that the device's stream may be stopped again.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(firstHost.Switch()) << "switch " << i;
    }

    Client second;
    ASSERT_TRUE(second.IsOpen());
    std::vector<LONG> secondMemory(8 * Frames);
    Host secondHost(second, secondMemory.data());
    ASSERT_EQ(secondHost.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(secondHost.SetEvents(false), ERROR_SUCCESS);
    // The first client's stop of the device's stream is still on its way when the second one starts.
    ASSERT_EQ(first.SetUlong(AsioSet, AsioProperty::Stop, 0), ERROR_SUCCESS);
    ASSERT_EQ(second.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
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
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(removal);
    ASSERT_EQ(client.Property(DeviceSet, 7, KSPROPERTY_TYPE_SET, &handle, sizeof(handle)), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(DeviceSet, DeviceProperty::BufferSize, Frames), ERROR_SUCCESS);
    std::vector<LONG> memory(8 * Frames);
    Host host(client, memory.data());
    ASSERT_EQ(host.Map(false), ERROR_SUCCESS);
    ASSERT_EQ(host.SetEvents(false), ERROR_SUCCESS);
    ASSERT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_SUCCESS);
    ASSERT_TRUE(host.Switch());

    m_rig.Unplug();
    EXPECT_EQ(WaitForSingleObject(removal, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::BufferDone, 0), ERROR_GEN_FAILURE);
    EXPECT_EQ(client.SetUlong(AsioSet, AsioProperty::Start, 0), ERROR_GEN_FAILURE);
    client.Close();
    CloseHandle(removal);
}

} // namespace
