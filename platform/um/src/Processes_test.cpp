/*
 * Starts a helper program through CreateProcess and ShellExecute and checks exit codes, handles,
 * arguments and error codes, then tests how command lines are split and quoted. The helper is
 * reached by its own name or through a mapping from another name to its path. The argument test
 * gets its evidence from a temporary file that the helper fills, so it must wait for the process
 * to end before reading. The web address test relies on a list kept between calls, which it
 * empties first so that earlier entries cannot leak in.
 */
#include <windows.h>

#include <shellapi.h>

#include <tessel/um/Control.h>

#include "Processes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string ProgramPath()
{
    return tessel::um::SystemDirectory() + "/TesselTestProgram.exe";
}

// Waits without a time limit, so a program that hangs also hangs the test. The exit code is read
// after the wait because a running process would report STILL_ACTIVE instead. The handle stays
// open and the caller closes it.
DWORD RunToEnd(HANDLE process)
{
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
}

TEST(Processes, ExitCodeOfAStartedProgramInFull)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so this has to be a mutable array and not a
    // literal. The program is named here without its .exe extension.
    WCHAR commandLine[] = L"TesselTestProgram exit 3010";
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    EXPECT_NE(info.dwProcessId, 0u);
    // 3010 does not fit the 8 bits of a POSIX exit status, which would leave 3010 - 11 * 256 =
    // 194. The full value must come back.
    EXPECT_EQ(RunToEnd(info.hProcess), 3010u);
    // A timeout of 0 only polls. The main thread's handle must already be signalled once the
    // process has ended.
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));

    // Still running: STILL_ACTIVE, and the handle is not signalled.
    char waitLine[] = "TesselTestProgram.exe wait 200";
    STARTUPINFOA narrowStartup{};
    // info is filled again here, which is fine only because both handles of the first process were
    // closed above.
    ASSERT_TRUE(CreateProcessA(nullptr, waitLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &narrowStartup, &info));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(RunToEnd(info.hProcess), 0u);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

TEST(Processes, ArgumentsReachTheProgramWithoutAShell)
{
    char pattern[] = "/tmp/tessel-args-XXXXXX";
    // mkstemp replaces the X characters in pattern with the name it chose, so pattern is the real
    // path from here on. Only the name is needed, so the descriptor is closed at once.
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::wstring file(pattern, pattern + std::strlen(pattern));
    // Quotes, an embedded quote, a trailing backslash and shell syntax that must stay plain text.
    const std::wstring parameters =
        L"args " + file + L" \"two words\" say\\\"hi\\\" \"C:\\dir\\\\\" $(rm -rf /) ;|&";
    tessel::um::MapProgram(L"msiexec", ProgramPath());
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Without this flag ShellExecuteExW returns no process handle, and there would be nothing to
    // wait for. With it the caller must close hProcess.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpFile = L"msiexec";
    execute.lpParameters = parameters.c_str();
    ASSERT_TRUE(ShellExecuteExW(&execute));
    ASSERT_NE(execute.hProcess, nullptr);
    // hInstApp is a status disguised as a handle: values above 32 mean success, the others are
    // SE_ERR_* codes.
    EXPECT_GT(reinterpret_cast<INT_PTR>(execute.hInstApp), 32);
    EXPECT_EQ(RunToEnd(execute.hProcess), 0u);
    CloseHandle(execute.hProcess);
    tessel::um::MapProgram(L"msiexec", "");

    // The file holds one argument per line, beginning with the program name, and is complete
    // because the process has ended.
    std::ifstream in(pattern);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(pattern);
    // The mapped name, not the real path, arrives as argument zero. \" gives a plain quote, and
    // the two backslashes before the closing quote of "C:\dir\\" give one backslash and end the
    // quoting. $(rm -rf /) is merely split at its spaces into three arguments.
    const std::vector<std::string> expected{"msiexec",   "args", pattern, "two words", "say\"hi\"",
                                            "C:\\dir\\", "$(rm", "-rf",   "/)",        ";|&"};
    EXPECT_EQ(lines, expected);
}

