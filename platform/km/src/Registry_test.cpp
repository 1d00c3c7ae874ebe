/*
 * Runs the kernel registry calls against a temporary registry and checks results through a second
 * route, so a shared mistake in writing and reading is less likely to go unseen. Values written by
 * the Rtl helpers are read back through the store or the Zw calls, and keys made through the store
 * are opened by kernel path or device link. The fixture supplies the registry, thin wrappers for
 * opening, creating and setting, and a pool mark compared after each test. Keys mostly start out
 * absent, so the order of steps within a test matters: an early write often creates the key that
 * later calls open.
 */
#include <wdm.h>

#include <km/standin/Pool.h>
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tessel::registry::RegView;
using tessel::registry::RootKey;

namespace
{

// The native path of the key, with Wow6432Node spelled out. A 32-bit program reaches the same key
// as SOFTWARE\Dunmere through its own view, which DriverSeesWhatThe32BitSideWroteAfterReopening
// relies on.
const wchar_t kDriverKey[] = L"\\Registry\\Machine\\Software\\Wow6432Node\\Dunmere\\Audio\\Drivers\\{"
                             L"67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

class KernelRegistryTest : public ::testing::Test
{
protected:
    // Runs while the registry member is still alive, so only pool blocks taken since the mark
    // count. A test that receives an allocated buffer has to free it before its body ends.
    void TearDown() override { EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty()); }

    // Builds the counted string by hand, with MaximumLength equal to Length, so no terminator is
    // promised to the callee. With a root handle the path is relative and has no leading
    // backslash; without one it must be a full kernel path.
    NTSTATUS Open(const std::wstring& path, HANDLE* key, HANDLE root = nullptr)
    {
        UNICODE_STRING name{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                            static_cast<USHORT>(path.size() * sizeof(WCHAR)), const_cast<PWSTR>(path.data())};
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root,
                                   nullptr);
        return ZwOpenKey(key, KEY_READ, &attributes);
    }
    // Creates the last path component only; its parent must exist already. The handle is opened
    // for setting values, so tests open the key again with Open when they need to read or
    // enumerate.
    NTSTATUS Create(const std::wstring& path, HANDLE* key, ULONG* disposition = nullptr)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                                   nullptr);
        return ZwCreateKey(key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition);
    }
    // Returns the status instead of asserting success, because one test expects the write to fail
    // on a deleted key.
    static NTSTATUS SetDword(HANDLE key, const wchar_t* name, ULONG value)
    {
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, name);
        return ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof(value));
    }

    tessel::registry::TemporaryRegistry registry;
    // Declared after registry so that it is initialized after it: pool blocks taken while the
    // registry is set up lie before the mark and are not reported as leaks.
    uint64_t mark = tessel::km::pool::Mark();
};

// Neither key exists beforehand, so the first write has to create the whole path below Control.
// The result is then read through the store, not through the kernel calls.
TEST_F(KernelRegistryTest, ControlRelativeWritesCreateMissingKeysAndKeepUtf16)
{
    std::wstring name = L"Line 1/2";
    // The length is in bytes and includes the terminator: 8 characters plus 1 give 9 units.
    ASSERT_EQ(RtlWriteRegistryValue(
                  RTL_REGISTRY_CONTROL, L"\\MediaCategories\\{6E7982E1-055C-4684-808A-6E481F5FA041}", L"Name",
                  REG_SZ, name.data(), static_cast<ULONG>((name.size() + 1) * sizeof(WCHAR))),
              STATUS_SUCCESS);
    ULONG zero = 0;
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL,
                                    L"\\MediaCategories\\{6E7982E1-055C-4684-808A-6E481F5FA041}", L"Display",
                                    REG_BINARY, &zero, sizeof(zero)),
              STATUS_SUCCESS);

    // What user mode reads: UTF-16LE, 2 bytes per unit.
    tessel::registry::KeyId key = 0;
    ASSERT_EQ(registry.Store().OpenKernelPath(L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\"
                                              L"MediaCategories\\{6E7982E1-055C-4684-808A-6E481F5FA041}",
                                              key),
              tessel::registry::RegStatus::Ok);
    tessel::registry::RegValue value;
    // The value was written as "Name"; asking for "NAME" shows that value lookup ignores case.
    ASSERT_EQ(registry.Store().GetValue(key, L"NAME", value), tessel::registry::RegStatus::Ok);
    // Stored data has a fixed unit size whatever sizeof(WCHAR) is, so 9 units must take 18 bytes.
    EXPECT_EQ(value.data.size(), (name.size() + 1) * 2);
    EXPECT_EQ(tessel::registry::SzText(value.data), name);
}

