// A program made of an application object alone starts through wWinMain into AfxWinMain, with the command
// line after the program's name and the default show command.
#include <windows.h>

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

TEST(WinMain, RunsTheApplicationObjectWithTheArgumentsAfterTheProgramsName)
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("x11-winmain-" + std::to_string(GetCurrentProcessId()) + ".txt"))
                                 .string();
    const std::wstring expected = std::wstring(file.begin(), file.end()) + L" \"second arg\"  third";
    for (const std::wstring program : {L"TesselCommandLineApp.exe", L"\"TesselCommandLineApp.exe\""})
    {
        std::wstring line = program + L"  " + expected;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info));
        ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_EQ(code, static_cast<DWORD>(SW_SHOWDEFAULT)) << "ExitInstance's result, as the exit code";
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        std::ifstream in(file);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, std::string(expected.begin(), expected.end()));
        std::filesystem::remove(file);
    }
}

} // namespace
