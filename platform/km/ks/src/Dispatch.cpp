// Opening and closing filters and pins, and routing requests on their file objects.
#include "Dispatch.h"

#include "Objects.h"

#include <cstring>
#include <cwctype>

namespace tessel::ks
{

namespace
{

NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status)
{
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Length counts bytes, so it is halved to get characters, and the buffer need not be
// null-terminated. One leading backslash is dropped: a FileName of "\Abc" has Length 8, gives four
// characters and becomes "Abc". A null buffer is replaced by an empty literal, because
// std::wstring cannot take a null pointer.
std::wstring NameOf(PFILE_OBJECT file)
{
    const UNICODE_STRING& name = file->FileName;
    std::wstring text(name.Buffer == nullptr ? L"" : name.Buffer, name.Length / sizeof(WCHAR));
    if (!text.empty() && text.front() == L'\\')
        text.erase(0, 1);
    return text;
}

// A wildcard on either side matches anything, so a client may ask with a wildcard as well as a pin
// offer one.
bool GuidRangeMatches(const GUID& pin, const GUID& client)
{
    return IsEqualGUID(pin, client) || IsEqualGUID(pin, KSDATAFORMAT_TYPE_WILDCARD) ||
           IsEqualGUID(client, KSDATAFORMAT_TYPE_WILDCARD);
}

// The array is walked in bytes because a minidriver may declare its own element size. With a
// PinDescriptorSize of 200, pin 2 is at byte 400; a size of zero means the plain structure. The
// caller checks pinId against the count first.
const KSPIN_DESCRIPTOR_EX* PinDescriptorAt(const KSFILTER_DESCRIPTOR& descriptor, ULONG pinId)
{
    const size_t stride =
        descriptor.PinDescriptorSize != 0 ? descriptor.PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const char*>(descriptor.PinDescriptors) + stride * pinId);
}

bool IdentifierOffered(const KSIDENTIFIER& asked, ULONG count, const KSIDENTIFIER* offered,
                       const GUID& standardSet)
{
    // A pin that lists nothing still accepts one choice: Id 0 of the standard set. Once it lists
    // anything, only the listed identifiers count.
    if (count == 0)
        return IsEqualGUID(asked.Set, standardSet) && asked.Id == 0;
    for (ULONG i = 0; i < count; ++i)
    {
        if (IsEqualGUID(asked.Set, offered[i].Set) && asked.Id == offered[i].Id)
            return true;
    }
    return false;
}

NTSTATUS CreateFilter(Device& device, PFILE_OBJECT file, PIRP irp)
{
    FilterFactory* factory = nullptr;
    {
        // The lock covers only the lookup; it is released before the minidriver's Create runs, so
        // that callback may itself take the device mutex.
        std::lock_guard guard(device.ControlMutex());
        factory = device.FindCreateItem(NameOf(file));
    }
    if (factory == nullptr)
        return STATUS_OBJECT_NAME_NOT_FOUND;

    auto* filter = new Filter(*factory);
    // FsContext is set before Create, so the callback can already find the filter through the
    // IRP's file object. On failure it is cleared before the filter is deleted, leaving no
    // dangling pointer on the file.
    file->FsContext = filter;
    NTSTATUS status = STATUS_SUCCESS;
    const KSFILTER_DISPATCH* dispatch = filter->Descriptor().Dispatch;
    if (dispatch != nullptr && dispatch->Create != nullptr)
        status = dispatch->Create(filter->Public(), irp);
    if (!NT_SUCCESS(status))
    {
        file->FsContext = nullptr;
        delete filter;
        return status;
    }
    std::lock_guard guard(device.ControlMutex());
    // The filter joins its factory's list only after Create has succeeded, so the failure path has
    // nothing to unlink.
    factory->Filters().push_back(filter);
    return STATUS_SUCCESS;
}

// The name of a pin open: KSSTRING_Pin, a backslash, then KSPIN_CONNECT and the KSDATAFORMAT.
NTSTATUS CreatePin(Filter& filter, PFILE_OBJECT file, PIRP irp)
{
    const UNICODE_STRING& name = file->FileName;
    const size_t prefix = wcslen(KSSTRING_Pin);
    const size_t units = name.Length / sizeof(WCHAR);
    // Requiring more characters than the prefix makes it valid to read the one just after it,
    // which must be the backslash.
    if (name.Buffer == nullptr || units <= prefix || std::wcsncmp(name.Buffer, KSSTRING_Pin, prefix) != 0 ||
        name.Buffer[prefix] != L'\\')
    {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    const auto* parameters = reinterpret_cast<const UCHAR*>(name.Buffer + prefix + 1);
    // The rest of the name is binary. With a 38-character prefix the data starts at byte (38 + 1)
    // * 2 = 78, which need not be aligned for the structures, so they are copied out rather than
    // read in place.
    const size_t parameterBytes = name.Length - (prefix + 1) * sizeof(WCHAR);
    if (parameterBytes < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT))
        return STATUS_INVALID_BUFFER_SIZE;
    KSPIN_CONNECT connect;
    std::memcpy(&connect, parameters, sizeof(connect));
    KSDATAFORMAT formatHead;
    std::memcpy(&formatHead, parameters + sizeof(connect), sizeof(formatHead));
    // FormatSize comes from the client and later sets the size of an allocation and a copy. It
    // must cover the fixed header and stay within the bytes supplied. The subtraction cannot wrap,
    // as the total was checked above.
    if (formatHead.FormatSize < sizeof(KSDATAFORMAT) ||
        formatHead.FormatSize > parameterBytes - sizeof(KSPIN_CONNECT))
    {
        return STATUS_INVALID_BUFFER_SIZE;
    }

    const KSFILTER_DESCRIPTOR& filterDescriptor = filter.Descriptor();
    if (connect.PinId >= filterDescriptor.PinDescriptorsCount)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR_EX* descriptor = PinDescriptorAt(filterDescriptor, connect.PinId);
    const KSPIN_DESCRIPTOR& pinDescriptor = descriptor->PinDescriptor;
    if (!IdentifierOffered(connect.Interface, pinDescriptor.InterfacesCount, pinDescriptor.Interfaces,
                           KSINTERFACESETID_Standard) ||
        !IdentifierOffered(
            *reinterpret_cast<const KSIDENTIFIER*>(&connect.Medium), pinDescriptor.MediumsCount,
            reinterpret_cast<const KSIDENTIFIER*>(pinDescriptor.Mediums), KSMEDIUMSETID_Standard))
    {
        return STATUS_NO_MATCH;
    }
    const KSDATARANGE* matching = nullptr;
    // Stops at the first range whose major format, subformat and specifier all match; that range
    // is what SetDataFormat is given.
    for (ULONG i = 0; i < pinDescriptor.DataRangesCount && matching == nullptr; ++i)
    {
        const KSDATARANGE* range = pinDescriptor.DataRanges[i];
        if (GuidRangeMatches(range->MajorFormat, formatHead.MajorFormat) &&
            GuidRangeMatches(range->SubFormat, formatHead.SubFormat) &&
            GuidRangeMatches(range->Specifier, formatHead.Specifier))
        {
            matching = range;
        }
    }
    if (matching == nullptr)
        return STATUS_NO_MATCH;

    // The count check and the later insertion happen under one lock, so two simultaneous opens
    // cannot both take the last instance.
    std::lock_guard control(filter.ControlMutex());
    if (filter.PinCount(connect.PinId) >= descriptor->InstancesPossible)
        return STATUS_UNSUCCESSFUL;

    auto* pin = new Pin(filter, connect.PinId, connect);
    auto* format = static_cast<PKSDATAFORMAT>(
        ExAllocatePoolWithTag(NonPagedPoolNx, formatHead.FormatSize, 0x746D464B /* "KFmt" */));
    if (format == nullptr)
    {
        delete pin;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(format, parameters + sizeof(connect), formatHead.FormatSize);
    // The format goes into the pin's bag, and the failure paths below therefore delete only the
    // pin.
    pin->Bag().Add(format, nullptr);
    pin->Public()->ConnectionFormat = format;
    file->FsContext = pin;

    NTSTATUS status = STATUS_SUCCESS;
    const KSPIN_DISPATCH* dispatch = pin->Dispatch();
    // The format is offered before Create, with null for the previous format because the
    // connection has none yet. If it is refused, Create is not called.
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr)
        status = dispatch->SetDataFormat(pin->Public(), nullptr, nullptr, matching, nullptr);
    if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr)
        status = dispatch->Create(pin->Public(), irp);
    if (!NT_SUCCESS(status))
    {
        file->FsContext = nullptr;
        delete pin;
        return status;
    }
    filter.Pins()[connect.PinId].push_back(pin);
    return STATUS_SUCCESS;
}

