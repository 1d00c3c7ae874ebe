// Windows of the machine's other processes. Window handles carry their process's id (Desktop::
// AllocateHandle), so a handle from another process names that process; each process that has top-level
// windows answers requests about them on a local socket of its own and lists itself in the machine's object
// folder, where FindWindowW looks for the other processes. What crosses is what a second instance of a
// program does with the first one's window: find it by class and title, read its style, show, raise and
// activate it, find its last active popup, and send or post it messages (WM_COPYDATA with exactly cbData
// bytes; other messages with their parameters as numbers).
//
// A request is carried out on a thread of the answering process: sent messages and window operations that
// call the window procedure run on the window's thread, as a send from another thread does. The asking
// thread answers the sends made to it while it waits, so two processes sending to each other do not block.
#include "Desktop.h"

#include "Text.h"

#include <tessel/um/Control.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessel::user32
{
namespace
{

enum class Operation : uint32_t
{
    Find,            // a top-level window by class and title: `data` holds them
    Send,            // `message` with its parameters; WM_COPYDATA's bytes in `data`
    Post,            // likewise, without waiting
    Style,           // GWL_STYLE (`message` 0) or GWL_EXSTYLE (1)
    Show,            // ShowWindow with `wParam`
    BringToTop,      // BringWindowToTop
    Activate,        // SetForegroundWindow
    LastActivePopup, // GetLastActivePopup
    Thread,          // the window's thread
};

struct Request
{
    Operation operation;
    uint32_t message;
    uint64_t window;
    uint64_t wParam;
    int64_t lParam;
    uint32_t timeoutMs;
    uint32_t size; // bytes of data after the request
};

struct Reply
{
    int64_t result;
    uint32_t error; // ERROR_SUCCESS, ERROR_INVALID_WINDOW_HANDLE or ERROR_TIMEOUT
    uint32_t padding;
};

constexpr uint32_t kMaximumData = 64 * 1024 * 1024;

DWORD ProcessOf(HWND window)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(window) >> kHandleProcessShift);
}

