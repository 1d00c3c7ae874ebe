/*
 * Exercises the exported registry calls against a temporary registry that each test gets from the
 * fixture. The tests write through one route and read back through another: 32-bit and 64-bit
 * views, narrow and wide text, or handles with different rights. The process width is a global
 * setting that a test may switch, so the fixture puts it back after each test.
 */
#include <windows.h>

#include <tessel/um/Control.h>

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

const std::wstring kDriverKey = L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

class Registry : public ::testing::Test
{
protected:
    // Runs even when a failed ASSERT ends a test early, so a test that simulates a 32-bit process
    // cannot change the view used by the next one.
    void TearDown() override { tessel::um::SetProcessIs32Bit(false); }

    // The caller must close the returned handle. A failure is recorded without stopping the test,
    // and the result is then null.
    static HKEY Create(HKEY root, const std::wstring& path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    static void SetText(HKEY key, LPCWSTR name, const std::wstring& text)
    {
        // Registry sizes are in bytes and count the NUL, hence one extra character and the factor
        // sizeof(WCHAR).
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
    }

    // Opens, reads and closes in one step, so the view is chosen by the access flags of each call.
    // The two marker texts show in a failed comparison whether the key or the value was missing.
    static std::string ReadNarrow(HKEY root, const char* path, const char* name, REGSAM access)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[260] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
    }

    tessel::registry::TemporaryRegistry registry_;
};

TEST_F(Registry, ViewsOfA32BitAndA64BitProcess)
{
    // Written by a 64-bit process in each view explicitly.
    HKEY native = Create(HKEY_LOCAL_MACHINE, kDriverKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    SetText(native, L"DriverName", L"Tessel 64");
    RegCloseKey(native);
    HKEY redirected = Create(HKEY_LOCAL_MACHINE, kDriverKey, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    SetText(redirected, L"DriverName", L"Tessel 32");
    RegCloseKey(redirected);

    // Copying character by character is a valid conversion only because the path is plain ASCII.
    const std::string path(kDriverKey.begin(), kDriverKey.end());
    EXPECT_EQ(ReadNarrow(HKEY_LOCAL_MACHINE, path.c_str(), "DriverName", KEY_READ), "Tessel 64");
    EXPECT_EQ(ReadNarrow(HKEY_LOCAL_MACHINE, path.c_str(), "DriverName", KEY_READ | KEY_WOW64_32KEY),
              "Tessel 32");
    // The 32-bit view is the Wow6432Node subtree of the 64-bit one.
    EXPECT_EQ(
        ReadNarrow(HKEY_LOCAL_MACHINE,
                   "Software\\Wow6432Node\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}",
                   "DriverName", KEY_READ),
        "Tessel 32");

    // The same reads follow with the process width switched: without a flag the result changes to
    // the 32-bit text, while an explicit flag still reaches the other view.
    tessel::um::SetProcessIs32Bit(true);
    EXPECT_EQ(ReadNarrow(HKEY_LOCAL_MACHINE, path.c_str(), "DriverName", KEY_READ), "Tessel 32");
    EXPECT_EQ(ReadNarrow(HKEY_LOCAL_MACHINE, path.c_str(), "DriverName", KEY_READ | KEY_WOW64_64KEY),
              "Tessel 64");
    // HKEY_CURRENT_USER\Software is shared by both views.
    HKEY user = Create(HKEY_CURRENT_USER, L"Software\\Corvid");
    SetText(user, L"Shared", L"yes");
    RegCloseKey(user);
    tessel::um::SetProcessIs32Bit(false);
    EXPECT_EQ(ReadNarrow(HKEY_CURRENT_USER, "Software\\Corvid", "Shared", KEY_READ), "yes");

    // Each view flag is valid alone, but together they name no single view.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKey.c_str(), 0,
                            KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &key),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, TextRoundTripsBetweenNarrowAndWideCalls)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Corvid\\Text");
    // The literal is split after \x9F because the following e is a hexadecimal digit and would
    // otherwise become part of the escape.
    const std::string narrow = "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC \xF0\x9F\x8E\xB5"; // Grüße € and U+1F3B5
    ASSERT_EQ(RegSetValueExA(key, "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow.c_str()),
                             static_cast<DWORD>(narrow.size() + 1)),
              ERROR_SUCCESS);

    DWORD size = 0;
    DWORD type = 0;
    // A null buffer asks for the size alone, which is then used to allocate the exact buffer for
    // the second call.
    ASSERT_EQ(RegQueryValueExW(key, L"Narrow", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Grüße € + a surrogate pair + NUL: 11 UTF-16 units.
    EXPECT_EQ(size, 11 * sizeof(WCHAR));
    std::vector<WCHAR> wide(size / sizeof(WCHAR));
    ASSERT_EQ(RegQueryValueExW(key, L"Narrow", nullptr, nullptr, reinterpret_cast<BYTE*>(wide.data()), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(wide.data()), std::wstring(L"Gr\u00fc\u00dfe \u20ac ") + L"\xD83C\xDFB5");

    SetText(key, L"Wide", wide.data());
    char buffer[64] = {};
    DWORD narrowSize = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Wide", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &narrowSize),
              ERROR_MORE_DATA);
    // The size needed is in UTF-8 bytes: 7 for the first word, 3 for the euro sign, 4 for the last
    // character, 2 spaces and the NUL make 17.
    EXPECT_EQ(narrowSize, narrow.size() + 1);
    narrowSize = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key, "Wide", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &narrowSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer), narrow);

    // Text stored without its NUL comes back as exactly the stored characters.
    const WCHAR unterminated[] = {L'a', L'b', L'c'};
    ASSERT_EQ(RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                             sizeof unterminated),
              ERROR_SUCCESS);
    WCHAR bare[8];
    // The filler makes stray writes visible: bare[3] must still be # afterwards, which shows that
    // no NUL was added.
    std::fill(std::begin(bare), std::end(bare), L'#');
    DWORD bareSize = sizeof bare;
    ASSERT_EQ(RegQueryValueExW(key, L"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(bare), &bareSize),
              ERROR_SUCCESS);
    EXPECT_EQ(bareSize, sizeof unterminated);
    EXPECT_EQ(bare[3], L'#');
    RegCloseKey(key);
}

