// shell32's known folders by CSIDL, below the machine folder, and SHCreateDirectoryExW. The Fonts folder of
// the machine's Windows directory is there from the start, as on Windows: made on first use with the font
// files of a folder of this computer (SetFontSource).
#include "LastError.h"
#include "Text.h"

#include <fileapi.h>
#include <shlobj.h>
#include <tessel/um/Control.h>
#include <winerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

using namespace tessel::um;

namespace
{

struct FontSource
{
    std::mutex mutex;
    std::string folder = "/usr/share/fonts/truetype/dejavu";
};

std::atomic<unsigned> fillings{0};

FontSource& TheFontSource()
{
    static FontSource source;
    return source;
}

// Makes the Fonts folder with a link to each font file of the source folder. Programs of one machine may ask
// for it at the same moment: each fills a folder of its own and renames it into place, so a caller sees
// either no Fonts folder or a whole one; the rename of a caller that comes second fails and its copy goes.
void FillFontsFolder(const std::string& path)
{
    std::string source;
    {
        std::lock_guard lock(TheFontSource().mutex);
        source = TheFontSource().folder;
    }
    std::error_code error;
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path(), error);
    const std::filesystem::path filling =
        target.parent_path() / (target.filename().string() + ".filling." + std::to_string(getpid()) + "." +
                                std::to_string(++fillings));
    std::filesystem::create_directory(filling, error);
    for (const auto& entry : std::filesystem::directory_iterator(source, error))
    {
        if (entry.is_regular_file(error))
            std::filesystem::create_symlink(entry.path(), filling / entry.path().filename(), error);
    }
    if (std::rename(filling.c_str(), target.c_str()) != 0)
        std::filesystem::remove_all(filling, error);
}

// The folders as a Windows installation lays them out, below the machine folder.
std::optional<std::string> FolderOf(int csidl)
{
    switch (csidl)
    {
    case CSIDL_FONTS:
        return "/Windows/Fonts";
    case CSIDL_PERSONAL:
        return "/Users/User/Documents";
    case CSIDL_COMMON_APPDATA:
        return "/ProgramData";
    case CSIDL_APPDATA:
        return "/Users/User/AppData/Roaming";
    case CSIDL_LOCAL_APPDATA:
        return "/Users/User/AppData/Local";
    default:
        return std::nullopt;
    }
}

} // namespace

namespace tessel::um
{

void SetFontSource(const std::string& hostFolder)
{
    std::lock_guard lock(TheFontSource().mutex);
    TheFontSource().folder = hostFolder;
}

} // namespace tessel::um

extern "C" HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath)
{
    if (pszPath == nullptr)
        return E_INVALIDARG;
    pszPath[0] = L'\0';
    const auto folder = FolderOf(csidl & ~CSIDL_FLAG_CREATE);
    if (!folder)
        return E_INVALIDARG;
    const std::string path = MachineFolder() + *folder;
    std::error_code error;
    if ((csidl & ~CSIDL_FLAG_CREATE) == CSIDL_FONTS && !std::filesystem::is_directory(path, error))
        FillFontsFolder(path);
    if (!std::filesystem::is_directory(path, error))
    {
        if (!(csidl & CSIDL_FLAG_CREATE))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (!std::filesystem::create_directories(path, error) && error)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    const std::wstring windowsPath = ToWindowsPath(path);
    if (windowsPath.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CopyTruncated(windowsPath, pszPath, MAX_PATH);
    return S_OK;
}

extern "C" int WINAPI SHCreateDirectoryExW(HWND, LPCWSTR pszPath, const SECURITY_ATTRIBUTES*)
{
    if (pszPath == nullptr || *pszPath == L'\0')
        return ERROR_BAD_PATHNAME;
    std::wstring path(pszPath);
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    struct stat st
    {
    };
    const std::string hostPath = ToHostPath(path);
    if (stat(hostPath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    // Every missing level, from the top down.
    for (size_t at = 1; at <= path.size(); ++at)
    {
        if (at != path.size() && path[at] != L'\\' && path[at] != L'/')
            continue;
        const std::wstring level = path.substr(0, at);
        if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastErrorValue() != ERROR_ALREADY_EXISTS)
            return static_cast<int>(GetLastErrorValue());
    }
    return ERROR_SUCCESS;
}
