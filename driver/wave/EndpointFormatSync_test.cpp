/*
 * Runs the format sync against a temporary registry filled with made-up endpoints, then reads the
 * values back. The fixture creates endpoint keys and stores or fetches values, while StoredFormat
 * and FormatIn build and decode the binary layout the driver expects. The tests cover which
 * endpoints are chosen, which formats are rewritten and which malformed entries stay untouched;
 * the last one calls the text comparison directly, without a registry.
 */
#include "wave/EndpointFormatSync.h"

#include "model/DeviceConfig.h"

#include "KsMediaHeaders.h"
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using tessel::registry::KeyId;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;

const std::wstring MMDevices =
    L"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\";
const std::wstring DeviceText = L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
// Same order as the driver's table, so index 2 is the value that is also rewritten when its
// samples are not 32 bits.
const std::wstring FormatValues[] = {
    L"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
    L"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
    L"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2",
};

// Builds a stereo format of 8 + 18 + 22 = 48 bytes by default, within the driver's limit of 56.
// The 0x5A fill marks the header and the tail, so a write that strays outside the WAVEFORMATEX
// shows up.
std::vector<uint8_t> StoredFormat(ULONG rate, USHORT bits, ULONG extraBytes = 22)
{
    std::vector<uint8_t> data(8 + sizeof(WAVEFORMATEX) + extraBytes, 0x5A);
    const USHORT blockAlign = static_cast<USHORT>(2 * bits / 8);
    const WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, rate, rate * blockAlign, blockAlign, bits, 0};
    std::memcpy(data.data() + 8, &wave, sizeof(wave));
    return data;
}

// Needs at least 26 bytes and does not check, so a caller must know the size first.
WAVEFORMATEX FormatIn(const std::vector<uint8_t>& data)
{
    WAVEFORMATEX wave;
    std::memcpy(&wave, data.data() + 8, sizeof(wave));
    return wave;
}

class EndpointFormatSync : public ::testing::Test
{
protected:
    KeyId Endpoint(const std::wstring& flow, const std::wstring& id, const std::wstring& deviceText)
    {
        KeyId key{};
        EXPECT_EQ(RegStatus::Ok,
                  m_registry.Store().CreateKernelPath(MMDevices + flow + L"\\" + id + L"\\Properties", key));
        // Stored as 16-bit units with the terminator, whatever the width of the host's wchar_t.
        std::u16string text(deviceText.begin(), deviceText.end());
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
        m_registry.Store().SetValue(key, DeviceText, tessel::registry::RegSz,
                                    {bytes, (text.size() + 1) * sizeof(char16_t)});
        return key;
    }

    // Returns void because ASSERT_EQ can only be used in such a function; a failure leaves this
    // helper, not the calling test.
    void Set(KeyId key, const std::wstring& name, const std::vector<uint8_t>& data,
             uint32_t type = tessel::registry::RegBinary)
    {
        ASSERT_EQ(RegStatus::Ok, m_registry.Store().SetValue(key, name, type, data));
    }

    RegValue Get(KeyId key, const std::wstring& name)
    {
        RegValue value;
        EXPECT_EQ(RegStatus::Ok, m_registry.Store().GetValue(key, name, value));
        return value;
    }

    tessel::registry::TemporaryRegistry m_registry;
};

TEST_F(EndpointFormatSync, RewritesThisDevicesEndpointsOnly)
{
    const KeyId render =
        Endpoint(L"Render", L"{0.0.0.00000000}.{a}", L"{1}.USB\\VID_3E6D&PID_5C1B&MI_00\\7&1");
    // The lower-case text has to match as well, since the comparison ignores the case bit.
    const KeyId capture =
        Endpoint(L"Capture", L"{0.0.1.00000000}.{b}", L"{1}.usb\\vid_3e6d&pid_5c1b&mi_00\\7&1");
    // Differs from this device only in the last of the 21 compared characters, so a shorter
    // comparison would wrongly take it in.
    const KeyId other =
        Endpoint(L"Render", L"{0.0.0.00000000}.{c}", L"{1}.USB\\VID_3E6D&PID_5C1C&MI_00\\7&1");
    for (KeyId key : {render, capture, other})
    {
        for (const auto& name : FormatValues)
        {
            Set(key, name, StoredFormat(44100, 16));
        }
    }

    SyncEndpointFormatsAtPassiveLevel(Product::HardwareId, 96000);

    for (KeyId key : {render, capture})
    {
        for (const auto& name : FormatValues)
        {
            const RegValue value = Get(key, name);
            EXPECT_EQ(tessel::registry::RegBinary, value.type);
            // Stops the test on a changed size before the bytes are decoded and the last one is
            // read.
            ASSERT_EQ(StoredFormat(44100, 16).size(), value.data.size());
            const WAVEFORMATEX wave = FormatIn(value.data);
            EXPECT_EQ(96000u, wave.nSamplesPerSec);
            EXPECT_EQ(96000u * 4, wave.nAvgBytesPerSec);
            EXPECT_EQ(16, wave.wBitsPerSample) << "only the rate changes";
            EXPECT_EQ(0x5A, value.data[0]) << "the property header is kept";
            EXPECT_EQ(0x5A, value.data.back());
        }
    }
    for (const auto& name : FormatValues)
    {
        EXPECT_EQ(StoredFormat(44100, 16), Get(other, name).data);
    }
}

