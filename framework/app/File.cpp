/*
 * Works on files through the C runtime's integer descriptors, and looks up, creates and lists
 * paths. Open puts the descriptor in a reference-counted holder that copies share, and Close reads
 * the count to decide whether the file itself is closed. Read, Write and GetLength fetch the
 * descriptor through one checking method that throws on a closed file, while Seek answers -1
 * instead. The path helpers need no open file.
 */
#include "app/File.h"

#include "foundation/Exception.h"

#include <direct.h>
#include <fcntl.h>
#include <fileapi.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

namespace Vosk
{

namespace
{

constexpr std::string_view Source = "Utilities\\Storage\\VoskFile";

// The line is part of the error text and is passed as a fixed number, so moving code around leaves
// the messages unchanged.
[[noreturn]] void Fail(const char* function, const char* detail, int line)
{
    ThrowError<std::runtime_error>(RaiseSite{function, Source, line}, detail);
}

// The attributes of an existing path, through the search of that one name.
bool FindAttributes(const StringT<wchar_t, char>& path, unsigned& attributes)
{
    _wfinddata64_t info{};
    const intptr_t search = _wfindfirst64(path.GetChars(), &info);
    if (search == -1)
    {
        return false;
    }
    _findclose(search);
    attributes = info.attrib;
    return true;
}

} // namespace

File::File(const StringT<wchar_t, char>& folderOrPath, const StringT<wchar_t, char>& fileName,
           std::uint32_t flags)
    : m_flags(flags)
{
    // Virtual dispatch does not reach a derived class during construction, so an override of Open
    // plays no part here; the same holds for Close in the destructor.
    File::Open(folderOrPath, fileName, flags);
}

File::~File()
{
    File::Close();
}

VOSKRESULT File::Open(const StringT<wchar_t, char>& folderOrPath, const StringT<wchar_t, char>& fileName,
                      std::uint32_t flags)
{
    // Tested before any member changes: an open file keeps the path and flags that Write and Close
    // rely on.
    if (m_descriptor)
    {
        return VOSK_S_FALSE;
    }
    if (!fileName.IsEmpty())
    {
        m_fileName = fileName;
        m_path = folderOrPath + StringT<wchar_t, char>(L"\\") + fileName;
    }
    else
    {
        if (folderOrPath.IsEmpty())
        {
            Fail("Vosk::File::Open", "invalid pathname", 303);
        }
        m_path = folderOrPath;
    }
    m_flags = flags;
    // Binary mode keeps the runtime from translating line ends, which would make byte counts and
    // offsets disagree with the file.
    int oflag = _O_BINARY | ((flags & OpenReadWrite) != 0 ? _O_RDWR : _O_RDONLY);
    if ((flags & OpenCreate) != 0)
    {
        oflag |= _O_CREAT | ((flags & OpenExclusive) != 0 ? _O_EXCL : 0);
    }
    int fd = -1;
    // The sharing mode lets the same file be opened again while this descriptor is open. The
    // permission bits matter only when the file is created. On failure the holder stays empty,
    // which gives VOSK_E_FAIL below.
    if (_wsopen_s(&fd, m_path.GetChars(), oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0 && fd >= 0)
    {
        const ConstRCPtr<LHolder<int>> holder = LHolder<int>::Create();
        *holder->Get() = fd;
        m_descriptor = holder;
    }
    return m_descriptor ? VOSK_S_OK : VOSK_E_FAIL;
}

VOSKRESULT File::Close()
{
    // A count of 1 means no copy is left. With more, this object only drops its reference, and the
    // last one closes and deletes.
    if (m_descriptor && m_descriptor->GetRefCount() == 1)
    {
        _close(*m_descriptor->Get());
        if ((m_flags & OpenDeleteOnClose) != 0)
        {
            // Has to follow _close, since Windows does not delete a file while this descriptor
            // holds it open.
            _wunlink(m_path.GetChars());
        }
    }
    // Leaves the object closed in either case, so Open can be used again and a second Close does
    // nothing.
    m_descriptor = ConstRCPtr<LHolder<int>>();
    return VOSK_S_OK;
}

int File::Descriptor(const char* function, const char* detail, int line) const
{
    if (!m_descriptor)
    {
        Fail(function, detail, line);
    }
    return *m_descriptor->Get();
}

std::int32_t File::Read(void* buffer, std::int32_t length, std::int64_t offset)
{
    const int fd = Descriptor("Vosk::File::Read", "read", 484);
    if (offset != -1 && _lseeki64(fd, offset, 0) != offset)
    {
        Fail("Vosk::File::Read", "lseek", 457);
    }
    // A length of zero or less never reaches the runtime: cast to unsigned, -1 would ask for
    // 4294967295 bytes.
    const int read = length > 0 ? _read(fd, buffer, static_cast<unsigned>(length)) : 0;
    if (read < 0)
    {
        Fail("Vosk::File::Read", "read", 484);
    }
    return read;
}

std::int32_t File::Write(const void* buffer, std::int32_t length, std::int64_t offset)
{
    // Comes before the descriptor check, so a file without write access reports this error even
    // when it is closed.
    if ((m_flags & OpenReadWrite) == 0)
    {
        Fail("Vosk::File::Write", "file is read only", 583);
    }
    const int fd = Descriptor("Vosk::File::Write", "write", 628);
    if (offset != -1 && _lseeki64(fd, offset, 0) != offset)
    {
        Fail("Vosk::File::Write", "lseek", 592);
    }
    const int written = length > 0 ? _write(fd, buffer, static_cast<unsigned>(length)) : 0;
    if (written < 0)
    {
        Fail("Vosk::File::Write", "write", 628);
    }
    return written;
}

std::int64_t File::Seek(std::int64_t offset, std::int32_t origin)
{
    return m_descriptor ? _lseeki64(*m_descriptor->Get(), offset, origin) : -1;
}

std::int64_t File::GetLength() const
{
    const std::int64_t length = _filelengthi64(Descriptor("Vosk::File::GetLength", "fstat", 122));
    if (length < 0)
    {
        Fail("Vosk::File::GetLength", "fstat", 122);
    }
    return length;
}

StringT<wchar_t, char> File::MakeValidFileName(const StringT<wchar_t, char>& name)
{
    StringT<wchar_t, char> valid(name.GetChars());
    valid.ReplaceChars(L"\\/:*?\"<>|&;,^()", L'_');
    return valid;
}

VOSKRESULT File::EnsureDirectory(const StringT<wchar_t, char>& path)
{
    if (IsDirectory(path))
    {
        return VOSK_S_FALSE;
    }
    if (IsFile(path))
    {
        return VOSK_E_FAIL;
    }
    CreateDirectoryChain(path);
    return IsDirectory(path) ? VOSK_S_OK : VOSK_E_FAIL;
}

bool File::CreateDirectoryChain(const StringT<wchar_t, char>& path)
{
    const wchar_t* const text = path.GetChars();
    // Starts at 1 so that a leading separator yields no empty name. For "C:\a\b" the loop tries
    // "C:" and "C:\a", and the call after it the whole path. Results are ignored because making a
    // directory that exists fails; the final look-up decides.
    for (std::int32_t i = 1; i < path.GetLength(); ++i)
    {
        if (text[i] == L'\\' || text[i] == L'/')
        {
            _wmkdir(path.Left(i).GetChars());
        }
    }
    _wmkdir(text);
    return IsDirectory(path);
}

bool File::IsFile(const StringT<wchar_t, char>& path)
{
    unsigned attributes = 0;
    return !path.IsEmpty() && FindAttributes(path, attributes) && (attributes & _A_SUBDIR) == 0;
}

bool File::IsDirectory(const StringT<wchar_t, char>& path)
{
    StringT<wchar_t, char> name(path.GetChars());
    const std::int32_t length = name.GetLength();
    // Three characters with a colon second, as in "C:\". Shortened to "C:" it would mean the
    // current directory of that drive instead of its root.
    const bool driveRoot = length == 3 && name.GetChars()[1] == L':';
    if (length > 1 && name.GetChars()[length - 1] == L'\\' && !driveRoot)
    {
        name = name.Left(length - 1);
    }
    unsigned attributes = 0;
    return !name.IsEmpty() && FindAttributes(name, attributes) && (attributes & _A_SUBDIR) != 0;
}

std::int32_t File::ListFiles(const StringT<wchar_t, char>& folder, const StringT<wchar_t, char>& pattern,
                             StringArrayT<wchar_t, char>& files)
{
    // Cleared first, so no names of an earlier listing survive an early return.
    files.Clear();
    if (!IsDirectory(folder))
    {
        return VOSK_E_NOTIMPL;
    }
    const StringT<wchar_t, char> prefix = folder + StringT<wchar_t, char>(L"\\");
    _wfinddata64_t info{};
    const intptr_t search = _wfindfirst64((prefix + pattern).GetChars(), &info);
    // A pattern without a match already fails the first search; the answer is then a count of 0
    // and not an error.
    if (search == -1)
    {
        return files.GetCount();
    }
    int next = 0;
    do
    {
        if ((info.attrib & _A_SUBDIR) == 0)
        {
            files.Add(prefix + StringT<wchar_t, char>(info.name));
        }
        next = _wfindnext64(search, &info);
    } while (next == 0);
    // Read before _findclose, which could overwrite errno. ENOENT is the normal end of a search;
    // any other value means it broke off.
    const bool exhausted = errno == ENOENT;
    _findclose(search);
    return exhausted ? files.GetCount() : VOSK_E_FAIL;
}

StringT<wchar_t, char> File::GetLongPathName(const StringT<wchar_t, char>& path)
{
    // Without a buffer the call returns the size including the terminating null, but on success
    // the length without it. A path of 10 characters gives size 11, then length 10, and 10 < 11
    // ends the loop. If the path has grown to 20 meanwhile, the second call returns 21, which
    // becomes the next size. Zero means failure and leads to the unchanged path.
    DWORD size = ::GetLongPathNameW(path.GetChars(), nullptr, 0);
    StringT<wchar_t, char> result;
    // The path may change between the two calls: try again while the buffer comes out short.
    while (size != 0)
    {
        wchar_t* buffer = result.Lock(static_cast<std::int32_t>(size));
        const DWORD length = ::GetLongPathNameW(path.GetChars(), buffer, size);
        result.Unlock();
        if (length != 0 && length < size)
        {
            return result;
        }
        size = length;
    }
    return path;
}

} // namespace Vosk
