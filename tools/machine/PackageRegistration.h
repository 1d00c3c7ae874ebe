// The package registered as its installer leaves it, for a tool whose machine has no installation: Plug and
// Play finds the driver for the device, ASIO hosts find the ASIO driver and the control panel finds the
// client library and the installed version.
#pragma once

#include <PackageInstallation.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::machine
{

inline constexpr char kAsioDriverName[] = "Corvid Tessel ASIO";
// The product code and version of the package as the tools register it themselves.
inline constexpr wchar_t kPackageProductCode[] = L"{5B0C2D8E-3A41-4F6B-9E27-1C8D4A6F0B35}";
inline constexpr wchar_t kPackageVersion[] = L"1.0.0";

using installer::PackageFiles;

// Writes every registration of the package under the tools' own product code; throws std::runtime_error
// naming what could not be written. Answers one line per key written, for a tool's output.
std::vector<std::string> RegisterPackage(const PackageFiles& files);

// The package as the machine holds it: the installation its registry holds (an installer ran on it), or else
// the package registered by the tool itself. Writes what it found or registered to `out`, one line each.
void UseInstallationOrRegisterPackage(const PackageFiles& files, std::ostream& out);

// The Windows form of a host path ('/' becomes '\\').
std::string WindowsPath(std::string_view path);

} // namespace tessel::machine
