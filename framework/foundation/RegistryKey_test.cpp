/*
 * Checks LRegistryKey against keys that the fixture writes with the Windows registry calls.
 * SetText goes through SetValue, which goes through CreateKey, and Driver builds the reader for
 * the same path and the same 64-bit view. SetValue closes the handle that CreateKey gives it; a
 * test that calls CreateKey directly must do the same.
 */
#include "foundation/RegistryKey.h"
#include "foundation/VariantRecord.h"

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

const wchar_t* const DriverKey = L"Software\\Veltra\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

class RegistryKeyTest : public ::testing::Test
{
protected:
    // Creates missing parent keys too, and opens a key that exists already. KEY_WOW64_64KEY must
    // match the view64 argument in Driver, or a 32-bit run would write to one view and read from
    // the other.
    static HKEY CreateKey(const std::wstring& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    static void SetValue(const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
                         DWORD size)
    {
        HKEY key = CreateKey(path);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The text "Lib.dll" is stored as 16 bytes with its NUL and as 14 without it.
    static void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text,
                        bool withNul = true)
    {
        SetValue(path, name, REG_SZ, text.c_str(),
                 static_cast<DWORD>((text.size() + (withNul ? 1 : 0)) * sizeof(WCHAR)));
    }

    static ConstRCPtr<LRegistryKey> Driver()
    {
        return LRegistryKey::Create(LRegistryKey::LocalMachine, WString(DriverKey), true);
    }

    tessel::registry::TemporaryRegistry m_registry;
};

TEST_F(RegistryKeyTest, ReadsTextAsNarrowVariantAndKeepsNothingOpen)
{
    // U+00E9 lies outside ASCII, so the expected UTF-8 shows it as the two bytes C3 A9.
    SetText(DriverKey, L"SoftwarePath", L"C:\\Program Files\\Veltra \u00e9");
    const ConstRCPtr<LRegistryKey> key = Driver();
    Variant value;
    ASSERT_EQ(key->GetValue(L"SoftwarePath", value), VOSK_S_OK);
    EXPECT_EQ(value.GetType(), VariantNarrowString);
    EXPECT_STREQ(value.GetString(), "C:\\Program Files\\Veltra \xc3\xa9");

    // Were the key still open, the next read would go to the deleted key.
    ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    // The key is created anew at the same path, so only a reader that opens it again sees this
    // text.
    SetText(DriverKey, L"SoftwarePath", L"D:\\Other");
    ASSERT_EQ(key->GetValue(L"SoftwarePath", value), VOSK_S_OK);
    EXPECT_STREQ(value.GetString(), "D:\\Other");
}

TEST_F(RegistryKeyTest, TextWithoutNulGivesExactlyItsCharacters)
{
    SetText(DriverKey, L"DeviceInterfaceLib", L"Lib.dll", false);
    Variant value;
    ASSERT_EQ(Driver()->GetValue(L"DeviceInterfaceLib", value), VOSK_S_OK);
    EXPECT_STREQ(value.GetString(), "Lib.dll");
    // Seven characters and the NUL, counted in bytes.
    EXPECT_EQ(value.GetSize(), 8u);
}

TEST_F(RegistryKeyTest, OtherTypesAreReadAsRecordsOrLeaveTheVariant)
{
    const DWORD number = 3;
    // A REG_DWORD is not converted to a number: GetValue tries its bytes as a record, fails at
    // that, and still returns VOSK_S_OK.
    SetValue(DriverKey, L"Delay", REG_DWORD, &number, sizeof(number));
    std::vector<unsigned char> bytes(VariantRecord::HeaderSize + sizeof(std::int32_t));
    const std::int32_t payload = -5;
    VariantRecord::Write(bytes.data(), VariantInt32, &payload, sizeof(payload));
    SetValue(DriverKey, L"Stored", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));

    Variant value;
    value.SetBool(true);
    EXPECT_EQ(Driver()->GetValue(L"Delay", value), VOSK_S_OK);
    EXPECT_EQ(value.GetType(), VariantBool) << "four bytes are no record";
    EXPECT_EQ(Driver()->GetValue(L"Stored", value), VOSK_S_OK);
    EXPECT_EQ(value.GetType(), VariantInt32);
    EXPECT_EQ(value.ToInt32(), -5);
    // A missing value is an error, and the result of the read before it must survive.
    EXPECT_EQ(Driver()->GetValue(L"Missing", value), VOSK_E_FAIL);
    EXPECT_EQ(value.ToInt32(), -5);
}

TEST_F(RegistryKeyTest, SubkeysAreMatchedByExactName)
{
    // Creating the deeper path also creates Devices, which is opened below.
    RegCloseKey(CreateKey(std::wstring(DriverKey) + L"\\Devices\\Tessel"));
    RegCloseKey(CreateKey(std::wstring(DriverKey) + L"\\Devices\\Other"));
    const ConstRCPtr<LRegistryKey> devices = Driver()->OpenSubKey(WString(L"Devices"));
    ASSERT_TRUE(devices);
    StringArrayT<wchar_t, char> names;
    ASSERT_EQ(devices->GetSubKeyNames(names), VOSK_S_OK);
    EXPECT_EQ(names.GetCount(), 2);
    // The position is left open, as the registry promises no order for enumerated names.
    EXPECT_GE(names.Find(WString(L"Tessel"), true), 0);

    EXPECT_FALSE(devices->OpenSubKey(WString(L"tessel"))) << "letter case counts";
    const ConstRCPtr<LRegistryKey> tessel = devices->OpenSubKey(WString(L"Tessel"));
    ASSERT_TRUE(tessel);
    EXPECT_EQ(tessel->GetPath(), WString(DriverKey) + WString(L"\\Devices\\Tessel"));
    // The array still holds two names from before, so a count of 0 shows that it was resized.
    ASSERT_EQ(tessel->GetSubKeyNames(names), VOSK_S_OK);
    EXPECT_EQ(names.GetCount(), 0);
}

TEST_F(RegistryKeyTest, MissingKeysAndUnknownRootsFail)
{
    StringArrayT<wchar_t, char> names;
    Variant value;
    const ConstRCPtr<LRegistryKey> missing =
        LRegistryKey::Create(LRegistryKey::LocalMachine, WString(L"Software\\Nobody"), false);
    EXPECT_EQ(missing->GetSubKeyNames(names), VOSK_E_FAIL);
    EXPECT_EQ(missing->GetValue(L"X", value), VOSK_E_FAIL);
    EXPECT_FALSE(missing->OpenSubKey(WString(L"X")));
    // 7 is no Root value, so RootKey gives null and Open fails before any registry call.
    const ConstRCPtr<LRegistryKey> noRoot = LRegistryKey::Create(7, WString(L"Software"), false);
    EXPECT_EQ(noRoot->GetSubKeyNames(names), VOSK_E_FAIL);
}

} // namespace
} // namespace Vosk
