/*
 * Builds Kernel Streaming filter factories for MIDI port pairs and supplies the callbacks that KS
 * runs on the filters and pins opened from them. CreateMidiPortFilter checks a pair against the
 * device's configuration, then revives a matching factory or has CreateMidiFilterFactory make one.
 * A factory's record owns the descriptors KS reads and reaches filter creation through the
 * factory's Context, from where each open filter gets its host and port indices. Pin callbacks
 * take those to create a stream object and pass processing and state changes on to it. Records and
 * filter contexts are owned by KS object bags once added there.
 */
#include "midi/MidiFilter.h"

#include <new>

#include "KsMediaHeaders.h"
#include <dmusprop.h>

#include "midi/EngineObject.h"
#include "midi/MidiDeviceSide.h"
#include "midi/MidiPinStreams.h"
#include "PoolTags.h"
#include "streams/KsDescriptors.h"
#include "streams/PerfCounterTime.h"

namespace
{

constexpr LONGLONG LatencyClockLead = 40000; // 4 ms in 100-ns units
// Size of a bare KSDATAFORMAT: four ULONGs (16 bytes) and three GUIDs (48 bytes). The music fields
// that follow the header in a KSDATARANGE_MUSIC are not part of an intersection answer.
constexpr ULONG IntersectFormatBytes = 64;

// ---- Static descriptors ----

const GUID MidiFilterReference = {
    0x456DC892, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};
const GUID MidiManufacturer = {0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID MidiProduct = {0x67FC8579, 0x9993, 0x4ADB, {0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1, 0x0D}};
const GUID MidiRenderPinName = {0x185FEDF8, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
const GUID DirectMusicRenderPinName = {
    0xA4DF0EB5, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
const GUID CapturePinName = {0xB2EC0A7D, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
const GUID OutputSynthGuid = {0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
const GUID InputSynthGuid = {0xD3F0CE1D, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
const GUID NullGuid = {};
const WCHAR MidiPortClsid[] = L"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// The ranges are not const because the descriptor arrays below hold PKSDATARANGE, a pointer to a
// modifiable range. The mask 0xFFFF has one bit for each of the 16 MIDI channels.
KSDATARANGE_MUSIC MidiRange = {{{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC,
                                 KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SPECIFIER_NONE}},
                               KSMUSIC_TECHNOLOGY_PORT,
                               0,
                               0,
                               0xFFFF};
KSDATARANGE_MUSIC DirectMusicRange = {{{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC,
                                        KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, KSDATAFORMAT_SPECIFIER_NONE}},
                                      KSMUSIC_TECHNOLOGY_PORT,
                                      0,
                                      0,
                                      0xFFFF};
KSDATARANGE MidiBusRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC,
                             KSDATAFORMAT_SUBTYPE_MIDI_BUS, KSDATAFORMAT_SPECIFIER_NONE}};

const PKSDATARANGE MidiRanges[] = {&MidiRange.DataRange};
const PKSDATARANGE DirectMusicRanges[] = {&DirectMusicRange.DataRange};
const PKSDATARANGE CaptureRanges[] = {&MidiRange.DataRange, &DirectMusicRange.DataRange};
const PKSDATARANGE BusRanges[] = {&MidiBusRange};

const KSPIN_INTERFACE StandardInterface = {{{KSINTERFACESETID_Standard, 0, 0}}};

// Describes one framing item in nonpaged system memory. The minimum and maximum frame size are
// both frameSize, and the preferences-only flag makes these values a wish rather than a demand on
// the allocator.
constexpr KSALLOCATOR_FRAMING_EX MakeFraming(ULONG frames, ULONG frameSize)
{
    KSALLOCATOR_FRAMING_EX framing{};
    framing.CountItems = 1;
    framing.OutputCompression = {1, 1, 0};
    KS_FRAMING_ITEM& item = framing.FramingItem[0];
    item.MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
    item.Flags = KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
                 KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER;
    item.Frames = frames;
    item.PhysicalRange = {0, 0xFFFFFFFF, 1};
    item.FramingRange = {{frameSize, frameSize, 1}, 0, 0};
    return framing;
}
const KSALLOCATOR_FRAMING_EX RenderFraming = MakeFraming(2, 8192);
const KSALLOCATOR_FRAMING_EX CaptureFraming = MakeFraming(0, 4096);

const GUID CategoriesBoth[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE};
const GUID CategoriesRender[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
const GUID CategoriesCapture[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};

// Pins of the whole filter: MIDI render, DirectMusic render, output bridge, input bridge, capture.
const KSTOPOLOGY_CONNECTION ConnectionsBoth[] = {
    {KSFILTER_NODE, 0, KSFILTER_NODE, 2},
    {KSFILTER_NODE, 1, 0, 1},
    {0, 0, KSFILTER_NODE, 2},
    {KSFILTER_NODE, 3, 1, 1},
    {1, 0, KSFILTER_NODE, 4},
};
// Render side alone: pins 0 to 2 as above.
const KSTOPOLOGY_CONNECTION ConnectionsRender[] = {
    {KSFILTER_NODE, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 2}};
// Capture side alone: input bridge 0, capture 1.
const KSTOPOLOGY_CONNECTION ConnectionsCapture[] = {{KSFILTER_NODE, 0, 1, 1}, {1, 0, KSFILTER_NODE, 1}};

// The categories and connections of a filter kind.
template <ULONG categoryCount, ULONG connectionCount>
void SetKindTopology(KSFILTER_DESCRIPTOR* descriptor, const GUID (&categories)[categoryCount],
                     const KSTOPOLOGY_CONNECTION (&connections)[connectionCount])
{
    // Both counts are deduced from the array arguments, so adding a category or connection to a
    // table needs no change here.
    descriptor->CategoriesCount = categoryCount;
    descriptor->Categories = categories;
    descriptor->ConnectionsCount = connectionCount;
    descriptor->Connections = connections;
}

const KSCOMPONENTID MidiComponentId = {MidiManufacturer, MidiProduct, NullGuid, NullGuid, 0, 0};

// ---- Filter and pins ----

MidiFilterContext* FilterContextOf(PIRP irp)
{
    // Callers must handle null: it comes back when the request belongs to no filter, and also
    // while a filter's Context is not set, which is before MidiFilterCreate succeeds.
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter != nullptr ? static_cast<MidiFilterContext*>(filter->Context) : nullptr;
}

// Counterpart of the placement new in MidiFilterCreate: the destructor has to be run by hand
// before the pool block is released under the tag it was allocated with. The filter's object bag
// calls it when the filter goes away.
void FreeFilterContext(PVOID item)
{
    auto* context = static_cast<MidiFilterContext*>(item);
    context->~MidiFilterContext();
    ExFreePoolWithTag(context, TagObject);
}

NTSTATUS MidiFilterCreate(PKSFILTER filter, PIRP)
{
    // The parent of a filter is its factory. CreateMidiFilterFactory sets the factory's Context as
    // its last step, after the interface is enabled, so an open arriving before that finds null
    // here and is refused.
    auto* record =
        static_cast<MidiFilterFactoryRecord*>(static_cast<PKSFILTERFACTORY>(KsGetParent(filter))->Context);
    if (record == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiFilterContext), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* context = new (memory) MidiFilterContext(record);
    // The filter's control mutex is held while its object bag is changed.
    KsAcquireControl(filter);
    const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFilterContext);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status))
    {
        // The bag has not taken the context, so it is released here. After a successful add the
        // bag owns it, and the later failure path must only clear the pointer, not free it.
        FreeFilterContext(context);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    filter->Context = context;
    const NTSTATUS listed = record->Host->OnMidiFilterCreated(filter);
    if (!NT_SUCCESS(listed))
    {
        filter->Context = nullptr; // Close is not called for a filter that failed its creation
    }
    return listed;
}

NTSTATUS MidiFilterClose(PKSFILTER filter, PIRP)
{
    // Only tells the host. The context stays allocated until the object bag is emptied, so it can
    // still be read here.
    auto* context = static_cast<MidiFilterContext*>(filter->Context);
    if (context != nullptr)
    {
        context->Record()->Host->OnMidiFilterClosed(filter);
    }
    return STATUS_SUCCESS;
}

MidiPinStream* StreamOf(PKSPIN pin)
{
    return static_cast<MidiPinStream*>(pin->Context);
}

NTSTATUS MidiPinCreate(PKSPIN pin, PIRP)
{
    auto* filter = static_cast<MidiFilterContext*>(KsPinGetParentFilter(pin)->Context);
    if (filter == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    MidiFilterFactoryRecord* record = filter->Record();
    // Data flow is seen from the filter: a pin that sends data out of it is a capture pin and uses
    // the input port, while a render pin takes data in and uses the output port.
    const bool capture = pin->DataFlow == KSPIN_DATAFLOW_OUT;
    const LONG port = capture ? record->InputIndex : record->OutputIndex;
    const NTSTATUS status =
        capture
            ? MidiPinStream::Create<MidiCaptureStream>(pin, filter, record->Host, static_cast<ULONG>(port))
            : MidiPinStream::Create<MidiRenderStream>(pin, filter, record->Host, static_cast<ULONG>(port));
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // The pin is listed only once its stream exists, so that a pin found by MidiFilterHoldsPin has
    // been through stream creation.
    if (!filter->AddPin(pin, capture))
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiPinClose(PKSPIN pin, PIRP)
{
    auto* filter = static_cast<MidiFilterContext*>(KsPinGetParentFilter(pin)->Context);
    if (filter != nullptr)
    {
        // The direction must be worked out as in MidiPinCreate, since it is passed along to choose
        // where the pin is removed. From here on MidiFilterHoldsPin no longer reports the pin.
        filter->RemovePin(pin, pin->DataFlow == KSPIN_DATAFLOW_OUT);
    }
    return STATUS_SUCCESS;
}

NTSTATUS MidiPinProcess(PKSPIN pin)
{
    return StreamOf(pin)->Process();
}

NTSTATUS MidiPinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
{
    return StreamOf(pin)->SetDeviceState(to, from);
}

NTSTATUS MidiPinSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE*,
                              const KSATTRIBUTE_LIST*)
{
    // Looks at the subformat alone and accepts either kind on every streaming pin. That a render
    // pin takes just its own kind follows from the single data range in its descriptor.
    const GUID& subFormat = pin->ConnectionFormat->SubFormat;
    return IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_MIDI) ||
                   IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)
               ? STATUS_SUCCESS
               : STATUS_NO_MATCH;
}

NTSTATUS MidiPinIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE, ULONG bufferSize,
                          PVOID data, PULONG dataSize)
{
    if (!IsEqualGUID(callerRange->Specifier, KSDATAFORMAT_SPECIFIER_NONE) &&
        !IsEqualGUID(callerRange->MajorFormat, KSDATAFORMAT_TYPE_MUSIC))
    {
        return STATUS_INVALID_PARAMETER;
    }
    // A zero-length buffer is a size query: the caller gets 64 in dataSize with
    // STATUS_BUFFER_OVERFLOW and is expected to call again. A buffer of 1 to 63 bytes is refused
    // without a size.
    if (bufferSize == 0)
    {
        *dataSize = IntersectFormatBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < IntersectFormatBytes)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // KSDATARANGE and KSDATAFORMAT share one layout, so the header of the caller's range can be
    // handed back as the format.
    RtlCopyMemory(data, callerRange, IntersectFormatBytes);
    *dataSize = IntersectFormatBytes;
    return STATUS_SUCCESS;
}

const KSPIN_DISPATCH RenderDispatch = {
    MidiPinCreate,         MidiPinClose, MidiPinProcess, nullptr, MidiPinSetDataFormat,
    MidiPinSetDeviceState, nullptr,      nullptr,        nullptr, nullptr};
// One set of callbacks serves both directions, because MidiPinCreate and MidiPinClose look at the
// pin's DataFlow and the processing and state callbacks go through the stream object.
const KSPIN_DISPATCH CaptureDispatch = RenderDispatch;

// ---- Properties ----

NTSTATUS SynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    if (FilterContextOf(irp) == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    auto* caps = static_cast<SYNTHCAPS*>(data);
    RtlZeroMemory(caps, sizeof(*caps));
    // Node 0 is the output synthesizer and any other node the input one. SynthNodes and the
    // connection tables keep to the same numbering.
    const bool output = reinterpret_cast<const KSNODEPROPERTY*>(request)->NodeId == 0;
    caps->Guid = output ? OutputSynthGuid : InputSynthGuid;
    const char* description = output ? "MIDI Out " : "MIDI In ";
    // Widens the ASCII text one character at a time. The terminator is not copied; it is there
    // because the whole structure was zeroed above.
    for (ULONG i = 0; description[i] != '\0'; ++i)
    {
        caps->Description[i] = static_cast<char16_t>(description[i]);
    }
    caps->dwFlags = SYNTH_PC_EXTERNAL;
    caps->dwMaxChannelGroups = 1;
    caps->dwMaxVoices = 0xFFFFFFFF;
    caps->dwMaxAudioChannels = 0xFFFFFFFF;
    return STATUS_SUCCESS;
}

NTSTATUS SynthPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    if (FilterContextOf(irp) == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    auto* answer = static_cast<SYNTH_PORTPARAMS*>(data);
    // The caller's wishes follow the node property header inside the request itself. The property
    // table demands a request of at least both sizes together, so this read stays within it.
    RtlCopyMemory(answer, reinterpret_cast<const UCHAR*>(request) + sizeof(KSNODEPROPERTY),
                  sizeof(SYNTH_PORTPARAMS));
    // Channel groups are the one parameter supported, so the other valid bits are cleared to tell
    // the caller that those values were not taken. This alone does not change the status.
    if ((answer->ValidParams & ~SYNTH_PORTPARAMS_CHANNELGROUPS) != 0)
    {
        answer->ValidParams &= SYNTH_PORTPARAMS_CHANNELGROUPS;
    }
    NTSTATUS status = STATUS_SUCCESS;
    // STATUS_NOT_ALL_ASSIGNED is a success code, so the corrected answer still reaches the caller.
    // A request for 16 channel groups gives this status and ChannelGroups 1; a request for 1 gives
    // STATUS_SUCCESS.
    if ((answer->ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS) != 0 && answer->ChannelGroups != 1)
    {
        status = STATUS_NOT_ALL_ASSIGNED;
    }
    answer->ChannelGroups = 1;
    return status;
}

// A property whose value an open filter answers by value().
template <class Value, Value (*value)()> NTSTATUS FilterValue(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (FilterContextOf(irp) == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    *static_cast<Value*>(data) = value();
    return STATUS_SUCCESS;
}

// One channel group; a set is accepted and ignored.
ULONG SynthChannelGroups()
{
    return 1;
}

ULONGLONG SynthLatencyClock()
{
    // The latency clock names the earliest time for which an event can still be scheduled, hence
    // the lead over the current time. With the counter at 1000000 the answer is 1040000.
    return PerfCounterNow100ns() + LatencyClockLead;
}

// Accepts a new master clock without storing it. Reading the property keeps giving the performance
// counter time, whatever was set.
NTSTATUS SynthMasterClockSet(PIRP irp, PKSIDENTIFIER, PVOID)
{
    return FilterContextOf(irp) == nullptr ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS;
}

// Each item gives the get handler, the least request size, the least value size and the set
// handler. KS checks both sizes before it calls a handler, which is why the handlers cast data
// without a check of their own; a size here must grow with the structure its handler uses.
DEFINE_KSPROPERTY_TABLE(SynthProperties){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_CAPS, SynthCaps, sizeof(KSNODEPROPERTY), sizeof(SYNTHCAPS),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_PORTPARAMETERS, SynthPortParameters,
                           sizeof(KSNODEPROPERTY) + sizeof(SYNTH_PORTPARAMS), sizeof(SYNTH_PORTPARAMS),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_CHANNELGROUPS, (FilterValue<ULONG, SynthChannelGroups>),
                           sizeof(KSNODEPROPERTY), sizeof(ULONG), (FilterValue<ULONG, SynthChannelGroups>),
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_LATENCYCLOCK, (FilterValue<ULONGLONG, SynthLatencyClock>),
                           sizeof(KSNODEPROPERTY), sizeof(ULONGLONG), nullptr, nullptr, 0, nullptr, nullptr,
                           0),
};
DEFINE_KSPROPERTY_SET_TABLE(SynthPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Synth, SIZEOF_ARRAY(SynthProperties), SynthProperties, 0, nullptr)};
const KSAUTOMATION_TABLE SynthAutomation =
    PropertyAutomation(SIZEOF_ARRAY(SynthPropertySets), SynthPropertySets);

// The master clock belongs to the filter and not to a node, so it sits in the filter's automation
// table, apart from the synthesizer properties.
DEFINE_KSPROPERTY_TABLE(SynthClockProperties){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_MASTERCLOCK, (FilterValue<ULONGLONG, PerfCounterNow100ns>), 32,
                           sizeof(ULONGLONG), SynthMasterClockSet, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(FilterPropertySets){DEFINE_KSPROPERTY_SET(&KSPROPSETID_SynthClock,
                                                                      SIZEOF_ARRAY(SynthClockProperties),
                                                                      SynthClockProperties, 0, nullptr)};
const KSAUTOMATION_TABLE FilterAutomation =
    PropertyAutomation(SIZEOF_ARRAY(FilterPropertySets), FilterPropertySets);

// Both nodes are present in every kind of filter, even one with a single direction. The input
// synthesizer therefore stays node 1 in ConnectionsCapture, and SynthCaps can tell the direction
// from the node number alone.
const KSNODE_DESCRIPTOR SynthNodes[] = {
    DEFINE_NODE_DESCRIPTOR(&SynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr),
    DEFINE_NODE_DESCRIPTOR(&SynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr)};

const KSFILTER_DISPATCH FilterDispatch = {MidiFilterCreate, MidiFilterClose, nullptr, nullptr};

// Processing may run at DISPATCH_LEVEL, so whatever MidiPinProcess reaches must not wait or touch
// pageable memory. It is called only while the pin is in the run state.
constexpr ULONG SinkPinFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

KSPIN_DESCRIPTOR_EX StreamingPin(const KSPIN_DISPATCH* dispatch, ULONG rangeCount, const PKSDATARANGE* ranges,
                                 KSPIN_DATAFLOW flow, const GUID* name, const KSALLOCATOR_FRAMING_EX* framing)
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = dispatch;
    pin.PinDescriptor = StandardMediumPin(1, &StandardInterface, rangeCount, ranges, flow,
                                          KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO);
    pin.PinDescriptor.Name = name;
    pin.Flags = SinkPinFlags;
    // Up to four clients can hold the same pin of one open filter at a time.
    pin.InstancesPossible = 4;
    pin.AllocatorFraming = framing;
    pin.IntersectHandler = MidiPinIntersect;
    return pin;
}

// A bridge pin only marks where the filter meets the physical port in the topology. It has no
// dispatch table, its communication is none and its possible instances stay 0 from the zeroed
// structure, so no client can open it.
KSPIN_DESCRIPTOR_EX BridgePin(KSPIN_DATAFLOW flow)
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.PinDescriptor = StandardMediumPin(1, &StandardInterface, SIZEOF_ARRAY(BusRanges), BusRanges, flow,
                                          KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO);
    return pin;
}

