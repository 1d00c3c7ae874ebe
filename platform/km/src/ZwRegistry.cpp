// Kernel-mode registry keys over the registry store.
#include "RegistryKeyObject.h"

#include <core/HandleTable.h>
#include <km/verifier.h>

#include <cstddef>
#include <cstring>

using tessel::registry::KeyId;
using tessel::registry::RegistryStore;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;

namespace tessel::km::registry
{
namespace
{
// Its address goes into both object creation and handle lookup, so a handle to another kind of
// object is refused instead of being cast to KeyObject.
const tessel::core::ObjectType keyObjectType{"Key"};
} // namespace

// Translates store results for the Zw calls. The switch has no default, so a compiler can warn
// when a new RegStatus is left out; a store error, or a value outside the enumeration, ends as
// STATUS_REGISTRY_IO_FAILED.
NTSTATUS ToNtStatus(RegStatus status)
{
    switch (status)
    {
    case RegStatus::Ok:
        return STATUS_SUCCESS;
    case RegStatus::NotFound:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case RegStatus::KeyDeleted:
        return STATUS_KEY_DELETED;
    case RegStatus::HasSubkeys:
        return STATUS_CANNOT_DELETE;
    case RegStatus::InvalidName:
        return STATUS_OBJECT_NAME_INVALID;
    case RegStatus::NoMoreItems:
        return STATUS_NO_MORE_ENTRIES;
    case RegStatus::StoreError:
        break;
    }
    return STATUS_REGISTRY_IO_FAILED;
}

// Wraps a store key in a kernel object and gives the caller a handle to it. The object shares
// ownership of the store, so the store lives at least as long as an object that refers to it. The
// access mask is recorded with the handle and not judged here.
NTSTATUS InsertKeyHandle(std::shared_ptr<RegistryStore> store, KeyId id, ACCESS_MASK access, PHANDLE handle)
{
    // This local reference is dropped on return; from then on the handle is what keeps the object
    // alive.
    auto key = tessel::core::CreateObject<KeyObject>(keyObjectType, KeyObject{std::move(store), id});
    *handle = tessel::core::InsertHandle(key.get(), access);
    return STATUS_SUCCESS;
}

// Turns a handle into a counted reference, or reports why it is no key. On failure the output
// reference is left as it was.
NTSTATUS ReferenceKey(HANDLE handle, tessel::core::ObjectRef<KeyObject>& key)
{
    void* body = nullptr;
    // An access of 0 asks for no particular right, so a key opened with any mask passes this
    // lookup.
    NTSTATUS status = tessel::core::ReferenceObjectByHandle(handle, 0, &keyObjectType, false, &body);
    if (NT_SUCCESS(status))
    {
        // The lookup has already added a reference. Adopt takes that one over; adding another
        // would keep the object alive for good.
        key = tessel::core::ObjectRef<KeyObject>::Adopt(static_cast<KeyObject*>(body));
    }
    return status;
}

} // namespace tessel::km::registry

using namespace tessel::km::registry;

namespace
{

// Where a name in OBJECT_ATTRIBUTES leads: the store and the key to start from, and the path below it.
struct Target
{
    std::shared_ptr<RegistryStore> store;
    // Used only for relative names; an absolute name is resolved by the store from its kernel
    // path.
    KeyId start = 0;
    // A view of the caller's ObjectName and not a copy, so a Target must not outlive the call that
    // supplied the attributes.
    std::wstring_view path;
    bool absolute = false;

