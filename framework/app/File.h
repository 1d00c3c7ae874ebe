// File: the framework's handle on a file of the file system, opened by path with a few open flags, read and
// written at an explicit offset or the current position, and closed (optionally deleting the file). Copies
// share the descriptor; the last of them to close closes it. Beside it, path helpers: valid file names,
// directory chains, files versus directories and listing a folder.
#pragma once

#include "foundation/Holders.h"
#include "foundation/RCPtr.h"
#include "foundation/StringArray.h"
#include "foundation/StringT.h"
#include "foundation/VoskResult.h"

// Windows names GetLongPathName as a macro of its own (GetLongPathNameW): every user of the class sees the
// member through it.
#include <windows.h>

#include <cstdint>

namespace Vosk
{

class File
{
public:
    // Open flags.
    static constexpr std::uint32_t OpenRead = 0x10000;
    // Read and write access; without it the file is read-only.
    static constexpr std::uint32_t OpenReadWrite = 0x20000;
    // With OpenCreate: fail when the file exists.
    static constexpr std::uint32_t OpenExclusive = 0x40000;
    static constexpr std::uint32_t OpenCreate = 0x80000;
    static constexpr std::uint32_t OpenDeleteOnClose = 0x100000;

    // Opens at once (see Open); whether it opened is IsOpen.
    File(const StringT<wchar_t, char>& folderOrPath, const StringT<wchar_t, char>& fileName,
         std::uint32_t flags);
    File(const File&) = default;
    File& operator=(const File&) = delete;
    virtual ~File();

    // 0 open, 1 already open (nothing changes), E_FAIL not opened. With a file name the path is the folder, a
    // backslash and the name; otherwise the first argument is the whole path, and when both are empty the
    // "invalid pathname" error is thrown.
    virtual VOSKRESULT Open(const StringT<wchar_t, char>& folderOrPath,
                            const StringT<wchar_t, char>& fileName, std::uint32_t flags);
    // Closes the descriptor when no other copy shares it (deleting the file with OpenDeleteOnClose).
    virtual VOSKRESULT Close();
    // Bytes read, 0 at the end. Offset -1 reads at the current position. Positioning and read failures, and a
    // closed file, throw runtime errors.
    virtual std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset);
    // Bytes written; a file opened without OpenReadWrite throws "file is read only".
    virtual std::int32_t Write(const void* buffer, std::int32_t length, std::int64_t offset);
    // The new position, or -1 (also for a closed file). Origin 0 start, 1 current, 2 end.
    virtual std::int64_t Seek(std::int64_t offset, std::int32_t origin);
    // Throws "fstat" when the size cannot be read (a closed file included).
    std::int64_t GetLength() const;

    bool IsOpen() const { return static_cast<bool>(m_descriptor); }
    const StringT<wchar_t, char>& GetPath() const { return m_path; }

    // Each of \ / : * ? " < > | & ; , ^ ( ) becomes an underscore.
    static StringT<wchar_t, char> MakeValidFileName(const StringT<wchar_t, char>& name);
    // 1 when the directory exists, E_FAIL when the path is something else; otherwise it is created with its
    // parents: 0, or E_FAIL when it still does not exist.
    static VOSKRESULT EnsureDirectory(const StringT<wchar_t, char>& path);
    // Creates each directory along the path, then the path; whether the path exists afterwards.
    static bool CreateDirectoryChain(const StringT<wchar_t, char>& path);
    static bool IsFile(const StringT<wchar_t, char>& path);
    // One trailing backslash is ignored, except in a drive root such as "C:\".
    static bool IsDirectory(const StringT<wchar_t, char>& path);
    // The files (not directories) of the folder matching the pattern, each as folder, backslash and name:
    // their count; E_NOTIMPL when the folder is not a directory, E_FAIL when the search broke off.
    static std::int32_t ListFiles(const StringT<wchar_t, char>& folder, const StringT<wchar_t, char>& pattern,
                                  StringArrayT<wchar_t, char>& files);

    // The long form of the path as the system expands it, whole however long (a cache key for images); the
    // path unchanged when the system cannot expand it (a missing file).
    static StringT<wchar_t, char> GetLongPathName(const StringT<wchar_t, char>& path);

private:
    // The open descriptor; a closed file throws the operation's error.
    int Descriptor(const char* function, const char* detail, int line) const;

    ConstRCPtr<LHolder<int>> m_descriptor;
    StringT<wchar_t, char> m_fileName;
    StringT<wchar_t, char> m_path;
    std::uint32_t m_flags = 0;
};

} // namespace Vosk
