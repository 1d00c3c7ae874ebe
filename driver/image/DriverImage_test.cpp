// The driver image as Plug and Play loads it for the simulated Tessel: it configures the device, streams
// to and from it, and leaves nothing behind; user mode reaches it only through the control filter.
#include <windows.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include "testing/ControlTestClient.h"
#include "testing/ImageTestRig.h"
#include "KsClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace tessel;
using namespace tessel::control_test;

namespace
{

// The first three ids belong to the device set, the other six to the ASIO set. Numbers repeat
// between sets: 4 is the sample rate in one and the output buffers in the other, so an id means
// something only together with its set.
constexpr ULONG SampleRateProperty = 4;
constexpr ULONG StreamingStateProperty = 9;
constexpr ULONG EngineSwitchProperty = 24;
constexpr ULONG InputBuffersProperty = 3;
constexpr ULONG OutputBuffersProperty = 4;
constexpr ULONG StartProperty = 10;
constexpr ULONG StopProperty = 11;
constexpr ULONG ReleaseInputBuffersProperty = 7;
constexpr ULONG ReleaseOutputBuffersProperty = 8;

// An ASIO client's buffers: two channels, two halves each, 32-bit samples.
#pragma pack(push, 1)
struct BufferTable
{
    ULONGLONG Halves[20][2];
    ULONG HalfBytes;
    ULONG Reserved;
};
#pragma pack(pop)
// 20 channels x 2 halves x 8 bytes are 320, and the two ULONGs bring it to 328, the size the
// driver asserts for its BufferTableRecord.
static_assert(sizeof(BufferTable) == 328);

// The table holds raw addresses into m_samples, so the object must stay in place and alive until
// the driver has been told to release the buffers.
class AsioBuffers
{
public:
    // Zeroing the table leaves channels 2 to 19 with null addresses, which marks them as unused.
    explicit AsioBuffers(ULONG frames) : m_samples(2 * 2 * frames), m_table{}
    {
        for (ULONG channel = 0; channel < 2; ++channel)
        {
            for (ULONG half = 0; half < 2; ++half)
            {
                // The two halves of a channel lie side by side. With 256 frames, channel 1 half 0
                // starts at sample (1 * 2 + 0) * 256 = 512 and its half 1 at 768.
                m_table.Halves[channel][half] =
                    reinterpret_cast<ULONGLONG>(m_samples.data() + (channel * 2 + half) * frames);
            }
        }
        // The length is in bytes and for one half only: 256 frames give 1024.
        m_table.HalfBytes = frames * sizeof(int32_t);
    }
    BufferTable* Table() { return &m_table; }

private:
    std::vector<int32_t> m_samples;
    BufferTable m_table;
};

// SET of an ASIO property, with a value of any length.
DWORD SetAsio(Client& client, ULONG id, void* value, DWORD valueLength)
{
    return client.Property(AsioSet, id, KSPROPERTY_TYPE_SET, value, valueLength);
}

// A Windows render endpoint of the device with its stored formats (a WAVEFORMATEX 8 bytes into each).
class StoredEndpoint
{
public:
    StoredEndpoint(ULONG rate)
    {
        // Creates the key, or opens it if it is there. The 64-bit view is named so that the key is
        // the same whatever the bitness of the test process.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
        const wchar_t device[] = L"{1}.USB\\VID_3E6D&PID_5C1B\\5&1&0&1";
        // The length from sizeof includes the terminating null, which REG_SZ data has to carry.
        RegSetValueExW(m_key, L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(device), sizeof(device));
        for (const wchar_t* name : Formats)
        {
            unsigned char value[8 + sizeof(WAVEFORMATEX)] = {};
            // Two 16-bit channels make a frame of 4 bytes, so 44100 Hz is stored with 176400 bytes
            // per second.
            const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
            std::memcpy(value + 8, &format, sizeof(format));
            RegSetValueExW(m_key, name, 0, REG_BINARY, value, sizeof(value));
        }
    }
    ~StoredEndpoint() { RegCloseKey(m_key); }
    // The object owns the registry key handle; a copy would close it a second time.
    StoredEndpoint(const StoredEndpoint&) = delete;
    StoredEndpoint& operator=(const StoredEndpoint&) = delete;

