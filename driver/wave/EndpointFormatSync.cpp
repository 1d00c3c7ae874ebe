/*
 * Walks the capture and render endpoints in the registry and brings the stored formats of one
 * device to a given sample rate. SyncRoot builds the path of each endpoint's Properties key and
 * passes it to SyncEndpoint, which matches the device text against the hardware ID before
 * SyncStoredFormat may touch a value. An endpoint or value that cannot be opened, read or
 * recognised is skipped, and the walk goes on.
 */
#include "wave/EndpointFormatSync.h"

#include "KsMediaHeaders.h"

namespace
{

const WCHAR* const EndpointRoots[] = {
    L"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture",
    L"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render",
};

const WCHAR DeviceTextValue[] = L"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";

struct StoredFormatValue
{
    const WCHAR* Name;
    bool Needs32Bits; // also rewritten when its samples are not 32 bits
};

const StoredFormatValue StoredFormatValues[] = {
    {L"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0", false},
    {L"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0", false},
    {L"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2", true},
};

// A stored format: a property header of 8 bytes, then the WAVEFORMATEX.
constexpr ULONG StoredFormatHeaderBytes = 8;
constexpr ULONG StoredFormatMaximumBytes = 56;
constexpr ULONG DeviceTextSkipChars = 4;
constexpr ULONG EndpointKeyNameBytes = 536;
constexpr ULONG DeviceTextMaximumBytes = 512;
constexpr ULONG PathChars = 512;
constexpr ULONG WideCharBytes = sizeof(WCHAR); // registry lengths are ULONG byte counts

// Info declares a single byte of Data, and Space extends the buffer behind it. Data starts 12
// bytes into the 528, so a value of up to 516 bytes fits.
struct PartialValue
{
    KEY_VALUE_PARTIAL_INFORMATION Info;
    UCHAR Space[DeviceTextMaximumBytes];
};

bool AppendText(WCHAR* path, ULONG* length, const WCHAR* text, ULONG textChars)
{
    // One character stays free for the terminator, so a path holds at most 511. On refusal path
    // and length are unchanged.
    if (*length + textChars >= PathChars)
    {
        return false;
    }
    RtlCopyMemory(path + *length, text, textChars * sizeof(WCHAR));
    *length += textChars;
    path[*length] = L'\0';
    return true;
}

ULONG TextChars(const WCHAR* text)
{
    ULONG chars = 0;
    while (text[chars] != L'\0')
    {
        ++chars;
    }
    return chars;
}

NTSTATUS OpenKey(const WCHAR* path, ACCESS_MASK access, HANDLE* key)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    return ZwOpenKey(key, access, &attributes);
}

// Reads a value into value; false when it is missing or larger than the buffer.
bool QueryValue(HANDLE key, const WCHAR* valueName, PartialValue* value)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    ULONG resultLength = 0;
    return NT_SUCCESS(
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, value, sizeof(*value), &resultLength));
}

void SyncStoredFormat(HANDLE key, const StoredFormatValue& stored, ULONG rate)
{
    PartialValue value;
    if (!QueryValue(key, stored.Name, &value))
    {
        return;
    }
    // Only a binary value long enough to hold its header and a whole WAVEFORMATEX is a stored format.
    const ULONG length = value.Info.DataLength;
    if (value.Info.Type != REG_BINARY || length < StoredFormatHeaderBytes + sizeof(WAVEFORMATEX) ||
        length > StoredFormatMaximumBytes)
    {
        return;
    }
    WAVEFORMATEX format;
    RtlCopyMemory(&format, value.Info.Data + StoredFormatHeaderBytes, sizeof(format));
    // A zero rate is left alone. With the rate already right, a Needs32Bits value holding 24-bit
    // samples is still written, its bit depth kept.
    if (format.nSamplesPerSec == 0 ||
        (format.nSamplesPerSec == rate && !(stored.Needs32Bits && format.wBitsPerSample != 32)))
    {
        return;
    }
    format.nSamplesPerSec = rate;
    // The byte rate has to follow the sample rate: 96000 with a 4-byte block gives 384000.
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    RtlCopyMemory(value.Info.Data + StoredFormatHeaderBytes, &format, sizeof(format));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, stored.Name);
    // The type and length are those just read, so the header and the bytes after the WAVEFORMATEX
    // survive.
    ZwSetValueKey(key, &name, 0, value.Info.Type, value.Info.Data, length);
}

