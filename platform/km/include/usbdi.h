// USB driver interface: the URB definitions and the internal IOCTLs a client driver sends.
#pragma once

#include <usb.h>
#include <usbioctl.h>

typedef struct _USBD_VERSION_INFORMATION
{
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
} USBD_VERSION_INFORMATION, *PUSBD_VERSION_INFORMATION;
