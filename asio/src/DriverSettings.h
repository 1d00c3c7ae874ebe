// The driver's settings in the registry (HKLM, written by the installer): its display name, the folder of the
// package's software, the device-control client library and the control-panel program.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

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

// A device's information block from the device-control client library: bytes 0 to 15 and 152 to 167 name
// its instance key.
inline constexpr std::size_t kDeviceInfoBlockBytes = 256;

// DeviceInstanceKey: DriverSettingsKey\<bytes 0-15>\Instances\<bytes 152-167> (upper-case hexadecimal),
// opened for reading in the 32-bit view; null when it does not exist.
HKEY OpenDeviceInstanceKey(const std::uint8_t (&block)[kDeviceInfoBlockBytes]);
// The instance key's LastPath (the interface path of the device's control filter), terminated; false when the
// key or the value is missing or the value does not fit.
bool ReadLastPath(const std::uint8_t (&block)[kDeviceInfoBlockBytes], char (&path)[kSettingsValueBytes]);

} // namespace tessel::asio