void FreeFactoryRecord(PVOID item)
{
    auto* record = static_cast<MidiFilterFactoryRecord*>(item);
    // Pins is null when its allocation failed during the factory's creation; the record was zeroed
    // first, so the test is valid then too.
    if (record->Pins != nullptr)
    {
        ExFreePoolWithTag(record->Pins, TagMidiDescriptor);
    }
    ExFreePoolWithTag(record, TagObject);
}

void WriteInterfaceValues(PKSFILTERFACTORY factory, const WCHAR* portName)
{
    HANDLE key;
    // Writing the names is best effort: without the key the function returns silently and the
    // factory carries on without these values.
    if (!NT_SUCCESS(
            IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), KEY_WRITE, &key)))
    {
        return;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"CLSID");
    if (NT_SUCCESS(
            ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<WCHAR*>(MidiPortClsid), sizeof(MidiPortClsid))))
    {
        RtlInitUnicodeString(&name, L"FriendlyName");
        ULONG length = 0;
        while (portName[length] != 0)
        {
            ++length;
        }
        // REG_SZ data is written with its terminator, so the size counts one character more: a
        // name of 5 characters takes 12 bytes.
        ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<WCHAR*>(portName), (length + 1) * sizeof(WCHAR));
    }
    ZwClose(key);
}