    // Opens a key below the start: a kernel name when the name is absolute, else relative to the start.
    RegStatus Open(std::wstring_view below, KeyId& key) const
    {
        return absolute ? store->OpenKernelPath(below, key)
                        : store->OpenKey(start, below, tessel::registry::RegView::Native, key);
    }
};

// Decides where a name starts. With a RootDirectory the store and start key come from that key
// object and the name is relative; without one the shared store is used and the name must be a
// kernel path. The reference is handed out through root, so the caller's variable keeps the root
// key object alive while the target is used.
NTSTATUS Resolve(POBJECT_ATTRIBUTES attributes, Target& target, tessel::core::ObjectRef<KeyObject>& root)
{
    if (attributes == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    target.path = View(attributes->ObjectName);
    if (attributes->RootDirectory != nullptr)
    {
        NTSTATUS status = ReferenceKey(attributes->RootDirectory, root);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        target.store = root->store;
        target.start = root->id;
        return STATUS_SUCCESS;
    }
    target.store = RegistryStore::Shared();
    target.absolute = true;
    return STATUS_SUCCESS;
}

// The record layout helpers: fills [buffer, Length) from a full image of the record, answering as
// the information calls do.
NTSTATUS Deliver(const std::vector<unsigned char>& record, size_t fixedPart, size_t partialCopy, PVOID buffer,
                 ULONG length, PULONG resultLength)
{
    *resultLength = static_cast<ULONG>(record.size());
    // The required size has been reported by now, so a caller can probe with a length of 0 and
    // come back with a large enough buffer. With a fixed part of 12 and a record of 20, a length
    // of 8 writes nothing and is too small, 16 is an overflow with a partial copy, and 20
    // succeeds.
    if (length < fixedPart)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (length < record.size())
    {
        // Callers that pass the whole record size as partialCopy get as many bytes as fit; those
        // that pass the fixed part get the header alone, never a cut-off name or cut-off data.
        size_t copy = partialCopy < length ? partialCopy : length;
        std::memcpy(buffer, record.data(), copy);
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, record.data(), record.size());
    return STATUS_SUCCESS;
}

// Copies bytes, so the offset need not be aligned for T. Callers spell out T to force the width of
// the record field, and the record must already be large enough, as nothing is checked here.
template <class T> void Put(std::vector<unsigned char>& record, size_t offset, T value)
{
    std::memcpy(record.data() + offset, &value, sizeof(T));
}

// No terminator is written; readers depend on the length field of the record.
void PutText(std::vector<unsigned char>& record, size_t offset, const std::wstring& text)
{
    std::memcpy(record.data() + offset, text.data(), text.size() * sizeof(WCHAR));
}

// Runs the action on the key behind a handle, or answers why the handle names no key.
template <class Action> NTSTATUS WithKey(HANDLE handle, Action action)
{
    // The reference is held until the action has returned, so closing the handle meanwhile cannot
    // destroy the key object under it.
    tessel::core::ObjectRef<KeyObject> key;
    NTSTATUS status = ReferenceKey(handle, key);
    return NT_SUCCESS(status) ? action(*key) : status;
}

// Builds a complete record in a zero-filled vector and leaves the fitting to Deliver. Fields that
// are not set, such as the title index, therefore read as zero and no stray memory reaches the
// caller.
NTSTATUS DeliverValue(const RegValue& value, KEY_VALUE_INFORMATION_CLASS informationClass, PVOID buffer,
                      ULONG length, PULONG resultLength)
{
    // Converted before anything is measured: the lengths and offsets below must describe the data
    // as the caller receives it, not as it is stored.
    std::vector<uint8_t> data = tessel::registry::ValueDataAsWideCells(value);
    auto nameBytes = static_cast<ULONG>(value.name.size() * sizeof(WCHAR));
    switch (informationClass)
    {
    case KeyValueBasicInformation:
    {
        size_t fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        std::vector<unsigned char> record(fixed + nameBytes);
        Put<ULONG>(record, offsetof(KEY_VALUE_BASIC_INFORMATION, Type), value.type);
        Put<ULONG>(record, offsetof(KEY_VALUE_BASIC_INFORMATION, NameLength), nameBytes);
        PutText(record, fixed, value.name);
        return Deliver(record, fixed, record.size(), buffer, length, resultLength);
    }
    case KeyValueFullInformation:
    {
        size_t fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // Rounds the end of the name up to a ULONG boundary so the data starts aligned. An end at
        // 26 gives (26 + 3) & ~3 = 28, and an end at 28 stays there.
        size_t dataOffset = (fixed + nameBytes + sizeof(ULONG) - 1) & ~(sizeof(ULONG) - 1);
        std::vector<unsigned char> record(dataOffset + data.size());
        Put<ULONG>(record, offsetof(KEY_VALUE_FULL_INFORMATION, Type), value.type);
        Put<ULONG>(record, offsetof(KEY_VALUE_FULL_INFORMATION, DataOffset), static_cast<ULONG>(dataOffset));
        Put<ULONG>(record, offsetof(KEY_VALUE_FULL_INFORMATION, DataLength), static_cast<ULONG>(data.size()));
        Put<ULONG>(record, offsetof(KEY_VALUE_FULL_INFORMATION, NameLength), nameBytes);
        PutText(record, fixed, value.name);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!data.empty())
            std::memcpy(record.data() + dataOffset, data.data(), data.size());
        // On overflow just the header is copied. It still holds the lengths and the data offset,
        // which tell the caller how the full record is laid out.
        return Deliver(record, fixed, fixed, buffer, length, resultLength);
    }
    case KeyValuePartialInformation:
    {
        size_t fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        std::vector<unsigned char> record(fixed + data.size());
        Put<ULONG>(record, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Type), value.type);
        Put<ULONG>(record, offsetof(KEY_VALUE_PARTIAL_INFORMATION, DataLength),
                   static_cast<ULONG>(data.size()));
        if (!data.empty())
            std::memcpy(record.data() + fixed, data.data(), data.size());
        return Deliver(record, fixed, fixed, buffer, length, resultLength);
    }
    }
    // An information class not handled above is refused before the result length is touched.
    return STATUS_INVALID_PARAMETER;
}