void FreeEventsOf(Object& object, PFILE_OBJECT file)
{
    // EntriesOf returns a separate vector, so each entry can be unlinked and freed without
    // disturbing the loop.
    for (PKSEVENT_ENTRY entry : object.Events().EntriesOf(file))
        DisableEventEntry(entry);
}

NTSTATUS CloseFilter(Filter* filter, PFILE_OBJECT file, PIRP irp)
{
    // A null file selects every event on the filter, not just those of one client.
    FreeEventsOf(*filter, nullptr);
    const KSFILTER_DISPATCH* dispatch = filter->Descriptor().Dispatch;
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->Close != nullptr)
        status = dispatch->Close(filter->Public(), irp);
    Device& device = filter->OwningDevice();
    {
        // The same mutex guards the insertion in CreateFilter. It is released before the filter is
        // deleted, and the device reference was taken while the filter still existed.
        std::lock_guard guard(device.ControlMutex());
        filter->Factory().Filters().remove(filter);
    }
    file->FsContext = nullptr;
    delete filter;
    // The filter is deleted even when Close reports failure; the status is only passed on.
    return status;
}

NTSTATUS ClosePin(Pin* pin, PFILE_OBJECT file, PIRP irp)
{
    // Stopping and flushing come first, before the control mutex is taken and the minidriver's
    // Close is called, so the queue has been flushed by the time Close runs.
    pin->ChangeState(KSSTATE_STOP);
    pin->Queue().Flush();
    FreeEventsOf(*pin, nullptr);
    Filter& filter = pin->ParentFilter();
    std::lock_guard control(filter.ControlMutex());
    const KSPIN_DISPATCH* dispatch = pin->Dispatch();
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->Close != nullptr)
        status = dispatch->Close(pin->Public(), irp);
    // The pin's Id is needed to find its list, so the removal must precede the delete. The mutex
    // held here is obtained from the filter, which outlives the pin.
    filter.Pins()[pin->Public()->Id].remove(pin);
    file->FsContext = nullptr;
    delete pin;
    return status;
}

} // namespace

