// Wave streaming end to end: a user-mode client opens the render and capture pins of the Tessel's
// endpoints, plays a counting signal that the simulated device loops back to its inputs, and records it;
// the driver moves it through the stream router, the engine and the isochronous transfers in virtual time.
#include <windows.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>

#include <TesselDevice.h>
#include "wave/test/WaveEndpointTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tessel::wave_test;

namespace
{

constexpr unsigned LoopbackDelayFrames = 100;
// One request per pin, so that the order in which the client's threads reach the pins cannot matter.
constexpr ULONG PlayMilliseconds = 200;
constexpr ULONG CaptureMilliseconds = 400;
constexpr unsigned MaximumMilliseconds = 5000;

struct StreamCase
{
    ULONG Rate;
    USHORT Bits;
};

// Channel c of frame k: never zero, distinct over the test, inside the format's valid bits (the upper 24
// bits of a 32-bit container).
LONG SampleOf(ULONG k, ULONG c, USHORT bits)
{
    const ULONG value = (2 * k + c) % 0x7000 + 1;
    return bits == 16 ? static_cast<LONG>(value) : static_cast<LONG>(value << 16);
}

LONG ReadSample(const unsigned char* frame, ULONG c, USHORT bits)
{
    if (bits == 16)
    {
        SHORT sample;
        std::memcpy(&sample, frame + c * sizeof(SHORT), sizeof(sample));
        return sample;
    }
    LONG sample;
    std::memcpy(&sample, frame + c * sizeof(LONG), sizeof(sample));
    return sample;
}

void WriteSample(unsigned char* frame, ULONG c, USHORT bits, LONG value)
{
    if (bits == 16)
    {
        const SHORT sample = static_cast<SHORT>(value);
        std::memcpy(frame + c * sizeof(SHORT), &sample, sizeof(sample));
        return;
    }
    std::memcpy(frame + c * sizeof(LONG), &value, sizeof(value));
}

// One stream request in flight: the header, its buffer and the call that waits for its completion.
struct StreamRequest
{
    KSSTREAM_HEADER Header{};
    std::vector<unsigned char> Data;
    std::future<BOOL> Done;
};

using Requests = std::vector<StreamRequest*>;

// The client's threads reach the pins in real time while the test steps the pins' virtual time, so the test
// waits until a pin has handed on at least the given bytes of its requests (its position's write offset)
// rather than guessing how long a thread takes to get there. A render pin takes a request as it arrives.
bool WaitUntilHanded(HANDLE pin, ULONGLONG bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetPosition(pin).WriteOffset < bytes)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A Windows render endpoint of this device as the audio service stores it: its device text and one of the
// stored default formats (an 8-byte property header, then the WAVEFORMATEX).
const wchar_t EndpointProperties[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render"
                                     L"\\{0.0.0.00000000}.{tessel}\\Properties";
const wchar_t DeviceTextValue[] = L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
const wchar_t StoredFormatValue[] = L"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";

void StoreEndpointFormat(ULONG rate)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, EndpointProperties, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"{1}.USB\\VID_3E6D&PID_5C1B\\5&1A2B3C4D&0&1";
    RegSetValueExW(key, DeviceTextValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    unsigned char value[8 + sizeof(WAVEFORMATEX)] = {};
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    std::memcpy(value + 8, &format, sizeof(format));
    RegSetValueExW(key, StoredFormatValue, 0, REG_BINARY, value, sizeof(value));
    RegCloseKey(key);
}

ULONG StoredEndpointRate()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EndpointProperties, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    {
        return 0;
    }
    unsigned char value[64] = {};
    DWORD size = sizeof(value);
    RegQueryValueExW(key, StoredFormatValue, nullptr, nullptr, value, &size);
    RegCloseKey(key);
    WAVEFORMATEX format;
    std::memcpy(&format, value + 8, sizeof(format));
    return format.nSamplesPerSec;
}

bool AllDone(const Requests& requests)
{
    for (const auto& request : requests)
    {
        if (request->Done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            return false;
        }
    }
    return true;
}

// Completed requests return to their callers on their own threads: a little real time to come back.
bool WaitAll(const Requests& requests)
{
    for (const auto& request : requests)
    {
        if (request->Done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            return false;
        }
    }
    return true;
}

class WaveStreamingRig : public WaveEndpointTest
{
protected:
    void SetUp() override
    {
        WaveEndpointTest::SetUp();
        m_rig.LoopBack(LoopbackDelayFrames);
    }
    // A test that stops early still stops its pins before the requests in flight are waited for: stopping
    // returns every frame, so no request's call can wait for ever.
    void TearDown() override
    {
        for (HANDLE pin : {m_capturePin, m_renderPin})
        {
            if (pin != nullptr && pin != INVALID_HANDLE_VALUE)
            {
                SetState(pin, KSSTATE_STOP);
            }
        }
        ClosePins();
        m_requests.clear();
    }

