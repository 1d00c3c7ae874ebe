// The Windows Installer stand-in, "msiexec.exe": installs a simulated package (/i <package>) by writing what
// the real package writes to the registry, or removes a product (/x <product code>). It logs its command line
// and what it found when it ran (see InstallerLog.h), and ends with the package's exit code, or with the one
// a test chose in TESSEL_INSTALLER_EXIT_CODE.
#include "InstallerLog.h"
#include "InstallerPackage.h"
#include "PackageInstallation.h"

#include <windows.h>

#include <tessel/um/Control.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace tessel::installer;

namespace
{

// Windows Installer's own exit codes.
constexpr UINT kSuccess = 0;
constexpr UINT kRestartRequired = 3010;
constexpr UINT kInvalidCommandLine = 1639;
constexpr UINT kPackageOpenFailed = 1619;
constexpr UINT kPackageInvalid = 1620;

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

bool IsOption(const std::string& argument, const char* name)
{
    if (argument.empty() || (argument[0] != '/' && argument[0] != '-'))
        return false;
    const std::string word = argument.substr(1);
    if (word.size() != std::char_traits<char>::length(name))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(word[i])) != name[i])
            return false;
    return true;
}

// Reads the package the way Windows Installer opens it: for reading, sharing reading only.
std::optional<std::string> ReadPackage(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        AppendToInstallerLog("msiexec: cannot open the package (" + std::to_string(GetLastError()) + ")");
        return std::nullopt;
    }
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    const BOOL ok = ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok)
        return std::nullopt;
    text.resize(read);
    return text;
}

// Whether anybody else could change the package while it is being installed.
bool PackageWritable(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool KeyExists(const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The package's files: the driver image the build made, and its user-mode files where the build put them.
PackageFiles InstalledFiles()
{
    std::string folder = tessel::um::SystemDirectory();
    for (char& unit : folder)
        if (unit == '/')
            unit = '\\';
    return {TESSEL_DRIVER_IMAGE, folder};
}

// The settings the backup holds that the new installation does not write (the user's, such as the driver's
// own choices) go back into the driver settings; answers their names.
std::string RestoreSettings()
{
    HKEY backup = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsBackupKey, 0, KEY_READ | KEY_WOW64_32KEY, &backup) !=
        ERROR_SUCCESS)
        return {};
    HKEY settings = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverSettingsKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                      &settings) != ERROR_SUCCESS)
    {
        RegCloseKey(backup);
        return {};
    }
    std::string restored;
    for (DWORD index = 0;; ++index)
    {
        WCHAR name[256];
        DWORD nameLength = 256;
        BYTE data[4096];
        DWORD size = sizeof data;
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(backup, index, name, &nameLength, nullptr, &type, data, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS ||
            RegQueryValueExW(settings, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            continue;
        if (RegSetValueExW(settings, name, 0, type, data, size) == ERROR_SUCCESS)
            restored += (restored.empty() ? "" : ", ") + std::string(name, name + nameLength);
    }
    RegCloseKey(settings);
    RegCloseKey(backup);
    return restored;
}

UINT Install(const std::wstring& packagePath)
{
    const auto text = ReadPackage(packagePath);
    if (!text)
        return kPackageOpenFailed;
    std::string error;
    const auto package = ParsePackage(*text, error);
    if (!package)
    {
        AppendToInstallerLog("msiexec: " + error);
        return kPackageInvalid;
    }
    AppendToInstallerLog(std::string("msiexec: package writable by others: ") +
                         (PackageWritable(packagePath) ? "yes" : "no"));
    AppendToInstallerLog(std::string("msiexec: settings backup: ") +
                         (KeyExists(kSettingsBackupKey, KEY_WOW64_32KEY) ? "present" : "absent"));
    std::string controls;
    for (DWORD code : tessel::um::ServiceControlsReceived(kMonitorServiceName))
        controls += " " + std::to_string(code);
    AppendToInstallerLog("msiexec: monitor service controls:" + controls);
    UINT exitCode = package->exitCode;
    if (const char* chosen = std::getenv("TESSEL_INSTALLER_EXIT_CODE"); chosen != nullptr && *chosen != '\0')
        exitCode = static_cast<UINT>(std::strtoul(chosen, nullptr, 10));
    if (exitCode == kSuccess || exitCode == kRestartRequired)
    {
        const PackageFiles files = InstalledFiles();
        WritePackageRegistration(
            files, {Widen(package->productCode), Widen(package->productName), Widen(package->version)});
        WriteMonitorService(Widen(files.softwareFolder) + L"\\TesselDevMon.exe");
        const std::string restored = RestoreSettings();
        AppendToInstallerLog("msiexec: restored settings: " + (restored.empty() ? "none" : restored));
    }
    AppendToInstallerLog("msiexec: installed " + package->productCode + " " + package->version + " exit " +
                         std::to_string(exitCode));
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    AppendToInstallerLog("msiexec: command " + CommandLineText());
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::optional<std::string> install;
    std::optional<std::string> uninstall;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        if ((IsOption(arguments[i], "i") || IsOption(arguments[i], "x")) && i + 1 < arguments.size())
        {
            (IsOption(arguments[i], "i") ? install : uninstall) = arguments[i + 1];
            ++i;
        }
        else if (!IsOption(arguments[i], "quiet") && !IsOption(arguments[i], "qn") &&
                 !IsOption(arguments[i], "passive") && !IsOption(arguments[i], "norestart"))
        {
            AppendToInstallerLog("msiexec: unknown option " + arguments[i]);
            ExitProcess(kInvalidCommandLine);
        }
    }
    if (install.has_value() == uninstall.has_value())
        ExitProcess(kInvalidCommandLine);
    try
    {
        if (install)
            ExitProcess(Install(Widen(*install)));
        RemoveInstallation(Widen(*uninstall));
        AppendToInstallerLog("msiexec: removed " + *uninstall);
        ExitProcess(kSuccess);
    }
    catch (const std::exception& failure)
    {
        AppendToInstallerLog(std::string("msiexec: ") + failure.what());
        ExitProcess(1603); // a fatal error during installation
    }
}
