// advapi32's registry calls over the shared registry store. Narrow calls take and give REG_SZ, REG_EXPAND_SZ
// and REG_MULTI_SZ data as UTF-8, the narrow code page of this system; wide calls as WCHAR cells.
#include "Text.h"

#include <tessel/um/Control.h>
#include <winerror.h>
#include <winreg.h>

#include <registry/RegistryStore.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

using tessel::registry::KeyId;
using tessel::registry::RegistryStore;
using tessel::registry::RegStatus;
using tessel::registry::RegValue;
using tessel::registry::RegView;
using tessel::registry::RootKey;
using namespace tessel::um;

namespace
{

// What a handle stands for: a key in the store and the rights fixed when it was opened. Later
// calls check these rights, so two handles to the same key can allow different things.
struct OpenKey
{
    KeyId id;
    REGSAM access;
};

// Maps handle numbers to open keys for the whole process. Each method holds the mutex for its full
// length and Find returns a copy, so a handle closed on another thread cannot invalidate an entry
// that a call is already using.
class KeyTable
{
public:
    HKEY Insert(OpenKey key)
    {
        std::lock_guard lock(mutex_);
        // The first handle is 0x1004, the next 0x1008. A number is not handed out again after
        // Erase, so a stale handle fails to resolve instead of reaching somebody else's key.
        next_ += 4;
        keys_[next_] = key;
        return reinterpret_cast<HKEY>(next_);
    }

    std::optional<OpenKey> Find(HKEY handle)
    {
        std::lock_guard lock(mutex_);
        auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == keys_.end())
            return std::nullopt;
        return it->second;
    }

    // False means the handle was not in the table, which is how RegCloseKey notices a second
    // close.
    bool Erase(HKEY handle)
    {
        std::lock_guard lock(mutex_);
        return keys_.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
    }

private:
    std::mutex mutex_;
    uintptr_t next_ = 0x1000;
    std::map<uintptr_t, OpenKey> keys_;
};

KeyTable& Keys()
{
    // Built on first use, with initialisation that the language makes thread-safe, so registry
    // calls made during static initialisation also find a working table.
    static KeyTable table;
    return table;
}

LSTATUS ToError(RegStatus status)
{
    switch (status)
    {
    case RegStatus::Ok:
        return ERROR_SUCCESS;
    case RegStatus::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case RegStatus::KeyDeleted:
        return ERROR_KEY_DELETED;
    // Windows reports a key that cannot be deleted because of its subkeys as access denied, so
    // this code does not always mean a missing right on the handle.
    case RegStatus::HasSubkeys:
        return ERROR_ACCESS_DENIED;
    case RegStatus::InvalidName:
        return ERROR_INVALID_PARAMETER;
    case RegStatus::NoMoreItems:
        return ERROR_NO_MORE_ITEMS;
    // A store error, like a status without a case of its own, leaves the switch and becomes the
    // general I/O failure below.
    case RegStatus::StoreError:
        break;
    }
    return ERROR_REGISTRY_IO_FAILED;
}

// The view a call works in: an explicit KEY_WOW64_* flag, else the process's own. 32-bit Windows has one view
// and ignores the flags.
std::optional<RegView> ViewOf(REGSAM access)
{
    // KEY_WOW64_RES covers both view flags. Setting both at once is contradictory and gives no
    // view, which callers turn into ERROR_INVALID_PARAMETER. This is tested first, so the
    // combination is refused on 32-bit machines too.
    const REGSAM flags = access & KEY_WOW64_RES;
    if (flags == KEY_WOW64_RES)
        return std::nullopt;
    // On a 32-bit machine flags and process width make no difference. A 64-bit process that passes
    // no flag skips this test and still gets Native from the last line.
    if ((flags != 0 || ProcessIs32Bit()) && !CurrentOsProfile().is64BitMachine)
        return RegView::Native;
    if (flags == KEY_WOW64_32KEY)
        return RegView::Wow64_32;
    if (flags == KEY_WOW64_64KEY)
        return RegView::Wow64_64;
    // Without a flag the process decides: a 32-bit process on a 64-bit machine is redirected to
    // the 32-bit view.
    return ProcessIs32Bit() ? RegView::Wow64_32 : RegView::Native;
}

