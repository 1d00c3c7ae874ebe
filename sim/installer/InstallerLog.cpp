/*
 * Appends entries to the log file named in the environment and renders the command line as text
 * fit for it. Logging failures stay silent, so they never change how the calling program ends.
 */
#include "InstallerLog.h"

#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tessel::installer
{

void AppendToInstallerLog(const std::string& line)
{
    const char* file = std::getenv(kInstallerLogVariable);
    if (file == nullptr || *file == '\0')
        return;
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per line, so that lines of several programs never interleave.
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

std::string CommandLineText()
{
    std::string text;
    // One character per unit: 0x80 and above becomes '?', so 0xE9 is logged as "?".
    for (const WCHAR* at = GetCommandLineW(); *at != L'\0'; ++at)
        text.push_back(*at < 0x80 ? static_cast<char>(*at) : '?');
    return text;
}

} // namespace tessel::installer
