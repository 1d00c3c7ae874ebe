// The streaming side of a device as the driver builds it: the audio engine with its stream router, the
// transport's isochronous and MIDI transfers, and the MIDI device side.
#pragma once

#include "usb/StreamingLinks.h"

NTSTATUS CreateStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                              StreamingParts* parts);
