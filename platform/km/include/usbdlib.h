// USBD helper library: URB sizes, URB builders, descriptor parsing and configuration requests.
#pragma once

#include <usbdi.h>

// Ties one interface the driver wants to the record the bus driver fills in for it. An array of
// these goes into USBD_CreateConfigurationRequestEx: the first member is input, the second is
// output.
typedef struct _USBD_INTERFACE_LIST_ENTRY
{
    // Set by the caller, typically from USBD_ParseConfigurationDescriptorEx. By the WDK
    // convention, an entry with a null descriptor ends the list, so an array for two interfaces
    // has three entries.
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    // Points into the URB's own allocation, so it dangles once the URB is freed. Copy the pipe
    // handles and anything else still needed before calling ExFreePool.
    PUSBD_INTERFACE_INFORMATION Interface;
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;
// Two 8-byte pointers make 16, so this header only compiles for 64-bit targets.
static_assert(sizeof(USBD_INTERFACE_LIST_ENTRY) == 16, "USBD_INTERFACE_LIST_ENTRY layout");

// The URB structure already holds one packet descriptor, hence (n)-1: 8 packets need the structure
// plus 7 more descriptors. n must be at least 1, because an unsigned zero would wrap in the
// subtraction.
#define GET_ISO_URB_SIZE(n)                                                                                  \
    (sizeof(struct _URB_ISOCH_TRANSFER) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * ((n)-1))
// The interface record already contains one pipe record, which is taken off again: 3 endpoints
// give the record plus 2 pipes. The subtraction comes last, so 0 endpoints also works and gives a
// size below sizeof(USBD_INTERFACE_INFORMATION).
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                                                \
    (sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * (numEndpoints) -                   \
     sizeof(USBD_PIPE_INFORMATION))
// Same arithmetic as GET_USBD_INTERFACE_SIZE, but for the whole URB around a single interface.
// totalPipes is the pipe count of the alternate setting being selected.
#define GET_SELECT_INTERFACE_REQUEST_SIZE(totalPipes)                                                        \
    (sizeof(struct _URB_SELECT_INTERFACE) + sizeof(USBD_PIPE_INFORMATION) * (totalPipes) -                   \
     sizeof(USBD_PIPE_INFORMATION))
// The URB embeds one interface record, and each interface record embeds one pipe record. For 2
// interfaces with 5 pipes in total this gives the URB plus 1 interface record plus 5 - 2 = 3 pipe
// records. totalPipes is the sum over all the interfaces, not a count per interface.
#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(totalInterfaces, totalPipes)                                   \
    (sizeof(struct _URB_SELECT_CONFIGURATION) + sizeof(USBD_INTERFACE_INFORMATION) * (totalInterfaces) -     \
     sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * (totalPipes) -                     \
     sizeof(USBD_PIPE_INFORMATION) * (totalInterfaces))

// length is the size of the URB itself, while transferBufferLength is the size of the data. Only
// the fields named here are written, so zero the URB beforehand if the rest matters. The urb
// argument is expanded once per assignment and must have no side effects. The do/while (0) lets
// the macro stand as one statement, for instance in an unbraced if.
#define UsbBuildGetDescriptorRequest(urb, length, descriptorType, descriptorIndex, languageId,               \
                                     transferBuffer, transferBufferMDL, transferBufferLength, link)          \
    do                                                                                                       \
    {                                                                                                        \
        (urb)->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;                                 \
        (urb)->UrbHeader.Length = (length);                                                                  \
        (urb)->UrbControlDescriptorRequest.TransferBufferLength = (transferBufferLength);                    \
        (urb)->UrbControlDescriptorRequest.TransferBufferMDL = (transferBufferMDL);                          \
        (urb)->UrbControlDescriptorRequest.TransferBuffer = (transferBuffer);                                \
        (urb)->UrbControlDescriptorRequest.DescriptorType = (descriptorType);                                \
        (urb)->UrbControlDescriptorRequest.Index = (descriptorIndex);                                        \
        (urb)->UrbControlDescriptorRequest.LanguageId = (languageId);                                        \
        (urb)->UrbControlDescriptorRequest.UrbLink = (link);                                                 \
    } while (0)

// Writes the header and the descriptor pointer only. The interface records behind them have to be
// filled in separately, which USBD_CreateConfigurationRequestEx does for a list of interfaces. A
// null descriptor is the usual way to put the device into its unconfigured state.
#define UsbBuildSelectConfigurationRequest(urb, length, configurationDescriptor)                             \
    do                                                                                                       \
    {                                                                                                        \
        (urb)->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;                                       \
        (urb)->UrbHeader.Length = (length);                                                                  \
        (urb)->UrbSelectConfiguration.ConfigurationDescriptor = (configurationDescriptor);                   \
    } while (0)

