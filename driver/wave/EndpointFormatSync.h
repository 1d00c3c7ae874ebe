// Keeps the default formats Windows stores for this device's audio endpoints at the device's
// sample rate, so that shared-mode audio follows a rate change.
#pragma once

#include <wdm.h>

// Hardware-ID characters an endpoint's device text must match.
constexpr ULONG EndpointHardwareIdChars = 21;

// Rewrites nSamplesPerSec and nAvgBytesPerSec of the stored formats of every capture and render
// endpoint under MMDevices whose device text names hardwareId. PASSIVE_LEVEL. Answers the status
// that ended the last enumeration, or the failure to open a root.
NTSTATUS SyncEndpointFormatsAtPassiveLevel(const WCHAR* hardwareId, ULONG rate);

// True when an endpoint's device text (as stored, terminator optional, textChars characters) names
// the device of hardwareId: from its fifth character on it holds the hardware ID's first
// EndpointHardwareIdChars characters (all of them when it is shorter), compared by their low bytes
// with the case bit ignored.
bool EndpointTextNamesDevice(const WCHAR* text, ULONG textChars, const WCHAR* hardwareId);
