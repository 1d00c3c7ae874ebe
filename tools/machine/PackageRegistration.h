// What the package's installer writes, so that Plug and Play finds the driver for the device, ASIO hosts find
// the ASIO driver and the control panel finds the client library and the installed version: the driver's
// service with the hardware ID it serves, the driver settings key with the product code, the uninstall entry
// of that product code, the ASIO driver's COM class and its entry in the ASIO driver list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel::machine
{

inline constexpr char kDriverName[] = "Corvid Tessel";
inline constexpr char kAsioDriverName[] = "Corvid Tessel ASIO";
inline constexpr wchar_t kDriverServiceName[] = L"CorvidTessel";
inline constexpr wchar_t kTesselHardwareId[] = L"USB\\VID_3E6D&PID_5C1B";
// The installation's product code and version, as its uninstall entry shows them.
inline constexpr wchar_t kPackageProductCode[] = L"{5B0C2D8E-3A41-4F6B-9E27-1C8D4A6F0B35}";
inline constexpr wchar_t kPackageVersion[] = L"1.0.0";

struct PackageFiles
{
    std::string driverImage;    // the kernel driver image, as the service's ImagePath
    std::string softwareFolder; // Windows path of the folder holding the package's user-mode files
};

// Writes every registration; throws std::runtime_error naming what could not be written. Answers one line
// per key written, for a tool's output.
std::vector<std::string> RegisterPackage(const PackageFiles& files);

// The Windows form of a host path ('/' becomes '\\').
std::string WindowsPath(std::string_view path);

} // namespace tessel::machine
