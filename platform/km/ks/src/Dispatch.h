// The class driver's dispatch routines, installed in the minidriver's driver object.
#pragma once

#include <wdm.h>

#include <ks.h>

namespace tessel::ks
{

NTSTATUS InitializeDriver(PDRIVER_OBJECT driver, const KSDEVICE_DESCRIPTOR* descriptor);
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);

NTSTATUS DispatchCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);

} // namespace tessel::ks
