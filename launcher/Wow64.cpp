/*
 * Asks Windows whether the process runs under WOW64 and keeps three outcomes apart: yes, no, and a
 * failed query with its error code. RunsUnderWow64 folds the last two into false.
 */
#include "Wow64.h"

namespace
{
typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, PBOOL);
}

Wow64Answer QueryWow64()
{
    Wow64Answer answer;
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    // The step through void (*)() avoids compiler warnings about casting between unrelated
    // function types.
    const auto isWow64Process =
        kernel != nullptr ? reinterpret_cast<IsWow64ProcessProc>(
                                reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")))
                          : nullptr;
    if (isWow64Process == nullptr)
        return answer;
    BOOL isWow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &isWow64))
    {
        answer.answered = false;
        answer.error = GetLastError();
        return answer;
    }
    answer.isWow64 = isWow64 != FALSE;
    return answer;
}

bool RunsUnderWow64()
{
    const Wow64Answer answer = QueryWow64();
    return answer.answered && answer.isWow64;
}
