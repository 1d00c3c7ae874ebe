/*
 * Keeps the device's wave filter factories in line with its current configuration. A rebuild first
 * switches off the factories that should not stay, then computes the endpoints and, for each,
 * either enables a disabled factory of the same identity again or creates a new one. The link
 * between the two is the WaveFilterFactoryRecord in the factory's context, whose Enabled flag
 * mirrors the state of the device interface. Rebuilds and format syncs requested above
 * PASSIVE_LEVEL go to a work item that holds the remove lock until it has finished.
 * UpdateFilterTopology also creates the MIDI port filters, one for each result of PairMidiPorts.
 */
#include "wave/FilterTopology.h"

#include "device/DeviceContext.h"
#include "wave/EndpointFormatSync.h"
#include "midi/EngineObject.h"
#include "midi/MidiDeviceSide.h"
#include "midi/MidiFilter.h"
#include "PoolTags.h"
#include "router/StreamRouter.h"
#include "wave/WaveFilter.h"

namespace
{

// At most a stereo endpoint per channel pair and a multichannel endpoint in each direction.
constexpr ULONG EndpointCapacity = 2 * (MaxChannelGroups / 2 + 1);

// Holds the device for the lifetime of a scope, so every return path releases it. It can't be
// copied, because a second destructor would release the device twice.
class DeviceAcquisition
{
public:
    explicit DeviceAcquisition(PKSDEVICE device) : m_device(device) { KsAcquireDevice(m_device); }
    ~DeviceAcquisition() { KsReleaseDevice(m_device); }
    DeviceAcquisition(const DeviceAcquisition&) = delete;
    DeviceAcquisition& operator=(const DeviceAcquisition&) = delete;

private:
    PKSDEVICE m_device;
};

// Case matters. Two texts that agree in all 32 characters count as the same even without a
// terminator, and nothing past the field is read.
bool SameText(const WCHAR* a, const WCHAR* b)
{
    ULONG i = 0;
    for (; i < EndpointNameChars && a[i] == b[i]; ++i)
    {
        if (a[i] == L'\0')
        {
            return true;
        }
    }
    return i == EndpointNameChars;
}

// Leaves out channels and rates, which EnableFilterFactories refreshes on a match. Pin names are
// compared by GUID value, since equal names may sit at different addresses; if either pointer is
// null, both must be.
bool SameIdentity(const EndpointDescriptor& a, const EndpointDescriptor& b)
{
    const bool samePinName = (a.PinName == nullptr || b.PinName == nullptr)
                                 ? a.PinName == b.PinName
                                 : IsEqualGUID(*a.PinName, *b.PinName) != 0;
    return SameText(a.Name, b.Name) && a.Kind == b.Kind && a.Default == b.Default &&
           a.Direction == b.Direction && a.Digital == b.Digital && samePinName;
}

void CopyConfig(DeviceContext* context, DeviceConfigRecord* config)
{
    // A router's configuration takes precedence; the model is asked only when there is no router.
    if (StreamRouter* router = context->Router())
    {
        router->GetConfig(config);
    }
    else
    {
        context->Model()->GetCurrentConfig(config);
    }
}

// The device channel at which the S/PDIF output endpoint begins: the channels of the groups before the split.
ULONG SpdifFirstChannel(const DeviceConfigRecord& config)
{
    // Groups of 2, 2 and 2 channels with the split at 2 give 4. Without a group array the answer
    // is 0.
    ULONG first = 0;
    for (ULONG g = 0;
         g < config.OutputGroupSplit && g < config.OutputGroupCount && config.OutputGroups != nullptr; ++g)
    {
        first += config.OutputGroups[g].ChannelCount;
    }
    return first;
}

// Calls visit(factory, record) for every wave filter factory of the device, with the device acquired, until
// visit answers true; true when it did.
template <class Visit> bool VisitWaveFactories(PKSDEVICE device, Visit visit)
{
    DeviceAcquisition hold(device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
    {
        WaveFilterFactoryRecord* record = WaveFactoryRecord(factory);
        // Factories of other kinds, and wave factories whose context is not set yet, have no
        // record and are passed over, so a visitor never gets a null one.
        if (record != nullptr && visit(factory, record))
        {
            return true;
        }
    }
    return false;
}

void DisableFactory(PKSFILTERFACTORY factory, WaveFilterFactoryRecord* record)
{
    // The flag changes only when the call succeeds, so a factory that could not be switched off
    // still counts as enabled.
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, FALSE)))
    {
        record->Enabled = false;
    }
}

