// Whether this 32-bit program runs on 64-bit Windows (WOW64): IsWow64Process is looked up in kernel32, since
// the oldest supported systems do not export it.
#pragma once

#include <windows.h>

struct Wow64Answer
{
    bool answered = true; // false when IsWow64Process exists and failed; `error` holds its error
    bool isWow64 = false; // false too when the function does not exist
    DWORD error = ERROR_SUCCESS;
};

Wow64Answer QueryWow64();

// True when the question was answered with yes.
bool RunsUnderWow64();
