// The C run-time library's low-level file I/O and file search over the host's file system. Descriptors are
// the host's; paths are Windows paths (backslashes), wide text as UTF-16 units; errors set errno as the CRT
// does.
#include "Text.h"

#include <direct.h>
#include <io.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using namespace tessel::um;

namespace
{

// Reads up to the terminating zero, so a caller must have ruled out null before.
std::string HostPath(const wchar_t* path)
{
    std::wstring_view text(path);
    return ToHostPath(text);
}

// A search's remaining entries, the handle being the object's address.
struct Search
{
    // Filled completely by _wfindfirst64, so later changes in the folder do not show up in a
    // running search.
    std::vector<_wfinddata64_t> entries;
    // Index of the entry to hand out next; equal to the size once the search is used up.
    size_t next = 0;
};

// Fills info for one name of a folder. False means the entry is to be left out: it could not be
// examined, or its name does not fit.
bool Describe(const std::string& directory, const std::string& name, _wfinddata64_t& info)
{
    struct stat status
    {
    };
    // An empty directory stands for the current one; joining it with a slash would point at the
    // root instead.
    const std::string full = directory.empty() ? name : directory + "/" + name;
    if (stat(full.c_str(), &status) != 0)
    {
        return false;
    }
    info = _wfinddata64_t{};
    info.attrib = S_ISDIR(status.st_mode) ? _A_SUBDIR : _A_ARCH;
    if ((status.st_mode & S_IWUSR) == 0)
    {
        info.attrib |= _A_RDONLY;
    }
    info.time_create = status.st_ctime;
    info.time_access = status.st_atime;
    info.time_write = status.st_mtime;
    info.size = status.st_size;
    const std::wstring wide = Utf8ToWide(name);
    // The limit includes the terminator: 259 units fit, 260 do not. The copy below writes no
    // terminator and relies on the zeroed structure for it.
    if (wide.size() >= 260)
    {
        return false;
    }
    wide.copy(info.name, wide.size());
    return true;
}

} // namespace

// Returns the error number itself, 0 for success, and leaves -1 in *pfh on any failure after the
// argument check.
extern "C" errno_t _wsopen_s(int* pfh, const wchar_t* filename, int oflag, int /*shflag*/, int pmode)
{
    if (pfh == nullptr || filename == nullptr)
    {
        return errno = EINVAL;
    }
    *pfh = -1;
    int flags = O_CLOEXEC;
    // Read-only is what remains when neither other flag is set. If both were set, read-write would
    // win.
    flags |= (oflag & _O_RDWR) != 0 ? O_RDWR : (oflag & _O_WRONLY) != 0 ? O_WRONLY : O_RDONLY;
    flags |= (oflag & _O_APPEND) != 0 ? O_APPEND : 0;
    flags |= (oflag & _O_CREAT) != 0 ? O_CREAT : 0;
    flags |= (oflag & _O_TRUNC) != 0 ? O_TRUNC : 0;
    flags |= (oflag & _O_EXCL) != 0 ? O_EXCL : 0;
    // Sharing: every open here shares reading and writing, which the host allows by default.
    const mode_t mode = ((pmode & _S_IREAD) != 0 ? 0444 : 0) | ((pmode & _S_IWRITE) != 0 ? 0222 : 0);
    // The mode matters only when the file is created: both permission bits give 0666, _S_IREAD
    // alone 0444, before the host's umask.
    const int fd = open(HostPath(filename).c_str(), flags, mode & 0666);
    if (fd < 0)
    {
        return errno;
    }
    struct stat status
    {
    };
    // The host lets a folder be opened for reading, so it has to be turned away here, with the
    // descriptor closed first.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
    {
        close(fd);
        // Set after close, which may change errno itself.
        return errno = EACCES;
    }
    *pfh = fd;
    return 0;
}

// Bytes pass unchanged; no line-end translation takes place here or in _write.
extern "C" int _read(int fd, void* buffer, unsigned int count)
{
    return static_cast<int>(read(fd, buffer, count));
}

extern "C" int _write(int fd, const void* buffer, unsigned int count)
{
    return static_cast<int>(write(fd, buffer, count));
}

extern "C" int64_t _lseeki64(int fd, int64_t offset, int origin)
{
    return lseek(fd, offset, origin);
}

extern "C" int _close(int fd)
{
    return close(fd);
}

extern "C" int _dup2(int fd1, int fd2)
{
    // The host returns the new descriptor, the CRT 0: copying 5 onto 1 gives 1 there and 0 here.
    return dup2(fd1, fd2) < 0 ? -1 : 0;
}

extern "C" int64_t _filelengthi64(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 ? status.st_size : -1;
}

extern "C" int _wunlink(const wchar_t* filename)
{
    return filename != nullptr ? unlink(HostPath(filename).c_str()) : (errno = EINVAL, -1);
}

extern "C" int _wmkdir(const wchar_t* dirname)
{
    return dirname != nullptr ? mkdir(HostPath(dirname).c_str(), 0777) : (errno = EINVAL, -1);
}

// Lists the whole folder at once, keeps the matches in a Search and returns the first. The caller
// owns the Search through the handle until _findclose.
extern "C" intptr_t _wfindfirst64(const wchar_t* filespec, _wfinddata64_t* fileinfo)
{
    if (filespec == nullptr || fileinfo == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    const std::string spec = HostPath(filespec);
    const size_t slash = spec.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : spec.substr(0, slash);
    std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
    if (pattern == "*.*")
    {
        pattern = "*"; // Windows' "every name", dotted or not
    }
    auto search = std::make_unique<Search>();
    if (DIR* dir = opendir(directory.empty() ? "." : directory.c_str()))
    {
        while (const dirent* entry = readdir(dir))
        {
            _wfinddata64_t info;
            if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0 &&
                Describe(directory, entry->d_name, info))
            {
                search->entries.push_back(info);
            }
        }
        closedir(dir);
    }
    // A folder that cannot be opened ends here too, as a search without matches.
    if (search->entries.empty())
    {
        errno = ENOENT;
        return -1;
    }
    *fileinfo = search->entries[search->next++];
    // Ownership passes to the handle; on the failing paths above unique_ptr frees the search.
    return reinterpret_cast<intptr_t>(search.release());
}

extern "C" int _wfindnext64(intptr_t handle, _wfinddata64_t* fileinfo)
{
    auto* search = reinterpret_cast<Search*>(handle);
    if (handle == -1 || search == nullptr || fileinfo == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    // The position stays at the end, so further calls keep failing with ENOENT.
    if (search->next >= search->entries.size())
    {
        errno = ENOENT;
        return -1;
    }
    *fileinfo = search->entries[search->next++];
    return 0;
}

// Frees the search; the handle must not be used afterwards. Only 0 and -1 are recognised as bad.
extern "C" int _findclose(intptr_t handle)
{
    if (handle == -1 || handle == 0)
    {
        errno = EINVAL;
        return -1;
    }
    delete reinterpret_cast<Search*>(handle);
    return 0;
}
