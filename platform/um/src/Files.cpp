// kernel32's files and folders over the host's file system, with Windows' sharing rules across every process
// of the machine, and the temporary folder. Device interface paths go to the device opener that a program
// hosting the kernel side installs.
#include "LastError.h"
#include "Text.h"

#include <fileapi.h>
#include <handleapi.h>
#include <winerror.h>
#include <winnt.h>

#include <core/HandleTable.h>
#include <tessel/um/DeviceOpener.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

using namespace tessel;
using namespace tessel::um;

namespace
{

// Sharing is kept as shared byte-range locks (open file description locks, so two opens in one process are
// as separate as two processes) on marker bytes far past any content: an open holds a marker for each right
// it uses and for each sharing it denies; a new open is refused when a marker it conflicts with is held.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFFF000;
// Offsets from kMarkerBase, one byte each. The first two say what an open does, the others what it
// forbids to the rest.
enum Marker : off_t
{
    kReading = 0,
    kWriting = 1,
    kDenyRead = 2,
    kDenyWrite = 3,
    kDenyDelete = 4,
};

// Asks whether another open holds the marker. The probe describes a write lock because that
// conflicts with any shared lock; nothing is locked, and locks of the same open do not count.
bool MarkerHeld(int fd, Marker marker)
{
    // Zeroed because the open file description commands require l_pid to be 0.
    struct flock probe
    {
    };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kMarkerBase + marker;
    probe.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Takes a shared lock, so any number of opens can hold the same marker. It does not wait, needs a
// descriptor that can read, and ends when the open file description is closed.
bool HoldMarker(int fd, Marker marker)
{
    struct flock lock
    {
    };
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + marker;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The object behind a file handle. It owns the descriptor, and copying is ruled out because two
// owners would close it twice; closing it also gives up the sharing markers.
struct FileBody
{
    explicit FileBody(int descriptor) : fd(descriptor) {}
    ~FileBody() { close(fd); }
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    int fd;
    // Recorded by OpenFile once the open has succeeded, and checked by ReadFile and WriteFile,
    // because the descriptor alone may allow more than the caller asked for.
    bool canRead = false;
    bool canWrite = false;
};

const core::ObjectType FileObjectType{"HostFile", false};

// A search's results, complete from the start; next is the index of the entry to hand out.
struct FindBody
{
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

const core::ObjectType FindObjectType{"FindFile", false};

// Initialised at compile time, so an opener installed by another source's static initialiser is
// not overwritten later. Null means that no devices exist.
std::atomic<DeviceOpener> g_deviceOpener{nullptr};

// Any text longer than the prefix alone qualifies; what follows the prefix is left for the opener
// to judge.
bool IsDevicePath(std::wstring_view path)
{
    return path.size() > 4 && (path.substr(0, 4) == L"\\\\?\\" || path.substr(0, 4) == L"\\\\.\\");
}

// Knows only the error number. ENOENT always becomes a missing file here, so callers that have the
// path use LastErrorOfErrno for the finer answer.
DWORD ErrorOfErrno(int error)
{
    switch (error)
    {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP: // a link where none may be followed
        return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A missing file is ERROR_FILE_NOT_FOUND, a missing folder on its way ERROR_PATH_NOT_FOUND, as Windows tells
// them apart.
DWORD ErrorOfMissing(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // A bare name lies in the current folder and "/name" in the root; with no other folder on the
    // way, only the file can be missing.
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat st
    {
    };
    return stat(path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                : ERROR_PATH_NOT_FOUND;
}

// Must be called directly after the failing call, while errno still belongs to it. For "/a/b.txt"
// the answer depends on whether the folder "/a" exists.
DWORD LastErrorOfErrno(const std::string& path)
{
    return errno == ENOENT ? ErrorOfMissing(path) : ErrorOfErrno(errno);
}

bool PathExists(const std::string& path)
{
    struct stat st
    {
    };
    // Does not follow links, so a link counts as existing even when its target is gone.
    return lstat(path.c_str(), &st) == 0;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view end)
{
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= end.size() && EqualNoCase(text.substr(text.size() - end.size()), end);
}

// Opens the host file, checks the markers of other opens, sets its own, and only then empties the
// file and makes the handle. The last error is set on success too.
HANDLE OpenFile(std::wstring_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    const std::string path = ToHostPath(name);
    const bool wantsRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
    const bool wantsWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
    // A link is followed, unless the caller asks to open the link itself (which refuses to open it here).
    // The descriptor can always read, since the sharing markers are read locks; ReadFile still needs the
    // right.
    int openFlags = O_CLOEXEC | (wantsWrite ? O_RDWR : O_RDONLY);
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT)
        openFlags |= O_NOFOLLOW;
    switch (disposition)
    {
    case CREATE_NEW:
        openFlags |= O_CREAT | O_EXCL;
        break;
    // O_TRUNC is left out on purpose: the host would empty the file during open, before the
    // sharing check could refuse.
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        openFlags |= O_CREAT;
        break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    // Asked before open, since afterwards a file just created looks like an old one. The answer
    // decides on truncation and on the last error.
    const bool existed = PathExists(path);
    // Programs are files like any other on Windows; here they must be executable to be started.
    const mode_t mode = EndsWithNoCase(name, L".exe") ? 0777 : 0666;
    const int fd = open(path.c_str(), openFlags, mode);
    if (fd < 0)
    {
        // Only O_EXCL, thus CREATE_NEW, leads here; ErrorOfErrno would give ERROR_ALREADY_EXISTS
        // instead.
        if (errno == EEXIST)
            return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        return Fail(LastErrorOfErrno(path), INVALID_HANDLE_VALUE);
    }
    // From here on the object owns the descriptor, which is why the failing returns below contain
    // no close.
    auto file = core::CreateObject<FileBody>(FileObjectType, fd);
    struct stat st
    {
    };
    // The host opens folders for reading, so they must be refused explicitly.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // The sharing check comes before any change to the file, as on Windows.
    if ((wantsRead && MarkerHeld(fd, kDenyRead)) || (wantsWrite && MarkerHeld(fd, kDenyWrite)) ||
        (!(share & FILE_SHARE_READ) && MarkerHeld(fd, kReading)) ||
        (!(share & FILE_SHARE_WRITE) && MarkerHeld(fd, kWriting)))
    {
        if (!existed)
            unlink(path.c_str());
        return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    }
    // Each part takes a marker only where it applies. Reading with FILE_SHARE_READ alone holds
    // kReading, kDenyWrite and kDenyDelete: a second reader that shares reading gets in, a writer
    // does not.
    const bool held = (!wantsRead || HoldMarker(fd, kReading)) && (!wantsWrite || HoldMarker(fd, kWriting)) &&
                      ((share & FILE_SHARE_READ) || HoldMarker(fd, kDenyRead)) &&
                      ((share & FILE_SHARE_WRITE) || HoldMarker(fd, kDenyWrite)) &&
                      ((share & FILE_SHARE_DELETE) || HoldMarker(fd, kDenyDelete));
    if (!held)
        return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && existed &&
        ftruncate(fd, 0) != 0)
        return Fail(ErrorOfErrno(errno), INVALID_HANDLE_VALUE);
    file->canRead = wantsRead;
    file->canWrite = wantsWrite;
    const HANDLE handle = core::InsertHandle(file.get(), access);
    // CREATE_ALWAYS and OPEN_ALWAYS tell that the file was there before.
    SetLastErrorValue((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && existed
                          ? ERROR_ALREADY_EXISTS
                          : ERROR_SUCCESS);
    return handle;
}

// Turns a handle into a counted reference, so the file stays open during a call even if another
// thread closes the handle. An empty result means that the last error is already set.
core::ObjectRef<FileBody> ReferenceFile(HANDLE handle)
{
    void* body = nullptr;
    // No access right is demanded here; the callers test canRead and canWrite and report
    // ERROR_ACCESS_DENIED themselves.
    if (core::ReferenceObjectByHandle(handle, 0, &FileObjectType, false, &body) != STATUS_SUCCESS)
    {
        SetLastErrorValue(ERROR_INVALID_HANDLE);
        return {};
    }
    // Adopt takes over the reference just obtained, which is then given back when the result goes
    // out of scope.
    return core::ObjectRef<FileBody>::Adopt(static_cast<FileBody*>(body));
}

// The large constant is the number of seconds from 1601 to 1970. Time 0 therefore gives
// 116444736000000000 ticks, split into the halves 0x019DB1DE and 0xD53E8000.
FILETIME FileTimeOf(const timespec& time)
{
    // 100 ns units since 1601-01-01.
    const uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + 11644473600ull) * 10000000ull +
                           static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

namespace tessel::um
{

// There is one opener for the process; a later call replaces it, and null removes it.
void SetDeviceOpener(DeviceOpener opener)
{
    g_deviceOpener = opener;
}

} // namespace tessel::um

// Sorts names into device paths and host files. The security attributes and the template handle
// are ignored.
extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE)
{
    if (lpFileName == nullptr || *lpFileName == L'\0')
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const std::wstring_view path(lpFileName);
    if (IsDevicePath(path))
    {
        // Loaded once, so that the pointer tested is the pointer called even if it is replaced
        // meanwhile.
        const DeviceOpener opener = g_deviceOpener.load();
        if (opener == nullptr)
            return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        return opener(path, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
    }
    // Checked after the device branch, since an opener receives the flags and decides about them
    // itself.
    if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return OpenFile(path, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
}

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    if (lpFileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // Narrow names are taken as UTF-8, not as text in an ANSI code page.
    const std::wstring name = Utf8ToWide(lpFileName);
    return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

// Reads until the buffer is full or the file ends. The count is cleared first, so a failure
// reports 0 bytes.
extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = 0;
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead != 0))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto file = ReferenceFile(hFile);
    if (!file)
        return FALSE;
    if (!file->canRead)
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead)
    {
        const ssize_t got = read(file->fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        // A signal interrupted the call before any byte was read, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(ErrorOfErrno(errno), FALSE);
        // The end of the file is not an error: asking for 10 bytes with 6 left gives TRUE and 6,
        // and the next call TRUE and 0.
        if (got == 0)
            break;
        done += static_cast<DWORD>(got);
    }
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

// The counterpart of ReadFile: the host may accept only part of the data, so the loop goes on
// until everything is written or an error occurs.
extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = 0;
    if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite != 0))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto file = ReferenceFile(hFile);
    if (!file)
        return FALSE;
    if (!file->canWrite)
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite)
    {
        const ssize_t put =
            write(file->fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        // Zero bytes written sets no errno, and repeating the call could loop forever, so it is
        // reported as a full disk.
        if (put <= 0)
            return Fail(ErrorOfErrno(put < 0 ? errno : ENOSPC), FALSE);
        done += static_cast<DWORD>(put);
    }
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    auto file = ReferenceFile(hFile);
    struct stat st
    {
    };
    if (!file)
        return INVALID_FILE_SIZE;
    if (fstat(file->fd, &st) != 0)
        return Fail(ErrorOfErrno(errno), INVALID_FILE_SIZE);
    // Split into two halves: 5 GiB, or 5368709120 bytes, gives 1 in the high part and 1073741824
    // in the low part.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh != nullptr)
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    // Lets a caller tell a size whose low half equals INVALID_FILE_SIZE from a failure, by looking
    // at the last error.
    SetLastErrorValue(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    if (lpPathName == nullptr || *lpPathName == L'\0')
        return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    const std::string path = ToHostPath(lpPathName);
    // ENOENT can only concern a folder on the way, since the last one is about to be made; hence
    // ERROR_PATH_NOT_FOUND without a further look.
    if (mkdir(path.c_str(), 0777) != 0)
        return Fail(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                    : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                      : ErrorOfErrno(errno),
                    FALSE);
    return TRUE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    if (lpPathName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::string path = ToHostPath(lpPathName);
    // ENOTDIR gets an error of its own here, where the general table would call it a missing path.
    // A folder with content fails with ERROR_DIR_NOT_EMPTY.
    if (rmdir(path.c_str()) != 0)
        return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : LastErrorOfErrno(path), FALSE);
    return TRUE;
}

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    if (lpFileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::string path = ToHostPath(lpFileName);
    struct stat st
    {
    };
    if (lstat(path.c_str(), &st) != 0)
        return Fail(LastErrorOfErrno(path), FALSE);
    // Folders are for RemoveDirectoryW only. A link to a folder passes, as lstat describes the
    // link.
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    // A file open without FILE_SHARE_DELETE cannot be deleted. A link is removed itself, never followed.
    if (S_ISREG(st.st_mode))
    {
        // Opened only to look at the marker. This is an open of its own, so it also sees denials
        // made by other handles of this process.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0)
        {
            const bool denied = MarkerHeld(fd, kDenyDelete);
            close(fd);
            if (denied)
                return Fail(ERROR_SHARING_VIOLATION, FALSE);
        }
    }
    if (unlink(path.c_str()) != 0)
        return Fail(LastErrorOfErrno(path), FALSE);
    return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    if (lpFileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    const std::string path = ToHostPath(lpFileName);
    struct stat st
    {
    };
    // Describes a link itself, so one whose target is missing still has attributes.
    if (lstat(path.c_str(), &st) != 0)
        return Fail(LastErrorOfErrno(path), INVALID_FILE_ATTRIBUTES);
    if (S_ISLNK(st.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Reads the whole folder before returning, so the search shows its state at this moment, in the
// order the host lists it. No match at all is an error, not an empty search.
extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (lpFileName == nullptr || lpFindFileData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const std::string pattern = ToHostPath(lpFileName);
    const size_t slash = pattern.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : pattern.substr(0, slash);
    std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    // "*.*" matches every name, with or without a dot, as on Windows.
    if (mask == "*.*")
        mask = "*";
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorOfErrno(errno),
                    INVALID_HANDLE_VALUE);
    auto find = core::CreateObject<FindBody>(FindObjectType);
    while (dirent* entry = readdir(dir))
    {
        if (fnmatch(mask.c_str(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        WIN32_FIND_DATAW data{};
        struct stat st
        {
        };
        // Looks the name up relative to the open folder. If that fails, the entry is still listed,
        // with attributes, times and size left at zero.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        {
            data.dwFileAttributes = S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                                    : S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                                          : FILE_ATTRIBUTE_NORMAL;
            data.ftLastWriteTime = FileTimeOf(st.st_mtim);
            // The status read here has no creation time, so the last write stands in for it.
            data.ftCreationTime = data.ftLastWriteTime;
            data.ftLastAccessTime = FileTimeOf(st.st_atim);
            data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
            data.nFileSizeLow = static_cast<DWORD>(st.st_size);
        }
        CopyTruncated(Utf8ToWide(entry->d_name), data.cFileName, MAX_PATH);
        find->entries.push_back(data);
    }
    closedir(dir);
    if (find->entries.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    *lpFindFileData = find->entries[0];
    // Entry 0 has just been returned, so FindNextFileW goes on with entry 1.
    find->next = 1;
    SetLastErrorValue(ERROR_SUCCESS);
    return core::InsertHandle(find.get(), 0);
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (lpFindFileData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    void* body = nullptr;
    if (core::ReferenceObjectByHandle(hFindFile, 0, &FindObjectType, false, &body) != STATUS_SUCCESS)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    auto find = core::ObjectRef<FindBody>::Adopt(static_cast<FindBody*>(body));
    // The index does not move past the end, so every further call gives ERROR_NO_MORE_FILES again.
    if (find->next >= find->entries.size())
        return Fail(ERROR_NO_MORE_FILES, FALSE);
    *lpFindFileData = find->entries[find->next++];
    return TRUE;
}

// The reference is taken only to prove that the handle belongs to a search; a file handle is
// refused and stays open. It must be dropped again, or the search would outlive its handle.
extern "C" BOOL WINAPI FindClose(HANDLE hFindFile)
{
    void* body = nullptr;
    if (core::ReferenceObjectByHandle(hFindFile, 0, &FindObjectType, false, &body) != STATUS_SUCCESS)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    core::DereferenceObject(body);
    return core::CloseHandle(hFindFile) == STATUS_SUCCESS ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

extern "C" DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer)
{
    std::string folder;
    // The first variable that is set and not empty wins; the folder is not checked for existence.
    for (const char* variable : {"TMP", "TEMP", "TMPDIR"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
        {
            folder = value;
            break;
        }
    if (folder.empty())
        folder = "/tmp";
    std::wstring path = ToWindowsPath(folder);
    // The result ends in exactly one added backslash at most, so callers can append a file name
    // directly.
    if (path.back() != L'\\')
        path.push_back(L'\\');
    // The size needed, with the terminator, when the buffer is too small.
    if (lpBuffer == nullptr || nBufferLength <= path.size())
        return static_cast<DWORD>(path.size() + 1);
    // Reached only when path and terminator fit: 5 characters need a buffer of 6, and a length of
    // 5 returns 6 above.
    return CopyTruncated(path, lpBuffer, nBufferLength);
}

// Checks that the path exists and returns the text as given; short names are not expanded.
extern "C" DWORD WINAPI GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer)
{
    if (lpszShortPath == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
    struct stat st
    {
    };
    const std::string path = ToHostPath(lpszShortPath);
    if (stat(path.c_str(), &st) != 0)
        return Fail(LastErrorOfErrno(path), DWORD{0});
    const std::wstring_view text(lpszShortPath);
    // The size needed, with the terminator, when the buffer is too small.
    if (lpszLongPath == nullptr || cchBuffer <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    const std::wstring copy(text); // the buffer may be the input itself
    return CopyTruncated(copy, lpszLongPath, cchBuffer);
}