// The record of a factory when it is one of the MIDI filter factories, else null.
MidiFilterFactoryRecord* MidiFactoryRecord(PKSFILTERFACTORY factory)
{
    // The device can have factories of other origin whose Context is of another type. The
    // reference GUID is compared first, and Context is cast only when it matches.
    const KSFILTER_DESCRIPTOR* descriptor = factory->FilterDescriptor;
    if (descriptor == nullptr || descriptor->ReferenceGuid == nullptr ||
        !IsEqualGUID(*descriptor->ReferenceGuid, MidiFilterReference))
    {
        return nullptr;
    }
    return static_cast<MidiFilterFactoryRecord*>(factory->Context);
}

// Enables the device's MIDI filter factory of that pair of ports, kind and reference string again and
// renames it; false when the device has none.
bool EnableMidiFilterFactory(PKSDEVICE device, MidiFilterKind kind, LONG inputIndex, LONG outputIndex,
                             const WCHAR* portName)
{
    // Zeroed to the end because the comparison below covers all 33 characters. The record's string
    // has a zero tail as well, so equal names compare equal whatever their length.
    WCHAR reference[33] = {};
    BuildMidiReferenceString(portName, reference);
    bool found = false;
    // The device mutex keeps the list of factories from changing during the walk.
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr && !found;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
    {
        MidiFilterFactoryRecord* record = MidiFactoryRecord(factory);
        if (record == nullptr || record->Kind != kind || record->InputIndex != inputIndex ||
            record->OutputIndex != outputIndex ||
            !RtlEqualMemory(record->Reference, reference, sizeof(reference)))
        {
            continue;
        }
        // The result says that the factory exists, not that KS enabled it; that outcome goes to
        // Enabled. The caller thus creates no second factory for the pair either way.
        found = true;
        WriteInterfaceValues(factory, portName);
        record->Enabled = NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE));
    }
    KsReleaseDevice(device);
    return found;
}

} // namespace