// Walks the usual two-call pattern: probe for the size, then fetch. Each short buffer must still
// report the full length, since callers allocate from it.
TEST_F(KernelRegistryTest, QueryValueAnswersSizeProbesWithTheFullLength)
{
    HANDLE key = nullptr;
    // Creates the driver key as a side effect, which lets the Open below succeed. Nine characters
    // and the terminator make the 10 units.
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kDriverKey, L"SoftwarePath", REG_SZ,
                                    const_cast<PWSTR>(L"C:\\Tessel"), 10 * sizeof(WCHAR)),
              STATUS_SUCCESS);
    ASSERT_EQ(Open(kDriverKey, &key), STATUS_SUCCESS);
    UNICODE_STRING valueName;
    // Lower case on purpose: the query must find the value written as "SoftwarePath".
    RtlInitUnicodeString(&valueName, L"softwarepath");
    // The offset of Data, not sizeof the structure, because sizeof also counts the one-byte Data
    // placeholder and padding.
    const ULONG fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    const ULONG full = fixed + 10 * sizeof(WCHAR);

    ULONG length = 0;
    // Not even the fixed part fits, so the status is BUFFER_TOO_SMALL and nothing but the length
    // comes back.
    EXPECT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, nullptr, 0, &length),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, full);
    std::vector<unsigned char> buffer(full);
    // Cleared so that the next check cannot pass on the value left by the probe.
    length = 0;
    // Here the fixed part fits but the data does not. That is BUFFER_OVERFLOW, a warning status,
    // and Type and DataLength are usable even though the data is cut.
    EXPECT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(), fixed + 4, &length),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, full);
    auto* partial = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
    EXPECT_EQ(partial->DataLength, 10 * sizeof(WCHAR)) << "the fixed part is filled";
    ASSERT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(), full, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(partial->Type, static_cast<ULONG>(REG_SZ));
    EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(partial->Data)), L"C:\\Tessel");

    // The full form carries the name and the data at DataOffset.
    ASSERT_EQ(ZwQueryValueKey(key, &valueName, KeyValueFullInformation, nullptr, 0, &length),
              STATUS_BUFFER_TOO_SMALL);
    // May move the storage, so partial must not be used from here on; fullInfo is taken from the
    // new address.
    buffer.resize(length);
    ASSERT_EQ(ZwQueryValueKey(key, &valueName, KeyValueFullInformation, buffer.data(), length, &length),
              STATUS_SUCCESS);
    auto* fullInfo = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer.data());
    // The name in this structure is counted, not terminated, so its length must come from
    // NameLength. It has the case used when writing, not that of the query.
    EXPECT_EQ(std::wstring(fullInfo->Name, fullInfo->NameLength / sizeof(WCHAR)), L"SoftwarePath");
    EXPECT_EQ(std::wstring(reinterpret_cast<const WCHAR*>(buffer.data() + fullInfo->DataOffset)),
              L"C:\\Tessel");

    RtlInitUnicodeString(&valueName, L"Missing");
    // The buffer was resized for the larger full form, so passing the smaller partial size stays
    // inside it.
    EXPECT_EQ(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer.data(), full, &length),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // A closed handle must be rejected, not accepted a second time.
    EXPECT_EQ(ZwClose(key), STATUS_INVALID_HANDLE);
}

