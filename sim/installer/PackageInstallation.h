// What the driver package's installation writes to the registry, shared by the Windows Installer stand-in
// (which installs the simulated packages) and the tools (which register the package directly when their
// machine has no installation): the driver's service, the driver settings key, the uninstall entry, the ASIO
// driver's registration and the audio-device monitor service.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tessel::installer
{

inline constexpr wchar_t kDriverSettingsKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
inline constexpr wchar_t kSettingsBackupKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\SettingsBackup_{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
inline constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr wchar_t kMonitorServiceName[] = L"CorvidTesselAudioDevMon";
inline constexpr wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr wchar_t kDriverServiceName[] = L"CorvidTessel";
inline constexpr wchar_t kTesselHardwareId[] = L"USB\\VID_3E6D&PID_5C1B";
inline constexpr wchar_t kAsioListKey[] = L"SOFTWARE\\ASIO\\";
inline constexpr wchar_t kAsioDriverName[] = L"Corvid Tessel ASIO";
inline constexpr wchar_t kAsioClassId[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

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
    void SetExpandable(const std::wstring& name, const std::wstring& text);
    void SetMultiple(const std::wstring& name, const std::vector<std::wstring>& texts);

private:
    void Write(const std::wstring& name, DWORD type, const void* data, size_t bytes);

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

// The package's files: the kernel driver image (a host path, as the service's ImagePath) and the Windows path
// of the folder that holds its user-mode files (the ASIO driver, the client library, the control panel).
struct PackageFiles
{
    std::string driverImage;
    std::string softwareFolder;
};

// The installed product as its uninstall entry shows it.
struct InstalledProduct
{
    std::wstring productCode;
    std::wstring displayName;
    std::wstring version;
};

// Everything the package's installation registers: the driver's service with the hardware ID it serves, the
// driver settings key in both views (32-bit programs and the kernel driver read the 32-bit one, 64-bit ASIO
// hosts take the client library's path from the 64-bit one), the uninstall entry, the ASIO driver's COM class
// and its entry in the ASIO driver list. Answers one line per key written, for a tool's output.
std::vector<std::string> WritePackageRegistration(const PackageFiles& files, const InstalledProduct& product);

// The installed package: the product code in the driver settings (32-bit view) whose uninstall entry exists;
// nothing when the machine holds no installation.
std::optional<InstalledProduct> FindInstalledProduct();

// Removes what the installation wrote. Missing keys are no error.
void RemoveInstallation(const std::wstring& productCode);

// Windows' own registration of its installer: opening a ".msi" file runs `installerPath` with /i and the
// file.
void RegisterWindowsInstaller(const std::wstring& installerPath);

} // namespace tessel::installer