// ---- MidiFilterContext ----

MidiFilterContext::MidiFilterContext(MidiFilterFactoryRecord* record)
    : m_Record(record), m_Pins(NonPagedPool, TagObject)
{
}

bool MidiFilterContext::AddPin(PKSPIN pin, bool capture)
{
    return m_Pins.Add(pin, capture);
}

void MidiFilterContext::RemovePin(PKSPIN pin, bool capture)
{
    m_Pins.Remove(pin, capture);
}

bool MidiFilterContext::HoldsPin(PKSPIN pin)
{
    // Only compares the pointer and never reads through it, so a caller may ask about a pin that
    // has already been closed.
    return m_Pins.Any([pin](PKSPIN held) { return held == pin; });
}

bool MidiFilterHoldsPin(PKSFILTER filter, PKSPIN pin)
{
    auto* context = static_cast<MidiFilterContext*>(filter->Context);
    // A filter without a context, as left by a failed creation, holds no pins.
    return context != nullptr && context->HoldsPin(pin);
}

// ---- The factory ----

void BuildMidiReferenceString(const WCHAR* portName, WCHAR* buffer)
{
    ULONG length = 0;
    // The limit of 32 counts characters read, not characters kept. Since at most one is stored for
    // each one read, the terminator lands at index 32 at the latest.
    for (ULONG i = 0; i < 32 && portName[i] != 0; ++i)
    {
        WCHAR c = portName[i];
        if (c >= L'a' && c <= L'z')
        {
            c = static_cast<WCHAR>(c - L'a' + L'A');
        }
        else if (c == 0x00A0)
        {
            c = L'_';
        }
        // Anything else is dropped without a substitute, spaces included: "Port-1 a" becomes
        // "PORT1A". Different names can give the same string, and a name with no usable character
        // gives an empty one.
        if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_')
        {
            buffer[length++] = c;
        }
    }
    buffer[length] = 0;
}

