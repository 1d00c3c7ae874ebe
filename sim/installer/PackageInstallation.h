// What the driver package's installation writes to the registry, shared by the Windows Installer stand-in
// (which installs the simulated packages) and the demo (which installs the package directly): the driver
// settings key, the uninstall entry and the audio-device monitor service.
#pragma once

#include <windows.h>

#include <string>

namespace tessel::installer
{

inline constexpr wchar_t kDriverSettingsKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
inline constexpr wchar_t kSettingsBackupKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\SettingsBackup_{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr wchar_t kMonitorServiceName[] = L"CorvidTesselAudioDevMon";
inline constexpr wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";

// A registry key opened (created when missing) for writing; throws std::runtime_error naming the key when it
// cannot be created or written.
class WritableKey
{
public:
    WritableKey(HKEY root, const std::wstring& path, REGSAM view);
    ~WritableKey();
    WritableKey(const WritableKey&) = delete;
    WritableKey& operator=(const WritableKey&) = delete;

    // A REG_SZ value ("" names the key's default value).
    void Set(const std::wstring& name, const std::wstring& text);
    void SetDword(const std::wstring& name, DWORD value);

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

struct DriverSettings
{
    std::wstring driverName = L"Corvid Tessel";
    std::wstring softwarePath; // Windows path of the folder holding the package's user-mode files
    std::wstring deviceInterfaceLib = L"DeviceControlClient.dll";
    std::wstring controlPanelApp = L"TesselPanel.exe";
    std::wstring productCode; // not written when empty
};

// The driver settings key in one registry view (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
void WriteDriverSettings(const DriverSettings& settings, REGSAM view);

// The uninstall entry of a product code (64-bit view), with its DisplayVersion.
void WriteUninstallEntry(const std::wstring& productCode, const std::wstring& displayName,
                         const std::wstring& version);

// The audio-device monitor service, as a service of its own process started at boot.
void WriteMonitorService(const std::wstring& imagePath);

// Removes what the installation wrote: the driver settings key (32-bit view), the uninstall entry and the
// monitor service. Missing keys are no error.
void RemoveInstallation(const std::wstring& productCode);

// Windows' own registration of its installer: opening a ".msi" file runs `installerPath` with /i and the
// file.
void RegisterWindowsInstaller(const std::wstring& installerPath);

} // namespace tessel::installer