TEST_F(EndpointFormatSync, RewritesOnlyWhatDiffers)
{
    const KeyId key = Endpoint(L"Render", L"{a}", L"{1}.USB\\VID_3E6D&PID_5C1B&MI_00");
    Set(key, FormatValues[0], StoredFormat(48000, 16));
    Set(key, FormatValues[1], StoredFormat(0, 16));
    // The rate already matches, so only the 24-bit samples lead to a write. Two channels of 24
    // bits make the 6-byte block used below.
    Set(key, FormatValues[2], StoredFormat(48000, 24));
    // Stamp the first value so that a rewrite would show.
    auto stamped = StoredFormat(48000, 16);
    stamped[0] = 0x11;
    Set(key, FormatValues[0], stamped);

    SyncEndpointFormatsAtPassiveLevel(Product::HardwareId, 48000);

    EXPECT_EQ(stamped, Get(key, FormatValues[0]).data);
    EXPECT_EQ(StoredFormat(0, 16), Get(key, FormatValues[1]).data) << "a format without a rate stays";
    const WAVEFORMATEX third = FormatIn(Get(key, FormatValues[2]).data);
    EXPECT_EQ(48000u, third.nSamplesPerSec);
    EXPECT_EQ(48000u * 6, third.nAvgBytesPerSec)
        << "the third value is rewritten: its samples are not 32 bits";
}

TEST_F(EndpointFormatSync, LeavesMalformedEntriesAlone)
{
    // Device texts too short to hold the whole hardware ID: a prefix of it must not count as a match.
    const KeyId shortText = Endpoint(L"Render", L"{a}", L"{1}.USB\\VID_3E6D");
    // Only the terminator is stored, which counts as one character of text.
    const KeyId emptyText = Endpoint(L"Render", L"{b}", L"");
    const KeyId good = Endpoint(L"Capture", L"{c}", L"{1}.USB\\VID_3E6D&PID_5C1B");
    for (KeyId key : {shortText, emptyText})
    {
        Set(key, FormatValues[0], StoredFormat(44100, 16));
    }
    // One byte below the 26 that a header and a WAVEFORMATEX take. The fill decodes to a nonzero
    // rate other than 192000, so without the length check the value would change.
    const std::vector<uint8_t> tooShort(8 + sizeof(WAVEFORMATEX) - 1, 0x22);
    // One byte above the maximum of 56.
    const std::vector<uint8_t> tooLong(57, 0x33);
    Set(good, FormatValues[0], tooShort);
    Set(good, FormatValues[1], tooLong);
    // Fails on its type, whatever its length.
    Set(good, FormatValues[2], {0x44, 0x44, 0x44, 0x44}, tessel::registry::RegDword);

    const NTSTATUS status = SyncEndpointFormatsAtPassiveLevel(Product::HardwareId, 192000);
    // The malformed entries do not end the walk: the last root is enumerated to its end.
    EXPECT_EQ(STATUS_NO_MORE_ENTRIES, status);

    for (KeyId key : {shortText, emptyText})
    {
        EXPECT_EQ(StoredFormat(44100, 16), Get(key, FormatValues[0]).data);
    }
    EXPECT_EQ(tooShort, Get(good, FormatValues[0]).data);
    EXPECT_EQ(tooLong, Get(good, FormatValues[1]).data);
    EXPECT_EQ(tessel::registry::RegDword, Get(good, FormatValues[2]).type);
}

TEST(EndpointTextNamesDevice, ComparesTheLowBytesWithoutTheCaseBit)
{
    // Four skipped characters and 21 of the ID make 25; the lengths passed below leave out the
    // terminator.
    const WCHAR text[] = L"{1}.usb\\VID_3e6d&PID_5C1B";
    EXPECT_TRUE(EndpointTextNamesDevice(text, 25, Product::HardwareId));
    EXPECT_FALSE(EndpointTextNamesDevice(text, 24, Product::HardwareId)) << "one character short";
    EXPECT_TRUE(
        EndpointTextNamesDevice(L"{1}.USB\\VID_3E6D&PID_5C1B", 25, L"USB\\VID_3E6D&PID_5C1B&REV_0100"))
        << "a longer hardware ID is compared by its first 21 characters";
    // Four characters would satisfy the length check for an empty ID, so only the explicit test
    // for zero ID characters rejects this.
    EXPECT_FALSE(EndpointTextNamesDevice(L"{1}.", 4, L""));
}

} // namespace
