// The console. A process of the stand-in has the host's terminal as its console: its standard input, output
// and error are the host's descriptors 0, 1 and 2, behind one handle each. AllocConsole gives a process its
// console once (a second call fails, as for a process that has one); the screen buffer keeps the size a
// program sets, which the host's terminal does not have. _open_osfhandle turns a console handle into a C
// run-time descriptor of its own.
#include "Handles.h"
#include "LastError.h"

#include <handleapi.h>
#include <io.h>
#include <wincon.h>
#include <winerror.h>
#include <winnt.h>

#include <core/Object.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

using namespace tessel;
using namespace tessel::um;

namespace
{

struct ConsoleBody
{
    int fd; // the host's descriptor
};

const core::ObjectType kConsoleType{"Console", false};

struct Console
{
    std::mutex mutex;
    bool allocated = false;
    HANDLE handles[3] = {};
    CONSOLE_SCREEN_BUFFER_INFO screen{{80, 300}, {0, 0}, 0x07, {0, 0, 79, 24}, {80, 25}};
};

Console& TheConsole()
{
    static Console console;
    return console;
}

// Under the console's lock.
HANDLE StandardHandle(Console& console, int fd)
{
    if (console.handles[fd] == nullptr)
    {
        auto body = core::CreateObject<ConsoleBody>(kConsoleType, ConsoleBody{fd});
        console.handles[fd] = core::InsertHandle(body.get(), GENERIC_READ | GENERIC_WRITE);
    }
    return console.handles[fd];
}

// The descriptor behind a console handle, or -1 with the error set.
int DescriptorOf(HANDLE handle)
{
    void* body = nullptr;
    const NTSTATUS status = core::ReferenceObjectByHandle(handle, 0, &kConsoleType, true, &body);
    if (status != STATUS_SUCCESS)
    {
        SetLastErrorValue(ErrorOf(status));
        return -1;
    }
    const int fd = static_cast<ConsoleBody*>(body)->fd;
    core::DereferenceObject(body);
    return fd;
}

} // namespace

extern "C" HANDLE WINAPI GetStdHandle(DWORD nStdHandle)
{
    int fd;
    switch (nStdHandle)
    {
    case STD_INPUT_HANDLE:
        fd = 0;
        break;
    case STD_OUTPUT_HANDLE:
        fd = 1;
        break;
    case STD_ERROR_HANDLE:
        fd = 2;
        break;
    default:
        return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    }
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    return StandardHandle(console, fd);
}

extern "C" BOOL WINAPI AllocConsole(void)
{
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    if (console.allocated)
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    console.allocated = true;
    return TRUE;
}

extern "C" BOOL WINAPI FreeConsole(void)
{
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    console.allocated = false;
    return TRUE;
}

extern "C" BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE hConsoleOutput,
                                                  PCONSOLE_SCREEN_BUFFER_INFO lpConsoleScreenBufferInfo)
{
    const int fd = DescriptorOf(hConsoleOutput);
    if (fd < 0)
        return FALSE;
    if (fd == 0)
        return Fail(ERROR_INVALID_HANDLE, FALSE); // the input buffer has no screen
    if (lpConsoleScreenBufferInfo == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    *lpConsoleScreenBufferInfo = console.screen;
    return TRUE;
}

extern "C" BOOL WINAPI SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize)
{
    const int fd = DescriptorOf(hConsoleOutput);
    if (fd < 0)
        return FALSE;
    if (fd == 0)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    // The buffer holds at least the window.
    const SMALL_RECT& window = console.screen.srWindow;
    if (dwSize.X < window.Right - window.Left + 1 || dwSize.Y < window.Bottom - window.Top + 1)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    console.screen.dwSize = dwSize;
    console.screen.dwMaximumWindowSize =
        COORD{std::min<SHORT>(dwSize.X, 80), std::min<SHORT>(dwSize.Y, static_cast<SHORT>(25))};
    return TRUE;
}

extern "C" intptr_t _get_osfhandle(int fd)
{
    if (fd < 0 || fd > 2)
    {
        errno = EBADF;
        return -1;
    }
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    return reinterpret_cast<intptr_t>(StandardHandle(console, fd));
}

extern "C" int _open_osfhandle(intptr_t osfhandle, int)
{
    const int fd = DescriptorOf(reinterpret_cast<HANDLE>(osfhandle));
    const int own = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (own < 0)
        errno = EBADF;
    return own;
}