// The value calls: the value `find` looks up in the key, in the record the caller asked for.
template <class Find>
NTSTATUS QueryValue(HANDLE handle, Find find, KEY_VALUE_INFORMATION_CLASS informationClass, PVOID buffer,
                    ULONG length, PULONG resultLength)
{
    // Name lookup and enumeration differ only in `find`. The value is fetched afresh on each call,
    // so a size probe and the call that follows may see different data if the value changes in
    // between.
    return WithKey(handle,
                   [&](KeyObject& key)
                   {
                       RegValue value;
                       RegStatus result = find(key, value);
                       return result == RegStatus::Ok
                                  ? DeliverValue(value, informationClass, buffer, length, resultLength)
                                  : ToNtStatus(result);
                   });
}

// Shared by key enumeration and key query. An enumerated subkey has no statistics, so info may be
// null, and the full class, which is made of them, then fails.
NTSTATUS DeliverKey(const std::wstring& name, int64_t lastWrite, const tessel::registry::KeyInfo* info,
                    KEY_INFORMATION_CLASS informationClass, PVOID buffer, ULONG length, PULONG resultLength)
{
    auto nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    switch (informationClass)
    {
    case KeyBasicInformation:
    {
        size_t fixed = offsetof(KEY_BASIC_INFORMATION, Name);
        std::vector<unsigned char> record(fixed + nameBytes);
        Put<LONGLONG>(record, offsetof(KEY_BASIC_INFORMATION, LastWriteTime), lastWrite);
        Put<ULONG>(record, offsetof(KEY_BASIC_INFORMATION, NameLength), nameBytes);
        PutText(record, fixed, name);
        return Deliver(record, fixed, record.size(), buffer, length, resultLength);
    }
    case KeyNodeInformation:
    {
        size_t fixed = offsetof(KEY_NODE_INFORMATION, Name);
        std::vector<unsigned char> record(fixed + nameBytes);
        Put<LONGLONG>(record, offsetof(KEY_NODE_INFORMATION, LastWriteTime), lastWrite);
        Put<ULONG>(record, offsetof(KEY_NODE_INFORMATION, ClassOffset), 0xFFFFFFFF);
        Put<ULONG>(record, offsetof(KEY_NODE_INFORMATION, NameLength), nameBytes);
        PutText(record, fixed, name);
        // The record ends with the name, without a class string. On overflow the caller gets the
        // header and as much of the name as fits.
        return Deliver(record, fixed, record.size(), buffer, length, resultLength);
    }
    case KeyFullInformation:
    {
        if (info == nullptr)
        {
            return STATUS_INVALID_PARAMETER;
        }
        // The record stops where the class text would begin. It has no variable part, so a short
        // buffer is always reported as too small and never as an overflow.
        size_t fixed = offsetof(KEY_FULL_INFORMATION, Class);
        std::vector<unsigned char> record(fixed);
        Put<LONGLONG>(record, offsetof(KEY_FULL_INFORMATION, LastWriteTime), info->lastWriteTime);
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, ClassOffset), 0xFFFFFFFF);
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, SubKeys), info->subKeys);
        // The store counts characters while the caller expects bytes, hence the factor here and
        // for the value names.
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, MaxNameLen),
                   static_cast<ULONG>(info->maxSubKeyNameLength * sizeof(WCHAR)));
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, Values), info->values);
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, MaxValueNameLen),
                   static_cast<ULONG>(info->maxValueNameLength * sizeof(WCHAR)));
        // String data reaches the caller in WCHAR cells: twice its stored UTF-16 size at most.
        Put<ULONG>(record, offsetof(KEY_FULL_INFORMATION, MaxValueDataLen),
                   static_cast<ULONG>(info->maxValueDataLength / 2 * sizeof(WCHAR)));
        return Deliver(record, fixed, fixed, buffer, length, resultLength);
    }
    }
    return STATUS_INVALID_PARAMETER;
}

} // namespace

