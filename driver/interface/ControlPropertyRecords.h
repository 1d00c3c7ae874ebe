// The records the driver and its ASIO client exchange through the control filter's private properties: the
// request forms, the value records of the device and ASIO stream sets, and the bits of the ASIO status word.
// Every byte is part of the interface: each layout is fixed and asserted here, for 64-bit callers and, where
// they differ, for 32-bit ones. Plain declarations of Windows base types only, so that kernel and user mode
// include the same header; it comes after <windows.h> (user mode) or <wdm.h> (kernel mode).
#pragma once

// The request of a property without an index: the property's set, id and KSPROPERTY_TYPE_GET or
// KSPROPERTY_TYPE_SET, laid out as a KSPROPERTY.
struct PrivatePropertyRequest
{
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
static_assert(sizeof(PrivatePropertyRequest) == 24, "PrivatePropertyRequest layout");

struct IndexedPropertyRequest
{
    PrivatePropertyRequest Property;
    ULONG Index;
    ULONG Reserved;
};
static_assert(sizeof(IndexedPropertyRequest) == 32, "IndexedPropertyRequest layout");
static_assert(offsetof(IndexedPropertyRequest, Index) == 24, "IndexedPropertyRequest layout");

// The request of the USB request set: a class request of the device's control interface with the bytes to
// transfer (at most the value buffer's length).
struct ClassRequestRecord
{
    PrivatePropertyRequest Property;
    ULONG Tag; // ClassRequestTag
    UCHAR bRequest;
    UCHAR Reserved0;
    USHORT wValue;
    USHORT wIndex;
    USHORT Reserved1;
    ULONG TransferLength;
    UCHAR Reserved2[56];
};
static_assert(sizeof(ClassRequestRecord) == 96, "ClassRequestRecord layout");
static_assert(offsetof(ClassRequestRecord, Tag) == 24, "ClassRequestRecord layout");
static_assert(offsetof(ClassRequestRecord, bRequest) == 28, "ClassRequestRecord layout");
static_assert(offsetof(ClassRequestRecord, TransferLength) == 36, "ClassRequestRecord layout");
inline constexpr ULONG ClassRequestTag = 0x1000;

// The value of the device set's matrix-window property: a window of the 64 x 64 gain table and its gains.
inline constexpr ULONG MatrixWindowSize = 64;

struct MatrixWindowRecord
{
    ULONG FirstRow;
    ULONG RowCount;
    ULONG FirstColumn;
    ULONG ColumnCount;
    ULONGLONG Gains[MatrixWindowSize][MatrixWindowSize];
};
static_assert(sizeof(MatrixWindowRecord) == 32784, "MatrixWindowRecord layout");
static_assert(offsetof(MatrixWindowRecord, Gains) == 16, "MatrixWindowRecord layout");

inline constexpr ULONG MaxChannelTags = 36;

struct DeviceInfoRecord
{
    ULONG InputChannelCount;
    ULONG OutputChannelCount;
    ULONG ProductId;
    ULONG InfoWord3; // always 1
    ULONG InfoValueA;
    CHAR ProductName[32]; // terminated
    ULONG InputGroupTags[MaxChannelTags];
    ULONG OutputGroupTags[MaxChannelTags];
    ULONG InfoValueB;
};
static_assert(sizeof(DeviceInfoRecord) == 344, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, ProductName) == 20, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, InputGroupTags) == 52, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, OutputGroupTags) == 196, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, InfoValueB) == 340, "DeviceInfoRecord layout");

struct VersionRecord
{
    ULONG DriverVersion[4];
    ULONG Reserved;
    ULONG FirmwareVersion[4];
};
static_assert(sizeof(VersionRecord) == 36, "VersionRecord layout");
static_assert(offsetof(VersionRecord, FirmwareVersion) == 20, "VersionRecord layout");

struct SampleRateStateRecord
{
    ULONG ConfigurationId; // the configuration the other fields belong to
    ULONG RateCount;
    ULONG CurrentIndex;
    ULONG LockedIndex; // 0xFFFFFFFF when the rate may change
};
static_assert(sizeof(SampleRateStateRecord) == 16, "SampleRateStateRecord layout");

