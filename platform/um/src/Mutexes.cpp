// Mutexes on the core's dispatcher mutex. A named mutex is one object per name in the process; its name is
// also known to the other processes of the machine (the stand-in's processes that share its registry store),
// so that CreateMutexW tells every process after the first that the name exists (ERROR_ALREADY_EXISTS), as
// programs that allow one instance rely on. Ownership and waits stay within a process.
//
// Across processes a name is a file in the machine's object folder that each process using the name keeps
// open with a shared lock: a name exists while some process holds its file. Checking and taking happen under
// a machine-wide lock, so two processes starting together cannot both see themselves first.
#include "Handles.h"
#include "LastError.h"
#include "Text.h"

#include <tessel/um/Control.h>

#include <handleapi.h>
#include <synchapi.h>
#include <winerror.h>
#include <winnt.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tessel;
using namespace tessel::um;

namespace
{

void NamedMutexClosed(void* body, int64_t remainingHandles);

// Waits treat it as the mutex it is; the close procedure forgets the name with the last handle.
const core::ObjectType kNamedMutexType{"Mutant", true, &NamedMutexClosed};

// An open descriptor on the name's file, holding a shared lock.
class MachineName
{
public:
    MachineName() = default;
    explicit MachineName(int fd) : fd_(fd) {}
    MachineName(MachineName&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    MachineName& operator=(MachineName&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~MachineName()
    {
        if (fd_ >= 0)
            close(fd_); // drops the lock
    }

private:
    int fd_ = -1;
};

std::filesystem::path ObjectFolder()
{
    return std::filesystem::path(MachineFolder()).parent_path() / "Objects";
}

// The name's file: its UTF-8 bytes in hexadecimal, so that no name reaches outside the folder.
std::filesystem::path FileOf(std::wstring_view name)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string file = "mutex-";
    for (unsigned char c : WideToUtf8(name))
    {
        file += kDigits[c >> 4];
        file += kDigits[c & 0xF];
    }
    return ObjectFolder() / file;
}

// Takes the name for this process; `existed` tells whether another process holds it. False when the
// object folder cannot be used.
bool TakeMachineName(std::wstring_view name, MachineName* taken, bool* existed)
{
    std::error_code error;
    std::filesystem::create_directories(ObjectFolder(), error);
    const int guard = open((ObjectFolder() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard < 0)
        return false;
    flock(guard, LOCK_EX);
    const int fd = open(FileOf(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok)
    {
        // Under the guard nobody holds a name's file exclusively but for this moment.
        *existed = flock(fd, LOCK_EX | LOCK_NB) != 0;
        ok = flock(fd, LOCK_SH) == 0;
        *taken = MachineName(fd);
    }
    close(guard);
    return ok;
}

struct NamedMutex
{
    core::MutexBody* body; // holds a pointer reference
    MachineName machineName;
};

struct Names
{
    std::mutex mutex;
    std::map<std::wstring, NamedMutex> byName;
};

Names& TheNames()
{
    static Names names;
    return names;
}

void NamedMutexClosed(void* body, int64_t remainingHandles)
{
    if (remainingHandles != 0)
        return;
    core::MutexBody* released = nullptr;
    {
        Names& names = TheNames();
        std::lock_guard lock(names.mutex);
        for (auto it = names.byName.begin(); it != names.byName.end(); ++it)
        {
            // A handle opened meanwhile keeps the name.
            if (it->second.body == body && core::HandleCount(body) == 0)
            {
                released = it->second.body;
                names.byName.erase(it);
                break;
            }
        }
    }
    if (released != nullptr)
        core::DereferenceObject(released);
}

HANDLE NewMutex(const core::ObjectType& type, bool initialOwner, core::MutexBody** made)
{
    auto mutex = core::CreateObject<core::MutexBody>(type);
    core::InitializeMutex(mutex.get());
    if (initialOwner)
        core::WaitForObject(&mutex->header, core::Deadline::Poll());
    *made = mutex.get();
    return core::InsertHandle(mutex.get(), MUTEX_ALL_ACCESS);
}

} // namespace

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
{
    core::MutexBody* made = nullptr;
    if (lpName == nullptr)
    {
        HANDLE handle = NewMutex(core::MutexObjectType, bInitialOwner != FALSE, &made);
        SetLastErrorValue(ERROR_SUCCESS);
        return handle;
    }
    const std::wstring name(lpName);
    Names& names = TheNames();
    std::lock_guard lock(names.mutex);
    if (auto it = names.byName.find(name); it != names.byName.end())
    {
        // The process has it already: another handle to the same mutex, which the caller does not own for
        // asking.
        HANDLE handle = core::InsertHandle(it->second.body, MUTEX_ALL_ACCESS);
        SetLastErrorValue(ERROR_ALREADY_EXISTS);
        return handle;
    }
    MachineName machineName;
    bool existed = false;
    if (!TakeMachineName(name, &machineName, &existed))
        return Fail(ERROR_ACCESS_DENIED, HANDLE(nullptr));
    HANDLE handle = NewMutex(kNamedMutexType, bInitialOwner != FALSE && !existed, &made);
    core::ReferenceObject(made); // the name's reference
    names.byName.emplace(name, NamedMutex{made, std::move(machineName)});
    SetLastErrorValue(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

extern "C" HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                      LPCSTR lpName)
{
    if (lpName == nullptr)
        return CreateMutexW(lpMutexAttributes, bInitialOwner, nullptr);
    return CreateMutexW(lpMutexAttributes, bInitialOwner, Utf8ToWide(lpName).c_str());
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    auto object = Reference<core::DispatcherHeader>(hMutex, MUTEX_MODIFY_STATE, nullptr);
    if (!object)
        return FALSE;
    if (core::TypeOf(object.get()) != &core::MutexObjectType &&
        core::TypeOf(object.get()) != &kNamedMutexType)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    // The header begins the mutex body.
    if (core::ReleaseMutex(reinterpret_cast<core::MutexBody*>(object.get())) == core::MutexRelease::NotOwner)
        return Fail(ERROR_NOT_OWNER, FALSE);
    return TRUE;
}
