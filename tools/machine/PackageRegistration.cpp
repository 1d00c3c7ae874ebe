#include "PackageRegistration.h"

#include "SimulatedTessel.h"

#include <PackageInstallation.h>

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace tessel::machine
{

namespace
{

constexpr char kClassId[] = "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end()); // names and paths here are ASCII
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

std::string WindowsPath(std::string_view path)
{
    std::string windows(path);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::vector<std::string> RegisterPackage(const PackageFiles& files)
{
    std::vector<std::string> written;

    // The INF's part: the service, and the hardware ID that binds it to the device.
    InstallTesselDriverService(files.driverImage);
    written.push_back("HKLM\\SYSTEM\\CurrentControlSet\\Services\\CorvidTessel (ImagePath, HardwareIds "
                      "USB\\VID_3E6D&PID_5C1B)");

    // The driver settings key, in both registry views: 32-bit programs and the kernel driver read the 32-bit
    // one, 64-bit ASIO hosts take the client library's path from the 64-bit one.
    installer::DriverSettings settings;
    settings.driverName = Wide(kDriverName);
    settings.softwarePath = Wide(files.softwareFolder);
    settings.productCode = kPackageProductCode;
    for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)})
        installer::WriteDriverSettings(settings, view);
    written.push_back("HKLM\\" + Narrow(installer::kDriverSettingsKey) +
                      " (DriverName, SoftwarePath, DeviceInterfaceLib, ControlPanelApp, ProductCode; 32- and "
                      "64-bit views)");

    // The Windows Installer's part: the uninstall entry, where the control panel reads the installed version.
    installer::WriteUninstallEntry(kPackageProductCode, Wide(kDriverName), kPackageVersion);
    written.push_back("HKLM\\" + Narrow(installer::kUninstallKey) + Narrow(kPackageProductCode) +
                      " (DisplayName, DisplayVersion " + Narrow(kPackageVersion) + "; 64-bit view)");

    // The ASIO driver's in-process server.
    const std::string classKey = std::string("CLSID\\") + kClassId;
    installer::WritableKey server(HKEY_CLASSES_ROOT, Wide(classKey), 0);
    server.Set(L"", Wide(kAsioDriverName) + L" Driver");
    installer::WritableKey inproc(HKEY_CLASSES_ROOT, Wide(classKey + "\\InprocServer32"), 0);
    inproc.Set(L"", Wide(files.softwareFolder + "\\AsioBridge.dll"));
    inproc.Set(L"ThreadingModel", L"Apartment");
    written.push_back("HKCR\\" + classKey + "\\InprocServer32 (" + files.softwareFolder +
                      "\\AsioBridge.dll)");

    // The ASIO driver list, where hosts look for drivers.
    const std::string asioKey = std::string("SOFTWARE\\ASIO\\") + kAsioDriverName;
    installer::WritableKey asio(HKEY_LOCAL_MACHINE, Wide(asioKey), KEY_WOW64_64KEY);
    asio.Set(L"CLSID", Wide(kClassId));
    asio.Set(L"Description", Wide(kAsioDriverName));
    written.push_back("HKLM\\" + asioKey + " (CLSID, Description)");
    return written;
}

} // namespace tessel::machine
