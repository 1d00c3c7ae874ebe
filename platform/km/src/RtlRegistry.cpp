// The Rtl registry helpers: writing one value and running query tables.
#include "RegistryKeyObject.h"

#include <km/verifier.h>

#include <cstring>
#include <string>

using tessel::registry::KeyId;
using tessel::registry::RegistryStore;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;
using namespace tessel::km::registry;

namespace
{

// StoreDirect allocates with this tag and RtlFreeUnicodeString frees with it, so both must use the
// same one.
constexpr ULONG kStringTag = 'S' | 't' << 8 | 'r' << 16 | 'g' << 24;

// The key a RelativeTo/Path pair names: either a key handle or a kernel name.
struct KeyLocation
{
    // Set only for RTL_REGISTRY_HANDLE, where it holds a reference to the key object while the
    // location is in use. Otherwise it stays empty and path is filled; OpenLocation tells the two
    // cases apart by it.
    tessel::core::ObjectRef<KeyObject> handleKey;
    std::wstring path;
};

NTSTATUS Locate(ULONG relativeTo, PCWSTR path, KeyLocation& location)
{
    // Removed first, because the switch compares the whole value and would reject a known base
    // with this bit set.
    relativeTo &= ~static_cast<ULONG>(RTL_REGISTRY_OPTIONAL);
    if (relativeTo & RTL_REGISTRY_HANDLE)
    {
        // In this mode the path argument is not text but the key handle itself, so it must not be
        // read as a string.
        return ReferenceKey(const_cast<PWSTR>(path), location.handleKey);
    }
    const wchar_t* base = nullptr;
    switch (relativeTo)
    {
    case RTL_REGISTRY_ABSOLUTE:
        base = L"";
        break;
    case RTL_REGISTRY_SERVICES:
        base = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
        break;
    case RTL_REGISTRY_CONTROL:
        base = L"\\Registry\\Machine\\System\\CurrentControlSet\\Control";
        break;
    case RTL_REGISTRY_WINDOWS_NT:
        base = L"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion";
        break;
    case RTL_REGISTRY_DEVICEMAP:
        base = L"\\Registry\\Machine\\Hardware\\DeviceMap";
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    location.path = base;
    // A null or empty path names the base key itself.
    if (path != nullptr && *path != L'\0')
    {
        // Adds the separator only when the caller left it out: Control with "NoSuchKey" and with
        // "\NoSuchKey" give the same path. An absolute path is taken as it stands.
        if (relativeTo != RTL_REGISTRY_ABSOLUTE && *path != L'\\')
        {
            location.path += L'\\';
        }
        location.path += path;
    }
    return STATUS_SUCCESS;
}

// The size in bytes with the terminator included: "abc" gives 4 units. The text must not be null.
size_t TextBytes(const WCHAR* text)
{
    size_t units = 0;
    while (text[units] != L'\0')
    {
        ++units;
    }
    return (units + 1) * sizeof(WCHAR);
}

// Writes one value to EntryContext, whose meaning depends on the type and size: a UNICODE_STRING
// for strings, plain storage for data of up to one ULONG, and for larger data a buffer that starts
// with its own size.
NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, ULONG type, const void* data, size_t length)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
    {
        // A UNICODE_STRING holds one string, so a list is stored this way only if the entry asks
        // for it unsplit.
        if (type == REG_MULTI_SZ && !(entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND))
        {
            return STATUS_INVALID_PARAMETER;
        }
        auto* target = static_cast<PUNICODE_STRING>(entry.EntryContext);
        size_t bytes = length - length % sizeof(WCHAR);
        const auto* text = static_cast<const WCHAR*>(data);
        // Removes one stored terminator so that Length does not count it. A REG_MULTI_SZ keeps its
        // own, as they separate its strings.
        if (type != REG_MULTI_SZ && bytes >= sizeof(WCHAR) && text[bytes / sizeof(WCHAR) - 1] == L'\0')
        {
            bytes -= sizeof(WCHAR);
        }
        size_t needed = bytes + sizeof(WCHAR);
        // Length and MaximumLength are USHORTs; a larger size would wrap in the casts below.
        if (needed > 0xFFFE)
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        // Buffer decides who owns the memory. If it is null, pool is allocated here and the caller
        // must release it with RtlFreeUnicodeString; otherwise the caller's buffer is used and
        // must be large enough.
        if (target->Buffer == nullptr)
        {
            target->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, needed, kStringTag));
            if (target->Buffer == nullptr)
            {
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            target->MaximumLength = static_cast<USHORT>(needed);
        }
        else if (needed > target->MaximumLength)
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(target->Buffer, data, bytes);
        // Always in bounds, because needed includes this unit. Data stored without a terminator
        // thus still comes out terminated.
        target->Buffer[bytes / sizeof(WCHAR)] = L'\0';
        target->Length = static_cast<USHORT>(bytes);
        return STATUS_SUCCESS;
    }
    // Small data is copied without a header, and the old content of EntryContext is not looked at,
    // so it needs no size beforehand.
    if (length <= sizeof(ULONG))
    {
        std::memcpy(entry.EntryContext, data, length);
        return STATUS_SUCCESS;
    }
    LONG size = 0;
    // Larger data needs the capacity, which the caller puts in the first LONG; its sign selects
    // the format.
    std::memcpy(&size, entry.EntryContext, sizeof(size));
    if (size < 0)
    {
        // Negative means the raw format, with the capacity as the absolute value: -16 accepts up
        // to 16 bytes. Widening first keeps the negation of the smallest LONG from overflowing.
        if (length > static_cast<size_t>(-static_cast<int64_t>(size)))
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(entry.EntryContext, data, length);
        return STATUS_SUCCESS;
    }
    // Positive counts the whole buffer, header included: 12 bytes of data need 20.
    if (length + 2 * sizeof(ULONG) > static_cast<size_t>(size))
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* header = static_cast<ULONG*>(entry.EntryContext);
    // Overwrites the caller's size with the data length, so the size must be set again before the
    // buffer is reused.
    header[0] = static_cast<ULONG>(length);
    header[1] = type;
    std::memcpy(header + 2, data, length);
    return STATUS_SUCCESS;
}

