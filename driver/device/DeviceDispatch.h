// Driver entry and the kernel-streaming device dispatch.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "device/DriverComponents.h"

// Registers the device descriptor built from components with kernel streaming and hooks the
// unload routine. PASSIVE_LEVEL, as DriverEntry.
NTSTATUS InitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                          const DriverComponents* components);

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
