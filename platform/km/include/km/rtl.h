// Run-time library: memory, counted strings, the OS version probe, registry helpers.
// Safe WCHAR buffer formatting and concatenation: <ntstrsafe.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>
#include <string.h>

#ifndef NTAPI
#define NTAPI
#endif

#define RtlZeroMemory(Destination, Length) memset((Destination), 0, (Length))
#define RtlFillMemory(Destination, Length, Fill) memset((Destination), (Fill), (Length))
#define RtlCopyMemory(Destination, Source, Length) memcpy((Destination), (Source), (Length))
#define RtlMoveMemory(Destination, Source, Length) memmove((Destination), (Source), (Length))
#define RtlEqualMemory(Destination, Source, Length) (!memcmp((Destination), (Source), (Length)))

// NTDDI version values the driver probes for.
#define NTDDI_WIN2K 0x05000000
#define NTDDI_WINXP 0x05010000
#define NTDDI_WS03 0x05020000
#define NTDDI_VISTA 0x06000000
#define NTDDI_VISTASP1 0x06000100
#define NTDDI_WIN7 0x06010000
#define NTDDI_WIN8 0x06020000
#define NTDDI_WIN10 0x0A000000

#ifdef __cplusplus
extern "C"
{
#endif

    // The number of leading bytes that are equal.
    SIZE_T NTAPI RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length);

    // Length = the string's bytes (at most 0xFFFC), MaximumLength = Length + sizeof(WCHAR); NULL gives
    // an empty string with a NULL buffer.
    VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
    // Copies as much of Source as fits MaximumLength; terminates when room is left. NULL Source empties
    // Destination.
    VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
    // Appends; STATUS_BUFFER_TOO_SMALL (nothing changed) when the result does not fit MaximumLength.
    // Terminates when room is left.
    NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source);
    NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source);
    // Compares UTF-16 units (upper-cased when CaseInSensitive); <0, 0, >0.
    LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                       BOOLEAN CaseInSensitive);
    BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                        BOOLEAN CaseInSensitive);
    WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR SourceCharacter);

    // TRUE when the running system is at least Version (an NTDDI value). The stand-in's system
    // version is set with tessel::km::SetOsVersion (<km/standin/OsVersion.h>); NTDDI_WIN10 by default.
    BOOLEAN NTAPI RtlIsNtDdiVersionAvailable(ULONG Version);

#ifdef __cplusplus
}
#endif
