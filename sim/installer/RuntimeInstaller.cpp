// A runtime-installer stand-in (built once for x86 and once for x64): logs its command line and ends with the
// code the test chose in TESSEL_RUNTIME_INSTALLER_EXIT_CODE (0 without it).
#include "InstallerLog.h"

#include <windows.h>

#include <cstdlib>

int main()
{
    tessel::installer::AppendToInstallerLog(std::string("runtime " TESSEL_RUNTIME_WIDTH ": command ") +
                                            tessel::installer::CommandLineText());
    const char* code = std::getenv("TESSEL_RUNTIME_INSTALLER_EXIT_CODE");
    ExitProcess(code != nullptr ? static_cast<UINT>(std::strtoul(code, nullptr, 10)) : 0);
}
