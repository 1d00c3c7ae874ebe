// The simulated installer packages: a small text record of ours in place of a Windows Installer database.
//
//   Corvid Tessel installer package
//   ProductCode={...}
//   ProductName=...
//   Version=1.0.0
//   ExitCode=0
//
// ExitCode is what installing the package ends with (0, 3010 to ask for a restart, 1603 for a fatal error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessel::installer
{

inline constexpr char kPackageSignature[] = "Corvid Tessel installer package";

struct InstallerPackage
{
    std::string productCode;
    std::string productName;
    std::string version;
    uint32_t exitCode = 0;
};

// The package in the record's text, or nothing (with the reason in `error`) when the text is no package.
std::optional<InstallerPackage> ParsePackage(const std::string& text, std::string& error);
std::string FormatPackage(const InstallerPackage& package);

} // namespace tessel::installer
