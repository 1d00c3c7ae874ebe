// The driver image as Plug and Play loads it for the simulated Tessel: it configures the device, streams
// to and from it, and leaves nothing behind; user mode reaches it only through the control filter.
#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include "ImageTestRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessel;

namespace
{

constexpr GUID DeviceSet = {0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
constexpr ULONG SampleRateProperty = 4;
constexpr ULONG StreamingStateProperty = 9;
constexpr ULONG EngineSwitchProperty = 24;

std::wstring ControlFilterPath()
{
    HDEVINFO set =
        SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::wstring path;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0;
         path.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_TOPOLOGY, i, &data); ++i)
    {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
        {
            path = detail->DevicePath;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return path;
}

// One open handle of the control filter.
class ControlClient
{
public:
    ControlClient()
    {
        const std::wstring path = ControlFilterPath();
        handle_ =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~ControlClient()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    // Answers the Win32 error (0 on success).
    DWORD Property(ULONG id, ULONG flags, ULONG* value)
    {
        KSPROPERTY property{};
        property.Set = DeviceSet;
        property.Id = id;
        property.Flags = flags;
        DWORD bytes = 0;
        return DeviceIoControl(handle_, IOCTL_KS_PROPERTY, &property, sizeof(property), value, sizeof(*value),
                               &bytes, nullptr)
                   ? ERROR_SUCCESS
                   : GetLastError();
    }
    DWORD Set(ULONG id, ULONG value) { return Property(id, KSPROPERTY_TYPE_SET, &value); }
    ULONG Get(ULONG id)
    {
        ULONG value = 0xCDCDCDCD;
        EXPECT_EQ(Property(id, KSPROPERTY_TYPE_GET, &value), ERROR_SUCCESS) << "property " << id;
        return value;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace

TEST(DriverImageTest, ConfiguresTheDeviceSetsEachRateStreamsAndLeavesNothingBehind)
{
    driver_test::ImageTestRig rig(DRIVER_IMAGE_PATH);
    ASSERT_TRUE(rig.Arrived());
    EXPECT_EQ(rig.Configuration(), 1u);
    EXPECT_EQ(rig.SampleRate(), 44100u);
    {
        ControlClient client;
        ASSERT_TRUE(client.IsOpen());
        for (ULONG rate : {48000u, 88200u, 96000u, 176400u, 192000u, 44100u})
        {
            EXPECT_EQ(client.Set(SampleRateProperty, rate), ERROR_SUCCESS) << rate;
            rig.AdvanceMilliseconds(10);
            EXPECT_EQ(rig.SampleRate(), rate);
            EXPECT_EQ(client.Get(SampleRateProperty), rate);
        }

        // The engine switch holds streaming open with no client attached.
        EXPECT_EQ(client.Set(EngineSwitchProperty, 1), ERROR_SUCCESS);
        rig.AdvanceMilliseconds(100);
        EXPECT_TRUE(rig.Streaming());
        const size_t packets = rig.PlaybackPackets();
        EXPECT_GT(packets, 0u);
        rig.AdvanceMilliseconds(100);
        EXPECT_GT(rig.PlaybackPackets(), packets);
        EXPECT_EQ(client.Get(StreamingStateProperty), 0u);

        EXPECT_EQ(client.Set(EngineSwitchProperty, 0), ERROR_SUCCESS);
        rig.AdvanceMilliseconds(100);
        EXPECT_FALSE(rig.Streaming());
    }
    EXPECT_EQ(rig.Finish(), "");
}

TEST(DriverImageTest, TheControlFilterOpensAgainAfterStopAndStart)
{
    driver_test::ImageTestRig rig(DRIVER_IMAGE_PATH);
    ASSERT_TRUE(rig.Arrived());
    {
        ControlClient client;
        ASSERT_TRUE(client.IsOpen());
    }
    ASSERT_TRUE(rig.Stop());
    EXPECT_FALSE(ControlClient().IsOpen());
    ASSERT_TRUE(rig.Start());
    {
        ControlClient client;
        ASSERT_TRUE(client.IsOpen());
        EXPECT_EQ(client.Get(SampleRateProperty), 44100u);
    }
    EXPECT_EQ(rig.Finish(), "");
}
