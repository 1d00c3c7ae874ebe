// Kernel registry reads and writes for the checks of the driver's tests.
#pragma once

#include <wdm.h>

#include <optional>
#include <string>

namespace tessel::driver_test
{

std::optional<ULONG> ReadDword(const std::wstring& keyPath, const std::wstring& valueName);
std::optional<std::wstring> ReadString(const std::wstring& keyPath, const std::wstring& valueName);
void WriteValue(const std::wstring& keyPath, const std::wstring& valueName, ULONG type, const void* data,
                ULONG length);
bool ValueExists(const std::wstring& keyPath, const std::wstring& valueName);

// The driver's key as the package installs it.
void CreateDriverSettingsKey();

// The driver's key, and the Tessel's port-settings key below it.
std::wstring DriverBasePath();
std::wstring TesselPortSettingsKey();

} // namespace tessel::driver_test