void SyncEndpoint(const WCHAR* propertiesPath, const WCHAR* hardwareId, ULONG rate)
{
    HANDLE key;
    if (!NT_SUCCESS(OpenKey(propertiesPath, KEY_READ | KEY_WRITE, &key)))
    {
        return;
    }
    PartialValue text;
    if (QueryValue(key, DeviceTextValue, &text) &&
        (text.Info.Type == REG_SZ || text.Info.Type == REG_EXPAND_SZ) &&
        EndpointTextNamesDevice(reinterpret_cast<const WCHAR*>(text.Info.Data),
                                text.Info.DataLength / WideCharBytes, hardwareId))
    {
        for (const StoredFormatValue& stored : StoredFormatValues)
        {
            SyncStoredFormat(key, stored, rate);
        }
    }
    ZwClose(key);
}

NTSTATUS SyncRoot(const WCHAR* rootPath, const WCHAR* hardwareId, ULONG rate)
{
    HANDLE root;
    NTSTATUS status = OpenKey(rootPath, KEY_READ, &root);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // The name runs on past Info into Bytes: after 16 fixed bytes, 520 remain, room for 260
    // characters.
    union
    {
        KEY_BASIC_INFORMATION Info;
        UCHAR Bytes[EndpointKeyNameBytes];
    } entry;
    // Values are written below the endpoint keys, so these writes do not shift the subkey indexes.
    // A complete walk ends with STATUS_NO_MORE_ENTRIES.
    for (ULONG index = 0;; ++index)
    {
        ULONG resultLength = 0;
        status = ZwEnumerateKey(root, index, KeyBasicInformation, &entry, sizeof(entry), &resultLength);
        if (!NT_SUCCESS(status))
        {
            break;
        }
        WCHAR path[PathChars] = {};
        ULONG length = 0;
        // The enumerated name has no terminator, so its length comes from NameLength.
        if (AppendText(path, &length, rootPath, TextChars(rootPath)) && AppendText(path, &length, L"\\", 1) &&
            AppendText(path, &length, entry.Info.Name, entry.Info.NameLength / WideCharBytes) &&
            AppendText(path, &length, L"\\Properties", 11))
        {
            SyncEndpoint(path, hardwareId, rate);
        }
    }
    ZwClose(root);
    return status;
}

} // namespace

bool EndpointTextNamesDevice(const WCHAR* text, ULONG textChars, const WCHAR* hardwareId)
{
    ULONG idChars = 0;
    while (idChars < EndpointHardwareIdChars && hardwareId[idChars] != L'\0')
    {
        ++idChars;
    }
    // An empty ID would otherwise match any text of four or more characters. A 21-character ID
    // needs 25 characters of text, which keeps the loop below inside it.
    if (idChars == 0 || textChars < DeviceTextSkipChars + idChars)
    {
        return false;
    }
    const WCHAR* device = text + DeviceTextSkipChars;
    for (ULONG i = 0; i < idChars; ++i)
    {
        // 'U' (0x55) and 'u' (0x75) differ only in 0x20, which the mask drops along with the high
        // byte; 'B' and 'C' differ in bit 0 and fail.
        if (((static_cast<ULONG>(device[i]) ^ static_cast<ULONG>(hardwareId[i])) & 0xDF) != 0)
        {
            return false;
        }
    }
    return true;
}

NTSTATUS SyncEndpointFormatsAtPassiveLevel(const WCHAR* hardwareId, ULONG rate)
{
    NTSTATUS status = STATUS_SUCCESS;
    for (const WCHAR* root : EndpointRoots)
    {
        // A root that fails does not stop the next; the status of the last one, Render, is
        // returned.
        status = SyncRoot(root, hardwareId, rate);
    }
    return status;
}
