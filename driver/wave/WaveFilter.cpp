/*
 * Builds the KS descriptor of an endpoint's wave filter and serves the filters and pins opened
 * from it. BuildWaveFilterDescriptor puts pins, nodes, connections and data ranges into one
 * factory record, whose descriptor points back into that record, so it has to outlive the filters.
 * WaveFilterCreate finds the record through the factory's Context and attaches a WaveFilterContext
 * to the new filter; the pin dispatch, the range intersection and the format proposal reach the
 * device through it. Streaming calls are passed on to the WavePinContext of the pin.
 */
#include "wave/WaveFilter.h"

#include <new>

#include "device/DeviceContext.h"
#include "streams/KsDescriptors.h"
#include "PoolTags.h"
#include "wave/WaveFormats.h"
#include "wave/WavePinStreams.h"

const GUID WaveFilterReferenceGuid = {
    0x456DC893, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};

namespace
{

constexpr ULONG OsVersionVista = 0x06000000;
constexpr ULONG OsVersionWindows8 = 0x06020000;
constexpr ULONG ProposeMinimumValue = 82;
// The capture stream is driven by its own timer and the node's callbacks, so arriving frames must
// not start processing; render pins leave that to KS.
constexpr ULONG CapturePinFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING |
                                  KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY |
                                  KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING;
constexpr ULONG RenderPinFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

// The bridge pins' names before Vista: line in and speakers.
const GUID LegacyCaptureBridgeName = {
    0x185FEDF9, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
const GUID LegacyRenderBridgeName = {
    0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

// Plain streaming must stay first: BridgePin passes a count of 1 and so offers only that entry.
const KSPIN_INTERFACE StreamingInterfaces[] = {
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}},
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0}}},
};

KSDATARANGE BridgeRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                            KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE BridgeRanges[] = {&BridgeRange};

// The framing is a preference, not a demand: two frames of 64 to 8192 bytes in nonpaged system
// memory.
constexpr KSALLOCATOR_FRAMING_EX MakeStreamingFraming()
{
    KSALLOCATOR_FRAMING_EX framing{};
    framing.CountItems = 1;
    framing.OutputCompression = {1, 1, 0};
    KS_FRAMING_ITEM& item = framing.FramingItem[0];
    item.MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
    item.Flags = KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
                 KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY;
    item.Frames = 2;
    item.FileAlignment = 0;
    item.PhysicalRange = {0, 0xFFFFFFFF, 1};
    item.FramingRange = {{64, 8192, 1}, 0, 0};
    return framing;
}
const KSALLOCATOR_FRAMING_EX StreamingFraming = MakeStreamingFraming();

const GUID CaptureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID RenderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

// ---- Device checks ----

WaveFilterContext* FilterContextOf(PKSFILTER filter)
{
    // Gives null for a missing filter as well as for one without a context, so callers need a
    // single check.
    return filter != nullptr ? static_cast<WaveFilterContext*>(filter->Context) : nullptr;
}

// The count is cleared first, so it reads as zero if the model leaves it untouched.
const ULONG* ModelRates(DeviceContext* device, ULONG* count)
{
    const ULONG* rates = nullptr;
    *count = 0;
    device->Model()->GetStreamInfo(count, &rates);
    return rates;
}

// ---- Filter dispatch ----

void FreeFilterContext(PVOID item)
{
    auto* context = static_cast<WaveFilterContext*>(item);
    // The context was built with placement new in pool memory, so its destructor has to be called
    // by hand before the memory is freed.
    context->~WaveFilterContext();
    ExFreePoolWithTag(context, TagObject);
}

// Once the context is in the filter's object bag, KS frees it together with the filter. The
// device's open count, idle event and filter list are touched last, after the final step that can
// fail, so an error has nothing to undo there.
NTSTATUS WaveFilterCreate(PKSFILTER filter, PIRP)
{
    auto* factory = static_cast<PKSFILTERFACTORY>(KsGetParent(filter));
    auto* record = static_cast<WaveFilterFactoryRecord*>(factory->Context);
    DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter));
    if (record == nullptr || device == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(WaveFilterContext), TagObject);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(memory, sizeof(WaveFilterContext));
    auto* context = new (memory) WaveFilterContext(filter, device, record);
    KsAcquireControl(filter);
    const NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFilterContext);
    KsReleaseControl(filter);
    if (!NT_SUCCESS(status))
    {
        // The bag did not take the context, so it is still owned here.
        FreeFilterContext(context);
        return status;
    }
    filter->Context = context;
    InterlockedIncrement(&device->OpenFilterCount);
    KeClearEvent(device->IdleEvent());
    context->LinkToDevice();
    return STATUS_SUCCESS;
}

