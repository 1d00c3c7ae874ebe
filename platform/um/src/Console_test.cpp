// The console: one handle for each standard stream, allocated once, a screen buffer that keeps the size a
// program sets (never smaller than its window), and C run-time descriptors of its own for its handles.
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Covers the life of the console in one process. The steps depend on their order: the buffer
// queries need the console allocated above them, and the last frees leave the process without one.
TEST(Console, StandardHandlesAllocationAndTheScreenBuffer)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
    EXPECT_NE(GetStdHandle(STD_ERROR_HANDLE), output);
    // 7 is none of the standard handle numbers, so the lookup yields the invalid value, not null.
    EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);

    ASSERT_TRUE(AllocConsole());
    EXPECT_FALSE(AllocConsole()) << "the process has one";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    // Only the height changes; the width is passed back as it was read.
    EXPECT_TRUE(SetConsoleScreenBufferSize(output, COORD{info.dwSize.X, 500}));
    CONSOLE_SCREEN_BUFFER_INFO after{};
    // Reads through the error handle what was set through the output handle, which shows that the
    // two share state.
    ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &after));
    EXPECT_EQ(after.dwSize.X, info.dwSize.X);
    EXPECT_EQ(after.dwSize.Y, 500) << "one screen buffer behind output and error";
    EXPECT_FALSE(SetConsoleScreenBufferSize(output, COORD{info.dwSize.X, 3})) << "smaller than the window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetConsoleScreenBufferInfo(GetStdHandle(STD_INPUT_HANDLE), &info)) << "input has no screen";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Puts back the first size; the failed query above must have left info untouched for this to
    // hold.
    EXPECT_TRUE(SetConsoleScreenBufferSize(output, info.dwSize));
    EXPECT_TRUE(FreeConsole());
    EXPECT_TRUE(AllocConsole()) << "again, after it was freed";
    EXPECT_TRUE(FreeConsole());
}

TEST(Console, ADescriptorOfItsOwnForAConsoleHandle)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(STD_ERROR_HANDLE)), _O_TEXT);
    // Above 2 means a new descriptor, not the standard one, so the close below leaves descriptor 2
    // open.
    ASSERT_GT(fd, 2);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(_get_osfhandle(2), reinterpret_cast<intptr_t>(GetStdHandle(STD_ERROR_HANDLE)));
    close(fd);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A valid handle of another kind is refused with -1.
    EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(event), 0), -1) << "not a console handle";
    CloseHandle(event);
}

} // namespace
