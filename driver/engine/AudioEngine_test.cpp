#include "engine/AudioEngine.h"
#include "PoolTags.h"
#include "testing/StereoDeviceConfig.h"

#include <gtest/gtest.h>
#include <km/standin/Pool.h>

#include <cstring>
#include <optional>
#include <vector>

namespace
{

class RecordingController : public AudioEngineController
{
public:
    bool IsStreaming() override { return Streaming; }
    VOID SetDeviceConfig(const DeviceConfigRecord& record) override { ConfigIds.push_back(record.ConfigId); }
    NTSTATUS SetSampleRate(ULONG, ULONG rateIndex) override
    {
        RateRequests.push_back(rateIndex);
        return RateStatus;
    }
    VOID SetStreaming(ULONG code) override { StreamingCodes.push_back(code); }
    ULONG GetFixedValue() override { return 400; }
    LONG GetCallbackDelay() override { return Delay; }
    NTSTATUS GetBusPosition(ULONG* microframe, ULONG* packetMicroframes) override
    {
        if (!BusMicroframe)
        {
            return STATUS_NOT_SUPPORTED;
        }
        *microframe = *BusMicroframe;
        *packetMicroframes = PacketMicroframes;
        return STATUS_SUCCESS;
    }

    bool Streaming = false;
    std::optional<ULONG> BusMicroframe;
    ULONG PacketMicroframes = 1;
    LONG Delay = 3;
    NTSTATUS RateStatus = STATUS_SUCCESS;
    std::vector<ULONG> ConfigIds;
    std::vector<ULONG> RateRequests;
    std::vector<ULONG> StreamingCodes;
};

class AudioEngineTest : public ::testing::Test
{
protected:
    void Configure(ULONG rateIndex = 1) { ASSERT_EQ(engine.ConfigureEngine(config.Record, rateIndex), S_OK); }

    // Serves the output packet of frames frames at USB frame frame and returns its first sample.
    LONG ServeFirstSample(ULONG frame, ULONG frames, ULONG previousFrame, ULONG previousFrames = 48)
    {
        PVOID packet = nullptr;
        engine.EngineProcessOutput(frame, frames, 0, &packet, 0, previousFrame, previousFrames);
        EXPECT_NE(packet, nullptr);
        return packet != nullptr ? *static_cast<const LONG*>(packet) : 0;
    }

