// Starting programs: posix_spawn with an argument vector and no shell, process objects signalled at exit.
#pragma once

#include <windef.h>

#include <optional>
#include <string>
#include <vector>

namespace tessel::um
{

// Splits a Windows command line into arguments by the rules of the C runtime (CommandLineToArgvW): quotes
// group, 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a literal quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);

// Quotes one argument so that SplitCommandLine gives it back unchanged.
std::wstring QuoteArgument(std::wstring_view argument);

// The host file of a program named as Windows code names it: an entry of the program map, a path, or a bare
// name searched like a module (".exe" appended when it has no extension). Nothing when there is no such
// program.
std::optional<std::string> ResolveProgram(std::wstring_view program);

struct StartedProcess
{
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD processId = 0;
};

// Starts `hostProgram` with `arguments` (the first is the program's own name) in `directory` (empty: the
// current one); `commandLine` is the line the child's GetCommandLineW answers (empty: the arguments, quoted).
// Returns nothing with the Win32 error set when it cannot be started.
std::optional<StartedProcess> StartProcess(const std::string& hostProgram,
                                           const std::vector<std::wstring>& arguments,
                                           const std::string& directory, std::wstring_view commandLine = {});

// The arguments joined into one command line, each quoted as needed.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

} // namespace tessel::um
