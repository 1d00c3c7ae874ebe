// The records of the control filter's private properties that only the driver's side declares: the
// clock-source and monitor values and the MIDI port set's records, with the records its clients share
// (ControlPropertyRecords.h). Every byte is part of the interface.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "interface/ControlPropertyRecords.h"
#include "interface/ControlPropertySets.h"
#include "model/DeviceModel.h"

#pragma pack(push, 1)

struct ClockSourceRecord
{
    ULONG Group;
    ULONG Count;
    ULONG Selected;
};
static_assert(sizeof(ClockSourceRecord) == 12, "ClockSourceRecord layout");

struct MonitorSettingRecord
{
    USHORT Enable;
    USHORT Level;
};
static_assert(sizeof(MonitorSettingRecord) == 4, "MonitorSettingRecord layout");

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

// The driver's version, one number per word.
constexpr ULONG DriverVersion[4] = {7, 0, 0, 3513};