// Hands one value to an entry: stored directly, or given to its routine (a REG_MULTI_SZ string by
// string unless NOEXPAND).
NTSTATUS Deliver(const RTL_QUERY_REGISTRY_TABLE& entry, std::wstring name, ULONG type, void* data,
                 size_t length, PVOID context)
{
    if (entry.Flags & RTL_QUERY_REGISTRY_DIRECT)
    {
        return StoreDirect(entry, type, data, length);
    }
    if (type == REG_MULTI_SZ && !(entry.Flags & RTL_QUERY_REGISTRY_NOEXPAND))
    {
        auto* text = static_cast<WCHAR*>(data);
        size_t units = length / sizeof(WCHAR);
        // An empty string ends the list, and so does the end of the data if the final terminator
        // is missing. "a", "b" and the closing empty string give two calls.
        for (size_t i = 0; i < units && text[i] != L'\0';)
        {
            size_t end = i;
            while (end < units && text[end] != L'\0')
            {
                ++end;
            }
            // Counts the terminator only if it is there; the last string of a badly ended list is
            // passed with the length it has.
            auto bytes = static_cast<ULONG>((end - i) * sizeof(WCHAR) + (end < units ? sizeof(WCHAR) : 0));
            NTSTATUS status =
                entry.QueryRoutine(name.data(), REG_SZ, text + i, bytes, context, entry.EntryContext);
            // The routine can stop the query: its failure skips the remaining strings and is
            // handed back by RtlQueryRegistryValues.
            if (!NT_SUCCESS(status))
            {
                return status;
            }
            i = end + 1;
        }
        return STATUS_SUCCESS;
    }
    return entry.QueryRoutine(name.data(), type, data, static_cast<ULONG>(length), context,
                              entry.EntryContext);
}

// Stored data is converted to WCHAR cells before delivery. The converted copy lives only for this
// call, so a routine must not keep the pointer. Defaults go straight to Deliver, as the caller
// already supplies them in WCHAR form.
NTSTATUS DeliverValue(const RTL_QUERY_REGISTRY_TABLE& entry, const RegValue& value, PVOID context)
{
    std::vector<uint8_t> data = tessel::registry::ValueDataAsWideCells(value);
    return Deliver(entry, value.name, value.type, data.data(), data.size(), context);
}

// An open key: the store that holds it and its id there.
struct OpenedKey
{
    // Shared ownership keeps the store alive while the id is in use; the id has meaning only in
    // this store.
    std::shared_ptr<RegistryStore> store;
    KeyId id = 0;
};

// The key a RelativeTo/Path pair names; a kernel name is created first when `create` is set.
NTSTATUS OpenLocation(ULONG relativeTo, PCWSTR path, bool create, OpenedKey& key)
{
    KeyLocation location;
    NTSTATUS status = Locate(relativeTo, path, location);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // A handle already stands for an open key, so create has no effect here.
    if (location.handleKey)
    {
        key = {location.handleKey->store, location.handleKey->id};
        return STATUS_SUCCESS;
    }
    key.store = RegistryStore::Shared();
    return ToNtStatus(create ? key.store->CreateKernelPath(location.path, key.id)
                             : key.store->OpenKernelPath(location.path, key.id));
}

} // namespace

