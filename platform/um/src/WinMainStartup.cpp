// The start of a program whose entry is wWinMain, as the C runtime's start-up code calls it: the module of
// the program, no previous instance, the command line after the program's name, SW_SHOWDEFAULT, and the
// result as the process's exit code.
#include <libloaderapi.h>
#include <processenv.h>
#include <processthreadsapi.h>
#include <winbase.h>
#include <winuser.h>

namespace
{

// Skips the program's name (quoted, or up to the first blank) and the blanks after it.
LPWSTR ArgumentsOf(LPWSTR line)
{
    if (*line == L'"')
    {
        ++line;
        while (*line != L'\0' && *line != L'"')
            ++line;
        if (*line == L'"')
            ++line;
    }
    else
    {
        while (*line != L'\0' && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

} // namespace

int main()
{
    const int result =
        wWinMain(GetModuleHandleW(nullptr), nullptr, ArgumentsOf(GetCommandLineW()), SW_SHOWDEFAULT);
    ExitProcess(static_cast<UINT>(result));
}