extern "C" NTSTATUS NTAPI ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                                    POBJECT_ATTRIBUTES ObjectAttributes)
{
    KmAssertPassive("ZwOpenKey");
    Target target;
    // Declared next to the target because it must keep the root key object referenced until the
    // open is finished.
    tessel::core::ObjectRef<KeyObject> root;
    NTSTATUS status = Resolve(ObjectAttributes, target, root);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    KeyId key = 0;
    RegStatus result = target.Open(target.path, key);
    if (result != RegStatus::Ok)
    {
        return ToNtStatus(result);
    }
    // The caller's handle variable is written only here, so it is unchanged after a failure.
    return InsertKeyHandle(target.store, key, DesiredAccess, KeyHandle);
}

extern "C" NTSTATUS NTAPI ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                                      POBJECT_ATTRIBUTES ObjectAttributes, ULONG TitleIndex,
                                      PUNICODE_STRING Class, ULONG CreateOptions, PULONG Disposition)
{
    UNREFERENCED_PARAMETER(TitleIndex);
    UNREFERENCED_PARAMETER(Class);
    UNREFERENCED_PARAMETER(CreateOptions);
    KmAssertPassive("ZwCreateKey");
    Target target;
    tessel::core::ObjectRef<KeyObject> root;
    NTSTATUS status = Resolve(ObjectAttributes, target, root);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    // Only the last level is created: its parent must exist.
    std::wstring_view path = target.path;
    // One trailing separator is forgiven. A second one stays and leaves an empty last level, which
    // is refused below.
    if (!path.empty() && path.back() == L'\\')
    {
        path.remove_suffix(1);
    }
    // Splits at the last separator: A\B\C gives the parent A\B and the leaf C. A name without a
    // separator gives an empty parent path, which is still passed to Open, and the whole name as
    // the leaf.
    size_t split = path.rfind(L'\\');
    std::wstring_view parentPath =
        split == std::wstring_view::npos ? std::wstring_view() : path.substr(0, split);
    std::wstring_view leaf = split == std::wstring_view::npos ? path : path.substr(split + 1);
    if (leaf.empty())
    {
        return STATUS_OBJECT_NAME_INVALID;
    }
    KeyId parent = 0;
    // Opening, not creating, the parent is what makes a missing intermediate level fail with a
    // name-not-found status.
    RegStatus result = target.Open(parentPath, parent);
    if (result == RegStatus::InvalidName && target.absolute)
    {
        return STATUS_OBJECT_NAME_INVALID;
    }
    if (result != RegStatus::Ok)
    {
        return result == RegStatus::NotFound ? STATUS_OBJECT_NAME_NOT_FOUND : ToNtStatus(result);
    }
    KeyId key = 0;
    bool created = false;
    result = target.store->CreateKey(parent, leaf, tessel::registry::RegView::Native, key, &created);
    if (result != RegStatus::Ok)
    {
        return ToNtStatus(result);
    }
    // The disposition is optional. The store reports whether the key was new, which matters
    // because an existing key is opened with the same successful status.
    if (Disposition != nullptr)
    {
        *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return InsertKeyHandle(target.store, key, DesiredAccess, KeyHandle);
}

extern "C" NTSTATUS NTAPI ZwDeleteKey(HANDLE KeyHandle)
{
    KmAssertPassive("ZwDeleteKey");
    // Deletes the key in the store and leaves the handle open, so the caller still has to close
    // it. A key that has subkeys answers STATUS_CANNOT_DELETE.
    return WithKey(KeyHandle, [](KeyObject& key) { return ToNtStatus(key.store->DeleteKey(key.id)); });
}

extern "C" NTSTATUS NTAPI ZwClose(HANDLE Handle)
{
    // Goes straight to the shared handle table without comparing the type, so it also closes
    // handles that are not keys.
    return tessel::core::CloseHandle(Handle);
}

extern "C" NTSTATUS NTAPI ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                                          KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                          PVOID KeyValueInformation, ULONG Length, PULONG ResultLength)
{
    KmAssertPassive("ZwQueryValueKey");
    // A missing value comes back as STATUS_OBJECT_NAME_NOT_FOUND, which a caller can tell apart
    // from a buffer that is too small.
    return QueryValue(
        KeyHandle,
        [&](KeyObject& key, RegValue& value) { return key.store->GetValue(key.id, View(ValueName), value); },
        KeyValueInformationClass, KeyValueInformation, Length, ResultLength);
}

