#include "ControlFilter.h"

#include <new>

#include <ksmedia.h>

#include "ControlClientList.h"
#include "ControlRecords.h"
#include "ControlRequests.h"
#include "PoolTags.h"

// {EC564D60-879D-44B9-8AFF-9B9656A80B36}
const GUID AsioStreamPropertySetGuid = {
    0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
// {A0634132-2F7F-4FDA-93BA-EA6D7D1BDD0D}
const GUID MidiPortPropertySetGuid = {
    0xA0634132, 0x2F7F, 0x4FDA, {0x93, 0xBA, 0xEA, 0x6D, 0x7D, 0x1B, 0xDD, 0x0D}};
// {67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}
const GUID ControlFilterReferenceGuid = {
    0x67FC8579, 0x9993, 0x4ADB, {0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1, 0x0D}};

namespace
{

namespace DeviceProperty
{
enum : ULONG
{
    DeviceInfo = 0,
    Version = 1,
    SampleRate = 4,
    RemovalEvent = 7,
    ReleaseRemovalEvent = 8,
    ClockLockState = 10,
    MonitorSetting = 11,
    ClockSource = 12,
    ClockSourceEntry = 13,
    SampleRateEntry = 15,
    ModelCommand = 16,
    ModelFlagA = 17,
    ModelFlagB = 18,
    ModelBlock = 19,
    ModelValue = 20,
    MatrixWindow = 21,
    MeterTableA = 22,
    MeterTableB = 23,
    EngineSwitch = 24,
};
} // namespace DeviceProperty

namespace AsioStreamProperty
{
enum : ULONG
{
    ClockSources = 0,
    Unsupported = 2,
    InputChannelInfo = 16,
    OutputChannelInfo = 17,
    CheckSampleRate = 18,
};
} // namespace AsioStreamProperty

namespace UsbRequestProperty
{
enum : ULONG
{
    ClassRequest = 0,
};
} // namespace UsbRequestProperty

namespace MidiPortProperty
{
enum : ULONG
{
    InputPortName = 14,
    OutputPortName = 15,
};
} // namespace MidiPortProperty

ULONG ValueLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// What every handler needs: the caller's client context and the device. Without a filter or a client
// context the request is invalid; a missing device context is the handler's to judge.
struct Caller
{
    ControlClientContext* Client;
    DeviceContext* Device;
    DeviceModel* Model;
    bool Caller32;
};

NTSTATUS FindCaller(PIRP irp, Caller* caller)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    if (filter == nullptr || filter->Context == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    caller->Client = static_cast<ControlClientContext*>(filter->Context);
    caller->Device = caller->Client->Device;
    caller->Model = caller->Device != nullptr ? caller->Device->Model() : nullptr;
    caller->Caller32 = IoIs32bitProcess(irp) != FALSE;
    return STATUS_SUCCESS;
}

bool IsOpen(const Caller& caller)
{
    return caller.Device != nullptr && caller.Device->IsStarted();
}

void CopyNarrowName(CHAR* target, ULONG capacity, const CHAR* name)
{
    ULONG i = 0;
    for (; name != nullptr && name[i] != 0 && i + 1 < capacity; ++i)
    {
        target[i] = name[i];
    }
    target[i] = 0;
}

// Channel and port names: zero-filled, at most 32 characters.
void CopyWideName(char16_t* target, const WCHAR* name)
{
    for (ULONG i = 0; name != nullptr && i < 32 && name[i] != 0; ++i)
    {
        target[i] = static_cast<char16_t>(name[i]);
    }
}

// ---- DevicePropertySet ----

NTSTATUS GetDeviceInfo(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    auto* info = static_cast<DeviceInfoRecord*>(data);
    RtlZeroMemory(info, sizeof(*info));
    info->InputChannelCount = config.InputChannelCount;
    info->OutputChannelCount = config.PlaybackChannelCount;
    info->ProductId = caller.Model->GetProductId();
    info->One = 1;
    info->InfoValueA = caller.Model->GetInfoValueA();
    CopyNarrowName(info->ProductName, sizeof(info->ProductName), caller.Model->GetProductNameA());
    for (ULONG i = 0; config.InputGroupTags != nullptr && i < config.InputChannelCount && i < 36; ++i)
    {
        info->InputGroupTags[i] = config.InputGroupTags[i];
    }
    for (ULONG i = 0; config.OutputGroupTags != nullptr && i < config.PlaybackChannelCount && i < 36; ++i)
    {
        info->OutputGroupTags[i] = config.OutputGroupTags[i];
    }
    info->InfoValueB = caller.Model->GetInfoValueB();
    return STATUS_SUCCESS;
}

NTSTATUS GetVersion(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* version = static_cast<VersionRecord*>(data);
    RtlZeroMemory(version, sizeof(*version));
    for (ULONG i = 0; i < 4; ++i)
    {
        version->Driver[i] = DriverVersion[i];
    }
    caller.Model->GetFirmwareVersion(version->Firmware);
    return STATUS_SUCCESS;
}

NTSTATUS GetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    *static_cast<ULONG*>(data) = caller.Model->GetSampleRate();
    return STATUS_SUCCESS;
}

NTSTATUS SetRemovalEvent(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    ControlClientContext* client = caller.Client;
    if (client->RemovalEventHandle != 0 || client->RemovalEvent != nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONGLONG raw = 0;
    RtlCopyMemory(&raw, data, caller.Caller32 ? sizeof(ULONG) : sizeof(ULONGLONG));
    const HANDLE handle = WidenUserHandle(raw, caller.Caller32);
    // The handle stays recorded even when it cannot be referenced, so that a second registration is
    // refused until the client releases the first.
    client->RemovalEventHandle = reinterpret_cast<ULONG_PTR>(handle);
    client->RemovalEventFile = IoGetCurrentIrpStackLocation(irp)->FileObject;
    PVOID object = nullptr;
    status =
        ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr);
    if (NT_SUCCESS(status))
    {
        client->RemovalEvent = static_cast<PKEVENT>(object);
        if (caller.Device != nullptr && client->Node != nullptr)
        {
            ControlClientListLock lock(caller.Device);
            client->Node->RemovalEvent = client->RemovalEvent;
        }
    }
    return status;
}

void ReleaseRemovalEvent(ControlClientContext* client)
{
    if (client->Device != nullptr && client->Node != nullptr)
    {
        ControlClientListLock lock(client->Device);
        client->Node->RemovalEvent = nullptr;
    }
    if (client->RemovalEvent != nullptr)
    {
        ObDereferenceObject(client->RemovalEvent);
    }
    client->RemovalEvent = nullptr;
    client->RemovalEventHandle = 0;
    client->RemovalEventFile = nullptr;
}

NTSTATUS SetReleaseRemovalEvent(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    ReleaseRemovalEvent(caller.Client);
    return STATUS_SUCCESS;
}

NTSTATUS GetClockLockState(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG state = caller.Model->UpdateClockState();
    *static_cast<ULONG*>(data) = state == 1 || state == 2 ? state : 0;
    return STATUS_SUCCESS;
}

NTSTATUS SetMonitorSetting(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG value;
    RtlCopyMemory(&value, data, sizeof(value));
    caller.Model->SetMonitor(value);
    return STATUS_SUCCESS;
}

NTSTATUS GetClockSource(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG source[3];
    caller.Model->GetClockSource(source);
    RtlCopyMemory(data, source, sizeof(ClockSourceRecord));
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSource(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    ClockSourceRecord wanted;
    RtlCopyMemory(&wanted, data, sizeof(wanted));
    ULONG current[3];
    caller.Model->GetClockSource(current);
    // A record of another group changes nothing.
    if (wanted.Group != current[0])
    {
        return STATUS_SUCCESS;
    }
    return caller.Model->SelectClockSource(wanted.Selected);
}

NTSTATUS GetClockSourceEntry(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG index = reinterpret_cast<IndexedPropertyRequest*>(request)->Index;
    return caller.Model->GetClockSourceEntry(index, static_cast<UCHAR*>(data));
}

NTSTATUS GetSampleRateEntry(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG index = reinterpret_cast<IndexedPropertyRequest*>(request)->Index;
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    if (index >= config.SampleRateCount)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* entry = static_cast<SampleRateEntryRecord*>(data);
    entry->ConfigId = config.ConfigId;
    entry->Index = index;
    entry->Rate = config.SampleRates[index];
    return STATUS_SUCCESS;
}

NTSTATUS SetModelCommand(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG command;
    RtlCopyMemory(&command, data, sizeof(command));
    return caller.Model->ExecuteCommand(command, data);
}

NTSTATUS GetModelFlagA(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    *static_cast<ULONG*>(data) = IsOpen(caller) && caller.Model->GetFlagA() != 0 ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS GetModelFlagB(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    *static_cast<ULONG*>(data) = IsOpen(caller) && caller.Model->IsHighSpeed() ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS GetModelBlock(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    return caller.Model->GetModelBlock(static_cast<UCHAR*>(data));
}

NTSTATUS GetModelValue(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    ULONG value = 0;
    if (IsOpen(caller))
    {
        caller.Model->GetModelValue(0, &value);
    }
    *static_cast<ULONG*>(data) = value;
    return STATUS_SUCCESS;
}

NTSTATUS MatrixWindowRequest(PIRP irp, PVOID data, bool set)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* window = static_cast<MatrixWindowRecord*>(data);
    if (!IsMatrixWindowInBounds(*window, MatrixWindowSize))
    {
        return STATUS_INVALID_PARAMETER;
    }
    return set ? caller.Model->SetMatrixWindow(window) : caller.Model->GetMatrixWindow(window);
}

NTSTATUS GetMatrixWindow(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MatrixWindowRequest(irp, data, false);
}

NTSTATUS SetMatrixWindow(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MatrixWindowRequest(irp, data, true);
}

NTSTATUS MeterTableRequest(PIRP irp, PVOID data, bool tableA)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* peaks = static_cast<ULONG*>(data);
    return tableA ? caller.Model->ReadMeterTableA(peaks) : caller.Model->ReadMeterTableB(peaks);
}

NTSTATUS GetMeterTableA(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MeterTableRequest(irp, data, true);
}

NTSTATUS GetMeterTableB(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    return MeterTableRequest(irp, data, false);
}

NTSTATUS GetEngineSwitch(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    *static_cast<ULONG*>(data) = caller.Model->GetEngineSwitch() ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS SetEngineSwitch(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (!IsOpen(caller))
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG value;
    RtlCopyMemory(&value, data, sizeof(value));
    return caller.Model->SetEngineSwitch(value != 0);
}

// ---- AsioStreamPropertySet ----

NTSTATUS GetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* list = static_cast<ClockSourceList*>(data);
    RtlZeroMemory(list, sizeof(*list));
    caller.Model->GetClockSources(list);
    return STATUS_SUCCESS;
}

NTSTATUS SetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    const auto* list = static_cast<const ClockSourceList*>(data);
    return caller.Model->SelectClockSource(static_cast<ULONG>(list->Entries[0].Index));
}

NTSTATUS UnsupportedRequest(PIRP irp, PKSIDENTIFIER, PVOID)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
}