// An abstract socket (no file): its name is the process id.
sockaddr_un AddressOf(DWORD process, socklen_t* length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "tessel-windows-" + std::to_string(process);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t got = recv(fd, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

std::filesystem::path ListFolder()
{
    return std::filesystem::path(um::MachineFolder()).parent_path() / "Objects" / "windows";
}

// Find's data: the class name, a NUL, the title; a missing one as a lone 0xFFFF unit.
std::vector<char16_t> FindData(LPCWSTR className, LPCWSTR title)
{
    std::vector<char16_t> data;
    for (LPCWSTR part : {className, title})
    {
        if (part == nullptr)
            data.push_back(0xFFFF);
        else
        {
            const std::u16string units = um::WideToUtf16(part);
            data.insert(data.end(), units.begin(), units.end());
        }
        data.push_back(0);
    }
    return data;
}

LRESULT FindLocally(const std::vector<char>& data)
{
    std::vector<std::wstring> parts;
    std::vector<bool> present;
    std::u16string part;
    for (size_t at = 0; at + 1 < data.size(); at += 2)
    {
        char16_t unit;
        std::memcpy(&unit, data.data() + at, 2);
        if (unit != 0)
        {
            part += unit;
            continue;
        }
        present.push_back(part != std::u16string(1, char16_t(0xFFFF)));
        parts.push_back(um::Utf16ToWide(part));
        part.clear();
    }
    if (parts.size() != 2)
        return 0;
    // This process's windows only: the asking process asks every process itself.
    return reinterpret_cast<LRESULT>(
        FindTopLevelWindow(present[0] ? parts[0].c_str() : nullptr, present[1] ? parts[1].c_str() : nullptr));
}

// Carries out one request of another process.
Reply Answer(const Request& request, std::vector<char>& data)
{
    Reply reply{0, ERROR_SUCCESS, 0};
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
    if (request.operation == Operation::Find)
    {
        reply.result = FindLocally(data);
        return reply;
    }
    if (!IsWindow(window))
    {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    switch (request.operation)
    {
    case Operation::Send:
    {
        COPYDATASTRUCT copy{};
        LPARAM lParam = static_cast<LPARAM>(request.lParam);
        if (request.message == WM_COPYDATA)
        {
            copy = COPYDATASTRUCT{static_cast<ULONG_PTR>(request.lParam), static_cast<DWORD>(data.size()),
                                  data.empty() ? nullptr : data.data()};
            lParam = reinterpret_cast<LPARAM>(&copy);
        }
        bool timedOut = false;
        reply.result = Send(window, request.message, static_cast<WPARAM>(request.wParam), lParam,
                            request.timeoutMs, &timedOut);
        if (timedOut)
            reply.error = ERROR_TIMEOUT;
        break;
    }
    case Operation::Style:
        reply.result = GetWindowLongW(window, request.message == 0 ? GWL_STYLE : GWL_EXSTYLE);
        break;
    case Operation::Show:
        reply.result = RunOnWindowThread(
            window, [&] { return LRESULT{ShowWindow(window, static_cast<int>(request.wParam))}; });
        break;
    case Operation::BringToTop:
        reply.result = RunOnWindowThread(window, [&] { return LRESULT{BringWindowToTop(window)}; });
        break;
    case Operation::Activate:
        reply.result = RunOnWindowThread(window, [&] { return LRESULT{SetForegroundWindow(window)}; });
        break;
    case Operation::LastActivePopup:
        reply.result = reinterpret_cast<LRESULT>(GetLastActivePopup(window));
        break;
    case Operation::Thread:
        reply.result = GetWindowThreadProcessId(window, nullptr);
        break;
    case Operation::Find:
    case Operation::Post: // answered before it is carried out
        break;
    }
    return reply;
}

void AnswerConnection(int fd)
{
    Request request{};
    std::vector<char> data;
    if (ReadAll(fd, &request, sizeof(request)) && request.size <= kMaximumData)
    {
        data.resize(request.size);
        if (request.operation == Operation::Post && ReadAll(fd, data.data(), data.size()))
        {
            // Answered first: the message may end the process before a later answer could be written.
            const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
            const BOOL exists = IsWindow(window);
            const Reply reply{exists,
                              static_cast<uint32_t>(exists ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE), 0};
            WriteAll(fd, &reply, sizeof(reply));
            close(fd);
            if (reply.result)
                PostMessageW(window, request.message, static_cast<WPARAM>(request.wParam),
                             static_cast<LPARAM>(request.lParam));
            return;
        }
        if (ReadAll(fd, data.data(), data.size()))
        {
            const Reply reply = Answer(request, data);
            WriteAll(fd, &reply, sizeof(reply));
        }
    }
    close(fd);
}

class Server
{
public:
    static Server& Get()
    {
        // Lives as long as the process: its thread answers until the process ends.
        static auto* server = new Server;
        return *server;
    }

    // Lists the process in the machine's object folder (again when a test has moved to another machine).
    void List()
    {
        std::lock_guard lock(mutex_);
        if (listening_ < 0)
            return;
        std::error_code error;
        const std::filesystem::path folder = ListFolder();
        if (folder == listedIn_)
            return;
        std::filesystem::create_directories(folder, error);
        std::FILE* file = std::fopen((folder / std::to_string(GetCurrentProcessId())).c_str(), "w");
        if (file != nullptr)
            std::fclose(file);
        if (listedIn_.empty())
            std::atexit([] { Get().Unlist(); });
        listedIn_ = folder;
    }

    // Taken off the list when the process ends (a process that ends otherwise is taken off by the first
    // process that cannot reach it).
    void Unlist()
    {
        std::lock_guard lock(mutex_);
        std::error_code error;
        if (!listedIn_.empty())
            std::filesystem::remove(listedIn_ / std::to_string(GetCurrentProcessId()), error);
    }

private:
    Server()
    {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = AddressOf(GetCurrentProcessId(), &length);
        if (listening_ >= 0 && (bind(listening_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
                                listen(listening_, 16) != 0))
        {
            close(listening_);
            listening_ = -1;
        }
        if (listening_ >= 0)
            std::thread([this] { Accept(); }).detach();
    }

    void Accept()
    {
        for (;;)
        {
            const int fd = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // One thread a request: a send waits for the window's thread and must not hold up the others.
            std::thread(&AnswerConnection, fd).detach();
        }
    }

    std::mutex mutex_;
    int listening_ = -1;
    std::filesystem::path listedIn_;
};

// Sends a request to the window's process and waits for the reply, answering the sends made to this thread
// meanwhile. False when the process cannot be reached.
bool Ask(DWORD process, const Request& request, const void* data, Reply* reply)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    socklen_t length = 0;
    const sockaddr_un address = AddressOf(process, &length);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
              WriteAll(fd, &request, sizeof(request)) && WriteAll(fd, data, request.size);
    while (ok)
    {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10) > 0)
        {
            ok = ReadAll(fd, reply, sizeof(*reply));
            break;
        }
        AnswerSentMessages();
    }
    close(fd);
    return ok;
}

} // namespace

