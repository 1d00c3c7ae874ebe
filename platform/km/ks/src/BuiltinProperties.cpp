// Properties the class driver answers itself for every filter (its pin descriptors, data ranges and data
// intersection, component id) and every pin (state and format). A minidriver's own item for the same set
// and id is found first.
#include "Objects.h"

#include <cstring>

namespace tessel::ks
{

namespace
{

// Property handlers receive no buffer lengths, so those that need them read them back from the
// current stack location of the IRP.
ULONG ValueLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

ULONG RequestLength(PIRP irp)
{
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength;
}

// Rounds up to a multiple of 8: 64 stays 64, 82 becomes 88, 0 stays 0.
ULONG AlignUp8(ULONG value)
{
    return (value + 7u) & ~7u;
}

// Goes from the public KSFILTER record that the IRP leads to back to the class driver's own object
// around it.
Filter* FilterOf(PIRP irp)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter == nullptr ? nullptr : Filter::FromRecord(filter);
}

// Reads the request as a KSP_PIN, so an item whose handler calls this must declare a MinProperty
// of at least sizeof(KSP_PIN). Valid ids run from 0 to PinDescriptorsCount - 1; with 2
// descriptors, id 2 gives null, which the handlers report as an invalid parameter.
const KSPIN_DESCRIPTOR_EX* PinDescriptorOf(Filter& filter, PKSIDENTIFIER request)
{
    const ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
    const KSFILTER_DESCRIPTOR& d = filter.Descriptor();
    if (pinId >= d.PinDescriptorsCount)
        return nullptr;
    // The minidriver may append its own fields to each descriptor and state the larger size; zero
    // means the standard one.
    const size_t stride = d.PinDescriptorSize != 0 ? d.PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const char*>(d.PinDescriptors) +
                                                        stride * pinId);
}