// Resolves a handle: one of the predefined roots (all access) or a key opened by this process.
std::optional<OpenKey> Resolve(RegistryStore& store, HKEY handle)
{
    // The predefined roots are constants that are not kept in the table, so they need no opening
    // and carry full rights. Other handles must be in the table, and an unknown or closed one
    // gives nullopt.
    if (handle == HKEY_LOCAL_MACHINE)
        return OpenKey{store.Root(RootKey::LocalMachine), KEY_ALL_ACCESS};
    if (handle == HKEY_CURRENT_USER)
        return OpenKey{store.Root(RootKey::CurrentUser), KEY_ALL_ACCESS};
    if (handle == HKEY_CLASSES_ROOT)
        return OpenKey{store.Root(RootKey::ClassesRoot), KEY_ALL_ACCESS};
    if (handle == HKEY_USERS)
        return OpenKey{store.Root(RootKey::Users), KEY_ALL_ACCESS};
    return Keys().Find(handle);
}

// The generic rights map to the key rights, as on Windows.
REGSAM Granted(REGSAM desired)
{
    // The generic bits are replaced, not kept, because Open compares specific key rights.
    // GENERIC_READ alone becomes KEY_READ, which includes KEY_QUERY_VALUE and
    // KEY_ENUMERATE_SUB_KEYS. View flags may remain in the mask, where they do not affect the
    // checks.
    REGSAM granted = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
    if (desired & (GENERIC_READ | GENERIC_EXECUTE))
        granted |= KEY_READ;
    if (desired & GENERIC_WRITE)
        granted |= KEY_WRITE;
    if (desired & GENERIC_ALL)
        granted |= KEY_ALL_ACCESS;
    return granted;
}

// One call's access to a key: the store, the key and whether the handle grants what the call needs.
struct Access
{
    // Shared ownership keeps the store alive until the call is finished.
    std::shared_ptr<RegistryStore> store;
    // Meaningful only while error is ERROR_SUCCESS. After a failure it stays zeroed.
    OpenKey key{};
    LSTATUS error = ERROR_SUCCESS;
};

// The common first step of the calls on a key. It reports failure in the error field, which
// callers must test before they use the key. With needed at 0 only the handle itself is checked.
// Otherwise every needed bit must be present: a KEY_READ handle asked for KEY_SET_VALUE gives
// ERROR_ACCESS_DENIED.
Access Open(HKEY handle, REGSAM needed)
{
    Access access{RegistryStore::Shared()};
    auto key = Resolve(*access.store, handle);
    if (!key)
        access.error = ERROR_INVALID_HANDLE;
    else if ((key->access & needed) != needed)
        access.error = ERROR_ACCESS_DENIED;
    else
        access.key = *key;
    return access;
}

bool IsString(uint32_t type)
{
    return tessel::registry::IsStringType(type);
}

