// The log the installer stand-ins keep of what they were asked to do, for tests: the file named by the
// environment variable TESSEL_INSTALLER_LOG (nothing is logged without it), one line per entry, appended.
#pragma once

#include <string>

namespace tessel::installer
{

inline constexpr char kInstallerLogVariable[] = "TESSEL_INSTALLER_LOG";

void AppendToInstallerLog(const std::string& line);

// The command line the program was started with, as UTF-8.
std::string CommandLineText();

} // namespace tessel::installer
