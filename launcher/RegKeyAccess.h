// One registry key of the launcher, opened or created in a chosen root and registry view: values are read and
// written as legacy variants (strings as REG_SZ, everything else as a legacy variant record in REG_BINARY),
// and whole trees are listed, copied and deleted.
#pragma once

#include "LegacyVariant.h"

#include <windows.h>

#include <string>
#include <vector>

class RegKeyAccess
{
public:
    // Roots by index: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS; any other
    // index opens nothing.
    enum : int32_t
    {
        RootClasses = 0,
        RootCurrentUser = 1,
        RootLocalMachine = 2,
        RootUsers = 3,
    };

    // A closed key. With `view64` every open, create and delete works in the 64-bit view; without it in the
    // process's own (for this 32-bit program, the 32-bit view).
    explicit RegKeyAccess(std::wstring subKey, int32_t root = RootLocalMachine, bool view64 = false);
    ~RegKeyAccess();
    RegKeyAccess(const RegKeyAccess&) = delete;
    RegKeyAccess& operator=(const RegKeyAccess&) = delete;

    // Opens the key for reading, or opens it for all access creating it when missing. 0, 1 when it was
    // already open, or E_FAIL.
    HRESULT Open(bool readOnly);
    void Close();
    bool IsOpen() const { return handle_ != kClosed; }

    // Whether HKEY_LOCAL_MACHINE\path opens for reading in the process's view.
    static bool Exists(const std::wstring& path);

    HRESULT ReadValue(const std::wstring& name, LegacyVariant& value);
    HRESULT WriteValue(const std::wstring& name, const LegacyVariant& value);
    HRESULT EnumSubKeys(std::vector<std::wstring>& names);
    // The value names; the unnamed default value is the empty name.
    HRESULT EnumValues(std::vector<std::wstring>& names);
    // Deletes the sub-key `name` of this open key with everything below it.
    HRESULT DeleteTree(const std::wstring& name);
    // Copies this open key's tree into HKEY_LOCAL_MACHINE\path (process view), creating it.
    HRESULT CopyToPath(const std::wstring& path);
    // Copies the sub-keys, then the values, of `source` into `destination`; both must be open. A failing
    // sub-key or value does not stop the copy: the result reports it.
    static HRESULT CopyTree(RegKeyAccess& source, RegKeyAccess& destination);

private:
    static inline const HKEY kClosed = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1));

    REGSAM ViewFlag() const { return view64_ ? KEY_WOW64_64KEY : 0; }
    std::wstring ChildPath(const std::wstring& name) const { return path_ + L"\\" + name; }
    LSTATUS DeleteKey(const std::wstring& name) const;

    HKEY handle_ = kClosed;
    int32_t root_;
    std::wstring path_;
    bool view64_;
};
