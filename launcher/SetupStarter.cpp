/*
 * Carries out an installation from packages and helper programs embedded in the executable as
 * resources. InitInstance reads the options and the machine's properties, lets Install run the
 * steps in order, and then removes the temporary folder. Runtime installers and uninstall helpers
 * are extracted to one temporary folder shared by the run, the package itself to a lasting folder
 * below the common application data. Both go through ExtractResource and PrepareTargetFolder and
 * are started with RunProgram, which waits for the end. Results travel as DWORD codes with 0 for
 * success, and the code that Install answers becomes the program's exit code.
 */
#include "SetupStarter.h"

#include "Wow64.h"

#include <commctrl.h>
#include <rpc.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winsvc.h>

#include <array>
#include <cwchar>
#include <cstdio>

namespace
{

// Older versions to uninstall: the product codes of their 32-bit and 64-bit packages. None in this system.
struct ProductCodes
{
    // A null or empty code means that there is nothing to uninstall for that width.
    const wchar_t* package32;
    const wchar_t* package64;
};
constexpr std::array<ProductCodes, 0> kOldVersions{};

// Programs to end before installing, by executable file name. None in this system.
constexpr std::array<const wchar_t*, 0> kProcessesToEnd{};

// Ends in a backslash because a product code is appended directly.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Stands for the package path in the installer arguments. InstallPackage puts in the path with
// quotation marks around it, so the arguments need none of their own.
constexpr wchar_t kMsiPathToken[] = L"$MSIPATH";
// How many fresh names the temporary folder is tried under before giving up.
constexpr int kTemporaryFolderAttempts = 100;

// The format must contain exactly one %d. The code is printed signed, so the HRESULT 0x80070005
// appears as -2147024891.
void Report(const char* format, DWORD error)
{
    std::printf(format, static_cast<int>(error));
}

// The search goes on behind the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty, or the loop would never end. With the token
// $MSIPATH, "/i $MSIPATH /quiet" keeps its other parts and only the middle one changes.
std::wstring ReplaceAll(std::wstring text, std::wstring_view token, const std::wstring& replacement)
{
    for (size_t at = text.find(token); at != std::wstring::npos;
         at = text.find(token, at + replacement.size()))
        text.replace(at, token.size(), replacement);
    return text;
}

// A null module means the executable itself. The resources a build carries thus decide which
// optional steps it runs.
bool HasResource(LPCWSTR name, LPCWSTR type)
{
    return FindResourceW(nullptr, name, type) != nullptr;
}

} // namespace

DWORD RunProgram(const std::wstring& file, const std::wstring& parameters)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Without this flag the shell hands out no process handle, and there would be nothing to wait
    // for or to ask for an exit code.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.lpParameters = parameters.c_str();
    execute.lpDirectory = nullptr;
    execute.nShow = SW_SHOWDEFAULT;
    if (!ShellExecuteExW(&execute))
        return GetLastError();
    // The shell may start a program through another that it does not hand out (DDE): nothing to wait for.
    if (execute.hProcess == nullptr)
        return static_cast<DWORD>(-1);
    // Stays at -1 unless both the wait and the query succeed, so a failed wait is not mistaken for
    // exit code 0.
    DWORD result = static_cast<DWORD>(-1);
    DWORD exitCode = 0;
    if (WaitForSingleObject(execute.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(execute.hProcess, &exitCode))
        result = exitCode;
    CloseHandle(execute.hProcess);
    return result;
}

BOOL CSetupStarter::InitInstance()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    // Must come before Install, which takes the arguments for the runtime installers and the
    // package from the result.
    ParseOptions();

    // Without an answer the right package cannot be chosen, so the process ends here with the
    // query's error, before anything has been extracted.
    const Wow64Answer wow64 = QueryWow64();
    if (!wow64.answered)
        ExitProcess(wow64.error);
    // A process that runs under WOW64 is a 32-bit one on 64-bit Windows, so this answer serves as
    // the machine's width.
    is64_ = wow64.isWow64;

    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // If the version cannot be read, the value stays false and the package for older releases is
    // chosen.
    isWin10_ = GetVersionExW(&version) && version.dwMajorVersion >= 10;

    exitCode_ = Install();
    // Whatever ended the installation, nothing extracted stays in the temporary area.
    DeleteTempFolder();
    // FALSE tells MFC not to start a message loop. The program goes straight to ExitInstance,
    // which hands out exitCode_.
    return FALSE;
}

