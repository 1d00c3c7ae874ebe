// The registry store of the Windows stand-in: one SQLite database file holds every hive.
//
// Kernel-mode registry calls (Zw*, Rtl*Registry*, IoOpenDeviceInterfaceRegistryKey) and user-mode
// advapi32 calls (Reg*) are thin layers over this class, so what one writes the other reads, also
// across processes.
//
// Model
// - A key is identified by a KeyId (the row id of the key in the database). Two roots exist:
//   "Machine" (\Registry\Machine, HKEY_LOCAL_MACHINE) and "User" (\Registry\User, HKEY_USERS).
//   HKEY_CURRENT_USER is User\<kCurrentUserSid>, HKEY_CLASSES_ROOT is Machine\Software\Classes.
// - Names (key and value names) are UTF-16 code units, one unit per wchar_t cell, passed as
//   std::wstring_view. They compare case-insensitively (ASCII, Latin-1, Greek and Cyrillic letters
//   fold to upper case); the case given at creation is preserved and returned by enumeration.
//   A key name is 1 to 255 units without '\'; a key path is names joined by '\' (one trailing
//   '\' is tolerated; an empty path names the starting key itself). Value names may be empty
//   (the default value) and hold up to 16383 units.
// - A value is a type (the Windows REG_* number: 1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY,
//   4 REG_DWORD, 7 REG_MULTI_SZ, 11 REG_QWORD; any number is stored) and its data bytes.
//   The data of the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are kept as UTF-16LE, as on
//   Windows; callers that hold wchar_t cells convert with WideCellsToUtf16le / Utf16leToWideCells.
// - Subkeys enumerate in case-insensitive name order; values in the order they were first set
//   (overwriting a value keeps its position).
// - WOW64: with RegView::Wow64_32 a path that enters Machine\Software continues in
//   Machine\Software\Wow6432Node (unless its next name already is Wow6432Node), so the 32-bit view
//   of HKLM\Software is HKLM\Software\Wow6432Node. Native and Wow64_64 are the 64-bit view.
//   Nothing below Software\Classes is redirected.
//
// Consistency
// - Every call is one SQLite transaction (a multi-level CreateKey creates all its levels or none).
// - The database runs in WAL mode with a busy timeout, so several processes may use one file.
// - A KeyId whose key was deleted (by this or another process) answers RegStatus::KeyDeleted.
// - One RegistryStore may be used from any number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tessel::registry
{

using KeyId = int64_t;

// The SID that names HKEY_CURRENT_USER below \Registry\User (the stand-in has one user).
inline constexpr std::wstring_view kCurrentUserSid = L"S-1-5-21-3623811015-3361044348-30300820-1013";

// Windows REG_* type numbers.
enum RegType : uint32_t
{
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
};

// True for the types whose data is UTF-16 text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ).
bool IsStringType(uint32_t type);

enum class RegStatus
{
    Ok,
    NotFound,    // a key or value of that name does not exist
    KeyDeleted,  // the KeyId names a key that has been deleted
    HasSubkeys,  // DeleteKey of a key that still has subkeys
    InvalidName, // an empty or too long name, or a malformed path
    NoMoreItems, // enumeration index past the end
    StoreError,  // the database failed (the message went to stderr)
};

enum class RegView
{
    Native,   // the 64-bit view
    Wow64_64, // explicitly the 64-bit view
    Wow64_32, // the 32-bit view: Machine\Software is redirected to Machine\Software\Wow6432Node
};

enum class RootKey
{
    LocalMachine, // \Registry\Machine
    Users,        // \Registry\User
    CurrentUser,  // \Registry\User\<kCurrentUserSid>
    ClassesRoot,  // \Registry\Machine\Software\Classes
};

struct RegValue
{
    std::wstring name;
    uint32_t type = RegNone;
    std::vector<uint8_t> data; // string types: UTF-16LE
};

struct KeyInfo
{
    uint32_t subKeys = 0;
    uint32_t maxSubKeyNameLength = 0; // UTF-16 units, without terminator
    uint32_t values = 0;
    uint32_t maxValueNameLength = 0; // UTF-16 units, without terminator
    uint32_t maxValueDataLength = 0; // bytes as stored
    int64_t lastWriteTime = 0;       // FILETIME: 100 ns units since 1601-01-01 UTC
};

class RegistryStore
{
public:
    // Opens (creating when missing) the database file and the root keys. Throws std::runtime_error
    // when the file cannot be opened or initialised.
    explicit RegistryStore(const std::filesystem::path& file);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The store every registry call of the process uses: opened on first use from the file named
    // by the environment variable TESSEL_REGISTRY, else DefaultFile().
    static std::shared_ptr<RegistryStore> Shared();
    // Installs another shared store (tests use a fresh temporary file each; see TemporaryRegistry)
    // and returns the previous one. Null makes the next Shared() open the file from the
    // environment again.
    static std::shared_ptr<RegistryStore> ReplaceShared(std::shared_ptr<RegistryStore> store);
    // $XDG_DATA_HOME/corvid-tessel/registry.sqlite3, or ~/.local/share/corvid-tessel/registry.sqlite3.
    static std::filesystem::path DefaultFile();

    const std::filesystem::path& File() const { return file_; }

    // The key of a predefined root; CurrentUser and ClassesRoot exist from the start.
    KeyId Root(RootKey root) const;

    // Opens the key at subPath below parent.
    RegStatus OpenKey(KeyId parent, std::wstring_view subPath, RegView view, KeyId& key);
    // Opens the key at subPath below parent, creating every missing level. created (optional)
    // tells whether the last level was new.
    RegStatus CreateKey(KeyId parent, std::wstring_view subPath, RegView view, KeyId& key,
                        bool* created = nullptr);

    // Kernel object names: "\Registry\Machine\..." and "\Registry\User\..." (case-insensitive).
    // Kernel names are never redirected. An unknown first level answers NotFound (open) or
    // InvalidName (create).
    RegStatus OpenKernelPath(std::wstring_view path, KeyId& key);
    RegStatus CreateKernelPath(std::wstring_view path, KeyId& key, bool* created = nullptr);
    // The kernel name of a key, e.g. "\REGISTRY\MACHINE\Software\Foo" (roots upper case as Windows shows
    // them).
    RegStatus KernelPathOf(KeyId key, std::wstring& path);

    // Deletes a key without subkeys and its values. Roots cannot be deleted (InvalidName).
    RegStatus DeleteKey(KeyId key);
    // Deletes a key with all its subkeys and values.
    RegStatus DeleteTree(KeyId key);

    // Creates or replaces a value.
    RegStatus SetValue(KeyId key, std::wstring_view name, uint32_t type, std::span<const uint8_t> data);
    RegStatus GetValue(KeyId key, std::wstring_view name, RegValue& value);
    RegStatus DeleteValue(KeyId key, std::wstring_view name);

    // The index-th subkey name (index from 0); NoMoreItems past the end. lastWriteTime optional.
    RegStatus EnumKey(KeyId key, uint32_t index, std::wstring& name, int64_t* lastWriteTime = nullptr);
    // The index-th value; NoMoreItems past the end.
    RegStatus EnumValue(KeyId key, uint32_t index, RegValue& value);
    RegStatus QueryInfo(KeyId key, KeyInfo& info);

private:
    class Statement;
    class Transaction;

    RegStatus Walk(KeyId parent, std::wstring_view subPath, RegView view, bool create, KeyId& key,
                   bool* created);
    RegStatus ParseKernelPath(std::wstring_view path, KeyId& root, std::wstring_view& rest) const;
    RegStatus Delete(KeyId key, bool withSubkeys);
    static void ReadValue(Statement& row, RegValue& value);
    bool KeyExists(KeyId key);
    KeyId FindChild(KeyId parent, std::wstring_view name);
    KeyId AddChild(KeyId parent, std::wstring_view name);
    void Touch(KeyId key);
    void Exec(const char* sql);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    KeyId machine_ = 0;
    KeyId users_ = 0;
    KeyId software_ = 0;
    KeyId wow6432Node_ = 0;
    KeyId currentUser_ = 0;
    KeyId classes_ = 0;
};

// Converts between wchar_t cells holding UTF-16 units (the caller's WCHAR buffers) and UTF-16LE
// bytes (the store's form). A trailing partial cell is dropped.
std::vector<uint8_t> WideCellsToUtf16le(const void* cells, size_t bytes);
std::vector<uint8_t> Utf16leToWideCells(std::span<const uint8_t> utf16le);
// A value's data between the store and a caller that holds string data in wchar_t cells (the kernel's and
// the wide user-mode calls); the data of other types is the same bytes in both.
std::vector<uint8_t> ValueDataFromWideCells(uint32_t type, const void* data, size_t bytes);
std::vector<uint8_t> ValueDataAsWideCells(const RegValue& value);

// Data builders and readers for the common value forms.
std::vector<uint8_t> SzData(std::wstring_view text); // UTF-16LE with the terminator
std::vector<uint8_t> MultiSzData(std::span<const std::wstring> strings);
std::vector<uint8_t> DwordData(uint32_t value);
std::vector<uint8_t> QwordData(uint64_t value);
// The text of REG_SZ data up to its first terminator (or its end when it has none).
std::wstring SzText(std::span<const uint8_t> utf16le);
// The strings of REG_MULTI_SZ data (stops at the empty string that ends the list).
std::vector<std::wstring> MultiSzStrings(std::span<const uint8_t> utf16le);

// Upper-case folding of one UTF-16 unit as the store compares names.
wchar_t FoldUnit(wchar_t unit);

} // namespace tessel::registry
