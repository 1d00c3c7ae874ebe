// A runtime-installer stand-in (built once for x86 and once for x64): logs its command line and ends with the
// code the test chose in TESSEL_RUNTIME_INSTALLER_EXIT_CODE (0 without it), which it logs too.
#include "InstallerLog.h"

#include <windows.h>

#include <cstdlib>
#include <string>

int main()
{
    tessel::installer::AppendToInstallerLog(std::string("runtime " TESSEL_RUNTIME_WIDTH ": command ") +
                                            tessel::installer::CommandLineText());
    const char* chosen = std::getenv("TESSEL_RUNTIME_INSTALLER_EXIT_CODE");
    const UINT code = chosen != nullptr ? static_cast<UINT>(std::strtoul(chosen, nullptr, 10)) : 0;
    tessel::installer::AppendToInstallerLog(std::string("runtime " TESSEL_RUNTIME_WIDTH ": exit ") +
                                            std::to_string(code));
    ExitProcess(code);
}