TEST(Processes, MissingProgramsFailAsWindowsReportsThem)
{
    PROCESS_INFORMATION info{};
    STARTUPINFOW startup{};
    WCHAR commandLine[] = L"NoSuchProgram.exe /quiet";
    EXPECT_FALSE(
        CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    // The last error must be read straight after the failing call, before another call can replace
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(
                  ShellExecuteW(nullptr, L"open", L"NoSuchProgram.exe", nullptr, nullptr, SW_SHOW)),
              SE_ERR_FNF);
    // The file exists, but a program has no "print" verb, so the result is the missing association
    // and not a missing file.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(
                  ShellExecuteA(nullptr, "print", "TesselTestProgram.exe", nullptr, nullptr, 0)),
              SE_ERR_NOASSOC);
    EXPECT_GT(reinterpret_cast<INT_PTR>(
                  ShellExecuteA(nullptr, nullptr, "TesselTestProgram.exe", "exit 0", nullptr, 0)),
              32);
}

TEST(Processes, WebAddressesOpenWithoutABrowserAndAreRecorded)
{
    // Taking the list also clears it, so the comparison below sees just this test's addresses.
    tessel::um::TakeOpenedAddresses();
    EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"https://support.example.com/tessel",
                                                      nullptr, nullptr, SW_SHOW)),
              32);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // The scheme is matched without regard to case, and no verb is given, which means the default
    // one. The address is recorded with its capitals unchanged.
    execute.lpFile = L"HTTP://example.org/";
    EXPECT_TRUE(ShellExecuteExW(&execute));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(
                  ShellExecuteW(nullptr, L"print", L"https://example.org/", nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC)
        << "only opened";
    EXPECT_EQ(
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"https:", nullptr, nullptr, SW_SHOW)),
        SE_ERR_FNF)
        << "a scheme alone is no address";
    EXPECT_EQ(tessel::um::TakeOpenedAddresses(),
              (std::vector<std::wstring>{L"https://support.example.com/tessel", L"HTTP://example.org/"}));
    EXPECT_TRUE(tessel::um::TakeOpenedAddresses().empty());
}

TEST(CommandLines, SplitAndQuoteAsTheRuntimeDoes)
{
    struct Case
    {
        std::wstring line;
        std::vector<std::wstring> arguments;
    };
    // Before a quote, each pair of backslashes gives one backslash, and an odd one left over makes
    // the quote literal: a\\\"b becomes a\"b, while in a\\"b c" the quote opens a quoted part.
    // Backslashes elsewhere stay as they are, and "" inside quotes gives one quote.
    const Case cases[] = {
        {L"\"C:\\Program Files\\x.exe\" a b", {L"C:\\Program Files\\x.exe", L"a", L"b"}},
        {L"x \"a b\" c", {L"x", L"a b", L"c"}},
        {L"x a\\\\\\\"b", {L"x", L"a\\\"b"}},
        {L"x a\\\\\"b c\"", {L"x", L"a\\b c"}},
        {L"x a\\b", {L"x", L"a\\b"}},
        {L"x \"\"", {L"x", L""}},
        {L"x \"a\"\"b\"", {L"x", L"a\"b"}},
        {L"  x\t y  ", {L"x", L"y"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(tessel::um::SplitCommandLine(c.line), c.arguments);
        std::wstring rebuilt;
        for (const std::wstring& argument : c.arguments)
            rebuilt += (rebuilt.empty() ? L"" : L" ") + tessel::um::QuoteArgument(argument);
        // The Windows rules for the program name have no escape for a quote, so a name containing
        // one could not survive the round trip.
        if (c.arguments[0].find(L'"') == std::wstring::npos)
        {
            EXPECT_EQ(tessel::um::SplitCommandLine(rebuilt), c.arguments);
        }
    }
}

} // namespace