    // nSamplesPerSec and nAvgBytesPerSec of each stored format.
    std::vector<std::pair<ULONG, ULONG>> Rates()
    {
        std::vector<std::pair<ULONG, ULONG>> rates;
        for (const wchar_t* name : Formats)
        {
            unsigned char value[8 + sizeof(WAVEFORMATEX)] = {};
            // Holds the buffer's capacity going in and the value's length coming out; a value
            // grown past the buffer would fail the query.
            DWORD bytes = sizeof(value);
            EXPECT_EQ(RegQueryValueExW(m_key, name, nullptr, nullptr, value, &bytes), ERROR_SUCCESS);
            WAVEFORMATEX format;
            std::memcpy(&format, value + 8, sizeof(format));
            rates.emplace_back(format.nSamplesPerSec, format.nAvgBytesPerSec);
        }
        return rates;
    }

private:
    static constexpr const wchar_t* Path =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\"
        L"{0.0.0.00000000}.{5d1f0c8e-1d2a-4c2b-9a55-3c0f5e9d1a01}\\Properties";
    static constexpr const wchar_t* Formats[] = {L"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
                                                 L"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0"};
    HKEY m_key = nullptr;
};

// The image loaded for the device; each test leaves it to unload without a leak.
class DriverImageTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(m_rig.Arrived()); }
    // Finish answers an empty string when nothing leaked. Tests keep each Client in an inner scope
    // so that its handle is closed before this runs.
    void TearDown() override { EXPECT_EQ(m_rig.Finish(), ""); }

    driver_test::ImageTestRig m_rig{DRIVER_IMAGE_PATH};
};

} // namespace

TEST_F(DriverImageTest, ConfiguresTheDeviceSetsEachRateStreamsAndLeavesNothingBehind)
{
    EXPECT_EQ(m_rig.Configuration(), 1u);
    EXPECT_EQ(m_rig.SampleRate(), 44100u);
    {
        Client client;
        ASSERT_TRUE(client.IsOpen());
        // The list starts away from the initial 44100 and returns to it last, so every step is a
        // real change.
        for (ULONG rate : {48000u, 88200u, 96000u, 176400u, 192000u, 44100u})
        {
            EXPECT_EQ(client.SetUlong(DeviceSet, SampleRateProperty, rate), ERROR_SUCCESS) << rate;
            m_rig.AdvanceMilliseconds(10);
            EXPECT_EQ(m_rig.SampleRate(), rate);
            EXPECT_EQ(client.GetUlong(DeviceSet, SampleRateProperty), rate);
        }

        // The engine switch holds streaming open with no client attached.
        EXPECT_EQ(client.SetUlong(DeviceSet, EngineSwitchProperty, 1), ERROR_SUCCESS);
        m_rig.AdvanceMilliseconds(100);
        EXPECT_TRUE(m_rig.Streaming());
        // A second, larger count after more time shows that packets keep flowing, not just that a
        // first burst was sent.
        const size_t packets = m_rig.PlaybackPackets();
        EXPECT_GT(packets, 0u);
        m_rig.AdvanceMilliseconds(100);
        EXPECT_GT(m_rig.PlaybackPackets(), packets);
        // The state reads 0 although packets flow, because only the engine switch holds the
        // stream; with a started ASIO client it reads 1.
        EXPECT_EQ(client.GetUlong(DeviceSet, StreamingStateProperty), 0u);

        EXPECT_EQ(client.SetUlong(DeviceSet, EngineSwitchProperty, 0), ERROR_SUCCESS);
        m_rig.AdvanceMilliseconds(100);
        EXPECT_FALSE(m_rig.Streaming());
    }
}

