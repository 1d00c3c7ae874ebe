// Entry points into the kernel-style exception test code (SehKernelCode.cpp).
#pragma once

#include <ntdef.h>

NTSTATUS SehCatch(NTSTATUS code);
NTSTATUS SehFilterPassesOthersOutward(NTSTATUS code);
NTSTATUS SehRaiseFromHandler();
NTSTATUS SehLeftFramesDoNotCatch();
void SehRaiseUnhandled(NTSTATUS code);
int SehVolatileLocalsKeepBodyChanges(int steps);

#include <wdm.h>

// Locks a user buffer in an MDL as the driver does: a failed probe frees the MDL and answers the
// exception code.
NTSTATUS SehLockUserBuffer(PVOID buffer, ULONG length, LOCK_OPERATION operation, PMDL* locked);