    RecordingController controller;
    AudioEngine engine{&controller};
    StereoDeviceConfig config;
};

TEST_F(AudioEngineTest, ThePlaybackRingCarriesItsOwnPoolTag)
{
    namespace pool = tessel::km::pool;
    const size_t before = pool::StatsForTag(TagPlaybackRing).bytesInUse;
    Configure(1);
    EXPECT_GT(pool::StatsForTag(TagPlaybackRing).bytesInUse, before);
}

TEST_F(AudioEngineTest, ConfigureWhileStreamingChangesNothing)
{
    Configure(1);
    controller.Streaming = true;
    StereoDeviceConfig other(8);
    EXPECT_EQ(engine.ConfigureEngine(other.Record, 5), E_FAIL);
    ULONG configId = 0;
    ULONG rateIndex = 0;
    EXPECT_EQ(engine.GetRateInfo(&configId, &rateIndex), 48000u);
    EXPECT_EQ(configId, 7u);
    EXPECT_EQ(rateIndex, 1u);
    EXPECT_EQ(engine.RingLength(), 2112u);
    EXPECT_EQ(controller.ConfigIds.size(), 1u);
}

TEST_F(AudioEngineTest, RingLengthFollowsSafetyDelayAndLargestRate)
{
    for (ULONG index = 0; index < 6; ++index)
    {
        Configure(index);
        EXPECT_EQ(engine.RingLength(), 2112u) << index;
        EXPECT_EQ(engine.GetRateInfo(nullptr, nullptr), config.Rates[index]);
    }
    config.Record.SampleRateCount = 0;
    EXPECT_EQ(engine.ConfigureEngine(config.Record, 0), S_OK);
    EXPECT_EQ(engine.RingLength(), 1536u);
}

TEST_F(AudioEngineTest, KeepCurrentRateWhenListedElseFirst)
{
    Configure(1);
    EXPECT_EQ(engine.ConfigureEngine(config.Record, KEEP_CURRENT_RATE), S_OK);
    EXPECT_EQ(engine.GetRateInfo(nullptr, nullptr), 48000u);
    config.Rates[1] = 32000;
    EXPECT_EQ(engine.ConfigureEngine(config.Record, KEEP_CURRENT_RATE), S_OK);
    EXPECT_EQ(engine.GetRateInfo(nullptr, nullptr), 44100u);
    EXPECT_EQ(engine.ConfigureEngine(config.Record, 99), S_OK);
    EXPECT_EQ(engine.GetRateInfo(nullptr, nullptr), 44100u);
}

TEST_F(AudioEngineTest, RefusedShapesReportTheirFailure)
{
    std::vector<ChannelGroup> many(33, ChannelGroup{SAMPLE_FORMAT_INT32_LE, 1, 0, 0});
    config.Record.OutputGroupCount = 33;
    config.Record.OutputGroups = many.data();
    EXPECT_EQ(engine.ConfigureEngine(config.Record, 1), ENGINE_RING_FAILED);
    EXPECT_EQ(engine.RingLength(), 0u);

    StereoDeviceConfig wide;
    wide.Record.PlaybackChannelCount = 31; // 31 playback rows + 2 input rows
    EXPECT_EQ(engine.ConfigureEngine(wide.Record, 1), E_OUTOFMEMORY);
}

TEST_F(AudioEngineTest, WriteOutputTiming)
{
    Configure(1);
    std::vector<LONG> samples(2 * 3000, 0x100);
    const VOID* buffers[1] = {samples.data()};

    LONG unset = -1;
    EXPECT_EQ(engine.WriteOutput(7, &unset, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), E_PENDING);
    EXPECT_EQ(unset, -1);
    LONG stale = 0;
    EXPECT_EQ(engine.WriteOutput(6, &stale, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), E_PENDING);
    EXPECT_EQ(stale, 0);

    // The read index is 0: a write at 1800 has 311 free frames (late); at 1000, 1111 free frames but 3000
    // to write (early). Both advance the position and write nothing.
    LONG late = 1800;
    EXPECT_EQ(engine.WriteOutput(7, &late, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), ENGINE_CHUNK_LATE);
    EXPECT_EQ(late, 1848);
    LONG early = 1000;
    EXPECT_EQ(engine.WriteOutput(7, &early, buffers, 3000, SAMPLE_FORMAT_INT32_LE, 2, 0), ENGINE_CHUNK_EARLY);
    EXPECT_EQ(early, (1000 + 3000) % 2112);
    EXPECT_EQ(ServeFirstSample(100, 48, 99), 0);

    LONG position = 0;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);
    EXPECT_EQ(position, 48);
    // A second writer adds into the same frames: the rings are mix buses.
    position = 0;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);
    EXPECT_EQ(ServeFirstSample(100, 48, 99), 0x200);
}

