// The class driver's handling of the automation IOCTLs: the client's request and value are copied into
// system memory (value first, so that the I/O manager copies a GET's answer back to the output buffer), and
// events are enabled and disabled for the file object that asked.
#include "Objects.h"

#include <km/standin/UserMemory.h>

#include <cstring>

namespace tessel::ks
{

namespace
{
constexpr ULONG kBufferTag = 0x6675424B /* "KBuf" */; // "KBuf"

// Adds 7 and clears the low three bits: 13 becomes 20 and then 16, while 16 becomes 23 and then 16
// again. Zero stays zero.
ULONG AlignUp8(ULONG value)
{
    return (value + 7u) & ~7u;
}

// The client's buffers of an IOCTL as it passed them: the request record and the value (or event data).
struct ClientBuffers
{
    // Both pointers are raw addresses in the caller's process, so they mean something only while
    // running in its context. Either may be null.
    const void* request;
    ULONG requestLength;
    void* value;
    ULONG valueLength;
};

// A user-mode caller's buffers are probed as the class driver does before it reads or writes them.
bool Accessible(PIRP irp, const void* buffer, ULONG length, bool write)
{
    // The probe applies to user-mode callers only; a kernel-mode caller's pointer is accepted as
    // given.
    return irp->RequestorMode != UserMode || tessel::km::usermem::IsAccessible(buffer, length, write);
}

// These IOCTLs use METHOD_NEITHER, so the I/O manager neither copies nor probes: the pointers are
// exactly what the client passed, and the functions that take them apart have to check them.
ClientBuffers ClientBuffersOf(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return {stack->Parameters.DeviceIoControl.Type3InputBuffer,
            stack->Parameters.DeviceIoControl.InputBufferLength, irp->UserBuffer,
            stack->Parameters.DeviceIoControl.OutputBufferLength};
}

// Checks lengths and null pointers first, then access, and only then copies. Until the pool block
// is attached to the IRP a failure has to free it here; afterwards it belongs to the IRP.
NTSTATUS BufferedPropertyRequest(PIRP irp, Object& owner)
{
    const auto [userRequest, requestLength, userValue, valueLength] = ClientBuffersOf(irp);
    if (requestLength < sizeof(KSPROPERTY) || userRequest == nullptr)
        return STATUS_INVALID_BUFFER_SIZE;
    if (valueLength != 0 && userValue == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (!Accessible(irp, userRequest, requestLength, false))
        return STATUS_ACCESS_VIOLATION;

    // The padding keeps the request aligned behind the value: a 13-byte value takes 16 bytes, and
    // the request starts at offset 16.
    const ULONG valueSpace = AlignUp8(valueLength);
    auto* buffer =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, valueSpace + requestLength, kBufferTag));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    auto* request = reinterpret_cast<PKSPROPERTY>(buffer + valueSpace);
    std::memcpy(request, userRequest, requestLength);
    // Cleared so that old pool contents do not reach the client when a handler writes less than it
    // reports.
    std::memset(buffer, 0, valueSpace);
    // Read from the copy, so the direction chosen here is the one the handler sees too. A basic
    // support query returns data and therefore counts as a GET.
    const bool get = (request->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT)) != 0;
    // A GET needs the value buffer writable, a SET only readable. The direction is known only
    // after the request has been copied, which is why this check comes after the allocation.
    if (!Accessible(irp, userValue, valueLength, get))
    {
        ExFreePoolWithTag(buffer, kBufferTag);
        return STATUS_ACCESS_VIOLATION;
    }
    // A SET's value comes in the output buffer too.
    if (!get && valueLength != 0)
        std::memcpy(buffer, userValue, valueLength);

    irp->AssociatedIrp.SystemBuffer = buffer;
    // From here on the I/O manager frees the block at completion, so no later path may free it.
    // IRP_INPUT_OPERATION makes it copy IoStatus.Information bytes back, which only a GET with
    // room for an answer wants.
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    if (get && valueLength != 0)
        irp->Flags |= IRP_INPUT_OPERATION;

    const AutomationTables tables = owner.TablesFor(request, requestLength);
    return DispatchProperty(irp, tables, request, requestLength, buffer, valueLength);
}

