// The driver's settings in the registry (HKLM, written by the installer): its display name, the folder of the
// package's software, the device-control client library and the control-panel program.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tessel::asio
{

// HKEY_LOCAL_MACHINE\<DriverSettingsKey>.
inline constexpr char kDriverSettingsKey[] = "Software\\Dunmere\\Audio\\Drivers"
                                             "\\"
                                             "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

// Every value is read into at most this many bytes, its terminating NUL included.
inline constexpr std::size_t kSettingsValueBytes = 260;

// Reads a narrow REG_SZ value of DriverSettingsKey in the given view (0 for the process's own view, or
// KEY_WOW64_32KEY) into `destination`, which always ends terminated. False when the key or value is missing,
// is not text, or does not fit.
bool ReadDriverSetting(const char* valueName, REGSAM view, char (&destination)[kSettingsValueBytes]);

// SoftwarePath "\" DeviceInterfaceLib, or null when a value is missing or the path does not fit. Built once;
// a failed look-up is tried again on the next call.
const char* GetDeviceInterfaceLibPath();
// SoftwarePath "\" ControlPanelApp from the 32-bit view, cached the same way.
const char* GetControlPanelAppPath();
// DriverName " ASIO" from the 32-bit view, at most 31 characters; empty until the value can be read.
void GetDriverDisplayName(char (&name)[32]);

} // namespace tessel::asio
