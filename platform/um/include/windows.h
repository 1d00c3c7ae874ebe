// The user-mode Windows API of the stand-in: only what this package calls, one header per area as in the SDK.
// An area added later (devices, user interface, ...) adds its header and one line here.
#pragma once

// As Windows' own: the headers that need this one first check for it.
#define _WINDOWS_

#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>

#include <windef.h>
#include <winerror.h>
#include <wingdi.h>
#include <winnt.h>

#include <debugapi.h>
#include <errhandlingapi.h>
#include <handleapi.h>
#include <interlockedapi.h>
#include <libloaderapi.h>
#include <processenv.h>
#include <processthreadsapi.h>
#include <winbase.h>
#include <profileapi.h>
#include <securitybaseapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <winbase.h>
#include <wincon.h>
#include <winnls.h>
#include <winreg.h>
#include <winuser.h>
#include <winver.h>
#include <wow64apiset.h>

// As in the SDK, the full header also brings COM, the shell and multimedia calls.
#ifndef WIN32_LEAN_AND_MEAN
#include <mmsystem.h>
#include <objbase.h>
#include <shellapi.h>
#endif

#if __has_include(<fileapi.h>)
#include <fileapi.h> // files and devices
#endif
#if __has_include(<ioapiset.h>)
#include <ioapiset.h> // DeviceIoControl
#endif
