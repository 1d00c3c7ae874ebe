/*
 * Wraps one registry key: it opens or creates the key, moves values between the registry and
 * LegacyVariant, and walks whole trees. Open has to succeed before the reading, writing and
 * listing methods, which otherwise return E_FAIL. The tree operations recurse by building a child
 * object from the parent's path, root and view, and each child closes its handle when it goes out
 * of scope. Listing collects the names first, so the loops that copy or delete do not depend on
 * registry indexes that shift.
 */
#include "RegKeyAccess.h"

#include "Wow64.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// Null marks an unknown index, and Open turns it into E_FAIL before any registry call.
HKEY RootKey(int32_t index)
{
    switch (index)
    {
    case RegKeyAccess::RootClasses:
        return HKEY_CLASSES_ROOT;
    case RegKeyAccess::RootCurrentUser:
        return HKEY_CURRENT_USER;
    case RegKeyAccess::RootLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case RegKeyAccess::RootUsers:
        return HKEY_USERS;
    default:
        return nullptr;
    }
}

constexpr DWORD kKeyNameCells = 256;     // 255 characters and the terminator
constexpr DWORD kValueNameCells = 16384; // 16383 characters and the terminator

// RegDeleteKeyExW's access: KEY_ALL_ACCESS, with the 64-bit view when asked.
constexpr REGSAM kDeleteAccess = 0xF003F;
constexpr REGSAM kDeleteAccess64 = 0xF013F;

typedef LSTATUS(WINAPI* RegDeleteKeyExWProc)(HKEY, LPCWSTR, REGSAM, DWORD);

} // namespace

RegKeyAccess::RegKeyAccess(std::wstring subKey, int32_t root, bool view64)
    : root_(root), path_(std::move(subKey)), view64_(view64)
{
}

RegKeyAccess::~RegKeyAccess()
{
    Close();
}

