// Filter factories: the create items of a device and the device interfaces that name them.
#include "Objects.h"

#include <km/standin/GuidText.h>

namespace tessel::ks
{

FilterFactory::FilterFactory(Device& device, const KSFILTER_DESCRIPTOR* descriptor,
                             std::wstring referenceString)
    : Object(KsObjectTypeFilterFactory, &device), referenceString_(std::move(referenceString))
{
    BindSlot(slot_, this);
    slot_.record.FilterDescriptor = descriptor;
    slot_.record.Bag = Bag().Handle();
}

FilterFactory::~FilterFactory()
{
    // The interfaces go down before the link strings are freed, since disabling names each
    // interface by its string.
    SetInterfacesState(false);
    for (UNICODE_STRING& link : links_)
        ExFreePool(link.Buffer);
    Bag().FreeAll();
}

NTSTATUS FilterFactory::RegisterInterfaces()
{
    const KSFILTER_DESCRIPTOR& descriptor = *slot_.record.FilterDescriptor;
    UNICODE_STRING reference;
    reference.Buffer = referenceString_.data();
    // UNICODE_STRING counts bytes without a terminator: 38 characters make a Length of 76. The
    // buffer is borrowed from referenceString_, not copied.
    reference.Length = static_cast<USHORT>(referenceString_.size() * sizeof(WCHAR));
    reference.MaximumLength = reference.Length;
    for (ULONG i = 0; i < descriptor.CategoriesCount; ++i)
    {
        UNICODE_STRING link{};
        NTSTATUS status = IoRegisterDeviceInterface(OwningDevice().Public()->PhysicalDeviceObject,
                                                    &descriptor.Categories[i],
                                                    referenceString_.empty() ? nullptr : &reference, &link);
        if (!NT_SUCCESS(status))
            return status;
        // The factory now owns the link's buffer. If a later category fails, the links gathered so
        // far stay in the list, and the destructor disables and frees them.
        links_.push_back(link);
    }
    return STATUS_SUCCESS;
}

// Tries every link even after a failure and returns the first error. If the second and third of
// three links fail, the first is still switched and the second's status is returned.
NTSTATUS FilterFactory::SetInterfacesState(bool enabled)
{
    NTSTATUS result = STATUS_SUCCESS;
    for (UNICODE_STRING& link : links_)
    {
        NTSTATUS status = IoSetDeviceInterfaceState(&link, enabled ? TRUE : FALSE);
        if (!NT_SUCCESS(status) && NT_SUCCESS(result))
            result = status;
    }
    return result;
}

// Null asks for the first filter. Otherwise the flag turns true only after the match has been
// passed, so the next turn of the loop returns its successor. The last filter, or one not in the
// list, gives null.
Filter* FilterFactory::NextFilter(Filter* after)
{
    bool found = after == nullptr;
    for (Filter* filter : filters_)
    {
        if (found)
            return filter;
        found = filter == after;
    }
    return nullptr;
}

} // namespace tessel::ks

using namespace tessel::ks;

extern "C" NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                                          PWSTR RefString, PSECURITY_DESCRIPTOR, ULONG CreateItemFlags,
                                          PFNKSFILTERFACTORYPOWER, PFNKSFILTERFACTORYPOWER,
                                          PKSFILTERFACTORY* FilterFactory)
{
    if (Descriptor == nullptr)
        return STATUS_INVALID_PARAMETER;
    Device* device = Device::FromDeviceObject(DeviceObject);
    std::wstring reference;
    // An explicit reference string wins over the descriptor's GUID. With neither, the reference
    // stays empty and RegisterInterfaces passes null for it.
    if (RefString != nullptr)
        reference = RefString;
    else if (Descriptor->ReferenceGuid != nullptr)
        reference = tessel::km::GuidText(*Descriptor->ReferenceGuid);

    std::lock_guard guard(device->ControlMutex());
    auto factory = std::make_unique<tessel::ks::FilterFactory>(*device, Descriptor, reference);
    NTSTATUS status = factory->RegisterInterfaces();
    if (!NT_SUCCESS(status))
        return status;
    // The create item holds a plain pointer, while Factories holds the owner. Both are added only
    // after the registration succeeded, so a failure leaves no item that points to a destroyed
    // factory.
    device->CreateItems().push_back({reference, factory.get(), CreateItemFlags});
    if (FilterFactory != nullptr)
        *FilterFactory = factory->Public();
    // The move comes last because it empties `factory`. The object itself stays in place, so the
    // pointers handed out above remain valid.
    device->Factories().push_back(std::move(factory));
    return STATUS_SUCCESS;
}

extern "C" NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState)
{
    return FilterFactory::FromRecord(FilterFactory)->SetInterfacesState(NewState != FALSE);
}

extern "C" PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory)
{
    return FilterFactory::FromRecord(FilterFactory)->SymbolicLink();
}

extern "C" PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY FilterFactory)
{
    Filter* filter = FilterFactory::FromRecord(FilterFactory)->NextFilter(nullptr);
    return filter == nullptr ? nullptr : filter->Public();
}

extern "C" PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER Filter)
{
    auto* self = Filter::FromRecord(Filter);
    tessel::ks::Filter* next = self->Factory().NextFilter(self);
    return next == nullptr ? nullptr : next->Public();
}