NTSTATUS ChannelInfoRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool input)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG index = reinterpret_cast<IndexedPropertyRequest*>(request)->Index;
    DeviceConfigRecord config;
    caller.Model->GetCurrentConfig(&config);
    const ULONG count = input ? config.InputChannelCount : config.PlaybackChannelCount;
    const ULONG* tags = input ? config.InputGroupTags : config.OutputGroupTags;
    const WCHAR* const* names = input ? config.InputChannelNames : config.OutputChannelNames;
    if (index >= count)
    {
        return STATUS_UNSUCCESSFUL;
    }
    auto* info = static_cast<ChannelInfoRecord*>(data);
    RtlZeroMemory(info, sizeof(*info));
    // The group index counts the places up to the channel where the group tag changes.
    ULONG group = 0;
    for (ULONG i = 1; tags != nullptr && i <= index; ++i)
    {
        if (tags[i] != tags[i - 1])
        {
            ++group;
        }
    }
    info->Group = group;
    CopyWideName(info->Name, names != nullptr ? names[index] : nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS GetInputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(irp, request, data, true);
}

NTSTATUS GetOutputChannelInfo(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ChannelInfoRequest(irp, request, data, false);
}

NTSTATUS SetCheckSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    ULONG rate;
    RtlCopyMemory(&rate, data, sizeof(rate));
    return caller.Model->IsSampleRateSupported(rate) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// ---- UsbRequestPropertySet ----