TEST_F(Registry, EnumerationInfoAndDeletion)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Corvid\\Enum");
    // Closing the handle does not remove the key, so both subkeys remain for the enumeration.
    RegCloseKey(Create(key, L"Beta"));
    RegCloseKey(Create(key, L"alpha"));
    const DWORD number = 48000;
    ASSERT_EQ(
        RegSetValueExW(key, L"Rate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
        ERROR_SUCCESS);
    SetText(key, L"Name", L"Tessel");

    DWORD subKeys = 0, longestSubKey = 0, values = 0, longestName = 0, largestData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestSubKey, nullptr, &values,
                               &longestName, &largestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(longestSubKey, 5u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 4u);
    // The text "Tessel" with its NUL has 7 characters, which is more than the 4 bytes of the DWORD
    // value.
    EXPECT_EQ(largestData, 7 * sizeof(WCHAR));

    WCHAR name[256];
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i)
    {
        // Must be set again in every round, because the call replaces the capacity with the length
        // of the name.
        DWORD count = 256;
        const LSTATUS status = RegEnumKeyExW(key, i, name, &count, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(count, std::wcslen(name));
        names.emplace_back(name);
    }
    // Subkeys come back sorted without regard to case: alpha is first although Beta was created
    // earlier and capitals have lower character codes.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Beta"}));
    // "alpha" needs 6 characters including the NUL.
    DWORD tooSmall = 3;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &tooSmall, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    char valueName[16];
    DWORD valueNameCount = sizeof valueName;
    DWORD type = 0;
    DWORD data = 0;
    DWORD dataSize = sizeof data;
    // Values are not sorted by name: Rate was set first and has index 0, ahead of Name. Its DWORD
    // passes through the narrow call as the same 4 bytes.
    ASSERT_EQ(RegEnumValueA(key, 0, valueName, &valueNameCount, nullptr, &type,
                            reinterpret_cast<BYTE*>(&data), &dataSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(valueName), "Rate");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, 48000u);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Corvid\\Enum"), ERROR_ACCESS_DENIED)
        << "has subkeys";
    // Key names match without regard to case, so ALPHA removes alpha. With both subkeys gone the
    // parent can be deleted below.
    EXPECT_EQ(RegDeleteKeyW(key, L"ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyExA(key, "Beta", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, L"Rate"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Rate"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Corvid\\Enum"), ERROR_SUCCESS);
    // The handle outlives its key: using it reports the deletion, closing it still works once, and
    // a second close finds no entry.
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced)
{
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"Software\\Corvid"));
    HKEY key = nullptr;
    // A handle opened for reading lacks the rights to set values and to create subkeys, even
    // though its parent root has full access.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Corvid", 0, KEY_READ, &key), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, L"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // key still held the closed handle's value before this call, so null shows that a failed open
    // clears the result.
    EXPECT_EQ(key, nullptr);
}

} // namespace
