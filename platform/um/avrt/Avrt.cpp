// avrt.dll of the stand-in: the multimedia class scheduler. A thread joins a task ("Pro Audio", ...) and gets
// a handle with which it sets its priority within the task and leaves it again. Tests make the library absent
// (tessel::um::SetLibraryAbsent) to exercise the path without it.
#include <windows.h>

#include <avrt.h>
#include <core/HostPriority.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace
{

#define ERROR_INVALID_TASK_NAME 1550L

// The tasks a Windows installation lists under ...\Multimedia\SystemProfile\Tasks.
const char* const kTasks[] = {"Audio",    "Capture",   "Distribution",  "Games",
                              "Playback", "Pro Audio", "Window Manager"};

struct Membership
{
    DWORD threadId;
    DWORD taskIndex;
    AVRT_PRIORITY priority;
};

std::mutex g_lock;
std::map<uintptr_t, Membership> g_memberships;
uintptr_t g_nextHandle = 0x4000;
DWORD g_nextTaskIndex = 1;

bool IsKnownTask(const std::string& name)
{
    return std::any_of(std::begin(kTasks), std::end(kTasks),
                       [&](const char* task)
                       {
                           return name.size() == std::strlen(task) &&
                                  std::equal(name.begin(), name.end(), task,
                                             [](char a, char b)
                                             { return std::tolower(a) == std::tolower(b); });
                       });
}

HANDLE Join(const std::string& task, LPDWORD taskIndex)
{
    if (taskIndex == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsKnownTask(task))
    {
        SetLastError(ERROR_INVALID_TASK_NAME);
        return nullptr;
    }
    std::lock_guard lock(g_lock);
    // A task index of 0 asks for a new one; another value names the index the thread had before.
    if (*taskIndex == 0)
        *taskIndex = g_nextTaskIndex++;
    g_nextHandle += 4;
    g_memberships[g_nextHandle] = {GetCurrentThreadId(), *taskIndex, AVRT_PRIORITY_NORMAL};
    // The scheduler service lifts a task's threads into the real-time range.
    tessel::core::SetHostPriority(tessel::core::HostPriority::RealTime);
    return reinterpret_cast<HANDLE>(g_nextHandle);
}

} // namespace

extern "C" DECLSPEC_EXPORT HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR TaskName, LPDWORD TaskIndex)
{
    return Join(TaskName ? TaskName : "", TaskIndex);
}

extern "C" DECLSPEC_EXPORT HANDLE WINAPI AvSetMmThreadCharacteristicsW(LPCWSTR TaskName, LPDWORD TaskIndex)
{
    std::string name;
    for (const WCHAR* c = TaskName; c != nullptr && *c != L'\0'; ++c)
        name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    return Join(name, TaskIndex);
}

extern "C" DECLSPEC_EXPORT BOOL WINAPI AvSetMmThreadPriority(HANDLE AvrtHandle, AVRT_PRIORITY Priority)
{
    if (Priority < AVRT_PRIORITY_VERYLOW || Priority > AVRT_PRIORITY_CRITICAL)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_lock);
    auto it = g_memberships.find(reinterpret_cast<uintptr_t>(AvrtHandle));
    if (it == g_memberships.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    it->second.priority = Priority;
    return TRUE;
}

extern "C" DECLSPEC_EXPORT BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE AvrtHandle)
{
    std::lock_guard lock(g_lock);
    auto it = g_memberships.find(reinterpret_cast<uintptr_t>(AvrtHandle));
    if (it == g_memberships.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The thread leaves the task and goes back to the class its own priority gives it.
    if (it->second.threadId == GetCurrentThreadId())
        SetThreadPriority(GetCurrentThread(), GetThreadPriority(GetCurrentThread()));
    g_memberships.erase(it);
    return TRUE;
}