// A list of variable size: a size query (no buffer) is answered with the size, a ULONG buffer receives the
// size, a buffer of the full size the list.
template <class Fill> NTSTATUS AnswerSized(PIRP irp, PVOID value, ULONG size, Fill fill)
{
    // For a list of 160 bytes: length 0 reports 160 with STATUS_BUFFER_OVERFLOW, length 4 stores
    // 160 as a ULONG, length 40 is too small, and 160 or more receives the list with Information =
    // 160. Items using this declare a MinData of 0, otherwise the dispatcher would answer the
    // short lengths first.
    const ULONG length = ValueLength(irp);
    if (length == 0)
    {
        irp->IoStatus.Information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (length == sizeof(ULONG))
    {
        *static_cast<ULONG*>(value) = size;
        irp->IoStatus.Information = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (length < size)
        return STATUS_BUFFER_TOO_SMALL;
    // Fill functions may leave alignment gaps between entries; clearing first keeps old memory
    // contents out of the answer.
    std::memset(value, 0, size);
    fill(static_cast<PUCHAR>(value));
    irp->IoStatus.Information = size;
    return STATUS_SUCCESS;
}

// A wildcard on either side matches. The same wildcard constant is used for major format,
// subformat and specifier.
bool GuidMatches(const GUID& a, const GUID& b)
{
    return IsEqualGUID(a, b) || IsEqualGUID(a, KSDATAFORMAT_TYPE_WILDCARD) ||
           IsEqualGUID(b, KSDATAFORMAT_TYPE_WILDCARD);
}

// Leaves Information as the dispatcher preset it, which is MinData and so sizeof(ULONG) here. The
// other fixed-size handlers below work the same way.
NTSTATUS PinCount(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    Filter* filter = FilterOf(irp);
    *static_cast<ULONG*>(value) = filter->Descriptor().PinDescriptorsCount;
    return STATUS_SUCCESS;
}

NTSTATUS PinInstances(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    Filter* filter = FilterOf(irp);
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorOf(*filter, request);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* instances = static_cast<PKSPIN_CINSTANCES>(value);
    instances->PossibleCount = pin->InstancesPossible;
    // PossibleCount is the descriptor's fixed limit, whereas this is the filter's present count
    // for that pin id.
    instances->CurrentCount = filter->PinCount(reinterpret_cast<PKSP_PIN>(request)->PinId);
    return STATUS_SUCCESS;
}

// A fixed-size property of one pin, read from its descriptor by `Read`.
template <auto Read> NTSTATUS PinDescriptorValue(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorOf(*FilterOf(irp), request);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The size copied follows from the return type of Read, so the item's MinData must be the size
    // of that same type. Changing a reader's return type means changing its entry in
    // FilterPinItems too.
    const auto answer = Read(*pin);
    std::memcpy(value, &answer, sizeof answer);
    return STATUS_SUCCESS;
}

ULONG NecessaryInstances(const KSPIN_DESCRIPTOR_EX& pin)
{
    return pin.InstancesNecessary;
}
KSPIN_DATAFLOW DataFlow(const KSPIN_DESCRIPTOR_EX& pin)
{
    return pin.PinDescriptor.DataFlow;
}
KSPIN_COMMUNICATION Communication(const KSPIN_DESCRIPTOR_EX& pin)
{
    return pin.PinDescriptor.Communication;
}

NTSTATUS PinCategory(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorOf(*FilterOf(irp), request);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The category is optional in a descriptor. Its absence is reported as not found, unlike a bad
    // pin id.
    if (pin->PinDescriptor.Category == nullptr)
        return STATUS_NOT_FOUND;
    *static_cast<GUID*>(value) = *pin->PinDescriptor.Category;
    return STATUS_SUCCESS;
}

NTSTATUS PinDataRanges(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorOf(*FilterOf(irp), request);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
    // Each range starts on an 8-byte boundary behind the 8-byte header. Ranges of 64 and 82 bytes
    // give 8 + 64 + 88 = 160. The loop in the fill function has to advance by the same rounded
    // sizes, or it would not match this total.
    ULONG size = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < d.DataRangesCount; ++i)
        size += AlignUp8(d.DataRanges[i]->FormatSize);
    return AnswerSized(irp, value, size,
                       [&](PUCHAR out)
                       {
                           auto* header = reinterpret_cast<PKSMULTIPLE_ITEM>(out);
                           // Counts the header and the padding as well, so a reader can use it as
                           // the length of the whole block.
                           header->Size = size;
                           header->Count = d.DataRangesCount;
                           PUCHAR at = out + sizeof(KSMULTIPLE_ITEM);
                           for (ULONG i = 0; i < d.DataRangesCount; ++i)
                           {
                               // FormatSize and not sizeof(KSDATARANGE), because a range usually
                               // continues with fields specific to its format.
                               std::memcpy(at, d.DataRanges[i], d.DataRanges[i]->FormatSize);
                               at += AlignUp8(d.DataRanges[i]->FormatSize);
                           }
                       });
}

// The client's ranges, one after the other, each tried against the pin's ranges of the same kind; the
// pin's intersect handler answers the first that it does not refuse with STATUS_NO_MATCH.
NTSTATUS PinDataIntersection(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    Filter* filter = FilterOf(irp);
    const KSPIN_DESCRIPTOR_EX* pin = PinDescriptorOf(*filter, request);
    if (pin == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG requestLength = RequestLength(irp);
    auto* list = reinterpret_cast<PKSMULTIPLE_ITEM>(reinterpret_cast<PUCHAR>(request) + sizeof(KSP_PIN));
    // The item's MinProperty covers KSP_PIN plus the list header, so the header can be read here
    // and the subtraction cannot go below zero.
    if (list->Size < sizeof(KSMULTIPLE_ITEM) || list->Size > requestLength - sizeof(KSP_PIN))
        return STATUS_INVALID_BUFFER_SIZE;
    if (pin->IntersectHandler == nullptr)
        return STATUS_NO_MATCH;

    const ULONG valueLength = ValueLength(irp);
    PUCHAR at = reinterpret_cast<PUCHAR>(list + 1);
    // The end comes from the size the list states for itself, which may be less than the request
    // holds.
    PUCHAR end = reinterpret_cast<PUCHAR>(list) + list->Size;
    for (ULONG n = 0; n < list->Count; ++n)
    {
        auto* range = reinterpret_cast<PKSDATARANGE>(at);
        if (static_cast<size_t>(end - at) < sizeof(KSDATARANGE) || range->FormatSize < sizeof(KSDATARANGE) ||
            range->FormatSize > static_cast<size_t>(end - at))
        {
            return STATUS_INVALID_BUFFER_SIZE;
        }
        const KSPIN_DESCRIPTOR& d = pin->PinDescriptor;
        // The pin's ranges are tried in descriptor order, so the minidriver expresses its
        // preference by that order. The client's order weighs more, since it drives the outer
        // loop.
        for (ULONG i = 0; i < d.DataRangesCount; ++i)
        {
            PKSDATARANGE own = d.DataRanges[i];
            if (!GuidMatches(own->MajorFormat, range->MajorFormat) ||
                !GuidMatches(own->SubFormat, range->SubFormat) ||
                !GuidMatches(own->Specifier, range->Specifier))
            {
                continue;
            }
            ULONG dataSize = 0;
            NTSTATUS status =
                pin->IntersectHandler(filter->Public(), irp, reinterpret_cast<PKSP_PIN>(request), range, own,
                                      valueLength, value, &dataSize);
            // Only this status moves on to the pin's next range. Any other result, errors
            // included, ends the search and goes to the client.
            if (status == STATUS_NO_MATCH)
                continue;
            // MinData is 0 for this item, so the size has to come from the handler. It is stored
            // whatever the status, which lets a size query return the needed length along with
            // STATUS_BUFFER_OVERFLOW.
            irp->IoStatus.Information = dataSize;
            return status;
        }
        at += AlignUp8(range->FormatSize);
    }
    // Reached when every pair was refused or differed in kind, and also for a list with a count of
    // 0.
    return STATUS_NO_MATCH;
}

NTSTATUS ComponentId(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    const KSCOMPONENTID* id = FilterOf(irp)->Descriptor().ComponentId;
    // The component id is optional in the filter descriptor.
    if (id == nullptr)
        return STATUS_NOT_FOUND;
    std::memcpy(value, id, sizeof(KSCOMPONENTID));
    return STATUS_SUCCESS;
}

// The counterpart of FilterOf for requests sent to a pin.
Pin* PinOf(PIRP irp)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    return pin == nullptr ? nullptr : Pin::FromRecord(pin);
}

NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    *static_cast<KSSTATE*>(value) = PinOf(irp)->Public()->DeviceState;
    return STATUS_SUCCESS;
}

NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    const KSSTATE target = *static_cast<KSSTATE*>(value);
    // The value comes from the client as a raw number, so it is limited to the four defined
    // states, STOP (0) to RUN (3), before it is used as one.
    if (target < KSSTATE_STOP || target > KSSTATE_RUN)
        return STATUS_INVALID_PARAMETER;
    // The request's status is that of the state change itself, so a refused transition reaches the
    // client.
    return PinOf(irp)->ChangeState(target);
}

NTSTATUS GetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    PKSDATAFORMAT format = PinOf(irp)->Public()->ConnectionFormat;
    // A format varies in length with its type, so it follows the same size protocol as the data
    // range list.
    return AnswerSized(irp, value, format->FormatSize,
                       [format](PUCHAR out) { std::memcpy(out, format, format->FormatSize); });
}

// Each entry gives the id, GET handler, MinProperty and MinData, which the dispatcher enforces
// before the handler runs. The two items with a MinData of 0 have answers of variable size: their
// handlers also run for an empty buffer, with a null value, and do their own length checks. None
// of these items has a SET handler, so they are read-only.
const KSPROPERTY_ITEM FilterPinItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CINSTANCES, PinInstances, sizeof(KSP_PIN), sizeof(KSPIN_CINSTANCES),
                           nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CTYPES, PinCount, sizeof(KSPROPERTY), sizeof(ULONG), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATAFLOW, PinDescriptorValue<DataFlow>, sizeof(KSP_PIN),
                           sizeof(KSPIN_DATAFLOW), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATARANGES, PinDataRanges, sizeof(KSP_PIN), 0, nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_DATAINTERSECTION, PinDataIntersection,
                           sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), 0, nullptr, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_COMMUNICATION, PinDescriptorValue<Communication>, sizeof(KSP_PIN),
                           sizeof(KSPIN_COMMUNICATION), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_NECESSARYINSTANCES, PinDescriptorValue<NecessaryInstances>,
                           sizeof(KSP_PIN), sizeof(ULONG), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_PIN_CATEGORY, PinCategory, sizeof(KSP_PIN), sizeof(GUID), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_ITEM GeneralItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_GENERAL_COMPONENTID, ComponentId, sizeof(KSPROPERTY),
                           sizeof(KSCOMPONENTID), nullptr, nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_SET FilterSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Pin, SIZEOF_ARRAY(FilterPinItems), FilterPinItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_General, SIZEOF_ARRAY(GeneralItems), GeneralItems, 0, nullptr),
};

// The state can be read and set, the format only read. Both take a bare KSPROPERTY, because the
// pin is identified by the IRP and not by an id in the request.
const KSPROPERTY_ITEM ConnectionItems[] = {
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_STATE, GetState, sizeof(KSPROPERTY), sizeof(KSSTATE),
                           SetState, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_DATAFORMAT, GetDataFormat, sizeof(KSPROPERTY), 0, nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};

const KSPROPERTY_SET PinSets[] = {
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Connection, SIZEOF_ARRAY(ConnectionItems), ConnectionItems, 0,
                          nullptr),
};

} // namespace

// Has to be added to AutomationTables after the minidriver's table, since the first match wins. It
// contributes properties only, no methods or events.
DEFINE_KSAUTOMATION_TABLE(FilterBuiltinAutomation){DEFINE_KSAUTOMATION_PROPERTIES(FilterSets),
                                                   DEFINE_KSAUTOMATION_METHODS_NULL,
                                                   DEFINE_KSAUTOMATION_EVENTS_NULL};
DEFINE_KSAUTOMATION_TABLE(PinBuiltinAutomation){DEFINE_KSAUTOMATION_PROPERTIES(PinSets),
                                                DEFINE_KSAUTOMATION_METHODS_NULL,
                                                DEFINE_KSAUTOMATION_EVENTS_NULL};

} // namespace tessel::ks
