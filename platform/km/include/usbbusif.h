// The USB bus interface a client driver gets with IRP_MN_QUERY_INTERFACE.
#pragma once

#include <wdm.h>
#include <usbdi.h>

// Defines the table of functions through which a client driver calls the USB bus driver directly
// instead of sending a request for each call. The client queries for this GUID with one of the
// version numbers below and receives the matching structure filled in. It then passes the table's
// BusContext as the first argument of each function. The structures grow by inheritance, so code
// written for an older version can use the front part of a newer table.
inline constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = {
    0xb1a96a13, 0x3de0, 0x4574, {0x9b, 0x01, 0xc0, 0x8f, 0xea, 0xb3, 0x18, 0xd6}};

#define USB_BUSIF_USBDI_VERSION_0 0x0000
#define USB_BUSIF_USBDI_VERSION_1 0x0001
#define USB_BUSIF_USBDI_VERSION_2 0x0002
#define USB_BUSIF_USBDI_VERSION_3 0x0003

typedef VOID (*PUSB_BUSIFFN_GETUSBDI_VERSION)(PVOID BusContext, PUSBD_VERSION_INFORMATION VersionInformation,
                                              PULONG HcdCapabilities);
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_BUS_TIME)(PVOID BusContext, PULONG CurrentUsbFrame);
typedef NTSTATUS (*PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB)(PVOID BusContext, PURB Urb);
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_BUS_INFORMATION)(PVOID BusContext, ULONG Level,
                                                       PVOID BusInformationBuffer,
                                                       PULONG BusInformationBufferLength,
                                                       PULONG BusInformationActualLength);
typedef BOOLEAN (*PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED)(PVOID BusContext);
typedef NTSTATUS (*PUSB_BUSIFFN_ENUM_LOG_ENTRY)(PVOID BusContext, ULONG DriverTag, ULONG EnumTag, ULONG P1,
                                                ULONG P2);
// The bus's current microframe: eight to a USB frame, so the frame number is the value divided by eight.
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_BUS_TIME_EX)(PVOID BusContext, PULONG HighSpeedFrameCounter);
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_CONTROLLER_TYPE)(PVOID BusContext, PULONG HcdiOptionFlags,
                                                       PUSHORT PciVendorId, PUSHORT PciDeviceId,
                                                       PUCHAR PciClass, PUCHAR PciSubClass,
                                                       PUCHAR PciRevisionId, PUCHAR PciProgIf);

// The first five fields match the generic INTERFACE header of wdm.h, which lets a query pass the
// table as a PINTERFACE. Size and Version must describe the same structure, for example 0x60 with
// version 3. Four bytes of padding after Version align BusContext at 8.
typedef struct _USB_BUS_INTERFACE_USBDI_V0
{
    USHORT Size;
    USHORT Version;
    PVOID BusContext;
    PINTERFACE_REFERENCE InterfaceReference;
    // Call it with BusContext once the table is no longer needed, and use none of the functions
    // afterwards.
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PUSB_BUSIFFN_GETUSBDI_VERSION GetUSBDIVersion;
    PUSB_BUSIFFN_QUERY_BUS_TIME QueryBusTime;
    PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB SubmitIsoOutUrb;
    PUSB_BUSIFFN_QUERY_BUS_INFORMATION QueryBusInformation;
} USB_BUS_INTERFACE_USBDI_V0, *PUSB_BUS_INTERFACE_USBDI_V0;

// Each version is the one before with its functions appended.
typedef struct _USB_BUS_INTERFACE_USBDI_V1 : _USB_BUS_INTERFACE_USBDI_V0
{
    // Present only when version 1 or later was obtained; a version 0 table ends at 0x40, exactly
    // where this pointer would be.
    PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED IsDeviceHighSpeed;
} USB_BUS_INTERFACE_USBDI_V1, *PUSB_BUS_INTERFACE_USBDI_V1;

typedef struct _USB_BUS_INTERFACE_USBDI_V2 : _USB_BUS_INTERFACE_USBDI_V1
{
    PUSB_BUSIFFN_ENUM_LOG_ENTRY EnumLogEntry;
} USB_BUS_INTERFACE_USBDI_V2, *PUSB_BUS_INTERFACE_USBDI_V2;

typedef struct _USB_BUS_INTERFACE_USBDI_V3 : _USB_BUS_INTERFACE_USBDI_V2
{
    PUSB_BUSIFFN_QUERY_BUS_TIME_EX QueryBusTimeEx;
    PUSB_BUSIFFN_QUERY_CONTROLLER_TYPE QueryControllerType;
} USB_BUS_INTERFACE_USBDI_V3, *PUSB_BUS_INTERFACE_USBDI_V3;

// Confirms that inheritance adds nothing but the new pointers: 0x40 + 8 = 0x48, + 8 = 0x50, + 16 =
// 0x60. A virtual function in any of these structures would put a hidden pointer into the layout
// and break the match with the binary interface.
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V0) == 0x40, "USB_BUS_INTERFACE_USBDI_V0 layout");
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V1) == 0x48, "USB_BUS_INTERFACE_USBDI_V1 layout");
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V2) == 0x50, "USB_BUS_INTERFACE_USBDI_V2 layout");
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V3) == 0x60, "USB_BUS_INTERFACE_USBDI_V3 layout");
