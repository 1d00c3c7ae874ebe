// Mutexes: ownership by the creating thread, release by the owner only, and names that one process and the
// other processes of the machine see as existing (what a program allowing one instance relies on).
#include <windows.h>

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{

// Checks who may release a mutex and how long a named one exists. Short-lived threads probe
// ownership, because a mutex belongs to a thread, while a helper process probes names and hands
// its result back as an exit code. The steps within a test build on one another: what a wait or a
// creation returns depends on the releases and closed handles before it.
class MutexesTest : public ::testing::Test
{
protected:
    tessel::registry::TemporaryRegistry registry_; // a machine of the test's own

    // A second process of the machine creates the mutex: ERROR_ALREADY_EXISTS or 0 as its exit code.
    static DWORD CreateInAnotherProcess(const std::wstring& name)
    {
        // CreateProcessW takes the command line as a writable buffer, so the text sits in a local
        // string and not in a literal.
        std::wstring line = L"TesselTestProgram.exe mutex \"" + name + L"\"";
        STARTUPINFOW startup{};
        PROCESS_INFORMATION started{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &started));
        // The wait has to come before the exit code is read; a process that is still running
        // reports STILL_ACTIVE.
        WaitForSingleObject(started.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(started.hProcess, &code);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return code;
    }
};

TEST_F(MutexesTest, TheOwnerAloneReleasesAndOthersWait)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    DWORD otherWait = 0;
    // Joining at once orders the thread's write to otherWait before the check below, and the zero
    // timeout makes a mutex that is taken answer immediately.
    std::thread([&] { otherWait = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT)) << "owned by the creating thread";
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    std::thread(
        [&]
        {
            otherRelease = ReleaseMutex(mutex);
            otherError = GetLastError();
        })
        .join();
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread(
        [&]
        {
            // This thread becomes the owner through its wait, so it must also do the release
            // before it ends.
            otherWait = WaitForSingleObject(mutex, 0);
            otherRelease = ReleaseMutex(mutex);
        })
        .join();
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(otherRelease);
    // An event is a valid handle of the wrong type, which ReleaseMutex has to refuse.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(MutexesTest, ANameExistsForThisAndOtherProcessesWhileAHandleIsOpen)
{
    const std::wstring name = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_Test\\Prevent";
    EXPECT_EQ(CreateInAnotherProcess(name), 0u) << "nobody has it yet";

    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ReleaseMutex(first)) << "owned: it was created";

    HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(second, first);
    EXPECT_FALSE(ReleaseMutex(second)) << "not owned: asking for it does not take an existing mutex";
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "the same mutex, free";
    // Ownership lies with the thread and the mutex, not with a handle: the wait went through
    // second, the release goes through first.
    EXPECT_TRUE(ReleaseMutex(first));

    EXPECT_EQ(CreateInAnotherProcess(name), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(first);
    EXPECT_EQ(CreateInAnotherProcess(name), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "one handle is left";
    CloseHandle(second);
    EXPECT_EQ(CreateInAnotherProcess(name), 0u) << "gone with its last handle";

    HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(again);
}

} // namespace
