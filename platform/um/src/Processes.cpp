// CreateProcess and ExitProcess. A child's exit code travels in full through a pipe that ExitProcess writes
// to (the host's exit status keeps only 8 bits); a child that ends otherwise reports its exit status.
#include "Processes.h"

#include "Handles.h"
#include "LastError.h"
#include "Modules.h"
#include "Text.h"

#include <core/Dispatcher.h>
#include <registry/RegistryStore.h>
#include <tessel/um/Control.h>

#include <handleapi.h>
#include <processenv.h>
#include <processthreadsapi.h>
#include <windows.h>

#include <tlhelp32.h>
#include <winerror.h>
#include <winnt.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// Runs host programs behind the Win32 process calls and represents each as an object that can be
// waited on and asked for its exit code. CreateProcessW and CreateProcessA find the program and
// split the command line, then StartProcess spawns it with environment variables that carry the
// exit-code pipe, the registry file and the command line. A detached thread waits for the end,
// stores the code and then signals the object. OpenProcess looks in the shared map of running
// children first and otherwise watches the process through a descriptor. Process snapshots are
// filled from /proc once and then walked with a cursor.
extern char** environ;

using namespace tessel;
using namespace tessel::um;

namespace
{

// StartProcess drops inherited values of these variables and sets new ones, so a child sees the
// pipe, registry file and command line of its direct parent.
constexpr char kExitCodeVariable[] = "TESSEL_EXIT_CODE_FD";
constexpr char kRegistryVariable[] = "TESSEL_REGISTRY";
constexpr char kCommandLineVariable[] = "TESSEL_COMMAND_LINE";

// Shared by the handles and by one watching thread, which holds a reference of its own.
// terminatedWith is 64 bits wide so that -1 can mean "not terminated" while a 32-bit code such as
// 0xFFFFFFFF stays a valid value.
struct ProcessBody
{
    core::DispatcherHeader header; // a notification event, signalled when the process has ended
    pid_t pid = 0;
    // Stays STILL_ACTIVE (259) until the watching thread stores the final code. TerminateProcess
    // uses this value to tell whether the process is still running.
    std::atomic<uint32_t> exitCode{STILL_ACTIVE};
    // The exit code TerminateProcess asked for, reported instead of the signal's end.
    std::atomic<int64_t> terminatedWith{-1};
};

const core::ObjectType ProcessObjectType{"Process", true};

// Guards ProgramMap. As a local static it is built on first use, so a call made during another
// file's static initialisation finds it ready.
std::mutex& ProgramMapLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::wstring, std::string>& ProgramMap()
{
    static std::map<std::wstring, std::string> programs;
    return programs;
}

// The program map's key of a name: upper case, without directory and without ".EXE".
std::wstring ProgramKey(std::wstring_view program)
{
    // Both kinds of slash count as separators: "C:\Tools/setup.exe" gives "SETUP", the same key as
    // plain "Setup".
    const size_t slash = program.find_last_of(L"\\/");
    std::wstring key = UpperCase(slash == std::wstring_view::npos ? program : program.substr(slash + 1));
    // The length test keeps a name that consists of ".EXE" alone from becoming an empty key.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, L".EXE") == 0)
        key.resize(key.size() - 4);
    return key;
}

bool IsExecutable(const std::string& path)
{
    struct stat st
    {
    };
    // Directories usually carry the execute bit too, so access() alone would accept them; the
    // regular-file test rules them out.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::mutex& ChildrenLock()
{
    static auto* lock = new std::mutex; // outlives the watching threads, as the children's map does
    return *lock;
}

// The processes this process started and that have not ended, by id, for OpenProcess.
std::map<pid_t, ProcessBody*>& Children()
{
    // Never torn down: a watching thread may still end its child while the process exits.
    static auto* children = new std::map<pid_t, ProcessBody*>;
    return *children;
}

// Waits for the child on a thread of its own, then records the exit code and signals the process object. The
// pipe is read only after the child has ended, without waiting: a grandchild that inherited its end must not
// hold the parent up.
void WatchChild(ProcessBody* process, int exitCodePipe)
{
    std::thread(
        [process, exitCodePipe]
        {
            int status = 0;
            // A signal can interrupt waitpid before the child has ended; only that case is
            // retried. The call also reaps the child, so no zombie remains.
            while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            uint32_t reported = 0;
            // If a grandchild still holds the write end and nothing was written, a blocking read
            // would hang here. Without blocking it fails, and full stays false.
            fcntl(exitCodePipe, F_SETFL, O_NONBLOCK);
            const bool full = read(exitCodePipe, &reported, sizeof reported) == sizeof reported;
            close(exitCodePipe);
            uint32_t code = 0;
            // The sources are tried from most to least exact. After ExitProcess(0x12345) the host
            // status holds only 0x45, while the pipe delivers 0x12345; a code given to
            // TerminateProcess goes before both.
            if (const int64_t terminated = process->terminatedWith.load(); terminated >= 0)
                code = static_cast<uint32_t>(terminated);
            else if (full)
                code = reported;
            else if (WIFEXITED(status))
                code = static_cast<uint32_t>(WEXITSTATUS(status));
            else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT)
                code = 3; // what abort() ends a Windows program with
            else
                code = 0xC000013A; // STATUS_CONTROL_C_EXIT: ended from outside
            {
                // The map holds plain pointers without a reference. The entry must therefore go
                // before this thread drops its own reference, and under the lock, so that
                // OpenProcess cannot pick up an object about to be freed.
                std::lock_guard lock(ChildrenLock());
                Children().erase(process->pid);
            }
            // The code is stored before the signal, so a waiter that wakes up reads the final
            // value and not STILL_ACTIVE. The dereference comes last because it may free the
            // object.
            process->exitCode = code;
            core::SignalObject(&process->header);
            core::DereferenceObject(process);
        })
        .detach();
}

// A process this one did not start: its end is seen through a process descriptor; its exit code is not
// known here, so it reports the code it was terminated with, or 0.
void WatchForeignProcess(ProcessBody* process, int pidfd)
{
    std::thread(
        [process, pidfd]
        {
            // waitpid works for a process's own children only. A process descriptor becomes
            // readable when its process ends, so poll with no timeout serves as the wait.
            pollfd ended{pidfd, POLLIN, 0};
            while (poll(&ended, 1, -1) < 0 && errno == EINTR)
            {
            }
            close(pidfd);
            const int64_t terminated = process->terminatedWith.load();
            process->exitCode = terminated >= 0 ? static_cast<uint32_t>(terminated) : 0;
            core::SignalObject(&process->header);
            core::DereferenceObject(process);
        })
        .detach();
}

// A copy of the process list taken when the snapshot was made; processes that start or end later
// do not change it. next is the index of the entry to hand out next and belongs to the snapshot,
// so handles to the same snapshot share it.
struct SnapshotBody
{
    std::vector<PROCESSENTRY32W> processes;
    size_t next = 0;
};

const core::ObjectType SnapshotObjectType{"Snapshot", false};

// The executable file name of a process as Windows shows it: the program file's name, or the kernel's short
// name of a process whose program cannot be read.
std::wstring ExecutableNameOf(const std::string& procDirectory)
{
    std::error_code error;
    // The overload with an error code reports an unreadable link without throwing, which leads to
    // the fallback below.
    const auto program = std::filesystem::read_symlink(procDirectory + "/exe", error);
    if (!error)
        return Utf8ToWide(program.filename().string());
    std::ifstream comm(procDirectory + "/comm");
    std::string name;
    std::getline(comm, name);
    return Utf8ToWide(name);
}

bool FillEntry(pid_t pid, PROCESSENTRY32W& entry)
{
    const std::string directory = "/proc/" + std::to_string(pid);
    std::ifstream stat(directory + "/stat");
    std::string line;
    // A process may end between the listing of /proc and this read; it then counts as absent and
    // the caller leaves it out.
    if (!std::getline(stat, line))
        return false;
    // Fields after the parenthesised name: state, parent, ..., the thread count is the 20th field.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    // Skips the bracket and the space after it, so that reading starts at the state, which is
    // field 3.
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    std::string skipped;
    // State and parent were fields 3 and 4. Skipping 15 more passes fields 5 to 19 and leaves the
    // stream at field 20, the thread count.
    for (int i = 0; i < 15; ++i)
        fields >> skipped;
    long threads = 0;
    fields >> threads;
    entry = PROCESSENTRY32W{};
    entry.dwSize = sizeof(PROCESSENTRY32W);
    entry.th32ProcessID = static_cast<DWORD>(pid);
    entry.th32ParentProcessID = static_cast<DWORD>(parent);
    entry.cntThreads = static_cast<DWORD>(threads);
    entry.pcPriClassBase = 8; // NORMAL_PRIORITY_CLASS's base priority
    CopyTruncated(ExecutableNameOf(directory), entry.szExeFile, MAX_PATH);
    return true;
}

// A program started by a parent on the stand-in keeps the exit-code pipe to itself: its own children do not
// inherit it.
[[maybe_unused]] const bool g_exitCodePipePrivate = []
{
    // Runs during static initialisation. The descriptor stays open in this process for ExitProcess
    // and closes only when another program is executed. Requiring more than 2 spares the standard
    // streams and also rejects text that is no number, for which atoi gives 0.
    if (const char* descriptor = std::getenv(kExitCodeVariable))
        if (const int fd = std::atoi(descriptor); fd > 2)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}();

DWORD ErrorOfSpawn(int error)
{
    // Takes the error number that posix_spawn returns and turns it into the Win32 error a caller
    // of CreateProcess can test.
    switch (error)
    {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

template <typename Char>
BOOL CreateProcessCommon(std::optional<std::wstring> applicationName, std::optional<std::wstring> commandLine,
                         DWORD creationFlags, LPVOID environment, std::optional<std::wstring> directory,
                         LPPROCESS_INFORMATION information)
{
    if (information == nullptr || (!applicationName && !commandLine))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // A suspended start and a caller-built environment are not part of this stand-in.
    if (environment != nullptr || (creationFlags & CREATE_SUSPENDED))
        return Fail(ERROR_NOT_SUPPORTED, FALSE);
    std::vector<std::wstring> arguments = SplitCommandLine(commandLine ? *commandLine : *applicationName);
    if (arguments.empty())
        arguments.push_back(*applicationName);
    // With both names given, the application name selects the file and the command line supplies
    // only the arguments: "a.exe" with the line "b x" runs a.exe, whose first argument is "b".
    const std::optional<std::string> program =
        ResolveProgram(applicationName ? *applicationName : arguments[0]);
    if (!program)
        return Fail(ERROR_FILE_NOT_FOUND, FALSE);
    const auto started = StartProcess(*program, arguments, directory ? ToHostPath(*directory) : std::string(),
                                      commandLine ? *commandLine : QuoteArgument(*applicationName));
    // StartProcess has already set the Win32 error, so setting another here would hide the cause.
    if (!started)
        return FALSE;
    // The caller now owns two handles and has to close both. The thread id equals the process id
    // because on Linux a process's main thread has the process's id.
    information->hProcess = started->process;
    information->hThread = started->thread;
    information->dwProcessId = started->processId;
    information->dwThreadId = started->processId;
    return TRUE;
}

// Keeps a null pointer apart from an empty string, because CreateProcessCommon decides by which of
// the two names was given at all.
std::optional<std::wstring> WideOpt(LPCWSTR text)
{
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

std::optional<std::wstring> WideOpt(LPCSTR text)
{
    return text ? std::optional<std::wstring>(Utf8ToWide(text)) : std::nullopt;
}

} // namespace

namespace tessel::um
{

std::vector<std::wstring> SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    size_t i = 0;
    auto isSpace = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    // The program name: up to the closing quote, or to white space; no escapes.
    while (i < line.size() && isSpace(line[i]))
        ++i;
    if (i == line.size())
        return arguments;
    std::wstring first;
    // Backslashes are ordinary characters in the program name, so a quoted path such as "C:\My
    // App\a.exe" comes out unchanged. Text directly after the closing quote begins the next
    // argument.
    if (line[i] == L'"')
    {
        for (++i; i < line.size() && line[i] != L'"'; ++i)
            first.push_back(line[i]);
        if (i < line.size())
            ++i;
    }
    else
    {
        for (; i < line.size() && !isSpace(line[i]); ++i)
            first.push_back(line[i]);
    }
    arguments.push_back(first);
    for (;;)
    {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        if (i == line.size())
            return arguments;
        // An argument exists as soon as a non-blank character is found, even if nothing is added
        // to it: the line a "" b gives three arguments, the second one empty.
        std::wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isSpace(line[i])))
        {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\')
            {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == L'"')
            {
                // Three backslashes and a quote give one backslash and a literal quote: 3 / 2 = 1,
                // and the odd one escapes. Two backslashes and a quote give one backslash, and the
                // quote opens or closes a group.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1)
                {
                    argument.push_back(L'"');
                    ++i;
                }
                else if (quoted && i + 1 < line.size() && line[i + 1] == L'"')
                {
                    argument.push_back(L'"'); // "" inside quotes is a literal quote
                    i += 2;
                }
                else
                {
                    quoted = !quoted;
                    ++i;
                }
            }
            else
            {
                argument.append(backslashes, L'\\');
                // The run of backslashes may have ended at the end of the line or at a blank
                // outside quotes, so both are tested again before a character is taken.
                if (i < line.size() && (quoted || !isSpace(line[i])))
                    argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
}

std::wstring QuoteArgument(std::wstring_view argument)
{
    // An empty argument needs quotes too, or it would disappear from the joined line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote,
        // one backslash becomes 2 * 1 + 1 = 3, which SplitCommandLine reads as one backslash and a
        // literal quote; before other characters the number stays as it is.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::optional<std::string> ResolveProgram(std::wstring_view program)
{
    if (program.empty())
        return std::nullopt;
    {
        std::lock_guard lock(ProgramMapLock());
        // The key has no directory, so an entry for "tool" also answers for "C:\X\tool.exe" and
        // goes before the search on disk. A mapped file is not tested here; if it cannot be run,
        // the spawn reports that.
        auto it = ProgramMap().find(ProgramKey(program));
        if (it != ProgramMap().end())
            return it->second;
    }
    const auto path = SearchModuleFile(program, L".exe");
    if (!path || !IsExecutable(*path))
        return std::nullopt;
    return path;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    // QuoteArgument returns at least a pair of quotes, so line is empty only before the first
    // argument and the separator is not lost after an empty one.
    for (const std::wstring& argument : arguments)
        line += (line.empty() ? L"" : L" ") + QuoteArgument(argument);
    return line;
}

std::optional<StartedProcess> StartProcess(const std::string& hostProgram,
                                           const std::vector<std::wstring>& arguments,
                                           const std::string& directory, std::wstring_view commandLine)
{
    int exitCodePipe[2];
    // Close-on-exec is set as the pipe is created, so a program started at the same moment by
    // another thread does not inherit the ends.
    if (pipe2(exitCodePipe, O_CLOEXEC) != 0)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, std::optional<StartedProcess>());

    std::vector<std::string> argumentText;
    for (const std::wstring& argument : arguments)
        argumentText.push_back(WideToUtf8(argument));
    // These pointers refer to the characters inside argumentText, so that vector must be complete
    // first; growing it afterwards could move the strings. The final null pointer ends the list
    // for posix_spawn.
    std::vector<char*> argv;
    for (std::string& argument : argumentText)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentText;
    // The variable this process got from its own parent is left out, or the child would find two
    // and might write its code to the wrong pipe.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, kExitCodeVariable, sizeof kExitCodeVariable - 1) != 0)
            environmentText.emplace_back(*variable);
    environmentText.push_back(std::string(kExitCodeVariable) + "=" + std::to_string(exitCodePipe[1]));
    // The child runs on the same machine: it opens the registry store this process uses.
    const std::string registryFile = registry::RegistryStore::Shared()->File().string();
    std::erase_if(environmentText,
                  [](const std::string& variable)
                  {
                      return variable.starts_with(std::string(kRegistryVariable) + "=") ||
                             variable.starts_with(std::string(kCommandLineVariable) + "=");
                  });
    environmentText.push_back(std::string(kRegistryVariable) + "=" + registryFile);
    // The line the child's GetCommandLineW answers, as Windows hands a program the line it was started with.
    environmentText.push_back(std::string(kCommandLineVariable) + "=" +
                              WideToUtf8(commandLine.empty() ? JoinCommandLine(arguments) : commandLine));
    // Taken only after the last variable has been added, for the same reason as the argument
    // pointers.
    std::vector<char*> envp;
    for (std::string& variable : environmentText)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating a descriptor onto itself clears close-on-exec for the child only.
    posix_spawn_file_actions_adddup2(&actions, exitCodePipe[1], exitCodePipe[1]);
    // The change of directory takes place in the child only, so this process and its other threads
    // keep theirs.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = 0;
    const int error = posix_spawn(&pid, hostProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the write end by now. This one is closed whether or not the
    // spawn worked, or each start would leak a descriptor.
    close(exitCodePipe[1]);
    if (error != 0)
    {
        close(exitCodePipe[0]);
        return Fail(ErrorOfSpawn(error), std::optional<StartedProcess>());
    }

    auto process = core::CreateObject<ProcessBody>(ProcessObjectType);
    core::InitializeEvent(&process->header, false, false);
    process->pid = pid;
    core::ReferenceObject(process.get()); // the watcher's reference
    {
        std::lock_guard lock(ChildrenLock());
        // The child must be in the map before its watcher starts. A child that ends at once could
        // otherwise be erased first and added afterwards, leaving a pointer to a freed object
        // behind.
        Children()[pid] = process.get();
    }
    WatchChild(process.get(), exitCodePipe[0]);
    StartedProcess started;
    started.process = core::InsertHandle(process.get(), PROCESS_ALL_ACCESS);
    // The child's main thread ends with the process; its handle is a second handle to the process object.
    started.thread = core::InsertHandle(process.get(), PROCESS_ALL_ACCESS);
    started.processId = static_cast<DWORD>(pid);
    return started;
}

void MapProgram(const std::wstring& programName, const std::string& hostPath)
{
    std::lock_guard lock(ProgramMapLock());
    // An empty path takes the entry out, after which the name is searched on disk again.
    if (hostPath.empty())
        ProgramMap().erase(ProgramKey(programName));
    else
        ProgramMap()[ProgramKey(programName)] = hostPath;
}

} // namespace tessel::um

extern "C" BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                                      LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags,
                                      LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                                      LPPROCESS_INFORMATION lpProcessInformation)
{
    return CreateProcessCommon<WCHAR>(WideOpt(lpApplicationName), WideOpt(lpCommandLine), dwCreationFlags,
                                      lpEnvironment, WideOpt(lpCurrentDirectory), lpProcessInformation);
}

extern "C" BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                                      LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags,
                                      LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA,
                                      LPPROCESS_INFORMATION lpProcessInformation)
{
    // The narrow strings are read as UTF-8 and widened, so both variants share one path from here.
    return CreateProcessCommon<CHAR>(WideOpt(lpApplicationName), WideOpt(lpCommandLine), dwCreationFlags,
                                     lpEnvironment, WideOpt(lpCurrentDirectory), lpProcessInformation);
}

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (lpExitCode == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    void* body = nullptr;
    // The reference keeps the object alive while its code is read, even if another thread closes
    // the handle meanwhile. A process still running is no failure: the call succeeds and yields
    // STILL_ACTIVE.
    const NTSTATUS status = core::ReferenceObjectByHandle(hProcess, 0, &ProcessObjectType, true, &body);
    if (status != STATUS_SUCCESS)
        return Fail(ErrorOf(status), FALSE);
    *lpExitCode = static_cast<ProcessBody*>(body)->exitCode.load();
    core::DereferenceObject(body);
    return TRUE;
}

extern "C" DWORD WINAPI GetProcessId(HANDLE Process)
{
    // The value that stands for the current process is answered directly, without looking up a
    // process object.
    if (Process == kCurrentProcess)
        return static_cast<DWORD>(getpid());
    void* body = nullptr;
    const NTSTATUS status = core::ReferenceObjectByHandle(Process, 0, &ProcessObjectType, true, &body);
    if (status != STATUS_SUCCESS)
        return Fail(ErrorOf(status), DWORD(0));
    const DWORD id = static_cast<DWORD>(static_cast<ProcessBody*>(body)->pid);
    core::DereferenceObject(body);
    return id;
}

extern "C" VOID WINAPI ExitProcess(UINT uExitCode)
{
    // A parent on the stand-in gave us a pipe for the full 32-bit code.
    if (const char* descriptor = std::getenv(kExitCodeVariable))
    {
        const int fd = std::atoi(descriptor);
        const uint32_t code = uExitCode;
        // The parent reads only after this process has ended, which works because a pipe keeps
        // written bytes until they are read. The four bytes are the code in the machine's own
        // layout, read back the same way by WatchChild.
        if (fd > 2 && write(fd, &code, sizeof code) == sizeof code)
            close(fd);
    }
    // The host status alone would turn 0x100 into 0, a success; the pipe is what preserves the
    // difference.
    std::exit(static_cast<int>(uExitCode & 0xFF));
}

extern "C" LPWSTR WINAPI GetCommandLineW(void)
{
    // Built once on the first call; later calls return the same buffer, so the pointer stays valid
    // while the program runs.
    static std::wstring line = []
    {
        if (const char* given = std::getenv(kCommandLineVariable))
            return Utf8ToWide(given);
        // Started from outside the stand-in: the arguments the host gave.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::wstring> arguments;
        // The host separates the arguments with zero bytes. Joining them again adds quotes where
        // needed, so an argument with a space stays one argument.
        for (std::string argument; std::getline(in, argument, '\0');)
            arguments.push_back(Utf8ToWide(argument));
        return JoinCommandLine(arguments);
    }();
    return line.data();
}

extern "C" HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId)
{
    const pid_t pid = static_cast<pid_t>(dwProcessId);
    // pid_t is signed, so an id of 0x80000000 or more turns negative and is refused here together
    // with 0.
    if (pid <= 0)
        return Fail(ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    {
        std::lock_guard lock(ChildrenLock());
        auto it = Children().find(pid);
        if (it != Children().end())
        {
            // The reference is taken while the lock is held, since the watcher needs that lock to
            // erase the child before it lets go of the object. Adopt then releases this reference
            // on return.
            core::ReferenceObject(it->second);
            auto child = core::ObjectRef<ProcessBody>::Adopt(it->second);
            return core::InsertHandle(child.get(), dwDesiredAccess);
        }
    }
    // The descriptor stays bound to this one process, so a later reuse of the id cannot mislead
    // the watcher.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return Fail(errno == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED, HANDLE(nullptr));
    // Each such call makes a separate object with its own watcher. A code given to
    // TerminateProcess through one of them is therefore not seen through another.
    auto process = core::CreateObject<ProcessBody>(ProcessObjectType);
    core::InitializeEvent(&process->header, false, false);
    process->pid = pid;
    core::ReferenceObject(process.get()); // the watcher's reference
    WatchForeignProcess(process.get(), pidfd);
    return core::InsertHandle(process.get(), dwDesiredAccess);
}

extern "C" BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    if (hProcess == kCurrentProcess)
        ExitProcess(uExitCode);
    void* body = nullptr;
    const NTSTATUS status =
        core::ReferenceObjectByHandle(hProcess, PROCESS_TERMINATE, &ProcessObjectType, true, &body);
    if (status != STATUS_SUCCESS)
        return Fail(ErrorOf(status), FALSE);
    auto process = core::ObjectRef<ProcessBody>::Adopt(static_cast<ProcessBody*>(body));
    if (process->exitCode.load() != STILL_ACTIVE)
        return Fail(ERROR_ACCESS_DENIED, FALSE); // Windows refuses to end a process that has ended
    int64_t unset = -1;
    // Stored before the kill, so the watcher finds it when the process ends. Only the first code
    // is kept: a call with 5 followed by one with 7 before the end reports 5.
    process->terminatedWith.compare_exchange_strong(unset, static_cast<int64_t>(uExitCode));
    if (kill(process->pid, SIGKILL) != 0)
        return Fail(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

extern "C" HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD)
{
    // This call reports failure with INVALID_HANDLE_VALUE, not with null as OpenProcess does.
    if (!(dwFlags & TH32CS_SNAPPROCESS))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    auto snapshot = core::CreateObject<SnapshotBody>(SnapshotObjectType);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        // Process directories in /proc have purely numeric names; entries such as "self" or
        // "meminfo" are passed over, which also keeps stol from meeting text it cannot convert.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        PROCESSENTRY32W process;
        if (FillEntry(static_cast<pid_t>(std::stol(name)), process))
            snapshot->processes.push_back(process);
    }
    return core::InsertHandle(snapshot.get(), 0);
}

namespace
{

BOOL NextProcess(HANDLE snapshotHandle, LPPROCESSENTRY32W entry, bool first)
{
    // The caller has to set dwSize before the first call. The copied entry carries the same size,
    // so the structure can go straight into the next call.
    if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    void* body = nullptr;
    if (core::ReferenceObjectByHandle(snapshotHandle, 0, &SnapshotObjectType, false, &body) != STATUS_SUCCESS)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    auto snapshot = core::ObjectRef<SnapshotBody>::Adopt(static_cast<SnapshotBody*>(body));
    if (first)
        snapshot->next = 0;
    // The cursor stays at the end, so further calls fail the same way until Process32FirstW
    // rewinds it. An empty snapshot fails on the first call already.
    if (snapshot->next >= snapshot->processes.size())
        return Fail(ERROR_NO_MORE_FILES, FALSE);
    *entry = snapshot->processes[snapshot->next++];
    return TRUE;
}

} // namespace

extern "C" BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    return NextProcess(hSnapshot, lppe, true);
}

extern "C" BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    return NextProcess(hSnapshot, lppe, false);
}