// Value data as the caller sees it.
std::vector<uint8_t> ToCaller(const RegValue& value, bool wide)
{
    // Binary data and numbers have no code page, so narrow and wide callers share this path for
    // them.
    if (wide || !IsString(value.type))
        return tessel::registry::ValueDataAsWideCells(value);
    // Text is stored as UTF-16 with two bytes a unit, so 8 bytes give 4 units. An odd last byte
    // belongs to no unit and is left out.
    std::u16string units(value.data.size() / 2, u'\0');
    // The low byte comes first: the bytes AC 20 give 0x20AC, the euro sign. A stored NUL is a unit
    // like the others and is converted along with the text.
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
    const std::string text = WideToUtf8(Utf16ToWide(units));
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The reverse of ToCaller: turns a caller's data into the form the store keeps. Null or empty
// input gives an empty value.
std::vector<uint8_t> FromCaller(uint32_t type, const BYTE* data, DWORD size, bool wide)
{
    if (data == nullptr || size == 0)
        return {};
    if (wide || !IsString(type))
        return tessel::registry::ValueDataFromWideCells(type, data, size);
    // The length comes from size and not from a NUL, so the separators inside REG_MULTI_SZ and a
    // missing terminator are both preserved.
    const std::wstring units = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    // The conversion takes its length in bytes, hence the factor sizeof(WCHAR).
    return tessel::registry::WideCellsToUtf16le(units.data(), units.size() * sizeof(WCHAR));
}

// The query protocol of RegQueryValueEx and RegEnumValue: size only, too small (ERROR_MORE_DATA with the size
// needed), or the data.
LSTATUS DeliverData(const RegValue& value, bool wide, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The type is reported even when the data turns out not to fit.
    if (type != nullptr)
        *type = value.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    // The size depends on the caller's encoding, so the data has to be converted even when only
    // its size is asked for.
    const std::vector<uint8_t> bytes = ToCaller(value, wide);
    // The capacity must be saved before *size is overwritten with the size needed. For "abc" with
    // its NUL a narrow caller needs 4 bytes: a capacity of 3 gives ERROR_MORE_DATA, *size becomes
    // 4 and the buffer is left untouched.
    const DWORD available = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (available < bytes.size())
        return ERROR_MORE_DATA;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// The existing key below a parent handle, in the view the desired access selects.
LSTATUS FindSubKey(HKEY parent, std::wstring_view subKey, REGSAM desired, Access& access, KeyId& key)
{
    // The view comes from the flags of this call, not from those the parent was opened with.
    const auto view = ViewOf(desired);
    if (!view)
        return ERROR_INVALID_PARAMETER;
    // No right on the parent is needed to look up a key below it. The caller gets this access back
    // and uses its store for the next step.
    access = Open(parent, 0);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    return ToError(access.store->OpenKey(access.key.id, subKey, *view, key));
}

// Clears *result before anything can fail, so a caller never keeps an old handle after an error. A
// successful call adds a table entry that lasts until RegCloseKey.
LSTATUS OpenKeyEx(HKEY parent, std::wstring_view subKey, REGSAM desired, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Starts without a store. It may be used only after FindSubKey has succeeded and filled it.
    Access access;
    KeyId key = 0;
    const LSTATUS error = FindSubKey(parent, subKey, desired, access, key);
    if (error != ERROR_SUCCESS)
        return error;
    *result = Keys().Insert({key, Granted(desired)});
    return ERROR_SUCCESS;
}

LSTATUS CreateKeyEx(HKEY parent, std::wstring_view subKey, REGSAM desired, PHKEY result, LPDWORD disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto view = ViewOf(desired);
    if (!view)
        return ERROR_INVALID_PARAMETER;
    // An empty name means the parent itself, so nothing can be created and no right is asked for.
    // For other names the right is required even if the key turns out to exist, since that is not
    // known yet.
    Access access = Open(parent, subKey.empty() ? 0 : KEY_CREATE_SUB_KEY);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    KeyId key = 0;
    bool created = false;
    // The handle is made after this succeeds, so a failed call leaves no entry in the table.
    // created tells a new key from one that was already there.
    const RegStatus status = access.store->CreateKey(access.key.id, subKey, *view, key, &created);
    if (status != RegStatus::Ok)
        return ToError(status);
    *result = Keys().Insert({key, Granted(desired)});
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Fetches the value in its stored form and leaves the conversion and the size protocol to
// DeliverData. The right to read is checked before the name is looked up.
LSTATUS QueryValueEx(HKEY handle, std::wstring_view name, bool wide, LPDWORD type, LPBYTE data, LPDWORD size)
{
    Access access = Open(handle, KEY_QUERY_VALUE);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    RegValue value;
    const RegStatus status = access.store->GetValue(access.key.id, name, value);
    if (status != RegStatus::Ok)
        return ToError(status);
    return DeliverData(value, wide, type, data, size);
}

LSTATUS SetValueEx(HKEY handle, std::wstring_view name, DWORD type, const BYTE* data, DWORD size, bool wide)
{
    // Null data is accepted with size 0, which stores an empty value. With another size there
    // would be nothing to read from.
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    Access access = Open(handle, KEY_SET_VALUE);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    return ToError(access.store->SetValue(access.key.id, name, type, FromCaller(type, data, size, wide)));
}

// Copies a name into a caller's buffer of *count characters (with room for the NUL); ERROR_MORE_DATA when it
// does not fit. On success *count is the length without the NUL.
template <typename Char, typename Text> LSTATUS CopyName(const Text& name, Char* buffer, LPDWORD count)
{
    if (buffer == nullptr || count == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The NUL needs room too: "alpha" fits a count of 6 but not 5. Unlike DeliverData, a failure
    // leaves *count unchanged, so the caller does not learn the length needed.
    if (name.size() + 1 > *count)
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = Char(0);
    *count = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// A name in the caller's characters: UTF-8 for the narrow calls, WCHAR cells for the wide ones.
template <typename Char> LSTATUS DeliverName(const std::wstring& name, Char* buffer, LPDWORD count)
{
    // The buffer's character type picks the encoding at compile time. Narrow counts are UTF-8
    // bytes, so a name with an umlaut needs more room than it has letters.
    if constexpr (sizeof(Char) == 1)
        return CopyName(WideToUtf8(name), buffer, count);
    else
        return CopyName(name, buffer, count);
}

// Keys have no class: the caller's class buffer gets an empty string.
template <typename Char> void DeliverNoClass(Char* className, LPDWORD classCount)
{
    // The count must be tested before it is set to 0 below. A buffer with room for no characters
    // is not written to.
    if (className != nullptr && classCount != nullptr && *classCount > 0)
        className[0] = Char(0);
    if (classCount != nullptr)
        *classCount = 0;
}

// Splits the 64-bit time without scaling it, so it must already be in FILETIME units.
// 0x0000000500000007 gives 7 in the low half and 5 in the high half. Shifting the unsigned value
// keeps the sign out of the high half.
void ToFileTime(int64_t time, PFILETIME fileTime)
{
    if (fileTime == nullptr)
        return;
    fileTime->dwLowDateTime = static_cast<DWORD>(time);
    fileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
}

// Char is deduced from the name and class buffers, so one body serves both the narrow and the wide
// call. Callers count index up from 0 until ERROR_NO_MORE_ITEMS.
template <typename Char>
LSTATUS EnumKeyEx(HKEY handle, DWORD index, Char* name, LPDWORD nameCount, Char* className,
                  LPDWORD classCount, PFILETIME lastWrite)
{
    Access access = Open(handle, KEY_ENUMERATE_SUB_KEYS);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    std::wstring subKey;
    int64_t time = 0;
    const RegStatus status = access.store->EnumKey(access.key.id, index, subKey, &time);
    if (status != RegStatus::Ok)
        return ToError(status);
    // The name goes first. If it does not fit, the class and the time are left untouched.
    const LSTATUS result = DeliverName(subKey, name, nameCount);
    if (result != ERROR_SUCCESS)
        return result;
    DeliverNoClass(className, classCount);
    ToFileTime(time, lastWrite);
    return ERROR_SUCCESS;
}

// Delivers the name and then the data, each with its own size rules. ERROR_MORE_DATA can come from
// either: if the name fitted, it has been written and its count updated even though the data
// failed.
template <typename Char>
LSTATUS EnumValue(HKEY handle, DWORD index, Char* name, LPDWORD nameCount, LPDWORD type, LPBYTE data,
                  LPDWORD size)
{
    Access access = Open(handle, KEY_QUERY_VALUE);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    RegValue value;
    const RegStatus status = access.store->EnumValue(access.key.id, index, value);
    if (status != RegStatus::Ok)
        return ToError(status);
    const LSTATUS result = DeliverName(value.name, name, nameCount);
    if (result != ERROR_SUCCESS)
        return result;
    return DeliverData(value, sizeof(Char) != 1, type, data, size);
}

template <typename Char>
LSTATUS QueryInfoKey(HKEY handle, Char* className, LPDWORD classCount, LPDWORD subKeys,
                     LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                     LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                     PFILETIME lastWrite)
{
    constexpr bool wide = sizeof(Char) != 1;
    // This right is enough for the subkey figures as well, because they are read straight from the
    // store and not through EnumKeyEx.
    Access access = Open(handle, KEY_QUERY_VALUE);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    tessel::registry::KeyInfo info;
    RegStatus status = access.store->QueryInfo(access.key.id, info);
    if (status != RegStatus::Ok)
        return ToError(status);
    // Lengths as the caller counts them: characters of its own width, and data bytes in its own form.
    DWORD longestSubKey = info.maxSubKeyNameLength;
    DWORD longestValueName = info.maxValueNameLength;
    DWORD largestData = 0;
    // The store's name lengths do not fit narrow callers, since one character can take several
    // UTF-8 bytes: u with an umlaut counts as 1 wide and 2 narrow. Both maxima are therefore
    // measured again from 0.
    if constexpr (!wide)
    {
        longestSubKey = 0;
        std::wstring name;
        // The loop stops at the first status other than Ok, which is normally the end of the list.
        for (uint32_t i = 0; access.store->EnumKey(access.key.id, i, name) == RegStatus::Ok; ++i)
            longestSubKey = std::max<DWORD>(longestSubKey, static_cast<DWORD>(WideToUtf8(name).size()));
        longestValueName = 0;
    }
    RegValue value;
    // Wide callers need this walk too, because the largest data size has to be measured in the
    // form ToCaller would deliver. The cost grows with the number of values and their data.
    for (uint32_t i = 0; access.store->EnumValue(access.key.id, i, value) == RegStatus::Ok; ++i)
    {
        largestData = std::max<DWORD>(largestData, static_cast<DWORD>(ToCaller(value, wide).size()));
        if constexpr (!wide)
            longestValueName =
                std::max<DWORD>(longestValueName, static_cast<DWORD>(WideToUtf8(value.name).size()));
    }
    // From here on nothing can fail. Each result is optional, so every pointer is tested before it
    // is written.
    DeliverNoClass(className, classCount);
    if (subKeys != nullptr)
        *subKeys = info.subKeys;
    if (maxSubKeyLength != nullptr)
        *maxSubKeyLength = longestSubKey;
    if (maxClassLength != nullptr)
        *maxClassLength = 0;
    if (values != nullptr)
        *values = info.values;
    if (maxValueNameLength != nullptr)
        *maxValueNameLength = longestValueName;
    if (maxValueLength != nullptr)
        *maxValueLength = largestData;
    if (securityDescriptor != nullptr)
        *securityDescriptor = 0;
    ToFileTime(info.lastWriteTime, lastWrite);
    return ERROR_SUCCESS;
}

// Finds the key in the view asked for and deletes it by its id. Handles still open on it stay in
// the table until they are closed.
LSTATUS DeleteKeyEx(HKEY parent, LPCWSTR subKey, REGSAM desired)
{
    // Must come before FindSubKey, since a string_view cannot be made from a null pointer.
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    Access access;
    KeyId key = 0;
    const LSTATUS error = FindSubKey(parent, subKey, desired, access, key);
    return error != ERROR_SUCCESS ? error : ToError(access.store->DeleteKey(key));
}

// Deleting a value counts as changing the key, so it needs the same right as setting one.
LSTATUS DeleteValue(HKEY handle, std::wstring_view name)
{
    Access access = Open(handle, KEY_SET_VALUE);
    if (access.error != ERROR_SUCCESS)
        return access.error;
    return ToError(access.store->DeleteValue(access.key.id, name));
}

// Returns a temporary that lives until the end of the caller's full expression. That is long
// enough for the string_view parameters above, as long as they are not kept after the call.
std::wstring Wide(LPCSTR text)
{
    return Utf8ToWide(NarrowArg(text));
}

} // namespace

// The unnamed options argument is ignored. The exported calls only adapt arguments, and the wide
// and narrow forms meet in the same helper.
extern "C" LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired,
                                        PHKEY phkResult)
{
    return OpenKeyEx(hKey, WideArg(lpSubKey), samDesired, phkResult);
}

extern "C" LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    return OpenKeyEx(hKey, Wide(lpSubKey), samDesired, phkResult);
}

extern "C" LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD,
                                          REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                          LPDWORD lpdwDisposition)
{
    // A null name is refused here, although RegOpenKeyExW passes it on through WideArg. The helper
    // takes a string_view, which must not be built from null.
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    return CreateKeyEx(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

extern "C" LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                                          const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                          LPDWORD lpdwDisposition)
{
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    return CreateKeyEx(hKey, Wide(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

extern "C" LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData)
{
    return QueryValueEx(hKey, WideArg(lpValueName), true, lpType, lpData, lpcbData);
}

// The false selects UTF-8 for string data. The name is converted separately, before the call.
extern "C" LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData)
{
    return QueryValueEx(hKey, Wide(lpValueName), false, lpType, lpData, lpcbData);
}

extern "C" LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData)
{
    return SetValueEx(hKey, WideArg(lpValueName), dwType, lpData, cbData, true);
}

extern "C" LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData)
{
    return SetValueEx(hKey, Wide(lpValueName), dwType, lpData, cbData, false);
}

extern "C" LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                                        LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}