DWORD CSetupStarter::Install()
{
    if (HasResource(L"UNINST", L"EXE"))
    {
        WCHAR question[512] = {};
        WCHAR caption[256] = {};
        // The question is only asked when both texts can be loaded. If either is missing, the run
        // continues as if the user had agreed.
        if (LoadStringW(nullptr, 500, question, 512) > 0 && LoadStringW(nullptr, 501, caption, 256) > 0 &&
            MessageBoxW(m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr, question, caption,
                        MB_YESNO) != IDYES)
            return ERROR_SUCCESS; // declining is the user's choice, not a failure
        // The runtime installers come before the uninstall helpers, and a non-zero code from
        // either ends the run before the driver's settings or service are touched.
        if (const DWORD result = InstallRedistributables(); result != ERROR_SUCCESS)
            return result;
        if (const DWORD result = RunUninstallHelpers(); result != ERROR_SUCCESS)
            return result;
    }
    else if (const DWORD result = InstallRedistributables(); result != ERROR_SUCCESS)
    {
        return result;
    }

    // From here every step runs, whatever the one before it reported; only the package's installation
    // decides the outcome.
    TerminateListedProcesses();
    UninstallOldVersions();
    NotifyDeviceMonitorService();
    // The backup has to exist while the package installer runs, and it goes afterwards even if the
    // installation failed. Neither result changes the code that is returned.
    BackupSettings();
    const DWORD installed = InstallPackage();
    DeleteSettingsBackup();
    return installed;
}

// Looks for words introduced by "-" or "/" and ignores unknown ones. For -msiargs '/i $MSIPATH
// /qn' the word is "msiargs", the apostrophe is the delimiter, and the stored value is /i $MSIPATH
// /qn. Both options write the same member, so the last one given wins.
void CSetupStarter::ParseOptions()
{
    std::wstring text = m_lpCmdLine != nullptr ? m_lpCmdLine : L"";
    for (;;)
    {
        const size_t start = text.find_first_of(L"-/");
        if (start == std::wstring::npos)
            return;
        // Each round removes at least the introducing character, which guarantees that the loop
        // ends.
        text.erase(0, start + 1);
        const size_t end = text.find_first_of(L"-/\" ");
        const std::wstring word = text.substr(0, end);
        text.erase(0, end == std::wstring::npos ? text.size() : end);
        if (word == L"quiet")
        {
            msiargs_ = std::wstring(L"/i ") + kMsiPathToken + L" /quiet";
        }
        else if (word == L"msiargs")
        {
            // The first character that is neither a blank nor a tab opens the value; the same closes it.
            const size_t open = text.find_first_not_of(L" \t");
            // A value that is missing or not closed leaves msiargs_ as it was. The remaining text
            // is then searched for further options like any other.
            if (open == std::wstring::npos)
                continue;
            const size_t close = text.find(text[open], open + 1);
            if (close == std::wstring::npos)
                continue;
            msiargs_ = text.substr(open + 1, close - open - 1);
            // The whole value is removed, so the "/" inside it is not taken for the start of
            // another option.
            text.erase(0, close + 1);
        }
    }
}

// Creates the folder with its missing parents. An existing one is fine, since the package stays
// there after a run.
DWORD CSetupStarter::PackageFolder(std::wstring& folder)
{
    WCHAR appData[MAX_PATH] = {};
    const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                           SHGFP_TYPE_CURRENT, appData);
    if (FAILED(found))
    {
        Report("SHGetFolderPath failed (%d)\n", static_cast<DWORD>(found));
        return static_cast<DWORD>(found);
    }
    folder = std::wstring(appData) + L"\\" + kPackageFolderVendor + L"\\" + kPackageFolderProduct;
    const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS)
    {
        Report("SHCreateDirectoryEx failed (%d)\n", static_cast<DWORD>(created));
        return static_cast<DWORD>(created);
    }
    folder += L"\\";
    return ERROR_SUCCESS;
}

// Creates the folder on first use and remembers it, so that later extractions in the same run land
// in the same place.
DWORD CSetupStarter::TemporaryFolder(std::wstring& folder)
{
    if (tempFolder_.empty())
    {
        WCHAR tempPath[512] = {};
        const DWORD length = GetTempPathW(512, tempPath);
        // A length above the buffer size is the size that would have been needed, which means the
        // path was not stored.
        if (length == 0 || length > 512)
        {
            const DWORD error = GetLastError();
            Report("GetTempPath failed (%d)\n", error);
            return error;
        }
        // A fresh folder under a new UUID; only a name clash is worth another name.
        std::wstring candidate;
        // Starts as a clash only to enter the loop. Any other error ends the loop at once, and
        // after 100 clashes this code is what the caller receives.
        DWORD error = ERROR_ALREADY_EXISTS;
        for (int attempt = 0; attempt < kTemporaryFolderAttempts && error == ERROR_ALREADY_EXISTS; ++attempt)
        {
            UUID uuid{};
            const RPC_STATUS status = UuidCreate(&uuid);
            // A UUID that is unique on this computer only is enough for a local folder name.
            if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY)
                return static_cast<DWORD>(status);
            RPC_WSTR text = nullptr;
            if (UuidToStringW(&uuid, &text) != RPC_S_OK)
                return ERROR_NOT_ENOUGH_MEMORY;
            candidate = std::wstring(tempPath) + reinterpret_cast<const wchar_t*>(text);
            RpcStringFreeW(&text);
            error = CreateDirectoryW(candidate.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
        }
        if (error != ERROR_SUCCESS)
            return error;
        // Stored only once the folder has been created, so DeleteTempFolder never works on a
        // folder that this run did not make.
        tempFolder_ = candidate + L"\\";
    }
    folder = tempFolder_;
    return ERROR_SUCCESS;
}