// A filter whose creation failed has no context and was never counted. The last close signals the
// idle event that each open clears. The context's memory is left to the object bag.
NTSTATUS WaveFilterClose(PKSFILTER filter, PIRP)
{
    WaveFilterContext* context = FilterContextOf(filter);
    if (context == nullptr)
    {
        return STATUS_SUCCESS;
    }
    DeviceContext* device = context->Device();
    context->UnlinkFromDevice();
    if (InterlockedDecrement(&device->OpenFilterCount) < 1)
    {
        KeSetEvent(device->IdleEvent(), IO_NO_INCREMENT, FALSE);
    }
    return STATUS_SUCCESS;
}

// The process and reset entries are null because processing is done pin by pin.
const KSFILTER_DISPATCH WaveFilterDispatch = {WaveFilterCreate, WaveFilterClose, nullptr, nullptr};

// ---- Pin dispatch ----

WaveFilterContext* PinFilterContext(PKSPIN pin)
{
    return FilterContextOf(KsPinGetParentFilter(pin));
}

NTSTATUS WavePinCreate(PKSPIN pin, PIRP)
{
    WaveFilterContext* filter = PinFilterContext(pin);
    if (filter == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // Data flowing out of the filter means capture, so the flow alone selects the kind of stream.
    return WavePinContext::Create(pin, filter, pin->DataFlow == KSPIN_DATAFLOW_OUT);
}

NTSTATUS WavePinClose(PKSPIN pin, PIRP)
{
    if (WavePinContext* context = WavePinContext::FromPin(pin))
    {
        context->Close();
    }
    return STATUS_SUCCESS;
}

NTSTATUS WavePinProcess(PKSPIN pin)
{
    WavePinContext* context = WavePinContext::FromPin(pin);
    return context != nullptr ? context->Process() : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS WavePinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
{
    WavePinContext* context = WavePinContext::FromPin(pin);
    return context != nullptr ? context->SetDeviceState(to, from) : STATUS_INVALID_DEVICE_REQUEST;
}

// KS calls this both while a pin is being created, with no old format, and when an open pin
// changes its format. Both pass the same device and format checks; only the second goes on to
// replace the saved format.
NTSTATUS WavePinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                              const KSATTRIBUTE_LIST*)
{
    WaveFilterContext* filter = PinFilterContext(pin);
    DeviceContext* device = filter != nullptr ? filter->Device() : nullptr;
    if (device == nullptr || !device->IsStarted() || device->TopologyWorkPending ||
        device->PnpState() != DevicePnpState::Started)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    DeviceModel* model = device->Model();
    // The range is cast to KSDATARANGE_AUDIO further down, so a shorter one is refused first.
    if (model->GetFlagA() != 0 || range == nullptr || range->FormatSize < sizeof(KSDATARANGE_AUDIO))
    {
        return STATUS_NO_MATCH;
    }
    WaveSetFormatFacts facts{};
    facts.IsCapture = pin->DataFlow == KSPIN_DATAFLOW_OUT;
    // Idle needs both: no ASIO client running and no stream active on the device.
    facts.DeviceIdle = !device->AnyAsioClientRunning() && !device->AnyStreamActive();
    facts.Rates = ModelRates(device, &facts.RateCount);
    WAVEFORMATEXTENSIBLE wave;
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    NTSTATUS status = CheckWaveDataFormat(format, format->FormatSize,
                                          *reinterpret_cast<const KSDATARANGE_AUDIO*>(range), facts, &wave);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    if (oldFormat == nullptr)
    {
        return STATUS_SUCCESS; // the pin's Create saves the format
    }
    if (!model->IsSampleRateSupported(wave.Format.nSamplesPerSec))
    {
        return STATUS_NO_MATCH;
    }
    WavePinContext* context = WavePinContext::FromPin(pin);
    if (context == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The stream's sizes derive from its format, so the format can change only while the pin is
    // stopped.
    if (pin->DeviceState != KSSTATE_STOP)
    {
        return STATUS_INVALID_DEVICE_STATE;
    }
    WAVEFORMATEXTENSIBLE* saved = SavePinWaveFormat(pin);
    if (saved == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The order matters: the old block is noted before ReplaceFormat overwrites the reference to
    // it, and is removed and freed only after the context has moved to the new one.
    auto* previous = const_cast<WAVEFORMATEXTENSIBLE*>(&context->Format());
    context->ReplaceFormat(saved);
    KsRemoveItemFromObjectBag(pin->Bag, previous, TRUE);
    return STATUS_SUCCESS;
}

// The null entries are reset, connect, disconnect, clock and allocator.
const KSPIN_DISPATCH WavePinDispatch = {
    WavePinCreate,         WavePinClose, WavePinProcess, nullptr, WavePinSetDataFormat,
    WavePinSetDeviceState, nullptr,      nullptr,        nullptr, nullptr};

// Finds a concrete format within the caller's range and the pin's. The device adds its busy state,
// current rate and supported rates; without a device or model the ranges alone decide, signalled
// by null facts.
NTSTATUS WaveIntersect(PVOID context, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE matchingRange,
                       ULONG bufferSize, PVOID data, PULONG dataSize)
{
    WaveFilterContext* filter = FilterContextOf(static_cast<PKSFILTER>(context));
    DeviceContext* device = filter != nullptr ? filter->Device() : nullptr;
    if (matchingRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
    {
        return STATUS_NO_MATCH;
    }
    const auto& pinRange = *reinterpret_cast<const KSDATARANGE_AUDIO*>(matchingRange);
    if (device == nullptr || device->Model() == nullptr)
    {
        return IntersectWaveRange(callerRange, pinRange, bufferSize, data, dataSize, nullptr);
    }
    WaveIntersectFacts facts{};
    facts.Busy = device->IsBusy();
    facts.RateInEffect = device->Model()->GetSampleRate();
    facts.SupportedRates = ModelRates(device, &facts.SupportedRateCount);
    return IntersectWaveRange(callerRange, pinRange, bufferSize, data, dataSize, &facts);
}

// ---- Properties ----

NTSTATUS GetWaveComponentId(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    if (FilterContextOf(KsGetFilterFromIrp(irp)) == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    RtlCopyMemory(data, &WaveComponentId, sizeof(KSCOMPONENTID));
    irp->IoStatus.Information = sizeof(KSCOMPONENTID);
    return STATUS_SUCCESS;
}

ULONG ValueLength(PIRP irp)
{
    // For a property set request the value lies in the output buffer, so this is the length of the
    // proposed format.
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// Answers whether a format would be accepted, without changing anything. The rates it is checked
// against depend on the Windows release and on the pin; an unknown pin id leaves pin null and is
// still checked.
NTSTATUS ProposeWaveDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    WaveFilterContext* filter = FilterContextOf(KsGetFilterFromIrp(irp));
    DeviceContext* device = filter != nullptr ? filter->Device() : nullptr;
    const auto* format = static_cast<const KSDATAFORMAT*>(data);
    const ULONG bytes = ValueLength(irp);
    if (device == nullptr || device->Model() == nullptr)
    {
        return STATUS_NO_MATCH;
    }
    const ULONG pinId = reinterpret_cast<const KSP_PIN*>(request)->PinId;
    const KSFILTER_DESCRIPTOR* descriptor = filter->Record()->Descriptor;
    const KSPIN_DESCRIPTOR_EX* pin =
        pinId < descriptor->PinDescriptorsCount ? &descriptor->PinDescriptors[pinId] : nullptr;

    DeviceModel* model = device->Model();
    WaveProposeFacts facts{};
    facts.MaximumChannels = filter->Record()->Endpoint.ChannelCount;
    // Declared outside the branches because facts.Rates can point at it until the check at the
    // end.
    ULONG rateInEffect = 0;
    DeviceConfigRecord config{};
    // Before Windows 8 the rate in effect is the only one offered, as a list of one entry.
    if (device->GetOsVersion() < OsVersionWindows8)
    {
        rateInEffect = model->GetSampleRate();
        facts.Rates = &rateInEffect;
        facts.RateCount = 1;
    }
    else
    {
        const bool sink = pin != nullptr && pin->PinDescriptor.Communication == KSPIN_COMMUNICATION_SINK;
        const bool in = pin != nullptr && pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN;
        // A render streaming pin is a sink with data flowing in, so the two are equal and the
        // current configuration's rates apply. A capture streaming pin is a sink with data flowing
        // out, so the model's own list is used.
        if (sink != in)
        {
            facts.Rates = ModelRates(device, &facts.RateCount);
        }
        else
        {
            model->GetCurrentConfig(&config);
            facts.Rates = config.SampleRates;
            facts.RateCount = config.SampleRates != nullptr ? config.SampleRateCount : 0;
        }
    }
    // Pin 1 takes data in on an S/PDIF render filter, where it is the compressed pin. On a line
    // render filter pin 1 is the bridge with data flowing out, so the test fails.
    facts.CompressedPinAllowed =
        pin == nullptr || (pinId == 1 && pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_IN);
    facts.DeviceIdle = !device->AnyAsioClientRunning() && !device->AnyStreamActive();
    return CheckProposedWaveFormat(format, bytes, facts);
}

WavePinContext* PinContextOf(PIRP irp)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    return pin != nullptr ? WavePinContext::FromPin(pin) : nullptr;
}

NTSTATUS GetAudioPosition(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    WavePinContext* context = PinContextOf(irp);
    if (context == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    context->GetPosition(static_cast<KSAUDIO_POSITION*>(data));
    // KS returns this many bytes to the caller; the property table guarantees that the buffer is
    // at least as large.
    irp->IoStatus.Information = sizeof(KSAUDIO_POSITION);
    return STATUS_SUCCESS;
}

NTSTATUS SetAudioPosition(PIRP irp, PKSIDENTIFIER, PVOID data)
{
    WavePinContext* context = PinContextOf(irp);
    if (context == nullptr)
    {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    context->SetPosition(*static_cast<const KSAUDIO_POSITION*>(data));
    return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(GeneralProperties){
    // KS checks the two sizes before it calls a handler, so the handlers can write or read their
    // structures without testing the length.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_GENERAL_COMPONENTID, GetWaveComponentId, sizeof(KSPROPERTY),
                           sizeof(KSCOMPONENTID), nullptr, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_TABLE(PinProperties){
    // There is only a set handler, as a proposal carries the format in. Requiring sizeof(KSP_PIN)
    // is what allows the handler to cast the request and read PinId.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN), ProposeMinimumValue,
                           ProposeWaveDataFormat, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(FilterPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_General, SIZEOF_ARRAY(GeneralProperties), GeneralProperties, 0,
                          nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(PinProperties), PinProperties, 0, nullptr),
};
DEFINE_KSPROPERTY_TABLE(AudioProperties){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_AUDIO_POSITION, GetAudioPosition, sizeof(KSPROPERTY),
                           sizeof(KSAUDIO_POSITION), SetAudioPosition, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(PinPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Audio, SIZEOF_ARRAY(AudioProperties), AudioProperties, 0, nullptr),
};

const KSAUTOMATION_TABLE FilterAutomation =
    PropertyAutomation(SIZEOF_ARRAY(FilterPropertySets), FilterPropertySets);
const KSAUTOMATION_TABLE PinAutomation = PropertyAutomation(SIZEOF_ARRAY(PinPropertySets), PinPropertySets);

// ---- Descriptors ----

KSPIN_DESCRIPTOR_EX StreamingPin(ULONG flags, KSPIN_DATAFLOW flow, ULONG rangeCount, PKSDATARANGE* ranges)
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = &WavePinDispatch;
    pin.AutomationTable = &PinAutomation;
    pin.PinDescriptor = StandardMediumPin(SIZEOF_ARRAY(StreamingInterfaces), StreamingInterfaces, rangeCount,
                                          ranges, flow, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO);
    pin.Flags = flags;
    pin.InstancesPossible = 1;
    pin.AllocatorFraming = &StreamingFraming;
    pin.IntersectHandler = WaveIntersect;
    return pin;
}

// A bridge stands for the physical connector. It has no dispatch and no communication, so a client
// can see it but not open it.
KSPIN_DESCRIPTOR_EX BridgePin(KSPIN_DATAFLOW flow, const GUID* category, const GUID* name)
{
    KSPIN_DESCRIPTOR_EX pin{};
    pin.PinDescriptor = StandardMediumPin(1, StreamingInterfaces, SIZEOF_ARRAY(BridgeRanges), BridgeRanges,
                                          flow, KSPIN_COMMUNICATION_NONE, category);
    pin.PinDescriptor.Name = name;
    return pin;
}

// The order decides: a default endpoint is a speaker even when it is S/PDIF, and a mixed one
// counts as S/PDIF only if it is also digital. Whatever is left becomes a line connector.
const GUID* RenderBridgeCategory(const EndpointDescriptor& endpoint)
{
    if (endpoint.Default != 0)
    {
        return &KSNODETYPE_SPEAKER;
    }
    if (endpoint.Kind == EndpointKindSpdif || (endpoint.Kind == EndpointKindMixed && endpoint.Digital != 0))
    {
        return &KSNODETYPE_SPDIF_INTERFACE;
    }
    if (endpoint.Kind == 2)
    {
        return &KSNODETYPE_DIGITAL_AUDIO_INTERFACE;
    }
    return &KSNODETYPE_LINE_CONNECTOR;
}

constexpr KSTOPOLOGY_CONNECTION Connection(ULONG fromNode, ULONG fromPin, ULONG toNode, ULONG toPin)
{
    return {fromNode, fromPin, toNode, toPin};
}

// Every record gets all three sets, whatever its endpoint needs, so UpdateWaveFilterRanges can
// treat them alike. On failure it returns at once and leaves the partial sets to Destroy.
bool AllocateRangeSets(WaveFilterFactoryRecord* record)
{
    const EndpointDescriptor& endpoint = record->Endpoint;
    for (ULONG set = 0; set < WaveRangeSetCount; ++set)
    {
        const ULONG count = WaveRangeCount(static_cast<WaveRangeSet>(set));
        record->RangeSets[set] = static_cast<KSDATARANGE_AUDIO*>(
            ExAllocatePoolWithTag(NonPagedPool, count * sizeof(KSDATARANGE_AUDIO), TagWaveDescriptor));
        record->RangePointers[set] = static_cast<PKSDATARANGE*>(
            ExAllocatePoolWithTag(NonPagedPool, count * sizeof(PKSDATARANGE), TagWaveDescriptor));
        if (record->RangeSets[set] == nullptr || record->RangePointers[set] == nullptr)
        {
            return false;
        }
        record->RangeCounts[set] = count;
        BuildWaveDataRanges(static_cast<WaveRangeSet>(set), endpoint.ChannelCount, endpoint.MinimumRate,
                            endpoint.MaximumRate, record->RangeSets[set]);
        for (ULONG i = 0; i < count; ++i)
        {
            // KS wants an array of pointers to the common header, so each one points at the
            // DataRange at the start of its entry.
            record->RangePointers[set][i] = &record->RangeSets[set][i].DataRange;
        }
    }
    return true;
}

// S/PDIF endpoints (kind 1) get the compressed render pin; every other kind is built as a line endpoint of
// its own direction.
void BuildPinsAndTopology(WaveFilterFactoryRecord* record, KSFILTER_DESCRIPTOR* descriptor)
{
    const EndpointDescriptor& endpoint = record->Endpoint;
    const bool vista = endpoint.OsVersion >= OsVersionVista;
    const bool spdif = endpoint.Kind == EndpointKindSpdif;
    KSPIN_DESCRIPTOR_EX* pins = record->Pins;
    // The pins borrow these arrays from the record, so a later change of the ranges shows without
    // rebuilding the pins.
    auto rangeSet = [record](WaveRangeSet set) { return record->RangePointers[static_cast<ULONG>(set)]; };
    auto rangeCount = [record](WaveRangeSet set) { return record->RangeCounts[static_cast<ULONG>(set)]; };
    if (endpoint.Direction == EndpointCapture)
    {
        pins[0] = StreamingPin(CapturePinFlags, KSPIN_DATAFLOW_OUT, rangeCount(WaveRangeSet::Capture),
                               rangeSet(WaveRangeSet::Capture));
        pins[1] = BridgePin(KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR,
                            vista ? endpoint.PinName : &LegacyCaptureBridgeName);
        record->Nodes[0] = {nullptr, &KSNODETYPE_ADC, nullptr};
        // The first connection leads from the bridge, pin 1, into the ADC and the second from the
        // ADC to streaming pin 0. The numbers are positions in Pins and Nodes, so reordering
        // either array means changing them as well.
        record->Connections[0] = Connection(KSFILTER_NODE, 1, 0, 1);
        record->Connections[1] = Connection(0, 0, KSFILTER_NODE, 0);
        descriptor->PinDescriptorsCount = 2;
        descriptor->NodeDescriptorsCount = 1;
        descriptor->ConnectionsCount = 2;
        descriptor->CategoriesCount = SIZEOF_ARRAY(CaptureCategories);
        descriptor->Categories = CaptureCategories;
        return;
    }
    // Before Vista, category and name are fixed, whatever the kind of the endpoint.
    const GUID* bridgeCategory = vista ? RenderBridgeCategory(endpoint) : &KSNODETYPE_SPEAKER;
    const GUID* bridgeName = vista ? endpoint.PinName : &LegacyRenderBridgeName;
    pins[0] = StreamingPin(RenderPinFlags, KSPIN_DATAFLOW_IN, rangeCount(WaveRangeSet::Render),
                           rangeSet(WaveRangeSet::Render));
    record->Nodes[0] = {nullptr, &KSNODETYPE_DAC, nullptr};
    // Shared by both render layouts: pin 0 feeds the DAC. The DAC's output is connected below,
    // because the bridge is pin 2 with a compressed pin and pin 1 without.
    record->Connections[0] = Connection(KSFILTER_NODE, 0, 0, 1);
    descriptor->CategoriesCount = SIZEOF_ARRAY(RenderCategories);
    descriptor->Categories = RenderCategories;
    if (spdif)
    {
        pins[1] = StreamingPin(RenderPinFlags, KSPIN_DATAFLOW_IN, rangeCount(WaveRangeSet::SpdifRender),
                               rangeSet(WaveRangeSet::SpdifRender));
        pins[2] = BridgePin(KSPIN_DATAFLOW_OUT, bridgeCategory, bridgeName);
        record->Nodes[1] = {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr};
        record->Connections[1] = Connection(0, 0, KSFILTER_NODE, 2);
        // The compressed path bypasses the DAC: pin 1 goes through the S/PDIF node to the same
        // bridge.
        record->Connections[2] = Connection(KSFILTER_NODE, 1, 1, 1);
        record->Connections[3] = Connection(1, 0, KSFILTER_NODE, 2);
        descriptor->PinDescriptorsCount = 3;
        descriptor->NodeDescriptorsCount = 2;
        descriptor->ConnectionsCount = 4;
        return;
    }
    pins[1] = BridgePin(KSPIN_DATAFLOW_OUT, bridgeCategory, bridgeName);
    record->Connections[1] = Connection(0, 0, KSFILTER_NODE, 1);
    descriptor->PinDescriptorsCount = 2;
    descriptor->NodeDescriptorsCount = 1;
    descriptor->ConnectionsCount = 2;
}

} // namespace

// ---- The factory record ----

void WaveFilterFactoryRecord::Destroy(PVOID item)
{
    auto* record = static_cast<WaveFilterFactoryRecord*>(item);
    for (ULONG set = 0; set < WaveRangeSetCount; ++set)
    {
        if (record->RangeSets[set] != nullptr)
        {
            ExFreePoolWithTag(record->RangeSets[set], TagWaveDescriptor);
        }
        if (record->RangePointers[set] != nullptr)
        {
            ExFreePoolWithTag(record->RangePointers[set], TagWaveDescriptor);
        }
    }
    if (record->Pins != nullptr)
    {
        ExFreePoolWithTag(record->Pins, TagWaveDescriptor);
    }
    if (record->Descriptor != nullptr)
    {
        ExFreePoolWithTag(record->Descriptor, TagWaveDescriptor);
    }
    ExFreePoolWithTag(record, TagObject);
}

// Returns a complete record that the caller owns, or null with everything freed.
WaveFilterFactoryRecord* BuildWaveFilterDescriptor(const EndpointDescriptor& endpoint)
{
    auto* record = static_cast<WaveFilterFactoryRecord*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WaveFilterFactoryRecord), TagObject));
    if (record == nullptr)
    {
        return nullptr;
    }
    // Has to come before the inner allocations, since Destroy tells them apart from missing ones
    // by null pointers.
    RtlZeroMemory(record, sizeof(*record));
    record->Endpoint = endpoint;
    record->Descriptor = static_cast<KSFILTER_DESCRIPTOR*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(KSFILTER_DESCRIPTOR), TagWaveDescriptor));
    record->Pins = static_cast<KSPIN_DESCRIPTOR_EX*>(ExAllocatePoolWithTag(
        NonPagedPool, WaveFilterMaxPins * sizeof(KSPIN_DESCRIPTOR_EX), TagWaveDescriptor));
    if (record->Descriptor == nullptr || record->Pins == nullptr || !AllocateRangeSets(record))
    {
        WaveFilterFactoryRecord::Destroy(record);
        return nullptr;
    }
    RtlZeroMemory(record->Pins, WaveFilterMaxPins * sizeof(KSPIN_DESCRIPTOR_EX));
    KSFILTER_DESCRIPTOR* descriptor = record->Descriptor;
    RtlZeroMemory(descriptor, sizeof(*descriptor));
    descriptor->Dispatch = &WaveFilterDispatch;
    descriptor->AutomationTable = &FilterAutomation;
    descriptor->Version = KSFILTER_DESCRIPTOR_VERSION;
    descriptor->ReferenceGuid = &WaveFilterReferenceGuid;
    descriptor->PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    descriptor->PinDescriptors = record->Pins;
    descriptor->NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    descriptor->NodeDescriptors = record->Nodes;
    descriptor->Connections = record->Connections;
    descriptor->ComponentId = &WaveComponentId;
    // Fills in the pins, nodes and connections with their counts and the categories, which depend
    // on the endpoint; the rest is the same for every filter.
    BuildPinsAndTopology(record, descriptor);
    return record;
}

// Writes into the existing arrays, so the pointers held by the pin descriptors stay valid.
void UpdateWaveFilterRanges(WaveFilterFactoryRecord* record, ULONG channels, ULONG minimumRate,
                            ULONG maximumRate)
{
    for (ULONG set = 0; set < WaveRangeSetCount; ++set)
    {
        UpdateWaveDataRanges(record->RangeSets[set], record->RangeCounts[set], channels, minimumRate,
                             maximumRate);
    }
}

// ---- The filter context ----

WaveFilterContext::WaveFilterContext(PKSFILTER filter, DeviceContext* device, WaveFilterFactoryRecord* record)
    : m_filter(filter), m_device(device), m_record(record), m_pins(NonPagedPool, TagObject)
{
}

// The list node is a member of this context, so UnlinkFromDevice has to run before the context is
// freed; WaveFilterClose sees to that.
void WaveFilterContext::LinkToDevice()
{
    m_deviceNode.Filter = this;
    m_device->LinkAudioFilter(&m_deviceNode);
}

void WaveFilterContext::UnlinkFromDevice()
{
    m_device->UnlinkAudioFilter(&m_deviceNode);
}

// The capture flag picks the list, and RemovePin must be given the same value. False means the pin
// was not added.
bool WaveFilterContext::AddPin(WavePinContext* pin, bool capture)
{
    return m_pins.Add(pin, capture);
}

void WaveFilterContext::RemovePin(WavePinContext* pin, bool capture)
{
    m_pins.Remove(pin, capture);
}

// Asks each stream itself; a capture stream counts as active while its node is attached to the
// router.
bool WaveFilterContext::AnyPinActive()
{
    return m_pins.Any([](WavePinContext* pin) { return pin->IsStreamActive(); });
}

// Only the render pins with this id take the new channel, so on an S/PDIF filter the PCM and the
// compressed pin can be moved separately.
void WaveFilterContext::SetRenderFirstChannel(ULONG pinId, ULONG firstChannel)
{
    m_pins.ForEachRender(
        [pinId, firstChannel](WavePinContext* pin)
        {
            if (pin->PinId() == pinId)
            {
                pin->SetFirstChannel(firstChannel);
            }
        });
}

// Copies the pin's connection format into a block owned by the pin's object bag. Null stands for
// an unusable format as well as for lack of memory. WavePinSetDataFormat later removes the block
// from the bag when the format is replaced.
WAVEFORMATEXTENSIBLE* SavePinWaveFormat(PKSPIN pin)
{
    WAVEFORMATEXTENSIBLE wave;
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    if (format == nullptr || !CopyConnectionWaveFormat(format, format->FormatSize, &wave))
    {
        return nullptr;
    }
    auto* saved = static_cast<WAVEFORMATEXTENSIBLE*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WAVEFORMATEXTENSIBLE), TagWaveFormat));
    if (saved == nullptr)
    {
        return nullptr;
    }
    RtlCopyMemory(saved, &wave, sizeof(wave));
    // With no free routine given, KS releases the block itself when the pin goes away. If the bag
    // refuses it, it must be freed here.
    if (!NT_SUCCESS(KsAddItemToObjectBag(pin->Bag, saved, nullptr)))
    {
        ExFreePoolWithTag(saved, TagWaveFormat);
        return nullptr;
    }
    return saved;
}
