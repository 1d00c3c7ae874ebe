// The process's command line and environment (kernel32).
#pragma once

#include <windef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // The command line the process was started with, as its parent gave it.
    LPWSTR WINAPI GetCommandLineW(void);

#ifdef __cplusplus
}
#endif
