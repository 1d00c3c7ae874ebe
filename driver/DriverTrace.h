// The driver's debug output: one line per event, prefixed with the driver's name, for the kernel debugger.
// Errors and warnings are shown; trace and info messages only when TraceLevelShown is raised.
#pragma once

#include <wdm.h>

constexpr ULONG TraceLevelShown = DPFLTR_WARNING_LEVEL;

constexpr bool TraceShown(ULONG level)
{
    return level <= TraceLevelShown;
}

#define DriverTrace(level, format, ...)                                                                      \
    (TraceShown(level) ? (void)DbgPrint("CorvidTessel: " format "\n" __VA_OPT__(, ) __VA_ARGS__) : (void)0)
