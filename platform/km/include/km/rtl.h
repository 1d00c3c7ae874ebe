// Run-time library: memory, counted strings, the OS version probe, registry helpers.
// Safe WCHAR buffer formatting and concatenation: <ntstrsafe.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>
#include <regconst.h>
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

// RelativeTo of the Rtl registry helpers: the base key of Path.
#define RTL_REGISTRY_ABSOLUTE 0          // Path is a kernel name
#define RTL_REGISTRY_SERVICES 1          // \Registry\Machine\System\CurrentControlSet\Services
#define RTL_REGISTRY_CONTROL 2           // \Registry\Machine\System\CurrentControlSet\Control
#define RTL_REGISTRY_WINDOWS_NT 3        // \Registry\Machine\Software\Microsoft\Windows NT\CurrentVersion
#define RTL_REGISTRY_DEVICEMAP 4         // \Registry\Machine\Hardware\DeviceMap
#define RTL_REGISTRY_HANDLE 0x40000000   // Path is a key handle
#define RTL_REGISTRY_OPTIONAL 0x80000000 // accepted and ignored

// Flags of a query table entry.
#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
#define RTL_QUERY_REGISTRY_TOPKEY 0x00000002
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_NOVALUE 0x00000008
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020
#define RTL_QUERY_REGISTRY_DELETE 0x00000040
#define RTL_QUERY_REGISTRY_TYPECHECK 0x00000100
#define RTL_QUERY_REGISTRY_TYPECHECK_SHIFT 24

typedef NTSTATUS(NTAPI* PRTL_QUERY_REGISTRY_ROUTINE)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                     ULONG ValueLength, PVOID Context, PVOID EntryContext);

typedef struct _RTL_QUERY_REGISTRY_TABLE
{
    PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
    ULONG Flags;
    PWSTR Name;
    PVOID EntryContext;
    ULONG DefaultType;
    PVOID DefaultData;
    ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;

#ifdef __cplusplus
extern "C"
{
#endif

    // Writes a value, creating the key and every missing key above it. PASSIVE_LEVEL only.
    NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                                         PVOID ValueData, ULONG ValueLength);
    // Runs a query table (ended by an entry with neither QueryRoutine nor Name) against the key of
    // Path. PASSIVE_LEVEL only. Entries:
    // - RTL_QUERY_REGISTRY_DIRECT: the value named Name is stored at EntryContext: string types into
    //   a UNICODE_STRING (a NULL Buffer is allocated from pool and freed with RtlFreeUnicodeString; a
    //   given buffer that is too short answers STATUS_BUFFER_TOO_SMALL); data of at most 4 bytes
    //   into the ULONG at EntryContext; longer data into a buffer that begins with a LONG: negative =
    //   -(buffer size) and the data is stored from the start; positive = buffer size and the buffer
    //   receives ULONG length, ULONG type, then the data (STATUS_BUFFER_TOO_SMALL when it does not
    //   fit). REG_MULTI_SZ needs RTL_QUERY_REGISTRY_NOEXPAND and is stored whole.
    // - With QueryRoutine: called for the value named Name, or for every value when Name is NULL;
    //   a failure it returns ends the query with that status.
    // - A missing value takes DefaultType/DefaultData/DefaultLength (DefaultLength 0 with a string
    //   type: terminated text) unless DefaultType is REG_NONE, in which case the entry is skipped;
    //   with RTL_QUERY_REGISTRY_REQUIRED it is STATUS_OBJECT_NAME_NOT_FOUND instead.
    // - RTL_QUERY_REGISTRY_SUBKEY: Name is a subkey that the following entries query;
    //   RTL_QUERY_REGISTRY_TOPKEY returns to the key of Path.
    // REG_EXPAND_SZ data is passed unexpanded (the stand-in has no system environment).
    NTSTATUS NTAPI RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                          PVOID Context, PVOID Environment);
    // Frees a string that RtlQueryRegistryValues allocated.
    VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);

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