// On success the caller receives an open, exclusive handle and must close it. On failure the
// handle is not usable, though the path may already be set.
DWORD CSetupStarter::PrepareTargetFolder(const std::wstring& fileName, bool useTemporaryArea, HANDLE& file,
                                         std::wstring& path)
{
    std::wstring folder;
    const DWORD error = useTemporaryArea ? TemporaryFolder(folder) : PackageFolder(folder);
    if (error != ERROR_SUCCESS)
        return error;
    path = folder + fileName;
    // Whatever lies at the name, a file or a planted link, goes; the new file is created afresh, never
    // through a link.
    DeleteFileW(path.c_str());
    // CREATE_NEW is what enforces a fresh file. If the old one could not be deleted, the call
    // fails with ERROR_FILE_EXISTS instead of writing into it.
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        const DWORD createError = GetLastError();
        Report("CreateFile failed (%d)\n", createError);
        return createError;
    }
    return ERROR_SUCCESS;
}

DWORD CSetupStarter::ExtractResource(LPCWSTR resourceName, LPCWSTR resourceType, const std::wstring& fileName,
                                     bool useTemporaryArea, std::wstring& path)
{
    path.clear();
    // Each lookup runs only if the one before it succeeded, so a single check of the final pointer
    // covers all four. The bytes belong to the loaded module and are not freed.
    const HRSRC info = FindResourceW(nullptr, resourceName, resourceType);
    const DWORD size = info != nullptr ? SizeofResource(nullptr, info) : 0;
    const HGLOBAL loaded = size != 0 ? LoadResource(nullptr, info) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
    {
        const DWORD error = GetLastError();
        Report("LocateResource failed (%d)\n", error);
        return error;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    const DWORD error = PrepareTargetFolder(fileName, useTemporaryArea, file, path);
    if (error != ERROR_SUCCESS)
        return error;
    DWORD written = 0;
    if (!WriteFile(file, bytes, size, &written, nullptr))
    {
        const DWORD writeError = GetLastError();
        Report("WriteFile failed (%d)\n", writeError);
        CloseHandle(file);
        return writeError;
    }
    // The file was opened without sharing, so it has to be closed before anyone can start or open
    // it.
    if (!CloseHandle(file))
    {
        const DWORD closeError = GetLastError();
        Report("CloseHandle failed (%d)\n", closeError);
        return closeError;
    }
    return ERROR_SUCCESS;
}

// The answer is either an extraction error or the program's own exit code; callers treat both
// alike and only ask whether it is 0.
DWORD CSetupStarter::ExtractAndRun(LPCWSTR resourceName, const std::wstring& fileName,
                                   const std::wstring& parameters)
{
    std::wstring path;
    const DWORD error = ExtractResource(resourceName, L"EXE", fileName, true, path);
    if (error != ERROR_SUCCESS)
        return error;
    return RunProgram(path, parameters);
}

DWORD CSetupStarter::InstallRedistributables()
{
    // Only the literal text "/quiet" silences the runtime installers. Arguments such as "/i
    // $MSIPATH /qn" leave them with a progress display.
    const bool quiet = !msiargs_.empty() && msiargs_.find(L"/quiet") != std::wstring::npos;
    const std::wstring parameters = quiet ? L"/q /norestart" : L"/passive /norestart";
    DWORD result = 0;
    if (HasResource(L"VC2005_REDIST_32", L"EXE"))
    {
        result = ExtractAndRun(L"VC2005_REDIST_32", L"vcredist_x86.exe", parameters);
        // Any code other than 0 stops here, including 3010 for a required restart, and the 64-bit
        // installer is then not started.
        if (result != 0)
            return result;
    }
    if (is64_ && HasResource(L"VC2005_REDIST_64", L"EXE"))
        return ExtractAndRun(L"VC2005_REDIST_64", L"vcredist_x64.exe", parameters);
    return result;
}

DWORD CSetupStarter::RunUninstallHelpers()
{
    DWORD result = 0;
    if (HasResource(L"UNINST", L"EXE"))
        result = ExtractAndRun(L"UNINST", L"vosk_isu.exe", L"");
    if (HasResource(L"UNINST2", L"EXE"))
        result = ExtractAndRun(L"UNINST2", L"vosk_isu2.exe", L"");
    return result;
}

// Answers how many processes were ended. Without a snapshot, or with an empty list of names, that
// is 0.
int CSetupStarter::TerminateListedProcesses()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    int ended = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size has been filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        for (const wchar_t* name : kProcessesToEnd)
        {
            if (std::wstring_view(entry.szExeFile) != name)
                continue;
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID))
            {
                if (TerminateProcess(process, 0))
                    ++ended;
                CloseHandle(process);
            }
        }
    }
    CloseHandle(snapshot);
    return ended;
}