struct SampleRateEntryRecord
{
    ULONG ConfigurationId;
    ULONG Index;
    ULONG RateHz;
};
static_assert(sizeof(SampleRateEntryRecord) == 12, "SampleRateEntryRecord layout");

inline constexpr ULONG MaxClockSources = 12;

struct ClockSourceEntry
{
    LONG Index;
    LONG Channel;
    LONG Group;
    LONG IsCurrent; // 1 or 0
    CHAR Name[32];  // terminated
};
static_assert(sizeof(ClockSourceEntry) == 48, "ClockSourceEntry layout");
static_assert(offsetof(ClockSourceEntry, Name) == 16, "ClockSourceEntry layout");

struct ClockSourceList
{
    ULONG Count;
    ClockSourceEntry Entries[MaxClockSources];
};
static_assert(sizeof(ClockSourceList) == 580, "ClockSourceList layout");
static_assert(offsetof(ClockSourceList, Entries) == 4, "ClockSourceList layout");

// The channels of one direction an ASIO buffer table can name.
inline constexpr ULONG AsioMaxChannels = 20;

// The host's buffers of one direction: the address of each channel's two halves (null when the channel or
// half is not used) and the length of one half in bytes.
struct BufferTableRecord
{
    ULONGLONG Buffers[AsioMaxChannels][2];
    ULONG HalfBytes;
    ULONG Reserved;
};
static_assert(sizeof(BufferTableRecord) == 328, "BufferTableRecord layout");
static_assert(offsetof(BufferTableRecord, HalfBytes) == 320, "BufferTableRecord layout");

// The same from a 32-bit caller.
struct BufferTableRecord32
{
    ULONG Buffers[AsioMaxChannels][2];
    ULONG HalfBytes;
};
static_assert(sizeof(BufferTableRecord32) == 164, "BufferTableRecord32 layout");
static_assert(offsetof(BufferTableRecord32, HalfBytes) == 160, "BufferTableRecord32 layout");

// The event handles of half 0 and half 1.
struct BufferEventsRecord
{
    ULONGLONG Events[2];
};
static_assert(sizeof(BufferEventsRecord) == 16, "BufferEventsRecord layout");

// The same from a 32-bit caller, at the start of the 16 bytes.
struct BufferEventsRecord32
{
    ULONG Events[2];
};
static_assert(sizeof(BufferEventsRecord32) == 8, "BufferEventsRecord32 layout");

struct SamplePositionRecord
{
    ULONGLONG SamplePosition; // frames since the stream started
    ULONGLONG SystemTimeNs;   // from the performance counter, when the request was handled
};
static_assert(sizeof(SamplePositionRecord) == 16, "SamplePositionRecord layout");

struct ChannelInfoRecord
{
    char16_t Name[64]; // zero-filled
    ULONG Group;
};
static_assert(sizeof(ChannelInfoRecord) == 132, "ChannelInfoRecord layout");
static_assert(offsetof(ChannelInfoRecord, Group) == 128, "ChannelInfoRecord layout");

struct LatenciesRecord
{
    ULONG InputFrames;
    ULONG OutputFrames;
};
static_assert(sizeof(LatenciesRecord) == 8, "LatenciesRecord layout");

struct BufferSizeRangeRecord
{
    ULONG Minimum;
    ULONG Maximum;
    ULONG Preferred;
    ULONG Granularity;
};
static_assert(sizeof(BufferSizeRangeRecord) == 16, "BufferSizeRangeRecord layout");

// The bits of AsioStatusFlags, the status word AsioStreamProperty::StatusFlags reads and clears.
namespace AsioStatusFlags
{
inline constexpr ULONG Private01 = 0x01; // never set by the driver
inline constexpr ULONG InputDropped = 0x02;
inline constexpr ULONG OutputFailed = 0x04;
inline constexpr ULONG InputFailed = 0x08;
inline constexpr ULONG BufferSizeChanged = 0x10;
inline constexpr ULONG ResetRequest = 0x20; // the stream could not start: the host sets up again
inline constexpr ULONG ClockOtherRate = 0x40;
inline constexpr ULONG NoClock = 0x80;
// The device's stream restarted: samples were lost and the stream positions start afresh.
inline constexpr ULONG StreamRestarted = 0x200;
} // namespace AsioStatusFlags
