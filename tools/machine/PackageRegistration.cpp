/*
 * Settles which driver package a tool runs against. An installation already in the registry wins
 * and is merely reported; otherwise the registration is written here and its result lines are
 * printed, indented under a heading.
 */
#include "PackageRegistration.h"

#include <algorithm>

namespace tessel::machine
{

std::string WindowsPath(std::string_view path)
{
    std::string windows(path);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::vector<std::string> RegisterPackage(const PackageFiles& files)
{
    return installer::WritePackageRegistration(files,
                                               {kPackageProductCode, L"Corvid Tessel", kPackageVersion});
}

void UseInstallationOrRegisterPackage(const PackageFiles& files, std::ostream& out)
{
    if (const auto installed = installer::FindInstalledProduct())
    {
        // Cuts each wide character to one char, so ASCII text comes through unchanged.
        const auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
        out << "Using the installed package: " << narrow(installed->displayName) << " "
            << narrow(installed->version) << " (" << narrow(installed->productCode) << ")\n";
        // Leaving here keeps the tool's own registration from being written over an existing
        // installation.
        return;
    }
    out << "Registering the package:\n";
    for (const std::string& line : RegisterPackage(files))
        out << "  " << line << "\n";
}

} // namespace tessel::machine