NTSTATUS ClassRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool set)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const auto* record = reinterpret_cast<const ClassRequestRecord*>(request);
    // Refused before any USB traffic: a transfer longer than the value buffer would run past it.
    status = CheckClassRequest(*record, ValueLength(irp));
    if (!NT_SUCCESS(status))
    {
        irp->IoStatus.Information = 0;
        return status;
    }
    const auto* bytes = reinterpret_cast<const UCHAR*>(record);
    ULONG transferred = 0;
    status = set ? caller.Model->SetClassRequest(bytes, data, &transferred)
                 : caller.Model->GetClassRequest(bytes, data, &transferred);
    irp->IoStatus.Information = NT_SUCCESS(status) ? transferred : 0;
    return status;
}

NTSTATUS GetClassRequest(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ClassRequest(irp, request, data, false);
}

NTSTATUS SetClassRequest(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return ClassRequest(irp, request, data, true);
}

// ---- MidiPortPropertySet ----

NTSTATUS PortNameRequest(PIRP irp, PKSIDENTIFIER request, PVOID data, bool input)
{
    Caller caller;
    NTSTATUS status = FindCaller(irp, &caller);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (caller.Model == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    const ULONG index = reinterpret_cast<IndexedPropertyRequest*>(request)->Index;
    MidiConfigRecord config;
    caller.Model->GetCurrentMidiConfig(&config);
    // A client's input port is one it writes to: a private port of the output list.
    const ULONG count = input ? config.OutputPortCount : config.InputPortCount;
    const LONG* ids = input ? config.OutputPortIds : config.InputPortIds;
    const WCHAR* const* names = input ? config.OutputPortNames : config.InputPortNames;
    ULONG seen = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i)
    {
        if (ids[i] >= 0)
        {
            continue;
        }
        if (seen++ == index)
        {
            auto* info = static_cast<ChannelInfoRecord*>(data);
            RtlZeroMemory(info, sizeof(*info));
            CopyWideName(info->Name, names != nullptr ? names[i] : nullptr);
            info->Group = static_cast<ULONG>(ids[i]);
            return STATUS_SUCCESS;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS GetInputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, true);
}

NTSTATUS GetOutputPortName(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    return PortNameRequest(irp, request, data, false);
}

// ---- Tables ----

constexpr ULONG Plain = sizeof(PrivatePropertyRequest);
constexpr ULONG Indexed = sizeof(IndexedPropertyRequest);

#define CONTROL_PROPERTY(id, get, request, value, set)                                                       \
    DEFINE_KSPROPERTY_ITEM(id, get, request, value, set, nullptr, 0, nullptr, nullptr, 0)

DEFINE_KSPROPERTY_TABLE(DeviceProperties){
    CONTROL_PROPERTY(DeviceProperty::DeviceInfo, GetDeviceInfo, Plain, sizeof(DeviceInfoRecord), nullptr),
    CONTROL_PROPERTY(DeviceProperty::Version, GetVersion, Plain, sizeof(VersionRecord), nullptr),
    CONTROL_PROPERTY(DeviceProperty::SampleRate, GetSampleRate, Plain, sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::RemovalEvent, nullptr, Plain, sizeof(ULONG), SetRemovalEvent),
    CONTROL_PROPERTY(DeviceProperty::ReleaseRemovalEvent, nullptr, Plain, sizeof(ULONG),
                     SetReleaseRemovalEvent),
    CONTROL_PROPERTY(DeviceProperty::ClockLockState, GetClockLockState, Plain, sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::MonitorSetting, nullptr, Plain, sizeof(MonitorSettingRecord),
                     SetMonitorSetting),
    CONTROL_PROPERTY(DeviceProperty::ClockSource, GetClockSource, Plain, sizeof(ClockSourceRecord),
                     SetClockSource),
    CONTROL_PROPERTY(DeviceProperty::ClockSourceEntry, GetClockSourceEntry, Indexed, 16, nullptr),
    CONTROL_PROPERTY(DeviceProperty::SampleRateEntry, GetSampleRateEntry, Indexed,
                     sizeof(SampleRateEntryRecord), nullptr),
    CONTROL_PROPERTY(DeviceProperty::ModelCommand, nullptr, Plain, sizeof(ULONG), SetModelCommand),
    CONTROL_PROPERTY(DeviceProperty::ModelFlagA, GetModelFlagA, Plain, sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::ModelFlagB, GetModelFlagB, Plain, sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::ModelBlock, GetModelBlock, Plain, 1024, nullptr),
    CONTROL_PROPERTY(DeviceProperty::ModelValue, GetModelValue, Plain, sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::MatrixWindow, GetMatrixWindow, Plain, sizeof(MatrixWindowRecord),
                     SetMatrixWindow),
    CONTROL_PROPERTY(DeviceProperty::MeterTableA, GetMeterTableA, Plain, 64 * sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::MeterTableB, GetMeterTableB, Plain, 64 * sizeof(ULONG), nullptr),
    CONTROL_PROPERTY(DeviceProperty::EngineSwitch, GetEngineSwitch, Plain, sizeof(ULONG), SetEngineSwitch),
};

DEFINE_KSPROPERTY_TABLE(AsioStreamProperties){
    CONTROL_PROPERTY(AsioStreamProperty::ClockSources, GetClockSources, Plain, sizeof(ClockSourceList),
                     SetClockSources),
    CONTROL_PROPERTY(AsioStreamProperty::Unsupported, UnsupportedRequest, Plain, sizeof(ULONG),
                     UnsupportedRequest),
    CONTROL_PROPERTY(AsioStreamProperty::InputChannelInfo, GetInputChannelInfo, Indexed,
                     sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(AsioStreamProperty::OutputChannelInfo, GetOutputChannelInfo, Indexed,
                     sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(AsioStreamProperty::CheckSampleRate, nullptr, Plain, sizeof(ULONG), SetCheckSampleRate),
};

// The data stage of a class request is at least 128 bytes.
DEFINE_KSPROPERTY_TABLE(UsbRequestProperties){
    CONTROL_PROPERTY(UsbRequestProperty::ClassRequest, GetClassRequest, sizeof(ClassRequestRecord), 128,
                     SetClassRequest),
};

DEFINE_KSPROPERTY_TABLE(MidiPortProperties){
    CONTROL_PROPERTY(MidiPortProperty::InputPortName, GetInputPortName, Indexed, sizeof(ChannelInfoRecord),
                     nullptr),
    CONTROL_PROPERTY(MidiPortProperty::OutputPortName, GetOutputPortName, Indexed, sizeof(ChannelInfoRecord),
                     nullptr),
};

DEFINE_KSPROPERTY_SET_TABLE(ControlPropertySets){
    DEFINE_KSPROPERTY_SET(&DevicePropertySetGuid, SIZEOF_ARRAY(DeviceProperties), DeviceProperties, 0,
                          nullptr),
    DEFINE_KSPROPERTY_SET(&AsioStreamPropertySetGuid, SIZEOF_ARRAY(AsioStreamProperties),
                          AsioStreamProperties, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&UsbRequestPropertySetGuid, SIZEOF_ARRAY(UsbRequestProperties),
                          UsbRequestProperties, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&MidiPortPropertySetGuid, SIZEOF_ARRAY(MidiPortProperties), MidiPortProperties, 0,
                          nullptr),
};

// Each private event set has one event, id 0, enabled with a plain KSEVENTDATA.
DEFINE_KSEVENT_TABLE(ChangeEvent){
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};

DEFINE_KSEVENT_SET_TABLE(ControlEventSets){
    DEFINE_KSEVENT_SET(&DevicePropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
    DEFINE_KSEVENT_SET(&UsbRequestPropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
    DEFINE_KSEVENT_SET(&MidiPortPropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
};

const KSAUTOMATION_TABLE ControlAutomation = {
    SIZEOF_ARRAY(ControlPropertySets), sizeof(KSPROPERTY_ITEM), ControlPropertySets, 0,       0, nullptr,
    SIZEOF_ARRAY(ControlEventSets),    sizeof(KSEVENT_ITEM),    ControlEventSets,    nullptr,
};

// ---- The filter ----

void DestroyClientContext(PVOID item)
{
    auto* client = static_cast<ControlClientContext*>(item);
    if (client->RemovalEvent != nullptr)
    {
        ObDereferenceObject(client->RemovalEvent);
    }
    if (client->DataEvent != nullptr)
    {
        ObDereferenceObject(client->DataEvent);
    }
    ExFreePoolWithTag(client, TagObject);
}

NTSTATUS ControlFilterCreate(PKSFILTER filter, PIRP)
{
    PKSDEVICE device = KsGetDevice(filter);
    DeviceContext* context = device != nullptr ? DeviceContext::FromDevice(device) : nullptr;
    if (context == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* client = static_cast<ControlClientContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlClientContext), TagObject));
    if (client == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(client, sizeof(*client));
    client->Filter = filter;
    client->Device = context;
    auto* node = static_cast<ControlClientNode*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlClientNode), TagObject));
    if (node == nullptr)
    {
        DestroyClientContext(client);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(node, sizeof(*node));
    node->Filter = filter;

    KsAcquireControl(filter);
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, client, DestroyClientContext);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status))
    {
        ExFreePoolWithTag(node, TagObject);
        DestroyClientContext(client);
        return status;
    }
    filter->Context = client;
    client->Node = node;
    if (InterlockedIncrement(&context->OpenFilterCount) > 0)
    {
        KeClearEvent(context->IdleEvent());
    }
    ControlClientListLock lock(context);
    node->Next = context->ControlClients;
    context->ControlClients = node;
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilterClose(PKSFILTER filter, PIRP)
{
    auto* client = static_cast<ControlClientContext*>(filter->Context);
    if (client == nullptr || client->Device == nullptr)
    {
        return STATUS_SUCCESS;
    }
    DeviceContext* context = client->Device;
    ControlClientNode* node = nullptr;
    {
        ControlClientListLock lock(context);
        for (ControlClientNode** link = &context->ControlClients; *link != nullptr; link = &(*link)->Next)
        {
            if ((*link)->Filter == filter)
            {
                node = *link;
                *link = node->Next;
                break;
            }
        }
    }
    client->Node = nullptr;
    if (node != nullptr)
    {
        ExFreePoolWithTag(node, TagObject);
    }
    if (InterlockedDecrement(&context->OpenFilterCount) < 1)
    {
        KeSetEvent(context->IdleEvent(), IO_NO_INCREMENT, FALSE);
    }
    return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH ControlFilterDispatch = {ControlFilterCreate, ControlFilterClose, nullptr, nullptr};

const KSDATARANGE ControlPinDataRange = {{
    sizeof(KSDATARANGE),
    0,
    0,
    0,
    KSDATAFORMAT_TYPE_AUDIO,
    KSDATAFORMAT_SUBTYPE_ANALOG,
    KSDATAFORMAT_SPECIFIER_NONE,
}};
const PKSDATARANGE ControlPinDataRanges[] = {const_cast<PKSDATARANGE>(&ControlPinDataRange)};

const KSPIN_INTERFACE ControlPinInterfaces[] = {
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}}};
const KSPIN_MEDIUM ControlPinMediums[] = {{{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}}};

