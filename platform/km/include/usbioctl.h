// Internal IOCTLs of the USB stack and the topology address record.
#pragma once

#include <basetsd.h>

// CTL_CODE(FILE_DEVICE_USB, function, METHOD_NEITHER, FILE_ANY_ACCESS)
#define IOCTL_INTERNAL_USB_SUBMIT_URB 0x00220003
#define IOCTL_INTERNAL_USB_CYCLE_PORT 0x0022001F
#define IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS 0x0022043F

typedef struct _USB_TOPOLOGY_ADDRESS
{
    ULONG PciBusNumber;
    ULONG PciDeviceNumber;
    ULONG PciFunctionNumber;
    ULONG Reserved;
    USHORT RootHubPortNumber;
    USHORT HubPortNumber[5];
    USHORT Reserved2;
} USB_TOPOLOGY_ADDRESS, *PUSB_TOPOLOGY_ADDRESS;
static_assert(sizeof(USB_TOPOLOGY_ADDRESS) == 32, "USB_TOPOLOGY_ADDRESS layout");