// Step 2 of a rebuild for a configuration whose output groups are split: only the S/PDIF output endpoints
// stay, at the channel where they begin now.
void RecheckSplitFactories(DeviceContext* context, const DeviceConfigRecord& config)
{
    VisitWaveFactories(context->KsDevice(),
                       [&config](PKSFILTERFACTORY factory, WaveFilterFactoryRecord* record)
                       {
                           EndpointDescriptor& endpoint = record->Endpoint;
                           if (!(endpoint.Direction == EndpointRender && endpoint.Kind == EndpointKindSpdif))
                           {
                               DisableFactory(factory, record);
                               return false;
                           }
                           const ULONG first = SpdifFirstChannel(config);
                           if (first == endpoint.FirstChannel)
                           {
                               return false;
                           }
                           endpoint.FirstChannel = first;
                           // Filters already open on the factory are told the new channel too, as
                           // changing the record alone would not call them. A filter without a
                           // context is skipped.
                           for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory);
                                filter != nullptr; filter = KsFilterGetNextSiblingFilter(filter))
                           {
                               if (auto* filterContext = static_cast<WaveFilterContext*>(filter->Context))
                               {
                                   filterContext->SetRenderFirstChannel(1, first);
                               }
                           }
                           // Answering false keeps the visit going to the next factory.
                           return false;
                       });
}

void BuildAtPassiveLevel(DeviceContext* context)
{
    DeviceConfigRecord config;
    CopyConfig(context, &config);
    // With three groups, a split at 2 takes the first branch; a split at 3 means no split and
    // switches every wave factory off. This has to come before the enabling below, which passes
    // over factories that are still enabled.
    if (config.OutputGroupSplit < config.OutputGroupCount)
    {
        RecheckSplitFactories(context, config);
    }
    else
    {
        DisableFilterFactories(context);
    }
    context->TopologyWorkPending = false;

    DeviceModel* model = context->Model();
    EndpointTopologyFacts facts{};
    facts.OsVersion = context->GetOsVersion();
    facts.ProductName = model->GetProductNameW();
    model->GetChannelCounts(&facts.ModelOutputChannels, &facts.ModelInputChannels);
    model->GetStreamInfo(&facts.RateCount, &facts.Rates);

    auto* endpoints = static_cast<EndpointDescriptor*>(
        ExAllocatePoolWithTag(NonPagedPool, EndpointCapacity * sizeof(EndpointDescriptor), TagObject));
    // Without memory no endpoint is enabled, but the event below is raised all the same.
    if (endpoints != nullptr)
    {
        const ULONG count = BuildEndpointDescriptors(config, facts, endpoints, EndpointCapacity);
        for (ULONG i = 0; i < count; ++i)
        {
            // The array is freed right after the loop, so nothing made here may keep a pointer to
            // endpoints[i].
            EnableFilterFactories(context, endpoints[i]);
        }
        ExFreePoolWithTag(endpoints, TagObject);
    }
    context->TopologyWorkPending = false;
    context->RaisePrivateEvent(DevicePropertySetGuid);
}

// Deferred work on the delayed work queue: one remove-lock acquisition from queuing until it has run.
struct DeferredWork
{
    PIO_WORKITEM Item;
    DeviceContext* Context;
    // Used by the format sync; a topology rebuild passes 0.
    ULONG Rate;
};

// Answers true only if the routine has been queued. Every failure undoes what was acquired before
// it, so the caller has nothing to clean up.
bool QueueDeferredWork(DeviceContext* context, PIO_WORKITEM_ROUTINE routine, ULONG rate)
{
    // Taken before anything else, so that the device can't be removed between queuing and the end
    // of the routine. FinishDeferredWork gives it back.
    if (!context->AcquireRemoveLock(context))
    {
        return false;
    }
    auto* work =
        static_cast<DeferredWork*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(DeferredWork), TagWorkContext));
    PIO_WORKITEM item =
        work != nullptr ? IoAllocateWorkItem(context->Link()->FunctionalDeviceObject) : nullptr;
    if (item == nullptr)
    {
        if (work != nullptr)
        {
            ExFreePoolWithTag(work, TagWorkContext);
        }
        context->ReleaseRemoveLock(context);
        return false;
    }
    work->Item = item;
    work->Context = context;
    work->Rate = rate;
    // The fields must be filled by now, as the routine may start at once. From here on it owns
    // work and frees it, so work may not be touched again.
    IoQueueWorkItem(item, routine, DelayedWorkQueue, work);
    return true;
}

void FinishDeferredWork(DeferredWork* work)
{
    // Read out before work is freed. The lock is released last, because after that the context may
    // go away.
    DeviceContext* context = work->Context;
    IoFreeWorkItem(work->Item);
    ExFreePoolWithTag(work, TagWorkContext);
    context->ReleaseRemoveLock(context);
}

