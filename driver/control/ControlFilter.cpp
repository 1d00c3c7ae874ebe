/*
 * Describes a static KS filter whose property tables route private requests to handlers, and keeps
 * one client context for each open handle. KS matches set, id and least lengths against the tables
 * first; the handler wrapper then applies the stated needs, and the handler does the rest. Create
 * builds a context and a list node, gives the context to the filter's object bag and links the
 * node into the device's list. Close unlinks and frees the node, while the bag destroys the
 * context afterwards. Both keep the device's open count and its idle event in step.
 */
#include "control/ControlFilter.h"

#include <new>

#include "KsMediaHeaders.h"

#include "control/ControlClientContext.h"
#include "engine/QueuedSpinLock.h"
#include "control/ControlHandlers.h"
#include "control/ControlRecords.h"
#include "PoolTags.h"

// {67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}
const GUID ControlFilterReferenceGuid = {
    0x67FC8579, 0x9993, 0x4ADB, {0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1, 0x0D}};

namespace
{

// ---- Tables ----

constexpr ULONG Plain = sizeof(PrivatePropertyRequest);
// The least length of a request with an index behind its KSPROPERTY. A bare 24-byte KSPROPERTY
// passes as Plain but is too short here, so a handler of an indexed property can read the index
// without a length check.
constexpr ULONG Indexed = sizeof(IndexedPropertyRequest);

// A property of the private sets: its GET and SET handlers (each a ControlHandler with what the property
// needs of the device), the request length and the least value length.
template <class Id>
constexpr KSPROPERTY_ITEM ControlProperty(Id id, PFNKSHANDLER get, ULONG requestLength, ULONG valueLength,
                                          PFNKSHANDLER set)
{
    // A null handler makes KS refuse that access as not found, so a read-only or write-only
    // property needs no check of its own. Both lengths are minima that KS enforces before the
    // handler runs, and longer buffers pass. GET and SET share the one value length; a handler
    // that needs more in some case must check that itself.
    return DEFINE_KSPROPERTY_ITEM(static_cast<ULONG>(id), get, requestLength, valueLength, set, nullptr, 0,
                                  nullptr, nullptr, 0);
}

// RemovalEvent stands at 4 bytes because a 32-bit caller's handle is that long. A 64-bit caller's
// 4 bytes therefore pass the table too, and it is the handler that refuses them. Entries with
// Needs::Nothing reach their handler on a stopped device as well: the release of the removal event
// must work there, and the model flags then answer 0 instead of failing.
DEFINE_KSPROPERTY_TABLE(DeviceProperties){
    // DeviceInfo needs just the model and still answers while the device is stopped; Version needs
    // the open device and fails then. Choose the need of a new entry by that difference.
    ControlProperty(DeviceProperty::DeviceInfo, ControlHandler<Needs::Model, GetDeviceInfo>, Plain,
                    sizeof(DeviceInfoRecord), nullptr),
    ControlProperty(DeviceProperty::Version, ControlHandler<Needs::Open, GetVersion>, Plain,
                    sizeof(VersionRecord), nullptr),
    ControlProperty(DeviceProperty::ClientMode, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetClientMode>),
    ControlProperty(DeviceProperty::SampleRate, ControlValueHandler<Needs::Model, GetSampleRate>, Plain,
                    sizeof(ULONG), ControlHandler<Needs::Router | Needs::Open, SetSampleRate>),
    ControlProperty(DeviceProperty::BufferSize, ControlValueHandler<Needs::Nothing, GetBufferSize>, Plain,
                    sizeof(ULONG), ControlHandler<Needs::Nothing, SetBufferSize>),
    ControlProperty(DeviceProperty::RemovalEvent, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetRemovalEvent>),
    ControlProperty(DeviceProperty::ReleaseRemovalEvent, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetReleaseRemovalEvent>),
    ControlProperty(DeviceProperty::StreamingState, ControlValueHandler<Needs::Router, GetStreamingState>,
                    Plain, sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::ClockLockState, ControlValueHandler<Needs::Model, GetClockLockState>,
                    Plain, sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::MonitorSetting, nullptr, Plain, sizeof(MonitorSettingRecord),
                    ControlHandler<Needs::Open, SetMonitorSetting>),
    ControlProperty(DeviceProperty::ClockSource, ControlHandler<Needs::Open, GetClockSource>, Plain,
                    sizeof(ClockSourceRecord), ControlHandler<Needs::Open, SetClockSource>),
    ControlProperty(DeviceProperty::ClockSourceEntry, ControlHandler<Needs::Open, GetClockSourceEntry>,
                    Indexed, 16, nullptr),
    ControlProperty(DeviceProperty::SampleRateState,
                    ControlHandler<Needs::Open | Needs::Router, GetSampleRateState>, Plain,
                    sizeof(SampleRateStateRecord), nullptr),
    ControlProperty(DeviceProperty::SampleRateEntry, ControlHandler<Needs::Open, GetSampleRateEntry>, Indexed,
                    sizeof(SampleRateEntryRecord), nullptr),
    ControlProperty(DeviceProperty::ModelCommand, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetModelCommand>),
    ControlProperty(DeviceProperty::ModelFlagA, ControlValueHandler<Needs::Nothing, GetModelFlagA>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::ModelFlagB, ControlValueHandler<Needs::Nothing, GetModelFlagB>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::ModelBlock, ControlHandler<Needs::Open, GetModelBlock>, Plain, 1024,
                    nullptr),
    ControlProperty(DeviceProperty::ModelValue, ControlValueHandler<Needs::Nothing, GetModelValue>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::MatrixWindow, ControlHandler<Needs::Open, GetMatrixWindow>, Plain,
                    sizeof(MatrixWindowRecord), ControlHandler<Needs::Open, SetMatrixWindow>),
    ControlProperty(DeviceProperty::MeterTableA, ControlHandler<Needs::Open, GetMeterTableA>, Plain,
                    64 * sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::MeterTableB, ControlHandler<Needs::Open, GetMeterTableB>, Plain,
                    64 * sizeof(ULONG), nullptr),
    ControlProperty(DeviceProperty::EngineSwitch, ControlValueHandler<Needs::Open, GetEngineSwitch>, Plain,
                    sizeof(ULONG), ControlHandler<Needs::Open, SetEngineSwitch>),
};

// Buffers, events, start, stop and the release requests all need the open device. A client that
// can no longer release its buffers because the device has stopped still has its channel closed
// when its context is destroyed.
DEFINE_KSPROPERTY_TABLE(AsioStreamProperties){
    // Unsupported is listed although both its handlers refuse: an id in the table fails with the
    // handler's status, while an id left out is reported as not found, and callers can tell the
    // two apart.
    ControlProperty(AsioStreamProperty::ClockSources, ControlHandler<Needs::Model, GetClockSources>, Plain,
                    sizeof(ClockSourceList), ControlHandler<Needs::Model, SetClockSources>),
    ControlProperty(AsioStreamProperty::Running, ControlValueHandler<Needs::Nothing, GetRunning>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(AsioStreamProperty::Unsupported, ControlHandler<Needs::Nothing, UnsupportedRequest>,
                    Plain, sizeof(ULONG), ControlHandler<Needs::Nothing, UnsupportedRequest>),
    // Both buffer-table forms stand at the 32-bit length; the handler asks a 64-bit caller for the whole
    // table.
    ControlProperty(AsioStreamProperty::InputBuffers, nullptr, Plain, sizeof(BufferTableRecord32),
                    ControlHandler<Needs::Open, SetInputBuffers>),
    ControlProperty(AsioStreamProperty::OutputBuffers, nullptr, Plain, sizeof(BufferTableRecord32),
                    ControlHandler<Needs::Open, SetOutputBuffers>),
    ControlProperty(AsioStreamProperty::BufferEvents, nullptr, Plain, sizeof(BufferEventsRecord),
                    ControlHandler<Needs::Open, SetBufferEvents>),
    ControlProperty(AsioStreamProperty::ReleaseBufferEvents, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetReleaseBufferEvents>),
    ControlProperty(AsioStreamProperty::ReleaseInputBuffers, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetReleaseInputBuffers>),
    ControlProperty(AsioStreamProperty::ReleaseOutputBuffers, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetReleaseOutputBuffers>),
    ControlProperty(AsioStreamProperty::BufferDone, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetBufferDone>),
    ControlProperty(AsioStreamProperty::Start, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetStart>),
    ControlProperty(AsioStreamProperty::Stop, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetStop>),
    ControlProperty(AsioStreamProperty::StatusFlags, ControlValueHandler<Needs::Open, GetStatusFlags>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(AsioStreamProperty::WaitEvent, ControlHandler<Needs::Open, GetWaitEvent>, Plain, 24,
                    nullptr),
    ControlProperty(AsioStreamProperty::CompleteWait, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetCompleteWait>),
    ControlProperty(AsioStreamProperty::SamplePosition, ControlHandler<Needs::Open, GetSamplePosition>, Plain,
                    sizeof(SamplePositionRecord), nullptr),
    ControlProperty(AsioStreamProperty::InputChannelInfo, ControlHandler<Needs::Model, GetInputChannelInfo>,
                    Indexed, sizeof(ChannelInfoRecord), nullptr),
    ControlProperty(AsioStreamProperty::OutputChannelInfo, ControlHandler<Needs::Model, GetOutputChannelInfo>,
                    Indexed, sizeof(ChannelInfoRecord), nullptr),
    ControlProperty(AsioStreamProperty::CheckSampleRate, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Model, SetCheckSampleRate>),
    ControlProperty(AsioStreamProperty::Latencies, ControlHandler<Needs::Nothing, GetLatencies>, Plain,
                    sizeof(LatenciesRecord), nullptr),
    ControlProperty(AsioStreamProperty::BufferSizeRange, ControlHandler<Needs::Open, GetBufferSizeRange>,
                    Plain, sizeof(BufferSizeRangeRecord), nullptr),
};

// The data stage of a class request is at least 128 bytes.
DEFINE_KSPROPERTY_TABLE(UsbRequestProperties){
    // The 128 bytes are asked for whatever the transfer length: an 8-byte transfer with a 127-byte
    // buffer is refused by KS. The table cannot compare the buffer with the length inside the
    // request, so a transfer of 129 bytes into a 128-byte buffer gets past it and is left to the
    // handler.
    ControlProperty(UsbRequestProperty::ClassRequest, ControlHandler<Needs::Model, GetClassRequest>,
                    sizeof(ClassRequestRecord), 128, ControlHandler<Needs::Model, SetClassRequest>),
};

// Closing ports and releasing the data event need nothing of the device, so a client can put them
// down after the hardware has closed; opening, reading and writing need it open. Read is a GET
// with a longer request, since its parameters travel in the request and the result comes back in
// the value. The port names need only the model.
DEFINE_KSPROPERTY_TABLE(MidiPortProperties){
    ControlProperty(MidiPortProperty::InputPortCount, ControlValueHandler<Needs::Open, GetInputPortCount>,
                    Plain, sizeof(ULONG), nullptr),
    ControlProperty(MidiPortProperty::OutputPortCount, ControlValueHandler<Needs::Open, GetOutputPortCount>,
                    Plain, sizeof(ULONG), nullptr),
    ControlProperty(MidiPortProperty::DataEvent, nullptr, Plain, sizeof(MidiPortRecords::DataEventRecord),
                    ControlHandler<Needs::Open, SetDataEvent>),
    ControlProperty(MidiPortProperty::ReleaseDataEvent, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetReleaseDataEvent>),
    ControlProperty(MidiPortProperty::OpenInputPort, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetOpenInputPort>),
    ControlProperty(MidiPortProperty::OpenOutputPort, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Open, SetOpenOutputPort>),
    ControlProperty(MidiPortProperty::CloseInputPort, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetCloseInputPort>),
    ControlProperty(MidiPortProperty::CloseOutputPort, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetCloseOutputPort>),
    ControlProperty(MidiPortProperty::CloseAllPorts, nullptr, Plain, sizeof(ULONG),
                    ControlHandler<Needs::Nothing, SetCloseAllPorts>),
    ControlProperty(MidiPortProperty::OpenPortsHigh, ControlValueHandler<Needs::Open, GetOpenPortsHigh>,
                    Plain, sizeof(ULONG), nullptr),
    ControlProperty(MidiPortProperty::OpenPortsLow, ControlValueHandler<Needs::Open, GetOpenPortsLow>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(MidiPortProperty::PendingPorts, ControlValueHandler<Needs::Open, GetPendingPorts>, Plain,
                    sizeof(ULONG), nullptr),
    ControlProperty(MidiPortProperty::Read, ControlHandler<Needs::Open, GetRead>,
                    sizeof(MidiPortRecords::MidiReadRequest), sizeof(MidiPortRecords::MidiReadResult),
                    nullptr),
    ControlProperty(MidiPortProperty::Write, nullptr, Plain, sizeof(MidiPortRecords::MidiWriteRecord),
                    ControlHandler<Needs::Open, SetWrite>),
    ControlProperty(MidiPortProperty::InputPortName, ControlHandler<Needs::Model, GetInputPortName>, Indexed,
                    sizeof(ChannelInfoRecord), nullptr),
    ControlProperty(MidiPortProperty::OutputPortName, ControlHandler<Needs::Model, GetOutputPortName>,
                    Indexed, sizeof(ChannelInfoRecord), nullptr),
};

// KS finds the set by its GUID and then the id in that set's table. The counts are taken from the
// arrays, so a new property needs no change here. The zero and the null pointer after each table
// mean that there is no fast I/O table.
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
    // With no add or remove handler of the driver's own, KS itself keeps the enabled entry on the
    // filter's event list and takes it off again.
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};

// The three sets share one event table, because the set GUID alone tells their events apart. The
// ASIO set is absent, so enabling an event there fails as not found; its clients are signalled
// through the buffer events they hand over.
DEFINE_KSEVENT_SET_TABLE(ControlEventSets){
    DEFINE_KSEVENT_SET(&DevicePropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
    DEFINE_KSEVENT_SET(&UsbRequestPropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
    DEFINE_KSEVENT_SET(&MidiPortPropertySetGuid, SIZEOF_ARRAY(ChangeEvent), ChangeEvent),
};

// The filter descriptor points here, which makes these properties and events apply to the filter
// handle itself and not to a pin or node.
DEFINE_KSAUTOMATION_TABLE(ControlAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(ControlPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS(ControlEventSets),
};

// ---- The filter ----

void DestroyClientContext(PVOID item)
{
    // The context was made by placement new in pool memory, so its destructor has to be called by
    // hand before the memory goes. The tag must be the one used in ControlFilterCreate. The bag
    // calls this when it is emptied, and Create calls it directly while the bag does not own the
    // context yet.
    auto* client = static_cast<ControlClientContext*>(item);
    client->~ControlClientContext();
    ExFreePoolWithTag(client, TagObject);
}

// Everything that can fail comes first and undoes just what exists by then; counting and listing
// the client come last, so that no walk of the list meets a half-built one.
NTSTATUS ControlFilterCreate(PKSFILTER filter, PIRP)
{
    PKSDEVICE device = KsGetDevice(filter);
    DeviceContext* context = device != nullptr ? DeviceContext::FromDevice(device) : nullptr;
    if (context == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlClientContext), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(ControlClientContext));
    auto* client = new (memory) ControlClientContext(filter, context);
    // The node is an allocation of its own because its life is shorter: Close frees it, while the
    // context lives on until the filter's bag is emptied.
    auto* node = static_cast<ControlClientNode*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(ControlClientNode), TagObject));
    if (node == nullptr)
    {
        DestroyClientContext(client);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(node, sizeof(*node));
    node->Filter = filter;
    // This points into the context, so the node must be off the list before the context is
    // destroyed. Close sees to that, as KS empties the bag after the close callback.
    node->Asio = &client->AsioLink;

    // The filter's control mutex guards its object bag, so the item is added with the mutex held.
    KsAcquireControl(filter);
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, client, DestroyClientContext);
    KsReleaseControl(filter);
    // A bag that refused the item has not taken it over, so both allocations still belong to this
    // function.
    if (!NT_SUCCESS(status))
    {
        ExFreePoolWithTag(node, TagObject);
        DestroyClientContext(client);
        return status;
    }
    // Nothing below can fail. The context must be set before the node is linked, because ClientOf
    // reads it through node->Filter and a walk uses the result without a null test.
    filter->Context = client;
    client->Node = node;
    // An open that takes the count from 0 to 1 clears the idle event, so whoever waits for
    // idleness blocks while a handle is open. At higher counts the event is cleared again to no
    // effect.
    if (InterlockedIncrement(&context->OpenFilterCount) > 0)
    {
        KeClearEvent(context->IdleEvent());
    }
    // The node goes in at the head, so the newest client is walked first. The guard holds the lock
    // until the function returns, after both pointers are set.
    QueuedSpinLockGuard lock(&context->ControlClientLock);
    node->Next = context->ControlClients;
    context->ControlClients = node;
    return STATUS_SUCCESS;
}

// Takes back the listing and counting of Create. The context is not freed here, since the object
// bag owns it.
NTSTATUS ControlFilterClose(PKSFILTER filter, PIRP)
{
    auto* client = static_cast<ControlClientContext*>(filter->Context);
    // A filter without a context was neither counted nor listed, so there is nothing to take back.
    if (client == nullptr || client->Device == nullptr)
    {
        return STATUS_SUCCESS;
    }
    DeviceContext* context = client->Device;
    ControlClientNode* node = nullptr;
    {
        QueuedSpinLockGuard lock(&context->ControlClientLock);
        // The walk holds the address of the link and not the node, so the head and a later node
        // are unlinked by the same assignment. With A, B and C listed and B closing, link ends as
        // the address of A's Next, which then receives C.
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
    // The context outlives the node, so its pointer is cleared before the node is freed.
    client->Node = nullptr;
    if (node != nullptr)
    {
        // Freeing waits until the lock is dropped to keep the hold short. No walk can still be on
        // the node, since walks hold the lock that covered the unlinking.
        ExFreePoolWithTag(node, TagObject);
    }
    // Going from 2 to 1 leaves the idle event alone; going from 1 to 0 sets it. The client is
    // unlinked before this point, so whoever the event wakes no longer finds it in the list.
    if (InterlockedDecrement(&context->OpenFilterCount) < 1)
    {
        KeSetEvent(context->IdleEvent(), IO_NO_INCREMENT, FALSE);
    }
    return STATUS_SUCCESS;
}

// The two null entries are the process and reset callbacks: the filter carries no stream data,
// just property and event requests.
const KSFILTER_DISPATCH ControlFilterDispatch = {ControlFilterCreate, ControlFilterClose, nullptr, nullptr};

// An analog audio range stands for a physical connection and has no sample format. It is a bare
// KSDATARANGE, so FormatSize is the size of that structure with nothing following it.
const KSDATARANGE ControlPinDataRange = {{
    sizeof(KSDATARANGE),
    0,
    0,
    0,
    KSDATAFORMAT_TYPE_AUDIO,
    KSDATAFORMAT_SUBTYPE_ANALOG,
    KSDATAFORMAT_SPECIFIER_NONE,
}};
// The cast only meets the pointer type that KS declares. The range itself is a const object, so
// nothing may write through this pointer.
const PKSDATARANGE ControlPinDataRanges[] = {const_cast<PKSDATARANGE>(&ControlPinDataRange)};

// The standard streaming interface and, below, the any-instance medium are the ordinary pair for a
// pin without a special connection.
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

// KS registers a device interface for each category listed here, and that interface is how user
// mode finds the filter.
const GUID ControlFilterCategories[] = {KSCATEGORY_TOPOLOGY};

} // namespace

// The reference GUID becomes the filter's reference string, which tells its interface from others
// in the same category. There are no nodes or connections, hence the zero counts and null tables,
// though the node descriptor size is still filled in. The one pin allows 0 instances, so a client
// can only open the filter itself.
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