// Never instantiated: it only makes the filter a valid topology filter.
const KSPIN_DESCRIPTOR_EX ControlPins[] = {{
    nullptr,
    nullptr,
    {
        SIZEOF_ARRAY(ControlPinInterfaces),
        ControlPinInterfaces,
        SIZEOF_ARRAY(ControlPinMediums),
        ControlPinMediums,
        SIZEOF_ARRAY(ControlPinDataRanges),
        ControlPinDataRanges,
        KSPIN_DATAFLOW_OUT,
        KSPIN_COMMUNICATION_NONE,
        &KSCATEGORY_AUDIO,
        nullptr,
        {0},
    },
    0,
    0,
    0,
    nullptr,
    nullptr,
}};

const GUID ControlFilterCategories[] = {KSCATEGORY_TOPOLOGY};

} // namespace

const KSFILTER_DESCRIPTOR ControlFilterDescriptor = {
    &ControlFilterDispatch,
    &ControlAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &ControlFilterReferenceGuid,
    SIZEOF_ARRAY(ControlPins),
    sizeof(KSPIN_DESCRIPTOR_EX),
    ControlPins,
    SIZEOF_ARRAY(ControlFilterCategories),
    ControlFilterCategories,
    0,
    sizeof(KSNODE_DESCRIPTOR),
    nullptr,
    0,
    nullptr,
    nullptr,
};
