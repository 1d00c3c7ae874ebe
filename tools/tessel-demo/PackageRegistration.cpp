#include "PackageRegistration.h"

#include "SimulatedTessel.h"

#include <windows.h>

#include <stdexcept>

namespace tessel::demo
{

namespace
{

constexpr char kClassId[] = "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr char kDriverSettingsKey[] =
    "Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

class WritableKey
{
public:
    WritableKey(HKEY root, const std::string& path, REGSAM view) : path_(path)
    {
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
        {
            throw std::runtime_error("cannot create registry key " + path);
        }
    }
    ~WritableKey() { RegCloseKey(key_); }
    WritableKey(const WritableKey&) = delete;
    WritableKey& operator=(const WritableKey&) = delete;

    // Writes a REG_SZ value ("" names the key's default value).
    void Set(const char* name, const std::string& text)
    {
        if (RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS)
        {
            throw std::runtime_error("cannot write value " + std::string(name) + " of " + path_);
        }
    }

private:
    std::string path_;
    HKEY key_ = nullptr;
};

} // namespace

std::vector<std::string> RegisterPackage(const PackageFiles& files)
{
    std::vector<std::string> written;

    // The INF's part: the service, and the hardware ID that binds it to the device.
    InstallTesselDriverService(files.driverImage);
    written.push_back("HKLM\\SYSTEM\\CurrentControlSet\\Services\\CorvidTessel (ImagePath, HardwareIds "
                      "USB\\VID_3E6D&PID_5C1B)");

    // The driver settings key, in both registry views: 32-bit programs and the kernel driver read the 32-bit
    // one, 64-bit ASIO hosts take the client library's path from the 64-bit one.
    for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
    {
        WritableKey settings(HKEY_LOCAL_MACHINE, kDriverSettingsKey, view);
        settings.Set("DriverName", kDriverName);
        settings.Set("SoftwarePath", files.softwareFolder);
        settings.Set("DeviceInterfaceLib", "DeviceControlClient.dll");
        settings.Set("ControlPanelApp", "TesselPanel.exe");
    }
    written.push_back(
        std::string("HKLM\\") + kDriverSettingsKey +
        " (DriverName, SoftwarePath, DeviceInterfaceLib, ControlPanelApp; 32- and 64-bit views)");

    // The ASIO driver's in-process server.
    const std::string classKey = std::string("CLSID\\") + kClassId;
    WritableKey server(HKEY_CLASSES_ROOT, classKey, 0);
    server.Set("", std::string(kAsioDriverName) + " Driver");
    WritableKey inproc(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", 0);
    inproc.Set("", files.softwareFolder + "\\AsioBridge.dll");
    inproc.Set("ThreadingModel", "Apartment");
    written.push_back("HKCR\\" + classKey + "\\InprocServer32 (" + files.softwareFolder +
                      "\\AsioBridge.dll)");

    // The ASIO driver list, where hosts look for drivers.
    const std::string asioKey = std::string("SOFTWARE\\ASIO\\") + kAsioDriverName;
    WritableKey asio(HKEY_LOCAL_MACHINE, asioKey, KEY_WOW64_64KEY);
    asio.Set("CLSID", kClassId);
    asio.Set("Description", kAsioDriverName);
    written.push_back("HKLM\\" + asioKey + " (CLSID, Description)");
    return written;
}

} // namespace tessel::demo