MidiFilterFactoryRecord* CreateMidiFilterFactory(PKSDEVICE device, MidiDeviceHost* host, MidiFilterKind kind,
                                                 LONG inputIndex, LONG outputIndex, const WCHAR* portName)
{
    if (inputIndex < 0 && outputIndex < 0)
    {
        return nullptr;
    }
    auto* record = static_cast<MidiFilterFactoryRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiFilterFactoryRecord), TagObject));
    if (record == nullptr)
    {
        return nullptr;
    }
    // Later steps rely on the zeros: FreeFactoryRecord tests Pins, and the reference string is
    // compared including its unused tail.
    RtlZeroMemory(record, sizeof(*record));
    record->InputIndex = inputIndex;
    record->OutputIndex = outputIndex;
    record->Kind = kind;
    BuildMidiReferenceString(portName, record->Reference);
    record->Host = host;

    // Five is the most a filter needs, three pins for output and two for input. The order of the
    // additions fixes the pin numbers, which must agree with the connection tables: capture is pin
    // 4 in a filter of both directions but pin 1 in an input-only one.
    KSPIN_DESCRIPTOR_EX pins[5];
    ULONG pinCount = 0;
    if (kind != MidiFilterKind::InputOnly)
    {
        pins[pinCount++] = StreamingPin(&RenderDispatch, SIZEOF_ARRAY(MidiRanges), MidiRanges,
                                        KSPIN_DATAFLOW_IN, &MidiRenderPinName, &RenderFraming);
        pins[pinCount++] = StreamingPin(&RenderDispatch, SIZEOF_ARRAY(DirectMusicRanges), DirectMusicRanges,
                                        KSPIN_DATAFLOW_IN, &DirectMusicRenderPinName, &RenderFraming);
        pins[pinCount++] = BridgePin(KSPIN_DATAFLOW_OUT);
    }
    if (kind != MidiFilterKind::OutputOnly)
    {
        pins[pinCount++] = BridgePin(KSPIN_DATAFLOW_IN);
        pins[pinCount++] = StreamingPin(&CaptureDispatch, SIZEOF_ARRAY(CaptureRanges), CaptureRanges,
                                        KSPIN_DATAFLOW_OUT, &CapturePinName, &CaptureFraming);
    }
    // The descriptor keeps a pointer to the pins, so they move from the stack to pool memory that
    // lives as long as the record.
    record->Pins = static_cast<KSPIN_DESCRIPTOR_EX*>(
        ExAllocatePoolWithTag(NonPagedPool, pinCount * sizeof(KSPIN_DESCRIPTOR_EX), TagMidiDescriptor));
    if (record->Pins == nullptr)
    {
        FreeFactoryRecord(record);
        return nullptr;
    }
    RtlCopyMemory(record->Pins, pins, pinCount * sizeof(KSPIN_DESCRIPTOR_EX));
    record->PinCount = pinCount;

    KSFILTER_DESCRIPTOR& descriptor = record->Descriptor;
    descriptor.Dispatch = &FilterDispatch;
    descriptor.AutomationTable = &FilterAutomation;
    descriptor.Version = KSFILTER_DESCRIPTOR_VERSION;
    descriptor.ReferenceGuid = &MidiFilterReference;
    descriptor.PinDescriptorsCount = pinCount;
    descriptor.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    descriptor.PinDescriptors = record->Pins;
    descriptor.NodeDescriptorsCount = SIZEOF_ARRAY(SynthNodes);
    descriptor.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    descriptor.NodeDescriptors = SynthNodes;
    descriptor.ComponentId = &MidiComponentId;
    switch (kind)
    {
    case MidiFilterKind::Both:
        SetKindTopology(&descriptor, CategoriesBoth, ConnectionsBoth);
        break;
    case MidiFilterKind::OutputOnly:
        SetKindTopology(&descriptor, CategoriesRender, ConnectionsRender);
        break;
    case MidiFilterKind::InputOnly:
        SetKindTopology(&descriptor, CategoriesCapture, ConnectionsCapture);
        break;
    }

    PKSFILTERFACTORY factory;
    // The reference string becomes the name of the create item, by which opens of this filter are
    // told apart from others on the same device object.
    NTSTATUS status =
        KsCreateFilterFactory(device->FunctionalDeviceObject, &record->Descriptor, record->Reference, nullptr,
                              KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
    if (!NT_SUCCESS(status))
    {
        FreeFactoryRecord(record);
        return nullptr;
    }
    record->Factory = factory;
    // The values are written before the interface is enabled, so that a client told of its arrival
    // already finds the name.
    WriteInterfaceValues(factory, portName);
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    record->Enabled = true;
    KsAcquireDevice(device);
    status = KsAddItemToObjectBag(factory->Bag, record, FreeFactoryRecord);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status))
    {
        FreeFactoryRecord(record);
        return nullptr;
    }
    // The bag now owns the record and frees it along with the factory. Setting Context makes the
    // record visible to MidiFilterCreate and to later searches by EnableMidiFilterFactory.
    factory->Context = record;
    return record;
}