// Interface.Length is what remains of the URB after the header and the configuration handle, that
// is the interface record with all its pipes. With length from
// GET_SELECT_INTERFACE_REQUEST_SIZE(3) it equals GET_USBD_INTERFACE_SIZE(3). The pipe records
// themselves are not touched. length is expanded twice.
#define UsbBuildSelectInterfaceRequest(urb, length, configurationHandle, interfaceNumber, alternateSetting)  \
    do                                                                                                       \
    {                                                                                                        \
        (urb)->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;                                           \
        (urb)->UrbHeader.Length = (length);                                                                  \
        (urb)->UrbSelectInterface.Interface.AlternateSetting = (alternateSetting);                           \
        (urb)->UrbSelectInterface.Interface.InterfaceNumber = (interfaceNumber);                             \
        (urb)->UrbSelectInterface.Interface.Length =                                                         \
            (USHORT)((length) - sizeof(struct _URB_HEADER) - sizeof(USBD_CONFIGURATION_HANDLE));             \
        (urb)->UrbSelectInterface.ConfigurationHandle = (configurationHandle);                               \
    } while (0)

// One function code serves both transfer types, because the pipe handle already identifies the
// endpoint. That handle comes out of a completed select-configuration or select-interface request.
// The direction and whether a short read is acceptable travel in transferFlags.
#define UsbBuildInterruptOrBulkTransferRequest(urb, length, pipeHandle, transferBuffer, transferBufferMDL,   \
                                               transferBufferLength, transferFlags, link)                    \
    do                                                                                                       \
    {                                                                                                        \
        (urb)->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;                                 \
        (urb)->UrbHeader.Length = (length);                                                                  \
        (urb)->UrbBulkOrInterruptTransfer.PipeHandle = (pipeHandle);                                         \
        (urb)->UrbBulkOrInterruptTransfer.TransferBufferLength = (transferBufferLength);                     \
        (urb)->UrbBulkOrInterruptTransfer.TransferBufferMDL = (transferBufferMDL);                           \
        (urb)->UrbBulkOrInterruptTransfer.TransferBuffer = (transferBuffer);                                 \
        (urb)->UrbBulkOrInterruptTransfer.TransferFlags = (transferFlags);                                   \
        (urb)->UrbBulkOrInterruptTransfer.UrbLink = (link);                                                  \
    } while (0)

// The function code is a parameter because vendor and class requests to a device, interface or
// endpoint each have their own. Here cmd comes before length, and transferFlags before
// reservedBits; these are all plain numbers, so swapped arguments still compile.
#define UsbBuildVendorRequest(urb, cmd, length, transferFlags, reservedBits, request, value, index,          \
                              transferBuffer, transferBufferMDL, transferBufferLength, link)                 \
    do                                                                                                       \
    {                                                                                                        \
        (urb)->UrbHeader.Function = (cmd);                                                                   \
        (urb)->UrbHeader.Length = (length);                                                                  \
        (urb)->UrbControlVendorClassRequest.TransferBufferLength = (transferBufferLength);                   \
        (urb)->UrbControlVendorClassRequest.TransferBufferMDL = (transferBufferMDL);                         \
        (urb)->UrbControlVendorClassRequest.TransferBuffer = (transferBuffer);                               \
        (urb)->UrbControlVendorClassRequest.RequestTypeReservedBits = (reservedBits);                        \
        (urb)->UrbControlVendorClassRequest.Request = (request);                                             \
        (urb)->UrbControlVendorClassRequest.Value = (value);                                                 \
        (urb)->UrbControlVendorClassRequest.Index = (index);                                                 \
        (urb)->UrbControlVendorClassRequest.TransferFlags = (transferFlags);                                 \
        (urb)->UrbControlVendorClassRequest.UrbLink = (link);                                                \
    } while (0)

#ifdef __cplusplus
extern "C"
{
#endif

    // Finds an interface descriptor at or after StartPosition matching every criterion that is not -1.
    PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
        PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition, LONG InterfaceNumber,
        LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass, LONG InterfaceProtocol);

    // Builds a select-configuration URB from pool memory for the listed interfaces and points each list
    // entry's Interface at its record inside the URB. The caller frees the URB with ExFreePool.
    PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                           PUSBD_INTERFACE_LIST_ENTRY InterfaceList);

#ifdef __cplusplus
}
#endif