// Answers a set-support query or enables a single event. An enable builds an EventRecord around a
// copy of the client's event data and hands its entry to the item's AddHandler or to the owner's
// event list. Until that succeeds the record belongs to this function, which frees it on failure.
NTSTATUS EnableEventRequest(PIRP irp, Object& owner)
{
    const auto [userRequest, requestLength, userData, dataLength] = ClientBuffersOf(irp);
    if (requestLength < sizeof(KSEVENT) || userRequest == nullptr)
        return STATUS_INVALID_BUFFER_SIZE;
    if (dataLength < sizeof(KSEVENTDATA) || userData == nullptr)
        return STATUS_INVALID_BUFFER_SIZE;
    if (!Accessible(irp, userRequest, requestLength, false) || !Accessible(irp, userData, dataLength, false))
        return STATUS_ACCESS_VIOLATION;
    KSEVENT request;
    std::memcpy(&request, userRequest, sizeof(request));
    // The topology flag is masked out before the comparison. A support query is decided by the
    // set's GUID alone; the event id plays no part.
    if ((request.Flags & ~KSEVENT_TYPE_TOPOLOGY) == KSEVENT_TYPE_SETSUPPORT)
    {
        const AutomationTables tables = owner.TablesFor(&request, sizeof(request));
        for (size_t t = 0; t < tables.Count(); ++t)
        {
            for (ULONG s = 0; s < tables[t]->EventSetsCount; ++s)
            {
                if (tables[t]->EventSets[s].Set != nullptr &&
                    IsEqualGUID(*tables[t]->EventSets[s].Set, request.Set))
                    return STATUS_SUCCESS;
            }
        }
        return STATUS_NOT_FOUND;
    }
    // An exact comparison: KSEVENT_TYPE_ENABLE combined with a further flag other than topology is
    // refused.
    if ((request.Flags & ~KSEVENT_TYPE_TOPOLOGY) != KSEVENT_TYPE_ENABLE)
        return STATUS_INVALID_PARAMETER;

    const AutomationTables tables = owner.TablesFor(&request, sizeof(request));
    const KSEVENT_SET* eventSet = nullptr;
    const KSEVENT_ITEM* item = tables.FindEvent(request.Set, request.Id, &eventSet);
    if (item == nullptr)
        return STATUS_NOT_FOUND;
    // An item can demand more data than the KSEVENTDATA checked for above, and that is known only
    // after the lookup.
    if (dataLength < item->DataInput)
        return STATUS_BUFFER_TOO_SMALL;

    EventRecord* record = EventRecord::Allocate(item->ExtraEntryData);
    if (record == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The client's address is kept beside the copy because a disable request names its event by
    // address.
    record->userEventData = userData;
    std::memcpy(&record->eventData, userData, sizeof(KSEVENTDATA));
    PKSEVENT_ENTRY entry = &record->entry;
    entry->EventData = &record->eventData;
    entry->NotificationType = record->eventData.NotificationType;
    entry->EventSet = eventSet;
    entry->EventItem = item;
    entry->FileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;

    NTSTATUS status = STATUS_SUCCESS;
    // Event handles are the only notification accepted; other types fail before the entry is
    // registered anywhere.
    switch (entry->NotificationType)
    {
    case KSEVENTF_EVENT_HANDLE:
        // The client's event is referenced for the life of the entry.
        status = ObReferenceObjectByHandle(record->eventData.EventHandle.Event, EVENT_MODIFY_STATE,
                                           *ExEventObjectType, irp->RequestorMode, &entry->Object, nullptr);
        break;
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
    if (!NT_SUCCESS(status))
    {
        EventRecord::Free(record);
        return status;
    }
    // An item with an AddHandler takes over the registration, and Events().Add is not called for
    // it. If the handler fails, the record is freed below, so the entry must not remain in a list.
    if (item->AddHandler != nullptr)
        status = item->AddHandler(irp, entry->EventData, entry);
    else
        owner.Events().Add(entry);
    if (!NT_SUCCESS(status))
    {
        EventRecord::Free(record);
        return status;
    }
    return STATUS_SUCCESS;
}

// The event data comes in the input buffer here, not in the output buffer as when enabling. Its
// address is not read in this function, only passed to Find as a key together with the file
// object.
NTSTATUS DisableEventRequest(PIRP irp, Object& owner)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
    void* userData = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    PFILE_OBJECT file = stack->FileObject;
    // Without data every event this file object enabled is disabled.
    if (length == 0)
    {
        for (PKSEVENT_ENTRY entry : owner.Events().EntriesOf(file))
            DisableEventEntry(entry);
        return STATUS_SUCCESS;
    }
    if (length < sizeof(KSEVENTDATA) || userData == nullptr)
        return STATUS_INVALID_BUFFER_SIZE;
    PKSEVENT_ENTRY entry = owner.Events().Find(file, userData);
    if (entry == nullptr)
        return STATUS_UNSUCCESSFUL;
    DisableEventEntry(entry);
    return STATUS_SUCCESS;
}

} // namespace

// Has to run in the requesting process, since the functions it calls use the client's addresses
// directly. It returns their status without completing the IRP itself.
NTSTATUS AutomationRequest(PIRP irp, Object& owner)
{
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode)
    {
    case IOCTL_KS_PROPERTY:
        return BufferedPropertyRequest(irp, owner);
    case IOCTL_KS_ENABLE_EVENT:
        return EnableEventRequest(irp, owner);
    case IOCTL_KS_DISABLE_EVENT:
        return DisableEventRequest(irp, owner);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

} // namespace tessel::ks

using namespace tessel::ks;

// The two unnamed parameters are ignored, so data a caller passes with the event does not reach
// Generate.
extern "C" VOID KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG, PVOID,
                                 PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext)
{
    Object::FromRecord(Object)->Events().Generate(EventSet, EventId, CallBack, CallBackContext);
}