TEST_F(DriverImageTest, WhenTheLastStreamStopsTheDeviceTakesTheRateTheAsioClientAskedFor)
{
    {
        Client client;
        ASSERT_TRUE(client.IsOpen());
        AsioBuffers input(256);
        AsioBuffers output(256);
        // Both directions get their buffers before the start request.
        ASSERT_EQ(SetAsio(client, InputBuffersProperty, input.Table(), sizeof(BufferTable)), ERROR_SUCCESS);
        ASSERT_EQ(SetAsio(client, OutputBuffersProperty, output.Table(), sizeof(BufferTable)), ERROR_SUCCESS);
        ULONG ignored = 0;
        ASSERT_EQ(SetAsio(client, StartProperty, &ignored, sizeof(ignored)), ERROR_SUCCESS);
        // Past the time in which a stop of a stream just started is refused.
        m_rig.AdvanceMilliseconds(200);
        EXPECT_TRUE(m_rig.Streaming());
        EXPECT_EQ(client.GetUlong(DeviceSet, StreamingStateProperty), 1u);

        // While the client streams the rate stays; the request is remembered.
        EXPECT_NE(client.SetUlong(DeviceSet, SampleRateProperty, 96000), ERROR_SUCCESS);
        m_rig.AdvanceMilliseconds(10);
        EXPECT_EQ(m_rig.SampleRate(), 44100u);

        EXPECT_EQ(SetAsio(client, StopProperty, &ignored, sizeof(ignored)), ERROR_SUCCESS);
        // Stopping the last stream lets the remembered 96000 take effect without another request
        // from the client.
        m_rig.AdvanceMilliseconds(50);
        EXPECT_FALSE(m_rig.Streaming());
        EXPECT_EQ(m_rig.SampleRate(), 96000u);
        EXPECT_EQ(client.GetUlong(DeviceSet, SampleRateProperty), 96000u);
        // The driver has to let go of the tables while input and output still exist; they are
        // destroyed at the end of this scope.
        EXPECT_EQ(SetAsio(client, ReleaseInputBuffersProperty, &ignored, sizeof(ignored)), ERROR_SUCCESS);
        EXPECT_EQ(SetAsio(client, ReleaseOutputBuffersProperty, &ignored, sizeof(ignored)), ERROR_SUCCESS);
    }
}

TEST_F(DriverImageTest, ARateChangeRewritesTheStoredFormatsOfTheWindowsEndpoints)
{
    // The formats must be stored before the rate change, which is what rewrites them.
    StoredEndpoint endpoint(44100);
    {
        Client client;
        ASSERT_TRUE(client.IsOpen());
        ASSERT_EQ(client.SetUlong(DeviceSet, SampleRateProperty, 96000), ERROR_SUCCESS);
        m_rig.AdvanceMilliseconds(10);
    }
    for (const auto& [rate, bytesPerSecond] : endpoint.Rates())
    {
        EXPECT_EQ(rate, 96000u);
        // The byte rate has to follow the sample rate: 96000 * 4 = 384000. A rewrite of
        // nSamplesPerSec alone would fail here.
        EXPECT_EQ(bytesPerSecond, 96000u * 4);
    }
}

TEST_F(DriverImageTest, WaveFiltersOpenAgainAfterStopAndStart)
{
    ASSERT_TRUE(m_rig.Stop());
    ASSERT_TRUE(m_rig.Start());
    // The paths are looked up after the restart, so the test opens an interface that is present
    // now.
    const std::vector<std::wstring> paths = kstest::InterfacePaths(KSCATEGORY_RENDER);
    ASSERT_FALSE(paths.empty());
    const std::wstring& path = paths.front();
    HANDLE filter =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(filter, INVALID_HANDLE_VALUE);
    if (filter != INVALID_HANDLE_VALUE)
        CloseHandle(filter);
}

TEST_F(DriverImageTest, TheControlFilterOpensAgainAfterStopAndStart)
{
    {
        Client client;
        ASSERT_TRUE(client.IsOpen());
    }
    ASSERT_TRUE(m_rig.Stop());
    // The temporary Client lives only for this statement, so even an unexpected open leaves no
    // handle across the start.
    EXPECT_FALSE(Client().IsOpen());
    ASSERT_TRUE(m_rig.Start());
    {
        Client client;
        ASSERT_TRUE(client.IsOpen());
        // Reading a property shows that the reopened filter reaches the restarted device, and not
        // merely that a handle can be had.
        EXPECT_EQ(client.GetUlong(DeviceSet, SampleRateProperty), 44100u);
    }
}