// Follows one key tree through creation, enumeration and deletion; each step depends on the keys
// left by the one before.
TEST_F(KernelRegistryTest, CreateNeedsTheParentAndEnumerationKeepsCase)
{
    HANDLE driverKey = nullptr;
    ULONG disposition = 0;
    // The driver key itself does not exist yet, and ZwCreateKey does not create missing parents.
    EXPECT_EQ(Create(std::wstring(kDriverKey) + L"\\01020304", &driverKey), STATUS_OBJECT_NAME_NOT_FOUND);
    // RtlWriteRegistryValue does create missing parents, so this write prepares the parent for the
    // creates below.
    RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kDriverKey, L"DriverName", REG_SZ,
                          const_cast<PWSTR>(L"Tessel"), 7 * sizeof(WCHAR));
    HANDLE port = nullptr;
    ASSERT_EQ(Create(std::wstring(kDriverKey) + L"\\010203046D3E00001B5C0000DECAFBAD", &port, &disposition),
              STATUS_SUCCESS);
    EXPECT_EQ(disposition, static_cast<ULONG>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(SetDword(port, L"0.20.0.3.1.0.0.0.0", 25), STATUS_SUCCESS);
    ZwClose(port);
    ASSERT_EQ(Create(std::wstring(kDriverKey) + L"\\Backup", &port, &disposition), STATUS_SUCCESS);
    ZwClose(port);
    // Differs from "Backup" only in case, so it must open that key and not add a second one. The
    // enumeration below then shows the first spelling.
    ASSERT_EQ(Create(std::wstring(kDriverKey) + L"\\BACKUP", &port, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, static_cast<ULONG>(REG_OPENED_EXISTING_KEY));
    ZwClose(port);

    ASSERT_EQ(Open(kDriverKey, &driverKey), STATUS_SUCCESS);
    std::vector<std::wstring> names;
    // Room for the fixed part and the longest name used here, 32 units.
    unsigned char buffer[536];
    ULONG length = 0;
    NTSTATUS status;
    // The status is assigned inside the condition so that the one that ended the loop can be
    // checked afterwards. Any failure ends the loop, and only NO_MORE_ENTRIES is the expected end.
    for (ULONG index = 0; NT_SUCCESS(
             status = ZwEnumerateKey(driverKey, index, KeyBasicInformation, buffer, sizeof(buffer), &length));
         ++index)
    {
        auto* info = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
        // Name is not terminated, so NameLength, in bytes, sets the string's size.
        names.emplace_back(info->Name, info->NameLength / sizeof(WCHAR));
    }
    EXPECT_EQ(status, STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"010203046D3E00001B5C0000DECAFBAD", L"Backup"}));

    // A relative open below the handle, then its value by enumeration.
    HANDLE portKey = nullptr;
    // The name is in lower case and relative to driverKey, which covers both the root handle and
    // case-insensitive key lookup.
    ASSERT_EQ(Open(L"010203046d3e00001b5c0000decafbad", &portKey, driverKey), STATUS_SUCCESS);
    ASSERT_EQ(ZwEnumerateValueKey(portKey, 0, KeyValuePartialInformation, buffer, sizeof(buffer), &length),
              STATUS_SUCCESS);
    EXPECT_EQ(*reinterpret_cast<ULONG*>(reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer)->Data), 25u);
    EXPECT_EQ(ZwEnumerateValueKey(portKey, 1, KeyValuePartialInformation, buffer, sizeof(buffer), &length),
              STATUS_NO_MORE_ENTRIES);

    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, L"0.20.0.3.1.0.0.0.0");
    EXPECT_EQ(ZwDeleteValueKey(portKey, &valueName), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteValueKey(portKey, &valueName), STATUS_OBJECT_NAME_NOT_FOUND);
    // Refused because the key still has subkeys. The handle stays usable, and it is closed
    // normally at the end.
    EXPECT_EQ(ZwDeleteKey(driverKey), STATUS_CANNOT_DELETE);
    EXPECT_EQ(ZwDeleteKey(portKey), STATUS_SUCCESS);
    // The handle outlives its key: it is still valid, so the error is KEY_DELETED and not
    // INVALID_HANDLE, and it still needs closing.
    EXPECT_EQ(SetDword(portKey, L"x", 1), STATUS_KEY_DELETED);
    ZwClose(portKey);
    ZwClose(driverKey);
}