// A chunk lag frames late lies lag frames before the write-ahead position. The ring places a position only up
// to SafetyFrames behind its read index, so it judges lags up to the write-ahead lead plus SafetyFrames; a
// position further behind reads as one ahead of the device. A writer that passes its lag is judged late
// beyond that too, and nothing of its chunk reaches the ring.
TEST_F(AudioEngineTest, WritersLaggingFurtherThanTheRingCanJudgeAreLate)
{
    Configure(1);
    PVOID pointer = nullptr;
    engine.EngineProcessOutput(1, 48, 0, &pointer, 0, 0, 0);
    ASSERT_NE(pointer, nullptr);
    const LONG* ring = static_cast<const LONG*>(pointer);
    std::vector<LONG> input(2 * 48, 0);
    PVOID inputBuffers[1] = {input.data()};
    // Twenty periods in which the device takes what it delivers, written 3 ms ahead: the read index is at 960
    // and the write-ahead position 144 frames and a millisecond past it.
    for (ULONG period = 0; period < 20; ++period)
    {
        engine.EngineProcessInput(period, inputBuffers, 48, 0, 48, 144);
    }
    const ULONG length = engine.RingLength();
    const ULONG writeAhead = engine.WriteAheadPosition();
    const ULONG lead = writeAhead - 960;
    ASSERT_EQ(lead, 144u + config.Record.FramesPerMillisecond[1]);
    const ULONG limit = engine.JudgeableLag();
    EXPECT_EQ(limit, lead + 512u);

    std::vector<LONG> samples(2 * 48, 0x100);
    const VOID* buffers[1] = {samples.data()};
    struct Case
    {
        const char* what;
        ULONG lag;
        bool passLag;
        HRESULT expected;
    } cases[] = {
        {"on time at the read index", lead, true, S_OK},
        {"just within, passed", limit, true, ENGINE_CHUNK_LATE},
        {"just within, left to the ring", limit, false, ENGINE_CHUNK_LATE},
        {"just beyond, passed", limit + 1, true, ENGINE_CHUNK_LATE},
        {"just beyond, left to the ring", limit + 1, false, ENGINE_CHUNK_EARLY},
        {"a chunk beyond, passed", limit + 1 + 48, true, ENGINE_CHUNK_LATE},
        {"a whole ring behind, passed", length + lead, true, ENGINE_CHUNK_LATE},
        // Without its lag the ring reads the position as over 1500 frames ahead: why writers pass it.
        {"a chunk beyond, left to the ring", limit + 1 + 48, false, S_OK},
    };
    for (const Case& c : cases)
    {
        const ULONG start =
            static_cast<ULONG>((static_cast<LONG64>(writeAhead) + length - c.lag % length) % length);
        std::vector<LONG> before(ring + 2 * start, ring + 2 * (start + 48));
        LONG position = static_cast<LONG>(start);
        EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0,
                                     c.passLag ? c.lag : 0),
                  c.expected)
            << c.what;
        EXPECT_EQ(position, static_cast<LONG>((start + 48) % length)) << c.what;
        const std::vector<LONG> after(ring + 2 * start, ring + 2 * (start + 48));
        if (c.expected == S_OK)
        {
            EXPECT_EQ(after[0], before[0] + 0x100) << c.what;
        }
        else
        {
            EXPECT_EQ(after, before) << c.what << ": nothing written";
        }
    }
}