HRESULT RegKeyAccess::Open(bool readOnly)
{
    // The existing handle keeps its access: after Open(true), a call of Open(false) returns 1 and
    // the key remains read-only.
    if (IsOpen())
        return 1;
    const HKEY root = RootKey(root_);
    if (root == nullptr)
        return E_FAIL;
    HKEY key = nullptr;
    // Only the second branch can create, and it also creates missing keys along the path. Both add
    // the view flag, so reading and writing reach the same view.
    const LSTATUS status = readOnly
                               ? RegOpenKeyExW(root, path_.c_str(), 0, KEY_READ | ViewFlag(), &key)
                               : RegCreateKeyExW(root, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS | ViewFlag(), nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
    {
        handle_ = kClosed;
        return E_FAIL;
    }
    handle_ = key;
    return 0;
}

void RegKeyAccess::Close()
{
    if (IsOpen())
        RegCloseKey(handle_);
    // Resetting the handle makes a second Close, such as the destructor's, do nothing.
    handle_ = kClosed;
}

bool RegKeyAccess::Exists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The value is cleared first, so it is empty after each failure.
HRESULT RegKeyAccess::ReadValue(const std::wstring& name, LegacyVariant& value)
{
    value.Clear();
    if (!IsOpen())
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this call only reports the type and the size in bytes, which choose the
    // branch and the allocation below.
    if (RegQueryValueExW(handle_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return E_FAIL;
    if (type == REG_SZ)
    {
        // Registry data is outside input: text without a terminator ends at the data's size.
        std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, L'\0');
        DWORD read = size;
        // The value may change between the two calls. A larger one no longer fits and fails, and
        // the type is checked again.
        if (RegQueryValueExW(handle_, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text.data()),
                             &read) != ERROR_SUCCESS ||
            type != REG_SZ)
            return E_FAIL;
        // The index is held to the last cell, so the terminator stays inside the buffer.
        text[std::min<size_t>(read / sizeof(WCHAR), text.size() - 1)] = L'\0';
        // Converted in the C library's current locale.
        const size_t needed = std::wcstombs(nullptr, text.data(), 0);
        // The first value means a character the locale cannot express. A length of 0 fails as
        // well, so an empty text is not returned as a string.
        if (needed == static_cast<size_t>(-1) || needed == 0)
            return E_FAIL;
        std::vector<char> narrow(needed + 1, '\0');
        if (std::wcstombs(narrow.data(), text.data(), narrow.size()) != needed)
            return E_FAIL;
        value.SetString(narrow.data());
        return 0;
    }
    // Other registry types are not told apart; the record's header checks decide. A REG_DWORD has
    // 4 bytes, fewer than the 12-byte header, and is refused.
    std::vector<BYTE> data(size);
    DWORD read = size;
    if (RegQueryValueExW(handle_, name.c_str(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS)
        return E_FAIL;
    if (ReadVariantRecord(value, data.data(), read) != 0)
    {
        value.Clear();
        return E_FAIL;
    }
    return 0;
}

HRESULT RegKeyAccess::WriteValue(const std::wstring& name, const LegacyVariant& value)
{
    if (!IsOpen())
        return E_FAIL;
    if (value.Type() == LegacyVariant::TypeString)
    {
        const char* text = value.GetString();
        // Measures first and converts second; the measuring pass also finds text that is invalid
        // in the current locale, before anything is written.
        const size_t needed = std::mbstowcs(nullptr, text, 0);
        if (needed == static_cast<size_t>(-1))
            return E_FAIL;
        std::vector<WCHAR> wide(needed + 1, L'\0');
        std::mbstowcs(wide.data(), text, wide.size());
        // The registry counts bytes including the terminator: "abc" gives (3 + 1) * 2 = 8.
        const DWORD bytes = static_cast<DWORD>((needed + 1) * sizeof(WCHAR));
        return RegSetValueExW(handle_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                              bytes) == ERROR_SUCCESS
                   ? 0
                   : E_FAIL;
    }
    uint32_t length = 0;
    value.GetSize(length);
    // 12 is the record header's length and must match the one WriteVariantRecord adds. An 8-byte
    // integer needs 20 bytes.
    std::vector<BYTE> record(length + size_t{12});
    const HRESULT written = WriteVariantRecord(value, record.data(), static_cast<uint32_t>(record.size()));
    if (written < 0)
        return E_FAIL;
    return RegSetValueExW(handle_, name.c_str(), 0, REG_BINARY, record.data(), static_cast<DWORD>(written)) ==
                   ERROR_SUCCESS
               ? 0
               : E_FAIL;
}

// On a failure partway the names found so far stay in the list, so callers must go by the result.
HRESULT RegKeyAccess::EnumSubKeys(std::vector<std::wstring>& names)
{
    names.clear();
    if (!IsOpen())
        return E_FAIL;
    DWORD count = 0;
    if (RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    std::vector<WCHAR> name(kKeyNameCells);
    for (DWORD index = 0; index < count; ++index)
    {
        // Set anew for each name, because the call takes the buffer's capacity here and replaces
        // it with the name's length without terminator.
        DWORD length = kKeyNameCells;
        if (RegEnumKeyExW(handle_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        names.emplace_back(name.data(), length);
    }
    return 0;
}

HRESULT RegKeyAccess::EnumValues(std::vector<std::wstring>& names)
{
    names.clear();
    if (!IsOpen())
        return E_FAIL;
    DWORD count = 0;
    if (RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    std::vector<WCHAR> name(kValueNameCells);
    for (DWORD index = 0; index < count; ++index)
    {
        // The same exchange of capacity and length as for sub-keys; a capacity left at the last
        // name's length would reject a longer one.
        DWORD length = kValueNameCells;
        if (RegEnumValueW(handle_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        names.emplace_back(name.data(), length);
    }
    return 0;
}

// Deletes one key, which must have no sub-keys; DeleteTree empties it beforehand.
LSTATUS RegKeyAccess::DeleteKey(const std::wstring& name) const
{
    if (!RunsUnderWow64())
        return RegDeleteKeyW(handle_, name.c_str());
    // Under WOW64 the view must be named: RegDeleteKeyExW, which older systems lack, is looked up.
    const HMODULE advapi = LoadLibraryW(L"AdvAPI32.dll");
    if (advapi == nullptr)
        return ERROR_MOD_NOT_FOUND;
    const auto deleteKeyEx = reinterpret_cast<RegDeleteKeyExWProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(advapi, "RegDeleteKeyExW")));
    // The status is taken before FreeLibrary, while the function's module is still held.
    const LSTATUS status = deleteKeyEx != nullptr ? deleteKeyEx(handle_, name.c_str(),
                                                                view64_ ? kDeleteAccess64 : kDeleteAccess, 0)
                                                  : ERROR_PROC_NOT_FOUND;
    FreeLibrary(advapi);
    return status;
}

// Works from the leaves upwards, because the registry refuses to delete a key that has sub-keys.
// The first failure stops it, and what was already deleted stays deleted.
HRESULT RegKeyAccess::DeleteTree(const std::wstring& name)
{
    if (!IsOpen())
        return E_FAIL;
    RegKeyAccess child(ChildPath(name), root_, view64_);
    // Open(false) creates a missing key, so a name that does not exist is normally created,
    // deleted and reported as success. If the child cannot be opened, the deletion is still tried.
    if (child.Open(false) >= 0)
    {
        std::vector<std::wstring> subKeys;
        if (child.EnumSubKeys(subKeys) != 0)
            return E_FAIL;
        for (const std::wstring& subKey : subKeys)
            if (child.DeleteTree(subKey) != 0)
                return E_FAIL;
    }
    // The child's handle is still open here; the registry drops the key when the last handle
    // closes, which for this one happens on return.
    return DeleteKey(name) == ERROR_SUCCESS ? 0 : E_FAIL;
}

HRESULT RegKeyAccess::CopyTree(RegKeyAccess& source, RegKeyAccess& destination)
{
    if (!source.IsOpen() || !destination.IsOpen())
        return E_FAIL;
    bool failed = false;
    std::vector<std::wstring> subKeys;
    if (source.EnumSubKeys(subKeys) != 0)
    {
        failed = true;
        // Drops a partial list, so after a failed listing no sub-key is copied, while the values
        // still are.
        subKeys.clear();
    }
    for (const std::wstring& name : subKeys)
    {
        // Each side keeps its own root and view, which allows a copy from one view to the other.
        RegKeyAccess sourceChild(source.ChildPath(name), source.root_, source.view64_);
        RegKeyAccess destinationChild(destination.ChildPath(name), destination.root_, destination.view64_);
        if (sourceChild.Open(false) < 0 || destinationChild.Open(false) < 0 ||
            CopyTree(sourceChild, destinationChild) != 0)
            failed = true;
    }
    std::vector<std::wstring> values;
    if (source.EnumValues(values) != 0)
    {
        failed = true;
        values.clear();
    }
    for (const std::wstring& name : values)
    {
        // A new variant for each value. One that cannot be read is not written, and the loop goes
        // on with the next.
        LegacyVariant value;
        if (source.ReadValue(name, value) != 0 || destination.WriteValue(name, value) != 0)
            failed = true;
    }
    return failed ? E_FAIL : 0;
}

HRESULT RegKeyAccess::CopyToPath(const std::wstring& path)
{
    RegKeyAccess destination(path, RootLocalMachine, false);
    // The result is not needed here, since CopyTree returns E_FAIL for a destination that is not
    // open.
    destination.Open(false);
    const HRESULT result = CopyTree(*this, destination);
    destination.Close();
    return result;
}
