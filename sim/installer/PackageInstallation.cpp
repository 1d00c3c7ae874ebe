/*
 * Registers a driver package in the registry, finds it again and removes it. Writing goes through
 * WritableKey, whose failures surface as exceptions; keys written before a throw stay. The product
 * code links the two halves of a lookup: it is stored in the driver settings key and is also the
 * name of the uninstall entry that holds the version. Writing, finding and removing must agree on
 * the path and the registry view of a key, since the 32-bit and 64-bit views of HKLM\Software are
 * separate.
 */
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

// Widens byte by byte without decoding UTF-8, so it rests on the same ASCII rule as Narrow.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Works depth first, because RegDeleteKeyExW refuses a key that still has subkeys. A missing key
// ends the call quietly.
void DeleteTree(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    for (;;)
    {
        WCHAR name[256];
        // Reset on each pass: RegEnumKeyExW overwrites it with the name's length, not counting the
        // terminator.
        DWORD length = 256;
        // Index 0 each time: once a subkey is deleted, the next one takes its place, so a rising
        // index would skip keys.
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(root, path + L"\\" + std::wstring(name, length), view);
    }
    // Closed before the deletion, because Windows keeps a deleted key until its last handle is
    // closed.
    RegCloseKey(key);
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

// A REG_SZ value of HKLM, "" when the key or the value is missing.
std::wstring ReadText(const std::wstring& path, const wchar_t* name, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return {};
    WCHAR text[512] = {};
    DWORD type = 0;
    // One WCHAR is held back (1022 of 1024 bytes), so the zeroed array stays terminated even if
    // the stored text has no terminator.
    DWORD size = sizeof text - sizeof(WCHAR);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    // A text too long for the buffer fails the query and reads as "", as does a value of another
    // type, REG_EXPAND_SZ included.
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : std::wstring();
}

} // namespace

// RegCreateKeyExW also creates missing parent keys and leaves the values of an existing key in
// place. The path is kept for the error messages of Write.
WritableKey::WritableKey(HKEY root, const std::wstring& path, REGSAM view) : path_(path)
{
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create registry key " + Narrow(path));
}

WritableKey::~WritableKey()
{
    // Needs no check: a constructor that throws never reaches the destructor, so the key is open
    // here.
    RegCloseKey(key_);
}

void WritableKey::Write(const std::wstring& name, DWORD type, const void* data, size_t bytes)
{
    if (RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                       static_cast<DWORD>(bytes)) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write value " + Narrow(name) + " of " + Narrow(path_));
}