extern "C" NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName,
                                                ULONG ValueType, PVOID ValueData, ULONG ValueLength)
{
    KmAssertPassive("RtlWriteRegistryValue");
    OpenedKey key;
    // Missing keys along a named path are created, so a write can succeed where a query of the
    // same path would fail.
    NTSTATUS status = OpenLocation(RelativeTo, Path, true, key);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // A null name selects the key's unnamed value; building a view from a null pointer would be
    // undefined.
    std::wstring_view name = ValueName != nullptr ? std::wstring_view(ValueName) : std::wstring_view();
    // The counterpart of the conversion in DeliverValue: the caller's WCHAR cells become the
    // stored form, so both must agree on the types they convert.
    return ToNtStatus(
        key.store->SetValue(key.id, name, ValueType,
                            tessel::registry::ValueDataFromWideCells(ValueType, ValueData, ValueLength)));
}

// Runs the table in order and stops at the first failure. Results of earlier entries stay,
// including strings allocated for them, which the caller still has to free.
extern "C" NTSTATUS NTAPI RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path,
                                                 PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                                 PVOID Environment)
{
    UNREFERENCED_PARAMETER(Environment);
    KmAssertPassive("RtlQueryRegistryValues");
    OpenedKey top;
    NTSTATUS status = OpenLocation(RelativeTo, Path, false, top);
    if (!NT_SUCCESS(status))
    {
        return status;
    }

    // The key that entries read from. A SUBKEY entry moves it for all entries after it, until
    // TOPKEY sets it back.
    KeyId current = top.id;
    // The table has no count: it ends at an entry with no routine and neither the SUBKEY nor the
    // DIRECT flag, usually a zeroed one.
    for (auto* entry = QueryTable;
         entry->QueryRoutine != nullptr ||
         (entry->Flags & (RTL_QUERY_REGISTRY_SUBKEY | RTL_QUERY_REGISTRY_DIRECT)) != 0;
         ++entry)
    {
        // Handled before SUBKEY, so an entry with both flags opens its subkey from the top key.
        if (entry->Flags & RTL_QUERY_REGISTRY_TOPKEY)
        {
            current = top.id;
        }
        if (entry->Flags & RTL_QUERY_REGISTRY_SUBKEY)
        {
            KeyId subkey = 0;
            RegStatus result = top.store->OpenKey(current, entry->Name != nullptr ? entry->Name : L"",
                                                  tessel::registry::RegView::Native, subkey);
            if (result != RegStatus::Ok)
            {
                return ToNtStatus(result);
            }
            current = subkey;
            // An entry that only changes the key has no value to deliver.
            if (entry->QueryRoutine == nullptr && !(entry->Flags & RTL_QUERY_REGISTRY_DIRECT))
            {
                continue;
            }
        }
        if (entry->Name == nullptr)
        {
            // Direct storage has room for one value, so it needs a name; a routine can take all of
            // them.
            if (entry->Flags & RTL_QUERY_REGISTRY_DIRECT)
            {
                return STATUS_INVALID_PARAMETER;
            }
            RegValue value;
            // Ends at the first index that gives no value. A key without values calls the routine
            // zero times and still counts as success.
            for (uint32_t index = 0; top.store->EnumValue(current, index, value) == RegStatus::Ok; ++index)
            {
                status = DeliverValue(*entry, value, Context);
                if (!NT_SUCCESS(status))
                {
                    return status;
                }
            }
            continue;
        }
        RegValue value;
        RegStatus result = top.store->GetValue(current, entry->Name, value);
        if (result == RegStatus::Ok)
        {
            status = DeliverValue(*entry, value, Context);
        }
        else if (result != RegStatus::NotFound)
        {
            return ToNtStatus(result);
        }
        else if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED)
        {
            // Tested before the default, so a required entry fails even if it supplies one.
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        else if (entry->DefaultType != REG_NONE)
        {
            size_t length = entry->DefaultLength;
            // A string default may leave its length at 0 and have it measured; other types are
            // passed with the length given.
            if (length == 0 && (entry->DefaultType == REG_SZ || entry->DefaultType == REG_EXPAND_SZ))
            {
                length = TextBytes(static_cast<const WCHAR*>(entry->DefaultData));
            }
            // Takes the same way as a stored value, so a default also works with DIRECT entries
            // and is checked against the same sizes.
            status = Deliver(*entry, entry->Name, entry->DefaultType, entry->DefaultData, length, Context);
        }
        // An optional value that is missing and has no default gets here with the earlier success
        // status, so its entry is passed over and its target is left alone.
        if (!NT_SUCCESS(status))
        {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// Meant for buffers allocated under kStringTag, such as those from a direct query. The fields are
// cleared afterwards, so a second call does nothing and the string can be used for another query.
extern "C" VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString->Buffer != nullptr)
    {
        ExFreePoolWithTag(UnicodeString->Buffer, kStringTag);
    }
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}