// The bus reads a packet when it reaches the start of its frame: a write from a frame of a packet of the
// bus's current frame or the next is late. It writes nothing, neither into the ring nor into a copied packet.
TEST_F(AudioEngineTest, WritesIntoPacketsTheBusHasReachedAreLate)
{
    Configure(1);
    // Packets of 48 frames at USB frames 100 to 109 from ring position 0; the one of frame 102 is a copy.
    std::vector<LONG> copied(2 * 48, -1);
    PVOID packets[10] = {};
    for (ULONG i = 0; i < 10; ++i)
    {
        packets[i] = i == 2 ? copied.data() : nullptr;
        engine.EngineProcessOutput(100 + i, 48, 0, &packets[i], i == 2 ? 1 : 0, 99 + i, 48);
        ASSERT_NE(packets[i], nullptr);
    }
    ASSERT_EQ(packets[2], copied.data());
    EXPECT_EQ(engine.PendingCopies(), 1u);

    std::vector<LONG> samples(2 * 96, 0x300);
    const VOID* buffers[1] = {samples.data()};
    // Probes write silence, which leaves what the ring holds as it is.
    std::vector<LONG> silence(2 * 48, 0);
    const VOID* silent[1] = {silence.data()};
    auto write = [&](LONG position, ULONG frames = 1)
    { return engine.WriteOutput(7, &position, silent, frames, SAMPLE_FORMAT_INT32_LE, 2, 0); };
    auto firstSample = [&](ULONG i) { return *static_cast<const LONG*>(packets[i]); };

    // The bus reads a packet's six-frame parts one microframe at a time (high speed) or a frame's packet at
    // the frame's start (full speed). Out of reach: what it has read, its next part or packet, one microframe
    // more, and the rest of a packet that has begun.
    struct Reach
    {
        ULONG microframe;
        ULONG packetMicroframes;
        LONG firstOpen; // ring position of the first frame still open
    };
    for (const Reach& r : {Reach{8 * 102 + 1, 1, 2 * 48 + 24}, // frame 102's first four parts
                           Reach{8 * 102 + 6, 1, 3 * 48 + 6},  // frame 102 and frame 103's first part
                           Reach{8 * 102 + 7, 1, 3 * 48 + 12}, // two parts into frame 103
                           Reach{8 * 102 + 1, 8, 4 * 48},      // full speed: frames 102 and 103
                           Reach{8 * 101 + 7, 8, 3 * 48}})
    {
        controller.BusMicroframe = r.microframe;
        controller.PacketMicroframes = r.packetMicroframes;
        EXPECT_EQ(write(r.firstOpen - 1), ENGINE_CHUNK_LATE) << r.microframe << "/" << r.packetMicroframes;
        EXPECT_EQ(write(r.firstOpen - 10), ENGINE_CHUNK_LATE) << r.microframe << "/" << r.packetMicroframes;
        EXPECT_EQ(write(r.firstOpen), S_OK) << r.microframe << "/" << r.packetMicroframes;
    }
    EXPECT_EQ(copied[2 * 23], 0) << "the copied packet of frame 102 was refreshed where the bus reads it";
    EXPECT_EQ(firstSample(3), 0);

    // A write that starts in the open part of a packet lands, and refreshes the copy from there on.
    controller.BusMicroframe = 8 * 102 + 1;
    controller.PacketMicroframes = 1;
    LONG position = 2 * 48 + 24;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 96, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);
    EXPECT_EQ(position, 2 * 48 + 24 + 96);
    EXPECT_EQ(copied[2 * 23], 0);
    EXPECT_EQ(copied[2 * 24], 0x300);
    EXPECT_EQ(firstSample(3), 0x300);
    EXPECT_EQ(firstSample(4), 0x300);
    position = 3 * 48;
    controller.BusMicroframe = 8 * 101;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 1, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);

    // A late chunk still moves the writer on.
    controller.BusMicroframe = 8 * 103;
    position = 2 * 48;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 96, SAMPLE_FORMAT_INT32_LE, 2, 0), ENGINE_CHUNK_LATE);
    EXPECT_EQ(position, 2 * 48 + 96);

    // The device consumed the first three packets and the bus moved on to frame 106: what it reached is
    // counted from the device's read point.
    LONG input[2 * 144] = {};
    PVOID inputBuffers[1] = {input};
    engine.EngineProcessInput(102, inputBuffers, 144, 0, 144, 0);
    controller.BusMicroframe = 8 * 106;
    EXPECT_EQ(write(6 * 48 + 17), ENGINE_CHUNK_LATE);
    EXPECT_EQ(write(6 * 48 + 18), S_OK);
    // Beyond the packets served so far nothing is on the bus yet.
    EXPECT_EQ(write(12 * 48, 48), S_OK);

    // A controller without a bus clock leaves the rings to judge alone.
    controller.BusMicroframe.reset();
    EXPECT_EQ(write(4 * 48, 48), S_OK);
}

TEST_F(AudioEngineTest, MonoBuffersFeedTheirChannels)
{
    Configure(1);
    std::vector<LONG> left(48, 5);
    std::vector<LONG> right(48, 9);
    const VOID* buffers[2] = {left.data(), right.data()};
    LONG position = 0;
    EXPECT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 0, 0), S_OK);
    PVOID packet = nullptr;
    engine.EngineProcessOutput(1, 48, 0, &packet, 0, 0, 48);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<const LONG*>(packet)[0], 5);
    EXPECT_EQ(static_cast<const LONG*>(packet)[1], 9);
}

TEST_F(AudioEngineTest, ProcessInputWithoutClientsFollowsTheEngineSwitch)
{
    for (ULONG index : {0u, 1u})
    {
        Configure(index);
        LONG input[2 * 48] = {};
        PVOID buffers[1] = {input};
        EXPECT_EQ(engine.EngineProcessInput(1, buffers, 48, 0, 48, 0), -1);
        EXPECT_EQ(engine.SetEngineSwitch(true), S_OK);
        EXPECT_EQ(engine.EngineProcessInput(2, buffers, 48, 0, 48, 0), index == 0 ? 44 : 48);
        EXPECT_EQ(engine.SetEngineSwitch(true), S_FALSE);
        EXPECT_EQ(engine.SetEngineSwitch(false), S_OK);
    }
    EXPECT_EQ(controller.StreamingCodes, (std::vector<ULONG>{1, 0, 1, 0}));
}

