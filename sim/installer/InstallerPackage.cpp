/*
 * Converts installer packages between their text record and InstallerPackage. ParsePackage checks
 * the signature line, collects the key=value lines and only then checks that the required ones
 * came; FormatPackage writes the same layout, which ParsePackage reads back.
 */
#include "InstallerPackage.h"

#include <charconv>
#include <sstream>

namespace tessel::installer
{

std::optional<InstallerPackage> ParsePackage(const std::string& text, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kPackageSignature)
    {
        error = "not an installer package";
        return std::nullopt;
    }
    InstallerPackage package;
    // Tracked apart from the value, because 0 is both the default and a valid exit code.
    bool hasExitCode = false;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        // Splits at the first '=', so "ProductName=A=B" gives the value "A=B". Unknown keys are
        // ignored, and a repeated key keeps its last value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            error = "malformed line: " + line;
            return std::nullopt;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "ProductCode")
            package.productCode = value;
        else if (key == "ProductName")
            package.productName = value;
        else if (key == "Version")
            package.version = value;
        else if (key == "ExitCode")
        {
            const auto [end, result] =
                std::from_chars(value.data(), value.data() + value.size(), package.exitCode);
            // The whole value must be a number: "12a" parses as 12 but stops before the 'a' and is
            // refused, as are an empty, negative or too large one.
            if (result != std::errc() || end != value.data() + value.size())
            {
                error = "malformed exit code: " + value;
                return std::nullopt;
            }
            hasExitCode = true;
        }
    }
    if (package.productCode.empty() || package.version.empty() || !hasExitCode)
    {
        error = "the package lacks its product code, version or exit code";
        return std::nullopt;
    }
    return package;
}

// Values are written unescaped, so one with a line break would not read back as it was.
std::string FormatPackage(const InstallerPackage& package)
{
    return std::string(kPackageSignature) + "\nProductCode=" + package.productCode +
           "\nProductName=" + package.productName + "\nVersion=" + package.version +
           "\nExitCode=" + std::to_string(package.exitCode) + "\n";
}

} // namespace tessel::installer
