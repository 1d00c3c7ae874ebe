/*
 * Checks the registry copying and deleting of RegKeyAccess, and the launcher's two backup steps
 * that are built on it. The free helpers write and read keys through the plain registry functions,
 * so a wrong result in the class cannot hide itself in the checks. WriteSettings fills a source
 * tree, the class copies it, and ReadRaw and KeyExists look at the result in an explicitly named
 * registry view. The view matters throughout: settings may come from either one, while the backup
 * is expected in the 32-bit view. Each test gets its own fixture object, and with it its own
 * temporary registry.
 */
#include "RegKeyAccess.h"
#include "SetupStarter.h"

#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The paths are spelled out instead of being built from the constants in SetupStarter.h, so a
// change to those constants makes the backup tests fail.
const std::wstring kDrivers = L"Software\\Dunmere\\Audio\\Drivers";
const std::wstring kSettings = kDrivers + L"\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
// The bare name is needed beside the full path because DeleteTree takes a name relative to the
// opened key.
const std::wstring kBackupName = L"SettingsBackup_{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
const std::wstring kBackup = kDrivers + L"\\" + kBackupName;

// The caller owns the returned key and must close it. Missing parents are created too, and a key
// that exists is simply opened. A failure is recorded with EXPECT because ASSERT cannot be used in
// a function that returns a value; the key is then null.
HKEY CreateKey(const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The stored size counts the terminating null, so "abc" is written as 4 characters. TextOf
    // relies on that terminator.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

// Any failure to open counts as absent, not only a missing key.
bool KeyExists(const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct Value
{
    DWORD type = 0;
    std::vector<BYTE> data;
};

// An empty result means that the key could not be opened or the value could not be read. An empty
// name reads the key's default value.
std::optional<Value> ReadRaw(const std::wstring& path, const wchar_t* name, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return std::nullopt;
    Value value;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fills a buffer of just
    // that size.
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The data must end in a null character, since the string is read up to the first one. The type is
// not checked here, so callers compare it separately where it matters.
std::wstring TextOf(const Value& value)
{
    return std::wstring(reinterpret_cast<const WCHAR*>(value.data.data()));
}

// The parameter chooses the view that holds the settings: true for the 64-bit one, false for the
// 32-bit one.
class RegKeyAccessTest : public ::testing::TestWithParam<bool>
{
protected:
    // Returns to the default machine before each test, because a test may leave another profile
    // set, as the one for a 32-bit machine does.
    void SetUp() override { tessel::um::SetOsProfile({}); }

    tessel::registry::TemporaryRegistry registry_;
};

// The driver's settings in the view under test: REG_SZ values, the default value, a REG_DWORD, a legacy
// record and a sub-key tree.
void WriteSettings(REGSAM view)
{
    HKEY settings = CreateKey(kSettings, view);
    SetText(settings, L"", L"default text");
    SetText(settings, L"DriverName", L"abc");
    // This is the value that the copy has to leave out, which turns the result of the whole copy
    // into a failure.
    const DWORD count = 7;
    ASSERT_EQ(RegSetValueExW(settings, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4),
              ERROR_SUCCESS);
    // Packs the number 42 into a 16-byte record stored as REG_BINARY; reading the backup later has
    // to give 42 back.
    LegacyVariant number;
    const int32_t fortyTwo = 42;
    number.SetTyped(LegacyVariant::TypeInt32, &fortyTwo, 4);
    BYTE record[16];
    ASSERT_EQ(WriteVariantRecord(number, record, sizeof record), 16);
    ASSERT_EQ(RegSetValueExW(settings, L"Record", 0, REG_BINARY, record, 16), ERROR_SUCCESS);
    RegCloseKey(settings);
    // Creating the deepest key also creates "0102" and "Instances" above it, so the copy has to
    // descend three levels.
    HKEY instance = CreateKey(kSettings + L"\\0102\\Instances\\1", view);
    SetText(instance, L"LastPath", L"\\\\?\\usb#vid_3e6d");
    RegCloseKey(instance);
}

TEST_P(RegKeyAccessTest, CopiesATreeWithoutItsDwordAndDeletesItAgain)
{
    const bool view64 = GetParam();
    const REGSAM view = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    WriteSettings(view);

    RegKeyAccess source(kSettings, RegKeyAccess::RootLocalMachine, view64);
    ASSERT_EQ(source.Open(false), 0);
    // Opening an object that is already open answers 1 instead of 0. Both are non-negative and so
    // count as success for callers that test for less than zero.
    EXPECT_EQ(source.Open(false), 1);
    // The REG_DWORD holds no legacy record: it is skipped and the copy reports the failure.
    EXPECT_EQ(source.CopyToPath(kBackup), E_FAIL);
    source.Close();

    // The backup lies in the 32-bit view whichever view the settings came from.
    EXPECT_TRUE(
        KeyExists(L"Software\\Wow6432Node\\Dunmere\\Audio\\Drivers\\" + kBackupName, KEY_WOW64_64KEY));
    const auto name = ReadRaw(kBackup, L"DriverName", KEY_WOW64_32KEY);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(TextOf(*name), L"abc");
    // Three letters and the terminator: the copy must keep the terminator in the stored size.
    EXPECT_EQ(name->data.size(), 4 * sizeof(WCHAR));
    const auto defaultValue = ReadRaw(kBackup, L"", KEY_WOW64_32KEY);
    ASSERT_TRUE(defaultValue);
    EXPECT_EQ(TextOf(*defaultValue), L"default text");
    EXPECT_FALSE(ReadRaw(kBackup, L"Count", KEY_WOW64_32KEY));
    const auto record = ReadRaw(kBackup, L"Record", KEY_WOW64_32KEY);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(record->data.size(), 16u);
    const auto lastPath = ReadRaw(kBackup + L"\\0102\\Instances\\1", L"LastPath", KEY_WOW64_32KEY);
    ASSERT_TRUE(lastPath);
    EXPECT_EQ(TextOf(*lastPath), L"\\\\?\\usb#vid_3e6d");

    // Root and view are left at their defaults, which lead to the same 32-bit key that ReadRaw has
    // just inspected.
    RegKeyAccess backup(kBackup);
    ASSERT_EQ(backup.Open(true), 0);
    LegacyVariant value;
    EXPECT_EQ(backup.ReadValue(L"Record", value), 0);
    EXPECT_EQ(value.ToInt32(), 42);
    EXPECT_EQ(backup.ReadValue(L"DriverName", value), 0);
    EXPECT_STREQ(value.GetString(), "abc");
    EXPECT_EQ(backup.ReadValue(L"Missing", value), E_FAIL);
    std::vector<std::wstring> names;
    EXPECT_EQ(backup.EnumValues(names), 0);
    // The default value is listed under an empty name, and "Count" is absent because it was never
    // copied.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"", L"DriverName", L"Record"}));
    backup.Close();

    // The parent is opened because DeleteTree removes a named sub-key of the open key, here
    // together with the three levels below it.
    RegKeyAccess base(kDrivers);
    ASSERT_EQ(base.Open(false), 0);
    EXPECT_EQ(base.DeleteTree(kBackupName), 0);
    EXPECT_FALSE(KeyExists(kBackup, KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(kSettings, view)); // the settings themselves stay
}

TEST_P(RegKeyAccessTest, OpensWithCreateAndDeletesMissingNames)
{
    const bool view64 = GetParam();
    const REGSAM view = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
    RegKeyAccess missing(kSettings, RegKeyAccess::RootLocalMachine, view64);
    // With true, Open accepts only an existing key. With false, as further down, it creates the
    // missing one.
    EXPECT_EQ(missing.Open(true), E_FAIL);
    EXPECT_FALSE(missing.IsOpen());
    LegacyVariant value;
    EXPECT_EQ(missing.ReadValue(L"DriverName", value), E_FAIL); // closed
    EXPECT_EQ(missing.WriteValue(L"DriverName", value), E_FAIL);
    EXPECT_EQ(missing.DeleteTree(L"x"), E_FAIL);

    // The object stays usable after the failed attempt and can be opened again.
    EXPECT_EQ(missing.Open(false), 0);
    EXPECT_TRUE(KeyExists(kSettings, view));
    // The key must appear only in the requested view, so the opposite one is checked as well.
    EXPECT_FALSE(KeyExists(kSettings, view64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY));
    // A name that does not exist is created and removed again.
    EXPECT_EQ(missing.DeleteTree(L"NoSuchKey"), 0);
    EXPECT_FALSE(KeyExists(kSettings + L"\\NoSuchKey", view));

    // A root number outside the accepted ones is reported by Open, not by the constructor.
    RegKeyAccess invalidRoot(L"Software", 4);
    EXPECT_EQ(invalidRoot.Open(false), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(BothViews, RegKeyAccessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "View64" : "View32"; });

// The launcher object is used without InitInstance. That is enough here, since both backup steps
// work from the fixed paths alone and read no option or machine width.
class SettingsBackupTest : public ::testing::Test
{
protected:
    void SetUp() override { tessel::um::SetOsProfile({}); }

    tessel::registry::TemporaryRegistry registry_;
    CSetupStarter launcher_;
};

TEST_F(SettingsBackupTest, BacksUpAndDeletesTheSettingsInThe32BitView)
{
    HKEY settings = CreateKey(kSettings, KEY_WOW64_32KEY);
    SetText(settings, L"SoftwarePath", L"C:\\Program Files\\Dunmere");
    RegCloseKey(settings);
    // The same backup name in the 64-bit view is not the launcher's and stays.
    RegCloseKey(CreateKey(kBackup, KEY_WOW64_64KEY));

    EXPECT_TRUE(launcher_.BackupSettings());
    const auto copied = ReadRaw(kBackup, L"SoftwarePath", KEY_WOW64_32KEY);
    ASSERT_TRUE(copied);
    EXPECT_EQ(TextOf(*copied), L"C:\\Program Files\\Dunmere");
    EXPECT_TRUE(launcher_.DeleteSettingsBackup());
    EXPECT_FALSE(KeyExists(kBackup, KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(kBackup, KEY_WOW64_64KEY));
    // DeleteSettingsBackup asks whether the backup exists before deleting it, so a second call
    // succeeds as well.
    EXPECT_TRUE(launcher_.DeleteSettingsBackup()); // nothing left to delete
}

TEST_F(SettingsBackupTest, AMissingSettingsKeyGivesAnEmptyBackupAndADwordAFailedOne)
{
    EXPECT_TRUE(launcher_.BackupSettings());
    // BackupSettings opens its source with creation allowed. On a machine without settings it
    // therefore leaves an empty settings key behind and copies that.
    EXPECT_TRUE(KeyExists(kSettings, KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(kBackup, KEY_WOW64_32KEY));
    EXPECT_TRUE(launcher_.DeleteSettingsBackup());

    HKEY settings = CreateKey(kSettings, KEY_WOW64_32KEY);
    const DWORD flags = 1;
    ASSERT_EQ(RegSetValueExW(settings, L"Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4),
              ERROR_SUCCESS);
    SetText(settings, L"DriverName", L"Corvid Tessel");
    RegCloseKey(settings);
    // One value that cannot be copied makes the step answer false, yet the other values are still
    // in the backup.
    EXPECT_FALSE(launcher_.BackupSettings());
    EXPECT_TRUE(ReadRaw(kBackup, L"DriverName", KEY_WOW64_32KEY));
    EXPECT_FALSE(ReadRaw(kBackup, L"Flags", KEY_WOW64_32KEY));
}

TEST_F(SettingsBackupTest, OnA32BitMachineNothingIsRedirected)
{
    tessel::um::OsProfile profile;
    profile.is64BitMachine = false;
    tessel::um::SetOsProfile(profile);
    // No view flag is given: on a 32-bit machine there is only one view to choose from.
    HKEY settings = CreateKey(kSettings, 0);
    SetText(settings, L"DriverName", L"abc");
    RegCloseKey(settings);
    EXPECT_TRUE(launcher_.BackupSettings());
    // One view: the flags name the same keys, and nothing lands below Wow6432Node.
    EXPECT_TRUE(KeyExists(kBackup, KEY_WOW64_64KEY));
    EXPECT_FALSE(KeyExists(L"Software\\Wow6432Node\\Dunmere", KEY_WOW64_64KEY));
    EXPECT_TRUE(launcher_.DeleteSettingsBackup());
    EXPECT_FALSE(KeyExists(kBackup, 0));
}

} // namespace
