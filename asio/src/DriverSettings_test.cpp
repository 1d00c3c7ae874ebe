/*
 * Checks the settings look-ups against registry values that each test writes itself. WriteText
 * adds a terminating NUL and hands over to WriteValue, which creates the settings key in the
 * chosen view; the tests then call the readers and compare the text, null or false they answer.
 * The two path getters keep their first success for later calls, so the order of writes and calls
 * within a test matters, and each getter is used by one test only.
 */
#include "DriverSettings.h"

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <string>

namespace tessel::asio
{
namespace
{

// Stores the bytes exactly as given, so a test can leave out the NUL or choose another type. A
// failed ASSERT here leaves only this helper; the calling test runs on.
void WriteValue(const char* name, const void* data, DWORD size, DWORD type, REGSAM view)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void WriteText(const char* name, const std::string& text, REGSAM view = 0)
{
    WriteValue(name, text.c_str(), static_cast<DWORD>(text.size() + 1), REG_SZ, view);
}

class DriverSettings : public ::testing::Test
{
protected:
    // No test calls it: GoogleTest builds a new fixture object for each test, so it lives for
    // exactly one.
    tessel::registry::TemporaryRegistry registry_;
};

TEST_F(DriverSettings, ValuesAreReadTerminatedAndWithinTheirBuffer)
{
    struct Case
    {
        std::string data; // the value's bytes as stored
        bool fits;
        std::string expected;
    };
    // The limit is 260 bytes with the NUL: 259 letters and a NUL fill it exactly, while 260
    // letters leave no room to add one. The explicit length 7 keeps the literal's own NUL among
    // the stored bytes.
    const Case cases[] = {
        {std::string("Tessel", 7), true, "Tessel"},
        {"no terminator", true, "no terminator"},
        {std::string(259, 'a') + '\0', true, std::string(259, 'a')},
        {std::string(260, 'b'), false, ""},
        {std::string(300, 'c') + '\0', false, ""},
    };
    for (const Case& c : cases)
    {
        WriteValue("Value", c.data.data(), static_cast<DWORD>(c.data.size()), REG_SZ, 0);
        char destination[kSettingsValueBytes];
        // A first byte other than NUL shows that a failed read empties the buffer itself.
        destination[0] = 'x';
        EXPECT_EQ(ReadDriverSetting("Value", 0, destination), c.fits) << c.data.size();
        EXPECT_EQ(std::string(destination), c.expected);
    }

    const DWORD number = 5;
    WriteValue("Number", &number, sizeof number, REG_DWORD, 0);
    char destination[kSettingsValueBytes];
    EXPECT_FALSE(ReadDriverSetting("Number", 0, destination));
    EXPECT_STREQ(destination, "");
    EXPECT_FALSE(ReadDriverSetting("Missing", 0, destination));
}

TEST_F(DriverSettings, TheClientLibraryPathIsBuiltOnceItCanBeRead)
{
    EXPECT_EQ(GetDeviceInterfaceLibPath(), nullptr);
    WriteText("DeviceInterfaceLib", "DeviceControlClient.dll");
    EXPECT_EQ(GetDeviceInterfaceLibPath(), nullptr) << "SoftwarePath is missing";
    // Each value fits alone, but 243 characters of folder, a separator and 23 of library name make
    // 267, over the 259 that fit beside a NUL.
    WriteText("SoftwarePath", "C:\\" + std::string(240, 'p'));
    EXPECT_EQ(GetDeviceInterfaceLibPath(), nullptr) << "the path would not fit";

    WriteText("SoftwarePath", "C:\\Program Files\\Dunmere");
    const char* path = GetDeviceInterfaceLibPath();
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "C:\\Program Files\\Dunmere\\DeviceControlClient.dll");
    WriteText("SoftwarePath", "D:\\Elsewhere");
    EXPECT_STREQ(GetDeviceInterfaceLibPath(), "C:\\Program Files\\Dunmere\\DeviceControlClient.dll")
        << "built once";
}

TEST_F(DriverSettings, TheControlPanelPathComesFromThe32BitView)
{
    // Both views hold a complete pair, so a value taken from the wrong one shows in the path. The
    // 32-bit pair is written last because in a 32-bit process both views are the same key.
    WriteText("SoftwarePath", "C:\\Wrong", 0);
    WriteText("ControlPanelApp", "Wrong.exe", 0);
    WriteText("SoftwarePath", "C:\\Program Files (x86)\\Dunmere", KEY_WOW64_32KEY);
    WriteText("ControlPanelApp", "TesselPanel.exe", KEY_WOW64_32KEY);
    const char* path = GetControlPanelAppPath();
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "C:\\Program Files (x86)\\Dunmere\\TesselPanel.exe");
}

TEST_F(DriverSettings, LastPathIsReadFromTheDevicesInstanceKey)
{
    std::uint8_t block[kDeviceInfoBlockBytes] = {};
    // Gives the 32 naming bytes distinct values, 00 to 0F and F0 to FF, so a byte taken from the
    // wrong place or in the wrong order names another key.
    for (int i = 0; i < 16; ++i)
    {
        block[i] = static_cast<std::uint8_t>(i);
        block[152 + i] = static_cast<std::uint8_t>(0xF0 + i);
    }
    char path[kSettingsValueBytes];
    EXPECT_FALSE(ReadLastPath(block, path)) << "no instance key yet";
    EXPECT_EQ(OpenDeviceInstanceKey(block), nullptr);

    const std::string instance =
        std::string(kDriverSettingsKey) +
        "\\000102030405060708090A0B0C0D0E0F\\Instances\\F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
    HKEY key = nullptr;
    // Creates the missing keys along the path too, in the 32-bit view where the instance key is
    // looked up.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, instance.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(ReadLastPath(block, path)) << "no LastPath yet";
    // Stored without its NUL: read terminated all the same.
    const std::string value = "\\\\?\\USB#VID_3E6D&PID_5C1B#1";
    ASSERT_EQ(RegSetValueExA(key, "LastPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
    EXPECT_TRUE(ReadLastPath(block, path));
    EXPECT_EQ(std::string(path), value);
    // A value that fills the buffer without a NUL does not fit.
    const std::string tooLong(kSettingsValueBytes, 'x');
    ASSERT_EQ(RegSetValueExA(key, "LastPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(tooLong.data()),
                             static_cast<DWORD>(tooLong.size())),
              ERROR_SUCCESS);
    // The buffer still holds the path of the successful read, so the empty string below proves
    // that the failure cleared it.
    EXPECT_FALSE(ReadLastPath(block, path));
    EXPECT_STREQ(path, "");
    RegCloseKey(key);
}

} // namespace
} // namespace tessel::asio