extern "C" LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                                        LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}

// No flag for the width is passed: EnumValue takes it from the type of lpValueName, for the name
// and the data alike.
extern "C" LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

extern "C" LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                        LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return EnumValue(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}

extern "C" LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                                           LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                           LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                           LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                           LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues,
                        lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
}

extern "C" LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD,
                                           LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                           LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                           LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                           LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen, lpcValues,
                        lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime);
}

extern "C" LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    // With no view flags the key is looked up in the process's own view.
    return DeleteKeyEx(hKey, lpSubKey, 0);
}

extern "C" LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    // The test is needed here because Wide returns a string whose c_str() is not null, so
    // DeleteKeyEx could not notice the missing name.
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyEx(hKey, Wide(lpSubKey).c_str(), 0);
}

extern "C" LSTATUS WINAPI RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD)
{
    return DeleteKeyEx(hKey, lpSubKey, samDesired);
}

extern "C" LSTATUS WINAPI RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD)
{
    if (lpSubKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyEx(hKey, Wide(lpSubKey).c_str(), samDesired);
}

extern "C" LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    return DeleteValue(hKey, WideArg(lpValueName));
}

extern "C" LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    return DeleteValue(hKey, Wide(lpValueName));
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    // The predefined roots have no table entry. Closing one succeeds and changes nothing, so it
    // can still be used afterwards.
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT ||
        hKey == HKEY_USERS)
        return ERROR_SUCCESS;
    return Keys().Erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
