// What the package's installer writes, so that Plug and Play finds the driver for the device and ASIO hosts
// find the ASIO driver: the driver's service with the hardware ID it serves, the driver settings key, the
// ASIO driver's COM class and its entry in the ASIO driver list.
#pragma once

#include <string>
#include <vector>

namespace tessel::demo
{

inline constexpr char kDriverName[] = "Corvid Tessel";
inline constexpr char kAsioDriverName[] = "Corvid Tessel ASIO";
inline constexpr wchar_t kDriverServiceName[] = L"CorvidTessel";
inline constexpr wchar_t kTesselHardwareId[] = L"USB\\VID_3E6D&PID_5C1B";

struct PackageFiles
{
    std::string driverImage;    // the kernel driver image, as the service's ImagePath
    std::string softwareFolder; // Windows path of the folder holding the package's user-mode files
};

// Writes every registration; throws std::runtime_error naming what could not be written. Answers one line
// per key written, for the demo's output.
std::vector<std::string> RegisterPackage(const PackageFiles& files);

} // namespace tessel::demo
