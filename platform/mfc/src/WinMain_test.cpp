// A program made of an application object alone starts through wWinMain into AfxWinMain, with the command
// line after the program's name and the default show command.
#include <afxdisp.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <registry/TemporaryRegistry.h>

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

namespace
{

// The start-up helpers a program with its own wWinMain calls: the application's name from the program's
// file, the profile under the copied registry key, and OLE for the program's thread until AfxWinTerm.
TEST(WinMain, AfxWinInitNamesTheApplicationAndAfxWinTermEndsOle)
{
    tessel::registry::TemporaryRegistry registry;
    CWinApp app;
    wchar_t line[] = L"-x";
    ASSERT_TRUE(AfxWinInit(GetModuleHandleW(nullptr), nullptr, line, SW_SHOW));
    EXPECT_EQ(app.m_lpCmdLine, line);
    EXPECT_EQ(app.m_nCmdShow, SW_SHOW);
    ASSERT_NE(app.m_pszAppName, nullptr);
    EXPECT_EQ(std::wstring(app.m_pszAppName), L"tessel_mfc_test");
    {
        std::wstring company = L"Corvid";
        app.SetRegistryKey(company.c_str());
        company = L"changed";
    }
    ASSERT_TRUE(app.WriteProfileInt(L"Section", L"Entry", 7));
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Corvid\\tessel_mfc_test\\Section", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    RegCloseKey(key);

    InitCommonControls();
    ASSERT_TRUE(AfxOleInit());
    EXPECT_TRUE(AfxOleInit()) << "once per thread";
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "OLE runs";
    CoUninitialize();
    AfxWinTerm();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "ended by AfxWinTerm";
    CoUninitialize();
}

} // namespace
