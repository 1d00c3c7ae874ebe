// What the driver's syntax check (scripts/check-driver-syntax) adds to mingw-w64's kernel headers and GCC so
// that they take the driver's sources as the driver kit does. It is included before every source; each item
// is a gap of the toolchain, not of the driver, whose code stays as the driver kit compiles it.
//
// Besides this file, one flag: mingw-w64 ships no <dmusprop.h> (the DirectMusic synthesizer properties), so
// the check puts scripts/mingw-ddk/include on the path, which holds only this package's own declarations of
// that header (a link to platform/include/dmusprop.h).
#pragma once

// <wdm.h> defines InterlockedBitTestAndSet and InterlockedBitTestAndReset again after <intrin.h> has, which
// GCC refuses; the intrinsics header skips its own definitions.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

// GCC has no structured exception handling. For a syntax check __try and __except only have to parse as the
// statements they are, with the filter expression checked. The C++ library's own __try (a plain `if` without
// exceptions) is taken first, so that it does not replace this one later.
#include <bits/exception_defines.h>
#undef __try
// clang-format off
#define __try if (true)
#define __except(filter) else if ((void)(filter), false)
// clang-format on

// ReadAcquire (a LONG read with acquire semantics, Windows 8 and later) is missing from <wdm.h>.
#define ReadAcquire(Source) __atomic_load_n((Source), __ATOMIC_ACQUIRE)

// <ksmedia.h> declares a video record with the user-mode TCHAR, which kernel mode does not have.
typedef wchar_t TCHAR;

// mingw-w64's <dmusicks.h> is the port class driver's DirectMusic miniport interface (it needs <portcls.h>);
// the driver takes only the DirectMusic event header and its flags from it. Its include guard is set, and
// those are declared here (DWORD is unsigned long on Windows; the header is packed to 4 bytes).
#define _DMUSICKS_
#pragma pack(push, 4)
typedef struct _DMUS_EVENTHEADER
{
    unsigned long cbEvent;
    unsigned long dwChannelGroup;
    long long rtDelta;
    unsigned long dwFlags;
} DMUS_EVENTHEADER, *LPDMUS_EVENTHEADER;
#pragma pack(pop)
#define DMUS_KEF_EVENT_COMPLETE 0x0000
#define DMUS_KEF_EVENT_INCOMPLETE 0x0001

// <ksmedia.h> lacks the DirectMusic stream subtype.
extern "C" const struct _GUID KSDATAFORMAT_SUBTYPE_DIRECTMUSIC;