Object* ObjectOfFile(PFILE_OBJECT file)
{
    // The void pointer was stored as a Filter or Pin and is read back as an Object, so the Object
    // part must sit at the start of both classes. The result is null for a missing file or one
    // with no object attached.
    return file == nullptr ? nullptr : static_cast<Object*>(file->FsContext);
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    Device* device = Device::FromDeviceObject(deviceObject);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    // A related file object means the open is relative to another handle, which must be a filter,
    // and the request is for a pin. Without one, the name selects a filter factory on the device.
    if (file != nullptr && file->RelatedFileObject != nullptr)
    {
        Object* parent = ObjectOfFile(file->RelatedFileObject);
        status = parent != nullptr && parent->Type() == KsObjectTypeFilter
                     ? CreatePin(*static_cast<Filter*>(parent), file, irp)
                     : STATUS_INVALID_DEVICE_REQUEST;
    }
    else if (file != nullptr)
    {
        status = CreateFilter(*device, file, irp);
    }
    irp->IoStatus.Information = 0;
    return CompleteIrp(irp, status);
}

NTSTATUS DispatchClose(PDEVICE_OBJECT, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    Object* object = ObjectOfFile(file);
    NTSTATUS status = STATUS_SUCCESS;
    if (object != nullptr && object->Type() == KsObjectTypeFilter)
        status = CloseFilter(static_cast<Filter*>(object), file, irp);
    else if (object != nullptr && object->Type() == KsObjectTypePin)
        status = ClosePin(static_cast<Pin*>(object), file, irp);
    irp->IoStatus.Information = 0;
    return CompleteIrp(irp, status);
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (Object* object = ObjectOfFile(file))
    {
        // Only events registered through this file object go now; the close path later removes
        // whatever is left.
        FreeEventsOf(*object, file);
        // A pin whose client let go stops, so that the frames it still holds go back and the close can come.
        if (object->Type() == KsObjectTypePin)
            static_cast<Pin*>(object)->ChangeState(KSSTATE_STOP);
    }
    irp->IoStatus.Information = 0;
    return CompleteIrp(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp)
{
    Object* object = ObjectOfFile(IoGetCurrentIrpStackLocation(irp)->FileObject);
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    // Cleared before routing, so a handler can report its own byte count and a rejected request
    // reports zero.
    irp->IoStatus.Information = 0;
    if (object != nullptr && object->Type() == KsObjectTypeFilter)
        status = static_cast<Filter*>(object)->DeviceControl(irp);
    else if (object != nullptr && object->Type() == KsObjectTypePin)
        status = static_cast<Pin*>(object)->DeviceControl(irp);
    // A pending IRP now belongs to whoever kept it and may already be completed, so it must not be
    // touched here.
    if (status == STATUS_PENDING)
        return status;
    return CompleteIrp(irp, status);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp)
{
    return Device::FromDeviceObject(device)->DispatchPnp(irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp)
{
    return Device::FromDeviceObject(device)->DispatchPower(irp);
}

} // namespace tessel::ks

using namespace tessel::ks;

extern "C" PKSFILTER KsGetFilterFromIrp(PIRP Irp)
{
    Object* object = ObjectOfFile(IoGetCurrentIrpStackLocation(Irp)->FileObject);
    if (object == nullptr)
        return nullptr;
    // An IRP sent to a pin resolves to the filter that owns the pin, so handlers can use this for
    // either kind of file. Anything else gives null.
    if (object->Type() == KsObjectTypePin)
        return static_cast<Pin*>(object)->ParentFilter().Public();
    return object->Type() == KsObjectTypeFilter ? static_cast<Filter*>(object)->Public() : nullptr;
}

extern "C" PKSPIN KsGetPinFromIrp(PIRP Irp)
{
    Object* object = ObjectOfFile(IoGetCurrentIrpStackLocation(Irp)->FileObject);
    return object != nullptr && object->Type() == KsObjectTypePin ? static_cast<Pin*>(object)->Public()
                                                                  : nullptr;
}
