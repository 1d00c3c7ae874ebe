// The requests and value records the driver property client exchanges with the kernel driver's control filter
// through IOCTL_KS_PROPERTY. Every byte is part of the interface: the layouts are fixed and asserted.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ControlPropertySets.h"

namespace tessel::asio
{

inline constexpr DWORD kIoctlKsProperty = 0x2F0003; // IOCTL_KS_PROPERTY

inline constexpr std::uint32_t kPropertyGet = 1; // KSPROPERTY_TYPE_GET
inline constexpr std::uint32_t kPropertySet = 2; // KSPROPERTY_TYPE_SET

struct PrivatePropertyRequest
{
    GUID set;
    std::uint32_t id;
    std::uint32_t flags;
};
static_assert(sizeof(PrivatePropertyRequest) == 24);

struct IndexedPropertyRequest
{
    PrivatePropertyRequest property;
    std::uint32_t index;
    std::uint32_t unused;
};
static_assert(sizeof(IndexedPropertyRequest) == 32);

inline constexpr std::size_t kMaxChannelTags = 36;

struct DeviceInfoRecord
{
    std::uint32_t inputChannels;
    std::uint32_t outputChannels;
    std::uint32_t productId;
    std::uint32_t infoWord3;
    std::uint32_t infoValueA;
    char productName[32];
    std::uint32_t inputGroupTags[kMaxChannelTags];
    std::uint32_t outputGroupTags[kMaxChannelTags];
    std::uint32_t infoValueB;
};
static_assert(sizeof(DeviceInfoRecord) == 344);
static_assert(offsetof(DeviceInfoRecord, productName) == 20);
static_assert(offsetof(DeviceInfoRecord, inputGroupTags) == 52);
static_assert(offsetof(DeviceInfoRecord, outputGroupTags) == 196);
static_assert(offsetof(DeviceInfoRecord, infoValueB) == 340);

struct VersionRecord
{
    std::uint32_t driverVersion[4];
    std::uint32_t unused;
    std::uint32_t firmwareVersion[4];
};
static_assert(sizeof(VersionRecord) == 36);
static_assert(offsetof(VersionRecord, firmwareVersion) == 20);

struct SampleRateStateRecord
{
    std::uint32_t configurationId;
    std::uint32_t rateCount;
    std::uint32_t currentIndex;
    std::uint32_t lockedIndex; // 0xFFFFFFFF when the rate may change
};
static_assert(sizeof(SampleRateStateRecord) == 16);

struct SampleRateEntryRecord
{
    std::uint32_t configurationId;
    std::uint32_t index;
    std::uint32_t rateHz;
};
static_assert(sizeof(SampleRateEntryRecord) == 12);

inline constexpr std::size_t kMaxClockSources = 12;

struct ClockSourceEntry
{
    std::int32_t index;
    std::int32_t channel;
    std::int32_t group;
    std::int32_t isCurrent;
    char name[32];
};
static_assert(sizeof(ClockSourceEntry) == 48);

struct ClockSourceList
{
    std::uint32_t count;
    ClockSourceEntry entries[kMaxClockSources];
};
static_assert(sizeof(ClockSourceList) == 580);
static_assert(offsetof(ClockSourceList, entries) == 4);

inline constexpr std::size_t kMaxDeviceChannels = 20;

// The host's buffers of one direction: pointer-sized addresses (328 bytes in 64-bit builds, 164 in 32-bit
// ones).
struct BufferTableRecord
{
    void* buffers[kMaxDeviceChannels][2];
    std::uint32_t halfBytes;
};
static_assert(sizeof(BufferTableRecord) == (sizeof(void*) == 8 ? 328 : 164));
static_assert(offsetof(BufferTableRecord, halfBytes) == kMaxDeviceChannels * 2 * sizeof(void*));

// Two event handles at the start of 16 bytes, each as wide as the caller's handles.
struct BufferEventsRecord
{
    std::uint8_t bytes[16];

    static BufferEventsRecord For(HANDLE half0, HANDLE half1)
    {
        BufferEventsRecord record = {};
        std::memcpy(record.bytes, &half0, sizeof half0);
        std::memcpy(record.bytes + sizeof half0, &half1, sizeof half1);
        return record;
    }
};
static_assert(sizeof(BufferEventsRecord) == 16);

struct SamplePositionRecord
{
    std::uint64_t samplePosition;
    std::uint64_t systemTimeNs;
};
static_assert(sizeof(SamplePositionRecord) == 16);

struct ChannelInfoRecord
{
    char16_t name[64];
    std::uint32_t group;
};
static_assert(sizeof(ChannelInfoRecord) == 132);
static_assert(offsetof(ChannelInfoRecord, group) == 128);

struct LatenciesRecord
{
    std::uint32_t inputFrames;
    std::uint32_t outputFrames;
};
static_assert(sizeof(LatenciesRecord) == 8);

struct BufferSizeRangeRecord
{
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t preferred;
    std::uint32_t granularity;
};
static_assert(sizeof(BufferSizeRangeRecord) == 16);

// AsioStatusFlags: read and cleared by AsioStreamProperty::StatusFlags.
enum AsioStatusFlag : std::uint32_t
{
    kStatusPrivate01 = 0x01,
    kStatusInputDropped = 0x02,
    kStatusOutputFailed = 0x04,
    kStatusInputFailed = 0x08,
    kStatusBufferSizeChanged = 0x10,
    kStatusResetRequest = 0x20,
    kStatusClockOtherRate = 0x40,
    kStatusNoClock = 0x80,
    kStatusStreamRestarted = 0x200,
};

} // namespace tessel::asio