void TopologyWorkItem(PDEVICE_OBJECT, PVOID argument)
{
    auto* work = static_cast<DeferredWork*>(argument);
    DeviceContext* context = work->Context;
    // The device may have stopped since the work was queued; then nothing is built, but the flag
    // and the lock are still cleared up.
    if (context->Link()->IsStartedState())
    {
        BuildAtPassiveLevel(context);
    }
    // Has to come before FinishDeferredWork, which gives up the lock that keeps the context alive.
    context->TopologyWorkPending = false;
    FinishDeferredWork(work);
}

void SyncEndpointFormatsWorkItem(PDEVICE_OBJECT, PVOID argument)
{
    auto* work = static_cast<DeferredWork*>(argument);
    if (work->Context->Link()->IsStartedState())
    {
        // A work item runs at PASSIVE_LEVEL, so this call takes the direct path and does not queue
        // itself again.
        SyncEndpointFormats(work->Context, work->Rate);
    }
    FinishDeferredWork(work);
}

} // namespace

// Recognises a wave factory by its descriptor's reference GUID. The answer can be null even for
// one of those, because CreateWaveFilterFactory sets the context as its last step.
WaveFilterFactoryRecord* WaveFactoryRecord(PKSFILTERFACTORY factory)
{
    const KSFILTER_DESCRIPTOR* descriptor = factory->FilterDescriptor;
    if (descriptor == nullptr || descriptor->ReferenceGuid == nullptr ||
        !IsEqualGUID(*descriptor->ReferenceGuid, WaveFilterReferenceGuid))
    {
        return nullptr;
    }
    return static_cast<WaveFilterFactoryRecord*>(factory->Context);
}

void DisableFilterFactories(DeviceContext* context)
{
    VisitWaveFactories(context->KsDevice(),
                       [](PKSFILTERFACTORY factory, WaveFilterFactoryRecord* record)
                       {
                           if (record->Enabled)
                           {
                               DisableFactory(factory, record);
                           }
                           return false;
                       });
}

void EnableFilterFactories(DeviceContext* context, const EndpointDescriptor& endpoint)
{
    // A factory of the same endpoint made before is enabled again with the endpoint's channels and rates.
    const bool found = VisitWaveFactories(
        context->KsDevice(),
        [&endpoint](PKSFILTERFACTORY factory, WaveFilterFactoryRecord* record)
        {
            // Skipping enabled factories lets two endpoints of the same identity in one rebuild
            // have a factory each: the first takes the match, the second moves on.
            if (record->Enabled || !SameIdentity(record->Endpoint, endpoint))
            {
                return false;
            }
            record->Endpoint.FirstChannel = endpoint.FirstChannel;
            record->Endpoint.MinimumRate = endpoint.MinimumRate;
            record->Endpoint.MaximumRate = endpoint.MaximumRate;
            record->Endpoint.ChannelCount = endpoint.ChannelCount;
            // Done before the interface is switched on, so a client that reacts to its arrival
            // finds the new ranges.
            UpdateWaveFilterRanges(record, endpoint.ChannelCount, endpoint.MinimumRate, endpoint.MaximumRate);
            if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE)))
            {
                record->Enabled = true;
            }
            // True even if enabling failed: the endpoint has its factory, and a second one must
            // not be created for it.
            return true;
        });
    if (!found)
    {
        // Runs after the visit has released the device; the creation acquires it again by itself.
        CreateWaveFilterFactory(context, endpoint);
    }
}

// Builds the descriptor record, creates the factory from it, writes the interface values, sets the
// interface state and finally hands the record to the factory's object bag. Null means that there
// is no usable enabled factory, though one may exist in a disabled state.
WaveFilterFactoryRecord* CreateWaveFilterFactory(DeviceContext* context, const EndpointDescriptor& endpoint)
{
    if (endpoint.ChannelCount == 0)
    {
        return nullptr;
    }
    WaveFilterFactoryRecord* record = BuildWaveFilterDescriptor(endpoint);
    if (record == nullptr)
    {
        return nullptr;
    }
    WCHAR reference[EndpointNameChars + 1];
    MakeEndpointReferenceString(endpoint.Name, reference);
    PKSDEVICE device = context->KsDevice();
    PKSFILTERFACTORY factory = nullptr;
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, record->Descriptor, reference,
                                            nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory);
    if (!NT_SUCCESS(status))
    {
        // No factory refers to the record yet, so it is destroyed directly; later on an object bag
        // owns it.
        WaveFilterFactoryRecord::Destroy(record);
        return nullptr;
    }
    record->Factory = factory;
    // Written before the interface is enabled, so the friendly name is there when clients see it
    // arrive. A failure is ignored and the factory is still set up.
    WriteWaveInterfaceValues(KsFilterFactoryGetSymbolicLink(factory), endpoint.Name);
    status = KsFilterFactorySetDeviceClassesState(factory, endpoint.Enable != 0);
    record->Enabled = NT_SUCCESS(status) && endpoint.Enable != 0;
    // Adding to an object bag requires the device to be held.
    DeviceAcquisition hold(device);
    if (!NT_SUCCESS(KsAddItemToObjectBag(factory->Bag, record, WaveFilterFactoryRecord::Destroy)))
    {
        // The factory keeps pointing at the descriptor: it is switched off and the record stays with the
        // device for as long as the factory does.
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
        record->Enabled = false;
        KsAddItemToObjectBag(device->Bag, record, WaveFilterFactoryRecord::Destroy);
        return nullptr;
    }
    // Set only once the bag owns the record, which makes the factory visible to VisitWaveFactories
    // with a record that lives as long as it does.
    factory->Context = record;
    // If enabling failed, the answer is null but the factory stays with Enabled false, so a later
    // rebuild can match it and try again.
    return NT_SUCCESS(status) ? record : nullptr;
}