    // A capture pin takes its requests on its period timer: time runs while the test waits.
    bool RunUntilHanded(HANDLE pin, ULONGLONG bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (GetPosition(pin).WriteOffset < bytes)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            m_rig.AdvanceMilliseconds(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Sends a stream request from a client thread of its own.
    StreamRequest* Submit(HANDLE pin, DWORD ioctl, std::vector<unsigned char> data, ULONG dataUsed)
    {
        auto request = std::make_unique<StreamRequest>();
        request->Data = std::move(data);
        request->Header = {
            sizeof(KSSTREAM_HEADER), 0, {}, 0, static_cast<ULONG>(request->Data.size()), dataUsed,
            request->Data.data(),    0, 0};
        StreamRequest* raw = request.get();
        raw->Done = std::async(std::launch::async,
                               [pin, ioctl, raw]
                               {
                                   DWORD bytes = 0;
                                   return DeviceIoControl(pin, ioctl, nullptr, 0, &raw->Header,
                                                          sizeof(raw->Header), &bytes, nullptr);
                               });
        m_requests.push_back(std::move(request));
        // Requests reach the pin in the order they are sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return raw;
    }

    // Opens both endpoints and runs a pin of each in format: the render pin brings its rate into effect, the
    // capture pin records at the rate in effect.
    void RunPins(const std::vector<unsigned char>& format)
    {
        m_render = Open(m_renderPath);
        m_capture = Open(m_capturePath);
        ASSERT_NE(m_render, INVALID_HANDLE_VALUE);
        ASSERT_NE(m_capture, INVALID_HANDLE_VALUE);
        DWORD error = 0;
        m_renderPin = CreatePin(m_render, 0, format, &error);
        ASSERT_NE(m_renderPin, nullptr) << error;
        m_capturePin = CreatePin(m_capture, 0, format, &error);
        ASSERT_NE(m_capturePin, nullptr) << error;
        ASSERT_EQ(SetState(m_renderPin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(SetState(m_capturePin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    }

    void StopPins()
    {
        EXPECT_EQ(SetState(m_capturePin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(SetState(m_renderPin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    }

    // The client lets go of pins and filters.
    void ClosePins()
    {
        for (HANDLE* handle : {&m_capturePin, &m_renderPin, &m_capture, &m_render})
        {
            if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE)
            {
                CloseHandle(*handle);
            }
            *handle = nullptr;
        }
    }

    HANDLE m_render = nullptr;
    HANDLE m_capture = nullptr;
    HANDLE m_renderPin = nullptr;
    HANDLE m_capturePin = nullptr;
    std::vector<std::unique_ptr<StreamRequest>> m_requests;
};

class WaveStreamingTest : public WaveStreamingRig, public ::testing::WithParamInterface<StreamCase>
{
};

// The stereo 16-bit samples of one capture frame follow the counter without a gap: where the signal is, every
// frame is the one after the previous frame.
ULONG CounterBreaks(const std::vector<unsigned char>& data)
{
    ULONG breaks = 0;
    const ULONG frames = static_cast<ULONG>(data.size() / 4);
    for (ULONG f = 1; f < frames; ++f)
    {
        const LONG previous = ReadSample(data.data() + (f - 1) * 4, 0, 16);
        const LONG current = ReadSample(data.data() + f * 4, 0, 16);
        if (previous != 0 && current != 0 && current != previous + 2 && current != 1)
        {
            ++breaks;
        }
    }
    return breaks;
}

TEST_F(WaveStreamingRig, DeviceThatVanishesMidStreamCompletesEveryFrame)
{
    constexpr ULONG Rate = 48000;
    constexpr ULONG Bytes = Rate / 10 * 4; // 100 ms
    ASSERT_NO_FATAL_FAILURE(RunPins(Pcm16(Rate)));
    Requests requests;
    for (ULONG i = 0; i < 3; ++i)
    {
        requests.push_back(
            Submit(m_renderPin, IOCTL_KS_WRITE_STREAM, std::vector<unsigned char>(Bytes, 1), Bytes));
        requests.push_back(Submit(m_capturePin, IOCTL_KS_READ_STREAM, std::vector<unsigned char>(Bytes), 0));
    }
    m_rig.AdvanceMilliseconds(30);
    m_rig.Unplug();
    for (unsigned ms = 0; ms < MaximumMilliseconds && !AllDone(requests); ++ms)
    {
        m_rig.AdvanceMilliseconds(1);
    }
    // The pins stop as the client lets go; every frame comes back, none is lost in the driver.
    StopPins();
    EXPECT_TRUE(WaitAll(requests));
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

TEST_F(WaveStreamingRig, CaptureFramesBelowTheMinimumRequestFillThroughTheScratchBuffer)
{
    constexpr ULONG Rate = 48000;
    constexpr ULONG SmallFrames = 10; // below the 16 frames the router hands out at least
    constexpr ULONG SmallReads = 24;
    ASSERT_NO_FATAL_FAILURE(RunPins(Pcm16(Rate)));

    // Half a second of the counter, and time for it to come back from the device.
    std::vector<unsigned char> signal(Rate / 2 * 4);
    for (ULONG f = 0; f < Rate / 2; ++f)
    {
        for (ULONG c = 0; c < 2; ++c)
        {
            WriteSample(signal.data() + f * 4, c, 16, SampleOf(f, c, 16));
        }
    }
    const ULONG signalBytes = static_cast<ULONG>(signal.size());
    StreamRequest* play = Submit(m_renderPin, IOCTL_KS_WRITE_STREAM, std::move(signal), signalBytes);
    ASSERT_TRUE(WaitUntilHanded(m_renderPin, 4));
    m_rig.AdvanceMilliseconds(100);

    Requests reads;
    for (ULONG i = 0; i < SmallReads; ++i)
    {
        reads.push_back(
            Submit(m_capturePin, IOCTL_KS_READ_STREAM, std::vector<unsigned char>(SmallFrames * 4), 0));
    }
    for (unsigned ms = 0; ms < MaximumMilliseconds && !AllDone(reads); ++ms)
    {
        m_rig.AdvanceMilliseconds(1);
    }
    ASSERT_TRUE(WaitAll(reads));
    ULONG signalFrames = 0;
    for (StreamRequest* request : reads)
    {
        EXPECT_TRUE(request->Done.get());
        EXPECT_EQ(request->Header.DataUsed, SmallFrames * 4);
        EXPECT_EQ(CounterBreaks(request->Data), 0u);
        signalFrames += ReadSample(request->Data.data(), 0, 16) != 0 ? 1 : 0;
    }
    EXPECT_GT(signalFrames, SmallReads / 2);
    EXPECT_EQ(GetPosition(m_capturePin).PlayOffset, ULONGLONG{SmallReads} * SmallFrames * 4);

    StopPins();
    EXPECT_TRUE(play->Done.get());
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

// A render client that stops feeding the pin for longer than the device's rings can place, then comes back
// with two buffers and feeds one more every 10 ms, as a client that writes in real time does: after the gap,
// everything it writes is played, in order.
TEST_F(WaveStreamingRig, RenderClientThatStallsPlaysAgainAtItsOwnPace)
{
    constexpr ULONG Rate = 48000;
    constexpr ULONG BufferFrames = Rate / 100;
    constexpr ULONG PacedBuffers = 20;
    constexpr ULONG CaptureBytes = Rate * 4;
    ASSERT_NO_FATAL_FAILURE(RunPins(Pcm16(Rate)));
    Requests reads{Submit(m_capturePin, IOCTL_KS_READ_STREAM, std::vector<unsigned char>(CaptureBytes), 0)};
    ASSERT_TRUE(RunUntilHanded(m_capturePin, CaptureBytes));

    ULONG written = 0;
    Requests writes;
    auto write = [&](ULONG frames)
    {
        std::vector<unsigned char> signal(frames * 4);
        for (ULONG f = 0; f < frames; ++f)
        {
            for (ULONG c = 0; c < 2; ++c)
            {
                WriteSample(signal.data() + f * 4, c, 16, SampleOf(written + f, c, 16));
            }
        }
        writes.push_back(Submit(m_renderPin, IOCTL_KS_WRITE_STREAM, std::move(signal), frames * 4));
        written += frames;
    };
    // 100 ms of signal, then at least 100 ms in which the pin has nothing to play.
    write(10 * BufferFrames);
    ASSERT_TRUE(WaitUntilHanded(m_renderPin, 4));
    m_rig.AdvanceMilliseconds(200);
    write(BufferFrames);
    write(BufferFrames);
    for (ULONG i = 0; i < PacedBuffers; ++i)
    {
        m_rig.AdvanceMilliseconds(10);
        write(BufferFrames);
    }
    for (unsigned ms = 0; ms < MaximumMilliseconds && !(AllDone(reads) && AllDone(writes)); ++ms)
    {
        m_rig.AdvanceMilliseconds(1);
    }
    ASSERT_TRUE(WaitAll(reads) && WaitAll(writes));

    // The signal comes back whole: every frame written, in order, with silence only before, between (the
    // stall) and after.
    const std::vector<unsigned char>& recorded = reads[0]->Data;
    ULONG next = 0;
    ULONG silenceAtStall = 0;
    for (ULONG f = 0; f < CaptureBytes / 4; ++f)
    {
        const LONG left = ReadSample(recorded.data() + f * 4, 0, 16);
        if (left == 0)
        {
            silenceAtStall += next == 10 * BufferFrames ? 1 : 0;
            continue;
        }
        ASSERT_LT(next, written) << "at frame " << f;
        ASSERT_EQ(left, SampleOf(next, 0, 16)) << "frame " << next << " of the signal";
        ASSERT_EQ(ReadSample(recorded.data() + f * 4, 1, 16), SampleOf(next, 1, 16));
        ++next;
    }
    EXPECT_EQ(next, written) << "frames of the signal played";
    EXPECT_GT(silenceAtStall, 0u);

    StopPins();
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

// A device that cannot start its stream (it stalls the selection of the streaming interfaces): the frames
// of both pins fail instead of waiting for periods that never come.
TEST_F(WaveStreamingRig, AStreamTheDeviceCannotStartFailsThePinsFrames)
{
    tessel::sim::ControlFault refuseStreaming{};
    refuseStreaming.bRequest = 0x0B; // SET_INTERFACE
    refuseStreaming.bmRequestType = 0x01;
    refuseStreaming.wValue = 1;
    m_rig.Device().AddControlFault(refuseStreaming);
    constexpr ULONG Rate = 44100; // the rate the device opens at
    constexpr ULONG Bytes = Rate / 10 * 4;
    ASSERT_NO_FATAL_FAILURE(RunPins(Pcm16(Rate)));
    Requests requests{Submit(m_renderPin, IOCTL_KS_WRITE_STREAM, std::vector<unsigned char>(Bytes, 1), Bytes),
                      Submit(m_capturePin, IOCTL_KS_READ_STREAM, std::vector<unsigned char>(Bytes), 0)};
    // The start is tried on the driver's work queue in real time while the bus runs in virtual time.
    for (unsigned ms = 0; ms < MaximumMilliseconds && !AllDone(requests); ++ms)
    {
        m_rig.AdvanceMilliseconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(AllDone(requests)) << "a frame waits for a stream that never starts";
    for (StreamRequest* request : requests)
    {
        EXPECT_FALSE(request->Done.get());
    }
    StopPins();
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

// A device that refuses every rate set: a render pin at another rate fails to run, and the device and the
// rate in effect stay as they were, so a pin at the device's rate runs.
TEST_F(WaveStreamingRig, ARateTheDeviceRefusesFailsTheRenderPinsRun)
{
    tessel::sim::ControlFault refuseRates{};
    refuseRates.bRequest = 0x01;
    refuseRates.bmRequestType = 0x21;
    refuseRates.wValue = 0x0100;
    m_rig.Device().AddControlFault(refuseRates);
    constexpr ULONG DeviceRate = 44100; // the rate the device opens at
    m_render = Open(m_renderPath);
    ASSERT_NE(m_render, INVALID_HANDLE_VALUE);
    DWORD error = 0;
    m_renderPin = CreatePin(m_render, 0, Pcm16(96000), &error);
    ASSERT_NE(m_renderPin, nullptr) << error;
    EXPECT_NE(SetState(m_renderPin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(m_rig.SampleRate(), DeviceRate);
    ASSERT_EQ(SetState(m_renderPin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(m_renderPin);

    m_renderPin = CreatePin(m_render, 0, Pcm16(DeviceRate), &error);
    ASSERT_NE(m_renderPin, nullptr) << error;
    EXPECT_EQ(SetState(m_renderPin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(SetState(m_renderPin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

TEST_P(WaveStreamingTest, PlaysAndRecordsThroughTheDevice)
{
    const StreamCase test = GetParam();
    const auto format = test.Bits == 16 ? Pcm16(test.Rate) : Extensible32(test.Rate);
    const ULONG blockAlign = 2 * test.Bits / 8;
    const ULONG playedFrames = test.Rate * PlayMilliseconds / 1000;
    const ULONG captureBytes = test.Rate * CaptureMilliseconds / 1000 * blockAlign;

    StoreEndpointFormat(test.Rate == 44100 ? 48000 : 44100);
    ASSERT_NO_FATAL_FAILURE(RunPins(format));

    // The pin records into the read before the signal is played, and plays the signal before time runs on.
    Requests reads{Submit(m_capturePin, IOCTL_KS_READ_STREAM, std::vector<unsigned char>(captureBytes), 0)};
    ASSERT_TRUE(RunUntilHanded(m_capturePin, captureBytes));
    std::vector<unsigned char> signal(playedFrames * blockAlign);
    for (ULONG f = 0; f < playedFrames; ++f)
    {
        for (ULONG c = 0; c < 2; ++c)
        {
            WriteSample(signal.data() + f * blockAlign, c, test.Bits, SampleOf(f, c, test.Bits));
        }
    }
    const ULONG playedBytes = static_cast<ULONG>(signal.size());
    Requests writes{Submit(m_renderPin, IOCTL_KS_WRITE_STREAM, std::move(signal), playedBytes)};
    ASSERT_TRUE(WaitUntilHanded(m_renderPin, blockAlign));
    for (unsigned ms = 0; ms < MaximumMilliseconds && !(AllDone(reads) && AllDone(writes)); ++ms)
    {
        m_rig.AdvanceMilliseconds(1);
    }
    ASSERT_TRUE(WaitAll(reads) && WaitAll(writes));
    // The device runs at the pins' rate, and the endpoint's stored default format followed a change of rate
    // (the device opens at 44100 Hz, so that rate changes nothing).
    EXPECT_EQ(m_rig.SampleRate(), test.Rate);
    EXPECT_EQ(StoredEndpointRate(), test.Rate == 44100 ? 48000u : test.Rate);

    // Every frame completes whole, and the positions count them.
    for (StreamRequest* request : writes)
    {
        EXPECT_TRUE(request->Done.get());
    }
    std::vector<unsigned char> recorded;
    for (StreamRequest* request : reads)
    {
        EXPECT_TRUE(request->Done.get());
        EXPECT_EQ(request->Header.DataUsed, captureBytes);
        recorded.insert(recorded.end(), request->Data.begin(), request->Data.end());
    }
    const KSAUDIO_POSITION played = GetPosition(m_renderPin);
    EXPECT_EQ(played.PlayOffset, playedBytes);
    EXPECT_EQ(played.WriteOffset, playedBytes);
    EXPECT_EQ(GetPosition(m_capturePin).PlayOffset, captureBytes);

    // The signal comes back intact: silence, then every played frame in order.
    const ULONG recordedFrames = static_cast<ULONG>(recorded.size() / blockAlign);
    ULONG start = 0;
    while (start < recordedFrames && ReadSample(recorded.data() + start * blockAlign, 0, test.Bits) == 0)
    {
        ++start;
    }
    ASSERT_LE(start + playedFrames, recordedFrames) << "the signal starts at frame " << start;
    ULONG mismatches = 0;
    for (ULONG f = 0; f < playedFrames; ++f)
    {
        for (ULONG c = 0; c < 2; ++c)
        {
            const LONG expected = SampleOf(f, c, test.Bits);
            const LONG actual = ReadSample(recorded.data() + (start + f) * blockAlign, c, test.Bits);
            if (actual != expected && mismatches++ < 5)
            {
                ADD_FAILURE() << "frame " << f << " channel " << c << ": " << actual << " for " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);

    StopPins();
    ClosePins();
    EXPECT_EQ(m_rig.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(RatesAndContainers, WaveStreamingTest,
                         ::testing::Values(StreamCase{44100, 16}, StreamCase{48000, 16},
                                           StreamCase{88200, 16}, StreamCase{96000, 32},
                                           StreamCase{176400, 32}, StreamCase{192000, 32}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return std::to_string(info.param.Rate) + "Hz" + std::to_string(info.param.Bits) +
                                    "Bit";
                         });

} // namespace