// The full path keeps the shell from searching for the program by name. The bare name is only the
// fallback when the system folder cannot be read.
std::wstring CSetupStarter::InstallerProgram() const
{
    WCHAR system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return L"msiexec.exe";
    return std::wstring(system) + L"\\msiexec.exe";
}

void CSetupStarter::UninstallOldVersions()
{
    for (const ProductCodes& codes : kOldVersions)
    {
        const wchar_t* code = is64_ ? codes.package64 : codes.package32;
        if (code == nullptr || *code == L'\0')
            continue;
        HKEY key = nullptr;
        const std::wstring path = std::wstring(kUninstallKey) + code;
        // A product is uninstalled only if its uninstall key exists. On 64-bit Windows the 64-bit
        // view is named explicitly, since a 32-bit process would otherwise be led to the other
        // one.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | (is64_ ? KEY_WOW64_64KEY : 0),
                          &key) != ERROR_SUCCESS)
            continue;
        RegCloseKey(key);
        RunProgram(InstallerProgram(), std::wstring(L"/passive /X ") + code);
    }
}

// Answers 0 once the service has accepted the control code, else -1. A machine without the service
// is an ordinary case, and Install goes on regardless.
int CSetupStarter::NotifyDeviceMonitorService()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return -1;
    int result = -1;
    if (const SC_HANDLE service = OpenServiceW(manager, kDeviceMonitorService, SERVICE_ALL_ACCESS))
    {
        SERVICE_STATUS status{};
        if (ControlService(service, AudioDevMonUserControl, &status))
            result = 0;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

DWORD CSetupStarter::InstallPackage()
{
    // Width and release together select one of four resources: 64-bit Windows 10, for example,
    // takes MSI_WIN10_64.
    const LPCWSTR resource =
        is64_ ? (isWin10_ ? L"MSI_WIN10_64" : L"MSI64") : (isWin10_ ? L"MSI_WIN10_32" : L"MSI32");
    std::wstring path;
    const DWORD error = ExtractResource(resource, L"MSI", kPackageFileName, false, path);
    if (error != ERROR_SUCCESS)
        return error;
    // The installer opens the package by name: until it has ended, the package is held open so that nobody
    // can write, replace or delete it in between.
    heldPackage_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (heldPackage_ == INVALID_HANDLE_VALUE)
    {
        const DWORD holdError = GetLastError();
        Report("CreateFile failed (%d)\n", holdError);
        return holdError;
    }
    DWORD result = 0;
    // With arguments the installer program is started directly. Without them the package itself is
    // opened, and the shell finds the program through the file type.
    if (!msiargs_.empty())
        result = RunProgram(InstallerProgram(), ReplaceAll(msiargs_, kMsiPathToken, L"\"" + path + L"\""));
    else
        result = RunProgram(path, L"");
    // RunProgram has waited for the started process by now, so the hold on the package is no
    // longer needed.
    CloseHandle(heldPackage_);
    heldPackage_ = INVALID_HANDLE_VALUE;
    return result;
}

// Does nothing when no temporary folder was made. Only files directly inside are deleted; a
// sub-folder would keep the folder from being removed.
void CSetupStarter::DeleteTempFolder()
{
    if (tempFolder_.empty())
        return;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((tempFolder_ + L"*.*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring_view name(entry.cFileName);
            if (name != L"." && name != L"..")
                DeleteFileW((tempFolder_ + entry.cFileName).c_str());
        } while (FindNextFileW(find, &entry));
        // The search handle must be closed first, because an open one keeps the folder from
        // disappearing.
        FindClose(find);
    }
    RemoveDirectoryW(tempFolder_.c_str());
    tempFolder_.clear();
}