TEST_F(AudioEngineTest, ConsumedFramesAreMeteredAndSilenced)
{
    Configure(1);
    ULONG peaks[4] = {};
    EXPECT_EQ(engine.ReadMeters(1, peaks, 4), 2u); // turns metering on
    std::vector<LONG> samples(2 * 48, 0x1000);
    const VOID* buffers[1] = {samples.data()};
    LONG position = 0;
    ASSERT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);

    LONG input[2 * 48];
    for (LONG& sample : input)
    {
        sample = -0x2000;
    }
    PVOID inputBuffers[1] = {input};
    engine.EngineProcessInput(1, inputBuffers, 48, 0, 48, 0);
    EXPECT_EQ(engine.ReadMeters(1, peaks, 4), 2u);
    EXPECT_GT(peaks[0], 0u);
    EXPECT_EQ(engine.ReadMeters(0, peaks, 4), 4u);
    EXPECT_GT(peaks[0], 0u); // playback
    EXPECT_GT(peaks[2], 0u); // input 1
    EXPECT_EQ(engine.ReadMeters(0, peaks, 4), 4u);
    EXPECT_EQ(peaks[2], 0u) << "a read clears the table";

    // The consumed frames are silent again for the next lap.
    PVOID packet = nullptr;
    engine.EngineProcessOutput(1, 48, 0, &packet, 0, 0, 48);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<const LONG*>(packet)[0], 0);
}

TEST_F(AudioEngineTest, OutputPacketsFollowTheReadPosition)
{
    Configure(1);
    std::vector<LONG> ramp(2 * 200);
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = static_cast<LONG>(i / 2);
    }
    const VOID* buffers[1] = {ramp.data()};
    LONG position = 0;
    ASSERT_EQ(engine.WriteOutput(7, &position, buffers, 200, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);

    EXPECT_EQ(ServeFirstSample(10, 48, 9), 0);   // first packet after a reset: the read position stays
    EXPECT_EQ(ServeFirstSample(11, 49, 10), 48); // the previous slot was served: advance by its frames
    EXPECT_EQ(ServeFirstSample(11, 49, 10), 48); // the same frame again
    // Frame 12 (50 frames) was never served: frame 13 steps over it, and a late request of 12 gets the
    // place it would have had, right after frame 11.
    EXPECT_EQ(ServeFirstSample(13, 48, 12, 50), 48 + 49 + 50);
    EXPECT_EQ(ServeFirstSample(12, 50, 11, 49), 48 + 49);
    PVOID packet = nullptr;
    engine.EngineProcessOutput(5, 48, 0, &packet, 0, 4, 48);
    EXPECT_EQ(packet, nullptr);
}

