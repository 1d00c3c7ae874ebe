/*
 * Exercises the simulated machine through the Win32 calls a program would use. Each test runs on
 * its own temporary registry, where the OS profile and the installed services live, so that
 * settings do not carry over. The process tests start a real child program and follow it by
 * snapshot, by handle or by the file it writes.
 */
#include <windows.h>

#include <tlhelp32.h>
#include <winsvc.h>

#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using tessel::um::OsProfile;

class MachineTest : public ::testing::Test
{
protected:
    // The process width is kept in a process-wide variable and not in the registry, so a new
    // registry does not reset it.
    void TearDown() override { tessel::um::SetProcessIs32Bit(false); }

    tessel::registry::TemporaryRegistry registry_;
};

typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, PBOOL);

// Asks anew on each call, so a profile that hides the export is noticed. The detour through void
// (*)() avoids the compiler's warning about casting between unlike function types.
IsWow64ProcessProc LookUpIsWow64Process()
{
    return reinterpret_cast<IsWow64ProcessProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process")));
}

TEST_F(MachineTest, TheOsProfileAnswersVersionAndWow64Questions)
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(version.dwMajorVersion, 10u); // a fresh machine is 64-bit Windows 10

    OsProfile profile;
    profile.majorVersion = 6;
    profile.minorVersion = 1;
    profile.buildNumber = 7601;
    tessel::um::SetOsProfile(profile);
    // The same structure is reused without setting its size again, which works because a
    // successful call restores it.
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(version.dwMajorVersion, 6u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
    EXPECT_EQ(version.dwBuildNumber, 7601u);
    // A size other than the structure's own is refused.
    version.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExW(&version));

    // kernel32 and advapi32 load by name; IsWow64Process answers for the process's width on the machine's.
    EXPECT_EQ(LoadLibraryW(L"AdvAPI32.dll"), GetModuleHandleW(L"kernel32.dll"));
    // RegDeleteKeyExW is an advapi32 function; it is found through the handle that both library
    // names share.
    EXPECT_NE(GetProcAddress(LoadLibraryW(L"AdvAPI32.dll"), "RegDeleteKeyExW"), nullptr);
    const auto isWow64Process = LookUpIsWow64Process();
    ASSERT_NE(isWow64Process, nullptr);
    // Starts as TRUE so that the FALSE expected below must have been written by the call.
    BOOL wow64 = TRUE;
    EXPECT_TRUE(isWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);
    // Walks through the width combinations: the first call was not 32-bit, this one is 32-bit on a
    // 64-bit machine and gives TRUE, and the next is 32-bit on a 32-bit machine and gives FALSE.
    tessel::um::SetProcessIs32Bit(true);
    EXPECT_TRUE(isWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    profile.is64BitMachine = false;
    tessel::um::SetOsProfile(profile);
    EXPECT_TRUE(isWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);

    // The pointer looked up earlier stays usable; only the answer behind it changes with the
    // profile.
    profile.isWow64Process = OsProfile::Wow64Query::Fails;
    profile.isWow64ProcessError = ERROR_INVALID_HANDLE;
    tessel::um::SetOsProfile(profile);
    EXPECT_FALSE(isWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Hiding the export affects lookups, so this case needs a fresh one instead of the pointer
    // held above.
    profile.isWow64Process = OsProfile::Wow64Query::Absent;
    tessel::um::SetOsProfile(profile);
    EXPECT_EQ(LookUpIsWow64Process(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(MachineTest, ControlsReachInstalledServicesOnly)
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OpenServiceW(manager, L"NoSuchService", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

    HKEY key = nullptr;
    // Creating the key under Services is all it takes to install a service here; no service
    // program is involved.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Monitor", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const SC_HANDLE service = OpenServiceW(manager, L"Monitor", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    // User-defined control codes run from 128 to 255, so 128 tests the lower edge and 200 the
    // inside of the range.
    EXPECT_TRUE(ControlService(service, 128, &status));
    EXPECT_TRUE(ControlService(service, 200, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_FALSE(ControlService(service, 12, &status)); // not a user-defined code
    // The record keeps the order of arrival and leaves out the refused code 12.
    EXPECT_EQ(tessel::um::ServiceControlsReceived(L"Monitor"), (std::vector<DWORD>{128, 200}));
    // Rights belong to the handle: the same service and code that worked above fail through a
    // handle opened for queries only.
    const SC_HANDLE queryOnly = OpenServiceW(manager, L"Monitor", SERVICE_QUERY_STATUS);
    EXPECT_FALSE(ControlService(queryOnly, 128, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseServiceHandle(queryOnly));
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_TRUE(CloseServiceHandle(manager));
    // A handle that is already closed must be refused.
    EXPECT_FALSE(CloseServiceHandle(manager));
}

TEST_F(MachineTest, TheSnapshotListsProcessesThatCanBeEnded)
{
    // Held in a modifiable string because CreateProcessW takes a writable command line. The child
    // is told to wait so that it is still running when the snapshot is taken.
    std::wstring line = L"TesselTestProgram.exe wait 60000";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));

    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        // Matches by process id, since the list may hold other processes, this one included.
        if (entry.th32ProcessID == started.dwProcessId)
        {
            found = true;
            EXPECT_EQ(std::wstring(entry.szExeFile), L"TesselTestProgram.exe");
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
        }
    }
    EXPECT_TRUE(found);
    // A size too small for the entry must be refused, even though the snapshot itself is still
    // valid.
    entry.dwSize = 12;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    CloseHandle(snapshot);

    // Opens a second handle with the terminate right alone; the wait and the exit code go through
    // the handle from CreateProcessW.
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, started.dwProcessId);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(TerminateProcess(process, 0));
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at 1 so that the 0 passed to TerminateProcess can be told from a variable that was
    // never written.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}

TEST_F(MachineTest, AChildSeesTheMachineAndItsCommandLine)
{
    // The child writes what GetCommandLineW gave it; it runs on the same machine (registry store).
    const std::string file = (registry_.File().parent_path() / "line.txt").string();
    // The path tells the child where to write, and the quoted argument with a space shows whether
    // quotes survive the trip.
    std::wstring line =
        L"TesselTestProgram.exe commandline " + std::wstring(file.begin(), file.end()) + L" \"two words\"";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &started));
    // The file may be missing or incomplete until the child has ended.
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    std::ifstream in(file);
    std::string written;
    std::getline(in, written);
    // Compares the whole line, program name and quotes included, and not just the separate
    // arguments.
    EXPECT_EQ(written, std::string(line.begin(), line.end()));
}

} // namespace
