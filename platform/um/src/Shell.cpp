// shell32's ShellExecute: the "open" verb on a program, which starts it through CreateProcess's machinery, or
// on a document, which runs the program its file type is associated with in HKEY_CLASSES_ROOT. A web address
// has no browser to go to: its open is recorded and answered as done.
#include "LastError.h"
#include "Processes.h"
#include "Text.h"

#include <tessel/um/Control.h>

#include <handleapi.h>
#include <windows.h>

#include <shellapi.h>
#include <winerror.h>
#include <winreg.h>

#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

using namespace tessel::um;

namespace
{

std::optional<std::wstring> DefaultValue(const std::wstring& classesPath)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classesPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    return std::wstring(text);
}

// The extension of a document's file name ("" for a program named without one, or one ending in ".exe").
std::wstring DocumentExtension(std::wstring_view file)
{
    const size_t slash = file.find_last_of(L"\\/");
    const size_t dot = file.find_last_of(L'.');
    if (dot == std::wstring_view::npos || (slash != std::wstring_view::npos && dot < slash))
        return L"";
    const std::wstring extension(file.substr(dot));
    return EqualNoCase(extension, L".exe") ? L"" : extension;
}

// The command line that opens a document: the association's "open" command with %1 the document and %* the
// parameters. Nothing when the file type has no association.
std::optional<std::wstring> AssociatedCommand(std::wstring_view extension, std::wstring_view file,
                                              std::wstring_view parameters)
{
    const auto progId = DefaultValue(std::wstring(extension));
    if (!progId || progId->empty())
        return std::nullopt;
    const auto command = DefaultValue(*progId + L"\\shell\\open\\command");
    if (!command)
        return std::nullopt;
    std::wstring line;
    for (size_t i = 0; i < command->size(); ++i)
    {
        if ((*command)[i] == L'%' && i + 1 < command->size() &&
            ((*command)[i + 1] == L'1' || (*command)[i + 1] == L'*'))
        {
            line += (*command)[i + 1] == L'1' ? std::wstring(file) : std::wstring(parameters);
            ++i;
        }
        else
            line.push_back((*command)[i]);
    }
    return line;
}

std::mutex addressesLock;
std::vector<std::wstring> openedAddresses;

// True when the verb opens a web address, which is then recorded.
bool OpenedWebAddress(LPCWSTR verb, LPCWSTR file)
{
    const std::wstring_view action = WideArg(verb);
    if (file == nullptr || (!action.empty() && !EqualNoCase(action, L"open")))
        return false;
    const std::wstring_view target(file);
    for (const std::wstring_view scheme : {std::wstring_view(L"http:"), std::wstring_view(L"https:")})
    {
        if (target.size() > scheme.size() && EqualNoCase(target.substr(0, scheme.size()), scheme))
        {
            const std::lock_guard<std::mutex> guard(addressesLock);
            openedAddresses.emplace_back(target);
            return true;
        }
    }
    return false;
}

// Starts `file` with `parameters`; returns the process handle or nothing with the Win32 error set.
std::optional<HANDLE> Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory)
{
    if (file == nullptr || *file == L'\0')
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<HANDLE>());
    // "runas" asks for elevation, which this system does not model: it opens like "open".
    const std::wstring_view action = WideArg(verb);
    if (!action.empty() && !EqualNoCase(action, L"open") && !EqualNoCase(action, L"runas"))
        return Fail(ERROR_NO_ASSOCIATION, std::optional<HANDLE>());
    std::vector<std::wstring> arguments;
    std::wstring commandLine;
    const std::wstring extension = DocumentExtension(file);
    if (!extension.empty())
    {
        if (access(ToHostPath(file).c_str(), F_OK) != 0)
            return Fail(ERROR_FILE_NOT_FOUND, std::optional<HANDLE>());
        const auto command = AssociatedCommand(extension, file, WideArg(parameters));
        if (!command)
            return Fail(ERROR_NO_ASSOCIATION, std::optional<HANDLE>());
        commandLine = *command;
        arguments = SplitCommandLine(commandLine);
        if (arguments.empty())
            return Fail(ERROR_NO_ASSOCIATION, std::optional<HANDLE>());
    }
    else
    {
        // The parameters are a command line of their own; the program name comes first, as the shell builds
        // it.
        arguments = SplitCommandLine(L"x " + std::wstring(WideArg(parameters)));
        arguments[0] = file;
        commandLine = QuoteArgument(file) +
                      (WideArg(parameters).empty() ? L"" : L" " + std::wstring(WideArg(parameters)));
    }
    const std::optional<std::string> program = ResolveProgram(arguments[0]);
    if (!program)
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<HANDLE>());
    const auto started =
        StartProcess(*program, arguments, directory ? ToHostPath(directory) : std::string(), commandLine);
    if (!started)
        return std::nullopt;
    CloseHandle(started->thread);
    return started->process;
}

// ShellExecute's result: a value above 32 on success, else the SE_ERR_ code of the failure.
HINSTANCE ResultOf(DWORD error)
{
    INT_PTR code = SE_ERR_FNF;
    if (error == ERROR_PATH_NOT_FOUND)
        code = SE_ERR_PNF;
    else if (error == ERROR_ACCESS_DENIED)
        code = SE_ERR_ACCESSDENIED;
    else if (error == ERROR_NOT_ENOUGH_MEMORY)
        code = SE_ERR_OOM;
    else if (error == ERROR_NO_ASSOCIATION)
        code = SE_ERR_NOASSOC;
    return reinterpret_cast<HINSTANCE>(code);
}

constexpr INT_PTR kSuccess = 42;

} // namespace

std::vector<std::wstring> tessel::um::TakeOpenedAddresses()
{
    const std::lock_guard<std::mutex> guard(addressesLock);
    return std::exchange(openedAddresses, {});
}

extern "C" HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                          LPCWSTR lpDirectory, INT)
{
    if (OpenedWebAddress(lpOperation, lpFile))
        return reinterpret_cast<HINSTANCE>(kSuccess);
    const auto process = Execute(lpOperation, lpFile, lpParameters, lpDirectory);
    if (!process)
        return ResultOf(GetLastErrorValue());
    CloseHandle(*process);
    return reinterpret_cast<HINSTANCE>(kSuccess);
}

extern "C" HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                          LPCSTR lpDirectory, INT nShowCmd)
{
    auto wide = [](LPCSTR text)
    { return text ? std::optional<std::wstring>(Utf8ToWide(text)) : std::nullopt; };
    const auto operation = wide(lpOperation), file = wide(lpFile), parameters = wide(lpParameters),
               directory = wide(lpDirectory);
    return ShellExecuteW(hwnd, operation ? operation->c_str() : nullptr, file ? file->c_str() : nullptr,
                         parameters ? parameters->c_str() : nullptr, directory ? directory->c_str() : nullptr,
                         nShowCmd);
}

extern "C" BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo)
{
    if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    pExecInfo->hProcess = nullptr;
    if (OpenedWebAddress(pExecInfo->lpVerb, pExecInfo->lpFile))
    {
        pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(kSuccess);
        return TRUE;
    }
    const auto process =
        Execute(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters, pExecInfo->lpDirectory);
    if (!process)
    {
        pExecInfo->hInstApp = ResultOf(GetLastErrorValue());
        return FALSE;
    }
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(kSuccess);
    if (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS)
        pExecInfo->hProcess = *process;
    else
        CloseHandle(*process);
    return TRUE;
}