void WritableKey::Set(const std::wstring& name, const std::wstring& text)
{
    // The size is in bytes and includes the terminator: "abc" is stored as 8 bytes.
    Write(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

void WritableKey::SetDword(const std::wstring& name, DWORD value)
{
    Write(name, REG_DWORD, &value, sizeof value);
}

void WritableKey::SetExpandable(const std::wstring& name, const std::wstring& text)
{
    Write(name, REG_EXPAND_SZ, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// Each text gets a terminator and one more ends the list: "AB" and "C" become 6 characters, 12
// bytes. An empty text would look like the end of the list to a reader.
void WritableKey::SetMultiple(const std::wstring& name, const std::vector<std::wstring>& texts)
{
    std::wstring data;
    for (const std::wstring& text : texts)
        data += text + L'\0';
    data += L'\0';
    Write(name, REG_MULTI_SZ, data.data(), data.size() * sizeof(WCHAR));
}

void WriteDriverSettings(const DriverSettings& settings, REGSAM view)
{
    WritableKey key(HKEY_LOCAL_MACHINE, kDriverSettingsKey, view);
    key.Set(L"DriverName", settings.driverName);
    key.Set(L"SoftwarePath", settings.softwarePath);
    key.Set(L"DeviceInterfaceLib", settings.deviceInterfaceLib);
    key.Set(L"ControlPanelApp", settings.controlPanelApp);
    // Without a code the value is left untouched, and FindInstalledProduct takes a missing value
    // for no installation.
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

// WritePackageRegistration does not call this, yet RemoveInstallation deletes the key it writes.
void WriteMonitorService(const std::wstring& imagePath)
{
    WritableKey key(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kMonitorServiceName), KEY_WOW64_64KEY);
    key.SetDword(L"Type", 0x10);      // SERVICE_WIN32_OWN_PROCESS
    key.SetDword(L"Start", 2);        // SERVICE_AUTO_START
    key.SetDword(L"ErrorControl", 1); // SERVICE_ERROR_NORMAL
    key.Set(L"ImagePath", imagePath);
    key.Set(L"DisplayName", L"Corvid Tessel Audio Device Monitor");
}

std::vector<std::string> WritePackageRegistration(const PackageFiles& files, const InstalledProduct& product)
{
    // A line is added only after its key has been written.
    std::vector<std::string> written;

    // The INF's part: the service, and the hardware ID that binds it to the device.
    WritableKey service(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kDriverServiceName), KEY_WOW64_64KEY);
    service.SetDword(L"Type", 1);         // SERVICE_KERNEL_DRIVER
    service.SetDword(L"Start", 3);        // SERVICE_DEMAND_START
    service.SetDword(L"ErrorControl", 1); // SERVICE_ERROR_NORMAL
    service.SetExpandable(L"ImagePath", Wide(files.driverImage));
    service.SetMultiple(L"HardwareIds", {kTesselHardwareId});
    written.push_back("HKLM\\" + Narrow(kServicesKey) + Narrow(kDriverServiceName) +
                      " (ImagePath, HardwareIds " + Narrow(kTesselHardwareId) + ")");

    // The fields not assigned here keep the defaults of the struct.
    DriverSettings settings;
    settings.softwarePath = Wide(files.softwareFolder);
    settings.productCode = product.productCode;
    for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
        WriteDriverSettings(settings, view);
    written.push_back("HKLM\\" + Narrow(kDriverSettingsKey) +
                      " (DriverName, SoftwarePath, DeviceInterfaceLib, ControlPanelApp, ProductCode; 32- and "
                      "64-bit views)");

    // The Windows Installer's part: the uninstall entry, where the control panel reads the installed version.
    WriteUninstallEntry(product.productCode, product.displayName, product.version);
    written.push_back("HKLM\\" + Narrow(kUninstallKey) + Narrow(product.productCode) + " (DisplayName, " +
                      "DisplayVersion " + Narrow(product.version) + "; 64-bit view)");

    // The ASIO driver's in-process server, and its entry in the list where hosts look for drivers.
    const std::wstring classKey = std::wstring(L"CLSID\\") + kAsioClassId;
    // View 0 means the default view of the running process; RemoveInstallation passes 0 for this
    // key too.
    WritableKey server(HKEY_CLASSES_ROOT, classKey, 0);
    server.Set(L"", std::wstring(kAsioDriverName) + L" Driver");
    WritableKey inproc(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", 0);
    // COM loads the DLL named in this default value. The separator is added here, so the folder
    // "C:\Tessel" gives "C:\Tessel\AsioBridge.dll".
    inproc.Set(L"", Wide(files.softwareFolder) + L"\\AsioBridge.dll");
    inproc.Set(L"ThreadingModel", L"Apartment");
    written.push_back("HKCR\\" + Narrow(classKey) + "\\InprocServer32 (" + files.softwareFolder +
                      "\\AsioBridge.dll)");
    const std::wstring asioKey = std::wstring(kAsioListKey) + kAsioDriverName;
    WritableKey asio(HKEY_LOCAL_MACHINE, asioKey, KEY_WOW64_64KEY);
    // Leads a host from the list entry to the COM class registered above.
    asio.Set(L"CLSID", kAsioClassId);
    asio.Set(L"Description", kAsioDriverName);
    written.push_back("HKLM\\" + Narrow(asioKey) + " (CLSID, Description)");
    return written;
}

std::optional<InstalledProduct> FindInstalledProduct()
{
    InstalledProduct product;
    product.productCode = ReadText(kDriverSettingsKey, L"ProductCode", KEY_WOW64_32KEY);
    if (product.productCode.empty())
        return std::nullopt;
    const std::wstring entry = kUninstallKey + product.productCode;
    product.displayName = ReadText(entry, L"DisplayName", KEY_WOW64_64KEY);
    product.version = ReadText(entry, L"DisplayVersion", KEY_WOW64_64KEY);
    // The version stands as proof of the uninstall entry: a code left in the settings without one
    // counts as not installed. An empty display name is accepted.
    if (product.version.empty())
        return std::nullopt;
    return product;
}

// The product code must not be empty, as it is the last part of the uninstall path. A caller that
// takes it from FindInstalledProduct has to do so first, because the settings key goes first.
void RemoveInstallation(const std::wstring& productCode)
{
    for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
        DeleteTree(HKEY_LOCAL_MACHINE, kDriverSettingsKey, view);
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey + productCode, KEY_WOW64_64KEY);
    DeleteTree(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kMonitorServiceName), KEY_WOW64_64KEY);
    DeleteTree(HKEY_LOCAL_MACHINE, kServicesKey + std::wstring(kDriverServiceName), KEY_WOW64_64KEY);
    DeleteTree(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kAsioClassId, 0);
    DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kAsioListKey) + kAsioDriverName, KEY_WOW64_64KEY);
}

void RegisterWindowsInstaller(const std::wstring& installerPath)
{
    WritableKey extension(HKEY_CLASSES_ROOT, L".msi", 0);
    // The extension names the class "Msi.Package", and the shell looks up the open command under
    // that class.
    extension.Set(L"", L"Msi.Package");
    WritableKey command(HKEY_CLASSES_ROOT, L"Msi.Package\\shell\\Open\\command", 0);
    // The quotes keep paths with spaces together; %1 is the opened file and %* passes on further
    // arguments.
    command.Set(L"", L"\"" + installerPath + L"\" /i \"%1\" %*");
}

} // namespace tessel::installer