TEST_F(AudioEngineTest, CopiedPacketsAreBoundedAndRefreshed)
{
    Configure(1);
    // 8-byte frames: a packet of 64 frames from 448 ends exactly at 4096 and counts as crossing the page.
    std::vector<LONG> packetBuffer(2 * 64, -1);
    PVOID packet = packetBuffer.data();
    engine.EngineProcessOutput(1, 448, 0, &packet, 0, 0, 448); // first packet: read position 0
    EXPECT_NE(packet, packetBuffer.data()) << "inside one page: served from the ring";
    packet = packetBuffer.data();
    engine.EngineProcessOutput(2, 64, 0, &packet, 0, 1, 448);
    EXPECT_EQ(packet, packetBuffer.data()) << "ends on the page boundary: copied";
    EXPECT_EQ(engine.PendingCopies(), 1u);

    // A write into the copied range refreshes the copy.
    std::vector<LONG> samples(2 * 64, 77);
    const VOID* buffers[1] = {samples.data()};
    LONG position = 448;
    ASSERT_EQ(engine.WriteOutput(7, &position, buffers, 64, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);
    EXPECT_EQ(packetBuffer[0], 77);
    EXPECT_EQ(packetBuffer[127], 77);

    engine.ReleaseOutputBuffer(0, packetBuffer.data());
    EXPECT_EQ(engine.PendingCopies(), 0u);

    // 63 records fill the ring of 64; the next forced copy gets a ring address.
    std::vector<std::vector<LONG>> copies(64, std::vector<LONG>(2 * 64));
    for (ULONG i = 0; i < 63; ++i)
    {
        packet = copies[i].data();
        engine.EngineProcessOutput(2, 64, 0, &packet, 1, 1, 448);
        EXPECT_EQ(packet, copies[i].data());
    }
    packet = copies[63].data();
    engine.EngineProcessOutput(2, 64, 0, &packet, 1, 1, 448);
    EXPECT_NE(packet, copies[63].data());
    EXPECT_EQ(engine.PendingCopies(), 63u);
    engine.ResetStreamState(false);
    EXPECT_EQ(engine.PendingCopies(), 0u);
}

TEST_F(AudioEngineTest, MatrixRoutesPlaybackAndMonitorsInputs)
{
    Configure(1);
    // Playback channel 0 to output 1 only; playback channel 1 silent.
    const LONG64 swap[2] = {0, UNITY_GAIN};
    const LONG64 mute[2] = {0, 0};
    ASSERT_EQ(engine.WriteMatrixWindow(0, 0, 2, swap), S_OK);
    ASSERT_EQ(engine.WriteMatrixWindow(1, 0, 2, mute), S_OK);
    EXPECT_EQ(engine.WriteMatrixWindow(4, 0, 2, mute), E_FAIL);
    EXPECT_EQ(engine.WriteMatrixWindow(0, 1, 2, mute), E_FAIL);

    std::vector<LONG> samples(2 * 48);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = i % 2 == 0 ? 0x1000 : 0x3000;
    }
    const VOID* buffers[1] = {samples.data()};
    LONG position = 0;
    ASSERT_EQ(engine.WriteOutput(7, &position, buffers, 48, SAMPLE_FORMAT_INT32_LE, 2, 0), S_OK);
    PVOID packet = nullptr;
    engine.EngineProcessOutput(1, 48, 0, &packet, 0, 0, 48);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<const LONG*>(packet)[0], 0);
    EXPECT_EQ(static_cast<const LONG*>(packet)[1], 0x1000);

    // Input 2 monitored on output 0: it lands at the write-ahead position of the period.
    const LONG64 monitor[2] = {UNITY_GAIN, 0};
    ASSERT_EQ(engine.WriteMatrixWindow(3, 0, 2, monitor), S_OK);
    ASSERT_EQ(engine.SetEngineSwitch(true), S_OK);
    LONG input[2 * 48];
    for (size_t i = 0; i < 2 * 48; ++i)
    {
        input[i] = i % 2 == 0 ? 0 : 0x50;
    }
    PVOID inputBuffers[1] = {input};
    engine.EngineProcessInput(1, inputBuffers, 48, 0, 0, 0);
    const ULONG ahead = engine.WriteAheadPosition();
    EXPECT_EQ(ahead, 48u + 50u); // frames received - consumed + read index + lead + frames per millisecond
    engine.ResetStreamState(false);
    PVOID monitored = nullptr;
    engine.EngineProcessOutput(1, 48, 0, &monitored, 0, 0, 48);
    ASSERT_NE(monitored, nullptr);
    EXPECT_EQ(static_cast<const LONG*>(monitored)[2 * ahead], 0x50);
}

TEST_F(AudioEngineTest, RateRequests)
{
    Configure(1);
    ULONG configId = 3;
    EXPECT_EQ(engine.RequestSampleRate(&configId, 5), 48000u);
    EXPECT_EQ(configId, 7u) << "a stale request learns the current configuration";
    EXPECT_EQ(engine.RequestSampleRate(&configId, 6), 48000u);
    EXPECT_EQ(engine.RequestSampleRate(&configId, 5), 192000u);
    controller.RateStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(engine.RequestSampleRate(&configId, 0), 192000u);
    EXPECT_EQ(controller.RateRequests, (std::vector<ULONG>{5, 0}));
    // With the engine switch on, streaming is closed around the change and reopened.
    controller.RateStatus = STATUS_SUCCESS;
    ASSERT_EQ(engine.SetEngineSwitch(true), S_OK);
    controller.StreamingCodes.clear();
    EXPECT_EQ(engine.RequestSampleRate(&configId, 3), 96000u);
    EXPECT_EQ(controller.StreamingCodes, (std::vector<ULONG>{0, 1}));
    EXPECT_EQ(engine.RequestStreaming(7), E_FAIL);
}

} // namespace