// Data written in the 32-bit view must be found under the native path after the registry is
// reopened. The query table then covers a caller's string buffer, a default, and binary data with
// its size header.
TEST_F(KernelRegistryTest, DriverSeesWhatThe32BitSideWroteAfterReopening)
{
    // A 32-bit program writes HKLM\Software\Dunmere... through its view.
    auto& store = registry.Store();
    tessel::registry::KeyId key = 0;
    // The Wow64_32 view redirects SOFTWARE to its Wow6432Node branch, so this creates the key that
    // kDriverKey names.
    ASSERT_EQ(store.CreateKey(store.Root(RootKey::LocalMachine),
                              L"SOFTWARE\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}",
                              RegView::Wow64_32, key),
              tessel::registry::RegStatus::Ok);
    ASSERT_EQ(
        store.SetValue(key, L"DriverName", tessel::registry::RegSz, tessel::registry::SzData(L"Tessel")),
        tessel::registry::RegStatus::Ok);
    // The store reference and key id above were obtained before this call and are not used after
    // it; the later steps go by path.
    registry.Reopen();

    WCHAR text[32];
    // A non-null Buffer makes the query copy into text instead of allocating, so nothing has to be
    // freed. MaximumLength must be set for the size check.
    UNICODE_STRING driverName{0, sizeof(text), text};
    ULONG delay = 0;
    ULONG defaultDelay = 3;
    // The first element tells the query how large the buffer is: 6 ULONGs, 24 bytes. The 12 data
    // bytes and two header ULONGs need 20, so they fit.
    ULONG binary[2 + 4] = {sizeof(binary)};
    // Three entries are filled in; the fourth stays zero and ends the table.
    RTL_QUERY_REGISTRY_TABLE table[4] = {};
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED;
    table[0].Name = const_cast<PWSTR>(L"DriverName");
    table[0].EntryContext = &driverName;
    table[1].Flags = RTL_QUERY_REGISTRY_DIRECT;
    table[1].Name = const_cast<PWSTR>(L"CallbackDelay");
    table[1].EntryContext = &delay;
    table[1].DefaultType = REG_DWORD;
    table[1].DefaultData = &defaultDelay;
    table[1].DefaultLength = sizeof(defaultDelay);
    table[2].Flags = RTL_QUERY_REGISTRY_DIRECT;
    table[2].Name = const_cast<PWSTR>(L"Format");
    table[2].EntryContext = binary;
    unsigned char format[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kDriverKey, L"Format", REG_BINARY, format,
                                    sizeof(format)),
              STATUS_SUCCESS);
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kDriverKey, table, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(text, driverName.Length / sizeof(WCHAR)), L"Tessel");
    EXPECT_EQ(delay, 3u) << "missing value: the default";
    // The size given on input has been replaced by the data length, the type follows, and the data
    // starts at the third ULONG.
    EXPECT_EQ(binary[0], sizeof(format));
    EXPECT_EQ(binary[1], static_cast<ULONG>(REG_BINARY));
    EXPECT_EQ(std::memcmp(binary + 2, format, sizeof(format)), 0);

    // A short binary buffer and a missing required value fail.
    binary[0] = 2 * sizeof(ULONG) + 4;
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kDriverKey, table, nullptr, nullptr),
              STATUS_BUFFER_TOO_SMALL);
    // Entries run in order, so this required one fails before the binary entry is reached.
    table[0].Name = const_cast<PWSTR>(L"NoSuchValue");
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kDriverKey, table, nullptr, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KernelRegistryTest, QueryTableAllocatesStringsAndCallsRoutines)
{
    RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kDriverKey, L"ControlPanelApp", REG_SZ,
                          const_cast<PWSTR>(L"Panel.exe"), 10 * sizeof(WCHAR));
    ULONG one = 1;
    RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, kDriverKey, L"Count", REG_DWORD, &one, sizeof(one));
    // A null Buffer asks the query to allocate the string. Left uninitialized, it would be taken
    // for a caller's buffer.
    UNICODE_STRING allocated{};
    std::vector<std::wstring> seen;
    // Without captures the lambda converts to the plain function pointer the table needs; the
    // vector arrives through the context argument.
    auto collect = [](PWSTR name, ULONG, PVOID, ULONG, PVOID context, PVOID) -> NTSTATUS
    {
        static_cast<std::vector<std::wstring>*>(context)->push_back(name);
        return STATUS_SUCCESS;
    };
    RTL_QUERY_REGISTRY_TABLE table[3] = {};
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
    table[0].Name = const_cast<PWSTR>(L"ControlPanelApp");
    table[0].EntryContext = &allocated;
    // A routine without a Name is called once for each value of the key.
    table[1].QueryRoutine = collect;
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kDriverKey, table, &seen, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(std::wstring(allocated.Buffer), L"Panel.exe");
    // Needed for the leak check in TearDown, as the query allocated this buffer from pool. It also
    // resets Buffer to null.
    RtlFreeUnicodeString(&allocated);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"ControlPanelApp", L"Count"}));
    // The key is missing, so the call fails before it handles an entry: nothing is allocated and
    // seen is not touched.
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_CONTROL, L"NoSuchKey", table, &seen, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

