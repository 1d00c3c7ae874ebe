// The records a control client exchanges with the control filter: the request forms and the value of
// every private property, as laid out on the wire for 64-bit callers and, where they differ, for 32-bit
// callers. Every byte is part of the interface.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "ControlPropertySets.h"
#include "DeviceModel.h"

#pragma pack(push, 1)

struct PrivatePropertyRequest
{
    KSPROPERTY Property;
};
static_assert(sizeof(PrivatePropertyRequest) == 24, "PrivatePropertyRequest layout");

struct IndexedPropertyRequest
{
    KSPROPERTY Property;
    ULONG Index;
    ULONG Reserved;
};
static_assert(sizeof(IndexedPropertyRequest) == 32, "IndexedPropertyRequest layout");

constexpr ULONG ClassRequestTag = 0x1000;

struct ClassRequestRecord
{
    KSPROPERTY Property;
    ULONG Tag;
    UCHAR bRequest;
    UCHAR Reserved0;
    USHORT wValue;
    USHORT wIndex;
    USHORT Reserved1;
    ULONG TransferLength;
    UCHAR Reserved2[56];
};
static_assert(sizeof(ClassRequestRecord) == 96, "ClassRequestRecord layout");
static_assert(offsetof(ClassRequestRecord, TransferLength) == 36, "ClassRequestRecord layout");

struct DeviceInfoRecord
{
    ULONG InputChannelCount;
    ULONG OutputChannelCount;
    ULONG ProductId;
    ULONG One;
    ULONG InfoValueA;
    CHAR ProductName[32];
    ULONG InputGroupTags[36];
    ULONG OutputGroupTags[36];
    ULONG InfoValueB;
};
static_assert(sizeof(DeviceInfoRecord) == 344, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, InputGroupTags) == 52, "DeviceInfoRecord layout");
static_assert(offsetof(DeviceInfoRecord, InfoValueB) == 340, "DeviceInfoRecord layout");

struct VersionRecord
{
    ULONG Driver[4];
    ULONG Reserved;
    ULONG Firmware[4];
};
static_assert(sizeof(VersionRecord) == 36, "VersionRecord layout");

struct SampleRateStateRecord
{
    ULONG ConfigId;
    ULONG RateCount;
    ULONG CurrentIndex;
    ULONG LockedIndex;
};
static_assert(sizeof(SampleRateStateRecord) == 16, "SampleRateStateRecord layout");

struct ClockSourceRecord
{
    ULONG Group;
    ULONG Count;
    ULONG Selected;
};
static_assert(sizeof(ClockSourceRecord) == 12, "ClockSourceRecord layout");

struct SampleRateEntryRecord
{
    ULONG ConfigId;
    ULONG Index;
    ULONG Rate;
};
static_assert(sizeof(SampleRateEntryRecord) == 12, "SampleRateEntryRecord layout");

struct MonitorSettingRecord
{
    USHORT Enable;
    USHORT Level;
};
static_assert(sizeof(MonitorSettingRecord) == 4, "MonitorSettingRecord layout");

// MatrixWindowRecord and ClockSourceList are the model's MatrixWindow and ClockSourceList.
using MatrixWindowRecord = MatrixWindow;
static_assert(sizeof(MatrixWindowRecord) == 32784, "MatrixWindowRecord layout");
constexpr ULONG MatrixWindowSize = 64;

constexpr ULONG AsioMaxChannels = 20;

struct BufferTableRecord
{
    ULONGLONG Buffers[AsioMaxChannels][2];
    ULONG HalfLength;
    ULONG Reserved;
};
static_assert(sizeof(BufferTableRecord) == 328, "BufferTableRecord layout");

struct BufferTableRecord32
{
    ULONG Buffers[AsioMaxChannels][2];
    ULONG HalfLength;
};
static_assert(sizeof(BufferTableRecord32) == 164, "BufferTableRecord32 layout");

struct BufferEventsRecord
{
    ULONGLONG Events[2];
};
static_assert(sizeof(BufferEventsRecord) == 16, "BufferEventsRecord layout");

struct BufferEventsRecord32
{
    ULONG Events[2];
};
static_assert(sizeof(BufferEventsRecord32) == 8, "BufferEventsRecord32 layout");

struct SamplePositionRecord
{
    ULONGLONG Position;
    ULONGLONG SystemTime;
};
static_assert(sizeof(SamplePositionRecord) == 16, "SamplePositionRecord layout");

struct ChannelInfoRecord
{
    char16_t Name[64];
    ULONG Group;
};
static_assert(sizeof(ChannelInfoRecord) == 132, "ChannelInfoRecord layout");

struct LatenciesRecord
{
    ULONG Input;
    ULONG Output;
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

// The MIDI port set's records, in a namespace of their own: the MIDI engine has a write record of the
// same name.
namespace MidiPortRecords
{

struct MidiReadRequest
{
    KSPROPERTY Property;
    ULONG Port;
    ULONG Reserved0;
    ULONGLONG Buffer; // a 32-bit caller's address fills the low four bytes only
    ULONG Length;
    ULONG Reserved1;
};
static_assert(sizeof(MidiReadRequest) == 48, "MidiReadRequest layout");

struct MidiWriteRecord
{
    ULONG Port;
    ULONG Reserved0;
    ULONGLONG Buffer; // a 32-bit caller's address fills the low four bytes only
    ULONG Length;
    ULONG Reserved1;
};
static_assert(sizeof(MidiWriteRecord) == 24, "MidiWriteRecord layout");

struct DataEventRecord
{
    ULONGLONG Event; // a 32-bit caller's handle fills the low four bytes only
};
static_assert(sizeof(DataEventRecord) == 8, "DataEventRecord layout");

struct MidiReadResult
{
    ULONGLONG TimeStamp;
    ULONG ByteCount;
    ULONG Complete;
};
static_assert(sizeof(MidiReadResult) == 16, "MidiReadResult layout");

} // namespace MidiPortRecords

#pragma pack(pop)

// AsioStatusFlags bits.
namespace AsioStatus
{
constexpr ULONG InputDropped = 0x02;
constexpr ULONG OutputFailed = 0x04;
constexpr ULONG InputFailed = 0x08;
constexpr ULONG BufferSizeChanged = 0x10;
constexpr ULONG ClockOtherRate = 0x40;
constexpr ULONG NoClock = 0x80;
// The device's stream restarted: samples were lost and the stream positions start afresh.
constexpr ULONG StreamRestarted = 0x200;
} // namespace AsioStatus

// The driver's version, one number per word.
constexpr ULONG DriverVersion[4] = {7, 0, 0, 3513};
