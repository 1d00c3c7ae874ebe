// Safe formatting, copying and concatenation into counted WCHAR buffers.
//
// Every function keeps the destination terminated when its size is at least one character.
// Results: STATUS_SUCCESS; STATUS_BUFFER_OVERFLOW when the result was cut to fit (the buffer then
// holds the cut, terminated text); STATUS_INVALID_PARAMETER for a zero or oversized destination, a
// destination of a Cat call that holds no terminator, or a format the formatter does not know (the
// destination is then an empty string).
//
// The formatter works in UTF-16 units (one per WCHAR cell), with the Windows meaning of the wide
// printf: %s, %ws, %ls = WCHAR string; %S, %hs = narrow string (bytes taken as Latin-1); %wZ =
// PUNICODE_STRING; %c, %wc = WCHAR; %C, %hc = narrow char; %d %i %u %x %X %o with flags "-+ #0",
// width and precision (numbers or '*'), sizes h, l (32 bits, as LONG), ll/I64 (64 bits), I/z
// (pointer-sized); %p (pointer, 16 upper-case hex digits); %%. A NULL string prints "(null)".
#pragma once

#include <basetsd.h>
#include <ntdef.h>
#include <stdarg.h>
#include <stddef.h>

#ifndef NTAPI
#define NTAPI
#endif

typedef WCHAR* NTSTRSAFE_PWSTR;
typedef const WCHAR* NTSTRSAFE_PCWSTR;

#define NTSTRSAFE_MAX_CCH 2147483647

#ifdef __cplusplus
extern "C"
{
#endif

    NTSTATUS NTAPI RtlStringCchPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszFormat,
                                       ...);
    NTSTATUS NTAPI RtlStringCbPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszFormat,
                                      ...);
    NTSTATUS NTAPI RtlStringCchVPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszFormat,
                                        va_list argList);
    NTSTATUS NTAPI RtlStringCbVPrintfW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszFormat,
                                       va_list argList);

    NTSTATUS NTAPI RtlStringCchCopyW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszSrc);
    NTSTATUS NTAPI RtlStringCbCopyW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszSrc);
    NTSTATUS NTAPI RtlStringCchCatW(NTSTRSAFE_PWSTR pszDest, size_t cchDest, NTSTRSAFE_PCWSTR pszSrc);
    NTSTATUS NTAPI RtlStringCbCatW(NTSTRSAFE_PWSTR pszDest, size_t cbDest, NTSTRSAFE_PCWSTR pszSrc);

    // The length without the terminator; STATUS_INVALID_PARAMETER when psz is NULL, cchMax/cbMax is
    // zero or oversized, or no terminator lies within it. The length out-pointer may be NULL.
    NTSTATUS NTAPI RtlStringCchLengthW(NTSTRSAFE_PCWSTR psz, size_t cchMax, size_t* pcchLength);
    NTSTATUS NTAPI RtlStringCbLengthW(NTSTRSAFE_PCWSTR psz, size_t cbMax, size_t* pcbLength);

#ifdef __cplusplus
}
#endif
