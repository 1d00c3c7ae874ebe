// Entry points into the kernel-style exception test code (SehKernelCode.cpp).
#pragma once

#include <ntdef.h>

NTSTATUS SehCatch(NTSTATUS code);
NTSTATUS SehFilterPassesOthersOutward(NTSTATUS code);
NTSTATUS SehRaiseFromHandler();
NTSTATUS SehLeftFramesDoNotCatch();
void SehRaiseUnhandled(NTSTATUS code);
int SehVolatileLocalsKeepBodyChanges(int steps);
