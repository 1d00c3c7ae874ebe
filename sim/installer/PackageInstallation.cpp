#include "PackageInstallation.h"

#include <stdexcept>
#include <string>

namespace tessel::installer
{

namespace
{

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end()); // names and paths here are ASCII
}

void DeleteTree(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    for (;;)
    {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(root, path + L"\\" + std::wstring(name, length), view);
    }
    RegCloseKey(key);
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

} // namespace

WritableKey::WritableKey(HKEY root, const std::wstring& path, REGSAM view) : path_(path)
{
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create registry key " + Narrow(path));
}

WritableKey::~WritableKey()
{
    RegCloseKey(key_);
}

void WritableKey::Set(const std::wstring& name, const std::wstring& text)
{
    if (RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write value " + Narrow(name) + " of " + Narrow(path_));
}

void WritableKey::SetDword(const std::wstring& name, DWORD value)
{
    if (RegSetValueExW(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write value " + Narrow(name) + " of " + Narrow(path_));
}

void WriteDriverSettings(const DriverSettings& settings, REGSAM view)
{
    WritableKey key(HKEY_LOCAL_MACHINE, kDriverSettingsKey, view);
    key.Set(L"DriverName", settings.driverName);
    key.Set(L"SoftwarePath", settings.softwarePath);
    key.Set(L"DeviceInterfaceLib", settings.deviceInterfaceLib);
    key.Set(L"ControlPanelApp", settings.controlPanelApp);
    if (!settings.productCode.empty())
        key.Set(L"ProductCode", settings.productCode);
}

void WriteUninstallEntry(const std::wstring& productCode, const std::wstring& displayName,
                         const std::wstring& version)
{
    WritableKey key(HKEY_LOCAL_MACHINE, kUninstallKey + productCode, KEY_WOW64_64KEY);
    key.Set(L"DisplayName", displayName);
    key.Set(L"DisplayVersion", version);
    key.Set(L"Publisher", L"Dunmere");
    key.Set(L"UninstallString", L"MsiExec.exe /X" + productCode);
}

void WriteMonitorService(const std::wstring& imagePath)
{
    WritableKey key(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kMonitorServiceName), KEY_WOW64_64KEY);
    key.SetDword(L"Type", 0x10);      // SERVICE_WIN32_OWN_PROCESS
    key.SetDword(L"Start", 2);        // SERVICE_AUTO_START
    key.SetDword(L"ErrorControl", 1); // SERVICE_ERROR_NORMAL
    key.Set(L"ImagePath", imagePath);
    key.Set(L"DisplayName", L"Corvid Tessel Audio Device Monitor");
}

void RemoveInstallation(const std::wstring& productCode)
{
    DeleteTree(HKEY_LOCAL_MACHINE, kDriverSettingsKey, KEY_WOW64_32KEY);
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey + productCode, KEY_WOW64_64KEY);
    DeleteTree(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kMonitorServiceName), KEY_WOW64_64KEY);
}

void RegisterWindowsInstaller(const std::wstring& installerPath)
{
    WritableKey extension(HKEY_CLASSES_ROOT, L".msi", 0);
    extension.Set(L"", L"Msi.Package");
    WritableKey command(HKEY_CLASSES_ROOT, L"Msi.Package\\shell\\Open\\command", 0);
    command.Set(L"", L"\"" + installerPath + L"\" /i \"%1\" %*");
}

} // namespace tessel::installer
