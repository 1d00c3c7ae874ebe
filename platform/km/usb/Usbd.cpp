// The USBD helper library: descriptor parsing and select-configuration URBs.
#include <wdm.h>
#include <usbdlib.h>

namespace
{

constexpr ULONG kUsbdTag = 0x44425355; // "USBD"

// The end of the configuration's descriptors, as wTotalLength gives it.
PUCHAR ConfigurationEnd(PUSB_CONFIGURATION_DESCRIPTOR configuration)
{
    return reinterpret_cast<PUCHAR>(configuration) + configuration->wTotalLength;
}

} // namespace

// Walks the descriptors in order from StartPosition and returns the first interface that meets all
// the criteria, where -1 accepts any value. The result points into the caller's buffer; to find
// further matches, call again with a start just past it.
extern "C" PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
    LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol)
{
    if (!ConfigurationDescriptor || !StartPosition)
        return nullptr;
    auto begin = reinterpret_cast<PUCHAR>(ConfigurationDescriptor);
    PUCHAR end = ConfigurationEnd(ConfigurationDescriptor);
    auto at = static_cast<PUCHAR>(StartPosition);
    // A start at or beyond the end needs no check of its own, because the loop condition fails at
    // once.
    if (at < begin)
        return nullptr;
    // A descriptor is looked at only while its header lies inside the configuration; a zero bLength ends the
    // walk instead of looping on the same descriptor.
    while (at + sizeof(USB_COMMON_DESCRIPTOR) <= end)
    {
        auto common = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(at);
        if (common->bLength == 0)
            return nullptr;
        // The descriptor must both claim the full interface size and fit before the end, since the
        // fields compared below lie beyond the two-byte common header.
        if (common->bDescriptorType == USB_INTERFACE_DESCRIPTOR_TYPE &&
            common->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR) &&
            at + sizeof(USB_INTERFACE_DESCRIPTOR) <= end)
        {
            auto d = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(at);
            if ((InterfaceNumber == -1 || d->bInterfaceNumber == InterfaceNumber) &&
                (AlternateSetting == -1 || d->bAlternateSetting == AlternateSetting) &&
                (InterfaceClass == -1 || d->bInterfaceClass == InterfaceClass) &&
                (InterfaceSubClass == -1 || d->bInterfaceSubClass == InterfaceSubClass) &&
                (InterfaceProtocol == -1 || d->bInterfaceProtocol == InterfaceProtocol))
                return d;
        }
        // Descriptors of other types, such as endpoints, are stepped over by their own length.
        at += common->bLength;
    }
    return nullptr;
}

// Works in two passes over the list, one to size the URB and one to fill it, so both have to
// compute the record sizes alike. The caller frees the result with ExFreePool.
extern "C" PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                                  PUSBD_INTERFACE_LIST_ENTRY InterfaceList)
{
    if (!ConfigurationDescriptor || !InterfaceList)
        return nullptr;
    ULONG interfaces = 0;
    // The structure already embeds one interface record; it is taken off because the loop adds the
    // full size of every record, including the first.
    SIZE_T size = sizeof(struct _URB_SELECT_CONFIGURATION) - sizeof(USBD_INTERFACE_INFORMATION);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor; ++entry)
    {
        size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
        ++interfaces;
    }
    // The URB header stores its length in 16 bits, so a larger request could not be described.
    if (interfaces == 0 || size > 0xFFFF)
        return nullptr;

    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kUsbdTag));
    if (!urb)
        return nullptr;
    RtlZeroMemory(urb, size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;

    auto at = reinterpret_cast<PUCHAR>(&urb->UrbSelectConfiguration.Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor; ++entry)
    {
        PUSB_INTERFACE_DESCRIPTOR d = entry->InterfaceDescriptor;
        auto info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
        info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(d->bNumEndpoints));
        info->InterfaceNumber = d->bInterfaceNumber;
        info->AlternateSetting = d->bAlternateSetting;
        info->NumberOfPipes = d->bNumEndpoints;
        PUSBD_PIPE_INFORMATION pipes = info->Pipes;
        // The remaining pipe fields stay zero from the clearing above, to be filled in when the
        // configuration is selected.
        for (ULONG i = 0; i < d->bNumEndpoints; ++i)
            pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        // These pointers lead into the URB, which gives the caller each interface's results but
        // only until the URB is freed.
        entry->Interface = info;
        at += info->Length;
    }
    return urb;
}