NTSTATUS CreateMidiPortFilter(PKSDEVICE device, MidiDeviceHost* host, ULONG kind, LONG inputIndex,
                              LONG outputIndex)
{
    EngineObject* engine = host->MidiEngine();
    // The kind comes in as a plain number and is range-checked before it is cast to the
    // enumeration.
    if (engine == nullptr || kind > static_cast<ULONG>(MidiFilterKind::Both))
    {
        return STATUS_INVALID_PARAMETER;
    }
    MidiConfigRecord config;
    engine->DeviceSide()->GetMidiConfig(&config);
    // A negative index means a missing side and skips its check. With two output ports, 0 and 1
    // pass, 2 is refused and -1 counts as no output.
    if ((outputIndex >= 0 && static_cast<ULONG>(outputIndex) >= config.OutputPortCount) ||
        (inputIndex >= 0 && static_cast<ULONG>(inputIndex) >= config.InputPortCount))
    {
        return STATUS_INVALID_PARAMETER;
    }
    // The filter is named after its output port, or its input port when it has none.
    const WCHAR* name = outputIndex >= 0  ? config.OutputPortNames[outputIndex]
                        : inputIndex >= 0 ? config.InputPortNames[inputIndex]
                                          : nullptr;
    // Reached with null when both indices are negative, so a pair without any port is refused
    // here.
    if (name == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (EnableMidiFilterFactory(device, static_cast<MidiFilterKind>(kind), inputIndex, outputIndex, name))
    {
        return STATUS_SUCCESS;
    }
    return CreateMidiFilterFactory(device, host, static_cast<MidiFilterKind>(kind), inputIndex, outputIndex,
                                   name) != nullptr
               ? STATUS_SUCCESS
               : STATUS_INSUFFICIENT_RESOURCES;
}
