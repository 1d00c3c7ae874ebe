// shell32's ShellExecute: the "open" verb on a program, which starts it through CreateProcess's machinery.
#include "LastError.h"
#include "Processes.h"
#include "Text.h"

#include <handleapi.h>
#include <shellapi.h>
#include <winerror.h>

using namespace tessel::um;

namespace
{

// Starts `file` with `parameters`; returns the process handle or nothing with the Win32 error set.
std::optional<HANDLE> Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory)
{
    if (file == nullptr || *file == L'\0')
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<HANDLE>());
    // "runas" asks for elevation, which this system does not model: it opens like "open".
    const std::wstring_view action = WideArg(verb);
    if (!action.empty() && !EqualNoCase(action, L"open") && !EqualNoCase(action, L"runas"))
        return Fail(ERROR_NO_ASSOCIATION, std::optional<HANDLE>());
    const std::optional<std::string> program = ResolveProgram(file);
    if (!program)
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<HANDLE>());
    // The parameters are a command line of their own; the program name comes first, as the shell builds it.
    std::vector<std::wstring> arguments = SplitCommandLine(L"x " + std::wstring(WideArg(parameters)));
    arguments[0] = file;
    const auto started = StartProcess(*program, arguments, directory ? ToHostPath(directory) : std::string());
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

extern "C" HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                          LPCWSTR lpDirectory, INT)
{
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