// The link must be turned into the key path of its interface, and values must land in a subkey of
// that key.
TEST_F(KernelRegistryTest, DeviceInterfaceKeyOpensItsParameters)
{
    // The part after the last backslash is the reference string, which tells apart interfaces of
    // one device.
    const wchar_t* link = L"\\??\\USB#VID_3E6D&PID_5C1B#5&1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\{"
                          L"6E7982E1-055C-4684-808A-6E481F5FA041}";
    UNICODE_STRING linkName;
    RtlInitUnicodeString(&linkName, link);
    HANDLE key = nullptr;
    EXPECT_EQ(IoOpenDeviceInterfaceRegistryKey(&linkName, KEY_WRITE, &key), STATUS_OBJECT_NAME_NOT_FOUND)
        << "the interface is not registered";

    tessel::registry::KeyId interfaceKey = 0;
    ASSERT_EQ(registry.Store().CreateKernelPath(L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\De"
                                                L"viceClasses\\{6994ad04-93ef-11d0-a3cc-"
                                                L"00a0c9223196}\\##?#USB#VID_3E6D&PID_5C1B#5&1#{6994ad04-"
                                                L"93ef-11d0-a3cc-00a0c9223196}\\#{6E7982E1-"
                                                L"055C-4684-808A-6E481F5FA041}",
                                                interfaceKey),
              tessel::registry::RegStatus::Ok);
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(&linkName, KEY_WRITE, &key), STATUS_SUCCESS);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, L"FriendlyName");
    std::wstring name = L"Veltra Corvid Tessel Out 1-2";
    EXPECT_EQ(ZwSetValueKey(key, &valueName, 0, REG_SZ, name.data(),
                            static_cast<ULONG>((name.size() + 1) * sizeof(WCHAR))),
              STATUS_SUCCESS);
    ZwClose(key);
    tessel::registry::KeyId parameters = 0;
    // The test created only the interface key, so this subkey comes from the call that opened the
    // link.
    ASSERT_EQ(registry.Store().OpenKey(interfaceKey, L"Device Parameters", RegView::Native, parameters),
              tessel::registry::RegStatus::Ok);
    tessel::registry::RegValue value;
    ASSERT_EQ(registry.Store().GetValue(parameters, L"FriendlyName", value), tessel::registry::RegStatus::Ok);
    EXPECT_EQ(tessel::registry::SzText(value.data), name);
}

using KernelRegistryDeathTest = KernelRegistryTest;

// The suite name ends in DeathTest because googletest runs such suites before the others. Sharing
// the fixture through an alias keeps the helpers available.
TEST_F(KernelRegistryDeathTest, RegistryCallsAbovePassiveLevelStop)
{
    HANDLE key = nullptr;
    // The block runs in a child process, so the raised IRQL never reaches later tests and need not
    // be lowered. The text must appear in the child's error output.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            Open(kDriverKey, &key);
        },
        "ZwOpenKey");
}

} // namespace