bool IsOtherProcessWindow(HWND window)
{
    // Process ids stay below 2^22; the special values (HWND_TOPMOST and the like, negative) are no window.
    const DWORD process = ProcessOf(window);
    return process != 0 && process <= (1u << 22) && process != GetCurrentProcessId();
}

void ServeOtherProcesses()
{
    Server::Get().List();
}

HWND FindOtherProcessWindow(LPCWSTR className, LPCWSTR title)
{
    if (className != nullptr && IS_INTRESOURCE(className))
        return nullptr; // atoms are the process's own
    const std::vector<char16_t> data = FindData(className, title);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ListFolder(), error))
    {
        const DWORD process = static_cast<DWORD>(std::strtoul(entry.path().filename().c_str(), nullptr, 10));
        if (process == 0 || process == GetCurrentProcessId())
            continue;
        Request request{Operation::Find, 0, 0, 0, 0, 0, static_cast<uint32_t>(data.size() * 2)};
        Reply reply{};
        if (!Ask(process, request, data.data(), &reply))
        {
            std::filesystem::remove(entry.path(), error); // a process that has ended
            continue;
        }
        if (reply.result != 0)
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(reply.result));
    }
    return nullptr;
}

bool AskOtherProcess(HWND window, OtherProcessCall call, UINT message, WPARAM wParam, LPARAM lParam,
                     UINT timeoutMs, LRESULT* result, DWORD* error)
{
    static constexpr Operation kOperations[] = {
        Operation::Send,       Operation::Post,     Operation::Style,           Operation::Show,
        Operation::BringToTop, Operation::Activate, Operation::LastActivePopup, Operation::Thread};
    Request request{kOperations[static_cast<int>(call)],
                    message,
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window)),
                    static_cast<uint64_t>(wParam),
                    static_cast<int64_t>(lParam),
                    timeoutMs,
                    0};
    const void* data = nullptr;
    if (call == OtherProcessCall::Send && message == WM_COPYDATA && lParam != 0)
    {
        // Exactly cbData bytes cross; the receiver's COPYDATASTRUCT points at its own copy.
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        request.lParam = static_cast<int64_t>(copy->dwData);
        request.size = copy->lpData != nullptr ? copy->cbData : 0;
        data = copy->lpData;
        if (request.size > kMaximumData)
        {
            *error = ERROR_INVALID_PARAMETER;
            return false;
        }
    }
    Reply reply{};
    if (!Ask(ProcessOf(window), request, data, &reply))
    {
        *error = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    *result = static_cast<LRESULT>(reply.result);
    *error = reply.error;
    return reply.error == ERROR_SUCCESS;
}

} // namespace tessel::user32