void BuildFilterTopology(DeviceContext* context)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
    {
        // Requests that arrive while a rebuild is waiting are merged into it.
        if (!context->TopologyWorkPending)
        {
            // Set before queuing: the work item may run and clear the flag at once, and setting it
            // afterwards would leave it true and block later requests.
            context->TopologyWorkPending = true;
            if (!QueueDeferredWork(context, TopologyWorkItem, 0))
            {
                context->TopologyWorkPending = false;
            }
        }
        return;
    }
    BuildAtPassiveLevel(context);
}

// Reports kind 2 for an output and an input with the same id, 1 for an output alone and 0 for an
// input alone, with -1 for the absent side. Output ids {5, -1, 7} and input ids {7, 3} give (1,
// -1, 0), (2, 0, 2) and (0, 1, -1).
void PairMidiPorts(const MidiConfigRecord& record, MidiPairReport report, PVOID context)
{
    // A port with a negative id, or without an id array, is left out of every report.
    auto isPublic = [](const LONG* ids, ULONG index) { return ids != nullptr && ids[index] >= 0; };
    for (ULONG out = 0; out < record.OutputPortCount; ++out)
    {
        if (!isPublic(record.OutputPortIds, out))
        {
            continue;
        }
        LONG input = -1;
        // Stops at the first input with the id, so that one is paired if several share it.
        for (ULONG in = 0; in < record.InputPortCount && input < 0; ++in)
        {
            if (isPublic(record.InputPortIds, in) && record.InputPortIds[in] == record.OutputPortIds[out])
            {
                input = static_cast<LONG>(in);
            }
        }
        report(context, input >= 0 ? 2 : 1, input, static_cast<LONG>(out));
    }
    for (ULONG in = 0; in < record.InputPortCount; ++in)
    {
        if (!isPublic(record.InputPortIds, in))
        {
            continue;
        }
        // Leaves out inputs whose id a public output has, since the loop above has dealt with that
        // id.
        bool shared = false;
        for (ULONG out = 0; out < record.OutputPortCount && !shared; ++out)
        {
            shared =
                isPublic(record.OutputPortIds, out) && record.OutputPortIds[out] == record.InputPortIds[in];
        }
        if (!shared)
        {
            report(context, 0, static_cast<LONG>(in), -1);
        }
    }
}

NTSTATUS UpdateFilterTopology(DeviceContext* context)
{
    BuildFilterTopology(context);
    // Without a MIDI engine the update ends with the wave filters.
    if (EngineObject* midi = context->MidiEngine(); midi != nullptr)
    {
        MidiConfigRecord record;
        midi->DeviceSide()->GetMidiConfig(&record);
        PairMidiPorts(
            record,
            [](PVOID device, ULONG kind, LONG inputIndex, LONG outputIndex)
            {
                // The lambda captures nothing; the device context reaches it through the report's
                // context argument.
                auto* self = static_cast<DeviceContext*>(device);
                CreateMidiPortFilter(self->KsDevice(), self, kind, inputIndex, outputIndex);
            },
            context);
    }
    return STATUS_SUCCESS;
}

NTSTATUS SyncEndpointFormats(DeviceContext* context, ULONG rate)
{
    const WCHAR* hardwareId = context->HardwareId();
    if (hardwareId == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
    {
        // The work runs later and drops its status, so the success answered here says nothing
        // about the sync itself.
        QueueDeferredWork(context, SyncEndpointFormatsWorkItem, rate);
        return STATUS_SUCCESS;
    }
    return SyncEndpointFormatsAtPassiveLevel(hardwareId, rate);
}
