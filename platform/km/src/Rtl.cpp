// Run-time library: memory comparison, counted strings, the OS version.
#include <wdm.h>

#include <km/standin/OsVersion.h>
#include <registry/RegistryStore.h>

#include <atomic>

namespace
{
constexpr USHORT kMaxUnicodeStringBytes = 0xFFFC;
// Atomic because the version can be changed while other threads ask for it.
std::atomic<uint32_t> osVersion{NTDDI_WIN10};
} // namespace

namespace tessel::km
{
void SetOsVersion(uint32_t ntddi)
{
    osVersion.store(ntddi);
}
uint32_t OsVersion()
{
    return osVersion.load();
}
} // namespace tessel::km

extern "C" BOOLEAN NTAPI RtlIsNtDdiVersionAvailable(ULONG Version)
{
    // True for the set version and every lower one, as NTDDI values grow with each release.
    return Version <= osVersion.load() ? TRUE : FALSE;
}

// Returns how many leading bytes match, not an ordering: 1 2 3 against 1 2 4 gives 2. The blocks
// are equal only if the result is Length.
extern "C" SIZE_T NTAPI RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length)
{
    const auto* a = static_cast<const unsigned char*>(Source1);
    const auto* b = static_cast<const unsigned char*>(Source2);
    SIZE_T equal = 0;
    while (equal < Length && a[equal] == b[equal])
    {
        ++equal;
    }
    return equal;
}

// Nothing is copied: the result points at the source, which must outlive it and must not be
// written through if it is constant. A null source gives an empty string with a null Buffer.
extern "C" VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString)
{
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = 0;
    DestinationString->MaximumLength = 0;
    if (SourceString != nullptr)
    {
        size_t bytes = 0;
        // The length has to fit a USHORT, so a longer source is cut at 0xFFFC bytes without an
        // error.
        while (SourceString[bytes / sizeof(WCHAR)] != L'\0' &&
               bytes + sizeof(WCHAR) <= kMaxUnicodeStringBytes)
        {
            bytes += sizeof(WCHAR);
        }
        DestinationString->Length = static_cast<USHORT>(bytes);
        // Counts the terminator, which Length leaves out: "abc" has a Length of 3 units and a
        // MaximumLength of 4.
        DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    }
}

extern "C" VOID NTAPI RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString)
{
    if (SourceString == nullptr)
    {
        DestinationString->Length = 0;
        return;
    }
    // A source that is too long is cut to the destination's capacity, and no status reports it.
    // Callers who care have to compare the lengths.
    USHORT bytes = SourceString->Length < DestinationString->MaximumLength ? SourceString->Length
                                                                           : DestinationString->MaximumLength;
    // An odd capacity must not leave half a unit at the end.
    bytes -= bytes % sizeof(WCHAR);
    RtlMoveMemory(DestinationString->Buffer, SourceString->Buffer, bytes);
    DestinationString->Length = bytes;
    // The terminator is added only where it fits, so a full destination is not terminated and must
    // be read by its Length.
    if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength)
    {
        DestinationString->Buffer[bytes / sizeof(WCHAR)] = L'\0';
    }
}

namespace
{
// Appends everything or nothing: on BUFFER_TOO_SMALL the destination is unchanged. With 6 of 8
// units used, 2 more fit but leave no room for a terminator, and 3 are refused.
NTSTATUS Append(PUNICODE_STRING destination, const WCHAR* source, size_t bytes)
{
    // Leaves before either buffer is touched, so an empty source may have a null Buffer.
    if (bytes == 0)
    {
        return STATUS_SUCCESS;
    }
    // Summed as size_t, since two USHORT lengths together can exceed a USHORT.
    size_t total = destination->Length + bytes;
    if (total > destination->MaximumLength)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    RtlMoveMemory(destination->Buffer + destination->Length / sizeof(WCHAR), source, bytes);
    destination->Length = static_cast<USHORT>(total);
    if (total + sizeof(WCHAR) <= destination->MaximumLength)
    {
        destination->Buffer[total / sizeof(WCHAR)] = L'\0';
    }
    return STATUS_SUCCESS;
}
} // namespace

extern "C" NTSTATUS NTAPI RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source)
{
    if (Source == nullptr)
    {
        return STATUS_SUCCESS;
    }
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, Source);
    return Append(Destination, Source, source.Length);
}

extern "C" NTSTATUS NTAPI RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source)
{
    return Append(Destination, Source->Buffer, Source->Length);
}

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR SourceCharacter)
{
    // Uses the registry's folding, so case-insensitive string comparison and the registry code
    // share one rule.
    return tessel::registry::FoldUnit(SourceCharacter);
}

// The first differing unit decides, after folding if asked. When one string is a prefix of the
// other, the shorter sorts first: "ab" against "abcd" gives -2.
extern "C" LONG NTAPI RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                              BOOLEAN CaseInSensitive)
{
    size_t length1 = String1->Length / sizeof(WCHAR);
    size_t length2 = String2->Length / sizeof(WCHAR);
    size_t common = length1 < length2 ? length1 : length2;
    for (size_t i = 0; i < common; ++i)
    {
        WCHAR a = String1->Buffer[i];
        WCHAR b = String2->Buffer[i];
        if (CaseInSensitive)
        {
            a = RtlUpcaseUnicodeChar(a);
            b = RtlUpcaseUnicodeChar(b);
        }
        if (a != b)
        {
            // Units compare as unsigned 16-bit values.
            return static_cast<LONG>(static_cast<uint16_t>(a)) - static_cast<LONG>(static_cast<uint16_t>(b));
        }
    }
    return static_cast<LONG>(length1) - static_cast<LONG>(length2);
}

extern "C" BOOLEAN NTAPI RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                                               BOOLEAN CaseInSensitive)
{
    // Folding maps one unit to one unit, so strings of different length cannot be equal and the
    // walk is skipped.
    return String1->Length == String2->Length &&
           RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}