extern "C" NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE KeyHandle, ULONG Index,
                                              KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                              PVOID KeyValueInformation, ULONG Length, PULONG ResultLength)
{
    KmAssertPassive("ZwEnumerateValueKey");
    // Callers count the index up until the store runs out, which arrives as
    // STATUS_NO_MORE_ENTRIES. The index is looked up anew each time, so adding or deleting values
    // during the walk can shift what it meets.
    return QueryValue(
        KeyHandle,
        [&](KeyObject& key, RegValue& value) { return key.store->EnumValue(key.id, Index, value); },
        KeyValueInformationClass, KeyValueInformation, Length, ResultLength);
}

extern "C" NTSTATUS NTAPI ZwEnumerateKey(HANDLE KeyHandle, ULONG Index,
                                         KEY_INFORMATION_CLASS KeyInformationClass, PVOID KeyInformation,
                                         ULONG Length, PULONG ResultLength)
{
    KmAssertPassive("ZwEnumerateKey");
    return WithKey(KeyHandle,
                   [&](KeyObject& key)
                   {
                       // Full information describes a key's own contents, which enumeration does
                       // not collect. It is refused before the store is asked, so even an index
                       // past the end gets this answer.
                       if (KeyInformationClass == KeyFullInformation)
                       {
                           return STATUS_INVALID_PARAMETER;
                       }
                       std::wstring name;
                       int64_t lastWrite = 0;
                       RegStatus result = key.store->EnumKey(key.id, Index, name, &lastWrite);
                       if (result != RegStatus::Ok)
                       {
                           return ToNtStatus(result);
                       }
                       return DeliverKey(name, lastWrite, nullptr, KeyInformationClass, KeyInformation,
                                         Length, ResultLength);
                   });
}

extern "C" NTSTATUS NTAPI ZwQueryKey(HANDLE KeyHandle, KEY_INFORMATION_CLASS KeyInformationClass,
                                     PVOID KeyInformation, ULONG Length, PULONG ResultLength)
{
    KmAssertPassive("ZwQueryKey");
    return WithKey(KeyHandle,
                   [&](KeyObject& key)
                   {
                       tessel::registry::KeyInfo info;
                       RegStatus result = key.store->QueryInfo(key.id, info);
                       std::wstring path;
                       if (result == RegStatus::Ok)
                       {
                           result = key.store->KernelPathOf(key.id, path);
                       }
                       if (result != RegStatus::Ok)
                       {
                           return ToNtStatus(result);
                       }
                       // Keeps the last path component. If there is no separator, rfind gives
                       // npos, and npos + 1 wraps to 0, so the whole path is used as the name.
                       std::wstring name = path.substr(path.rfind(L'\\') + 1);
                       return DeliverKey(name, info.lastWriteTime, &info, KeyInformationClass, KeyInformation,
                                         Length, ResultLength);
                   });
}

extern "C" NTSTATUS NTAPI ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex,
                                        ULONG Type, PVOID Data, ULONG DataSize)
{
    UNREFERENCED_PARAMETER(TitleIndex);
    KmAssertPassive("ZwSetValueKey");
    return WithKey(KeyHandle,
                   [&](KeyObject& key)
                   {
                       // A null pointer is accepted only together with a size of 0, which stores
                       // an empty value; otherwise the conversion below would read through it.
                       if (Data == nullptr && DataSize != 0)
                       {
                           return STATUS_INVALID_PARAMETER;
                       }
                       // The reverse of the conversion used when values are read: the caller's
                       // wide cells are turned into the stored form, and the type decides how the
                       // bytes are treated.
                       return ToNtStatus(key.store->SetValue(
                           key.id, View(ValueName), Type,
                           tessel::registry::ValueDataFromWideCells(Type, Data, DataSize)));
                   });
}

extern "C" NTSTATUS NTAPI ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName)
{
    KmAssertPassive("ZwDeleteValueKey");
    // Deleting a value that does not exist is reported as name not found, not as success.
    return WithKey(KeyHandle, [&](KeyObject& key)
                   { return ToNtStatus(key.store->DeleteValue(key.id, View(ValueName))); });
}
