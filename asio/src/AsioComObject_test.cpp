// The driver object's operations that need no device, through the server as a host loads it.
#include <objbase.h>
#include <windows.h>

#include <AsioDriverInterface.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>
#include <tessel/um/WindowTable.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

constexpr char kSettingsKey[] = "Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

void WriteSetting(const char* name, const std::string& value, REGSAM view)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class AsioDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::wstring server;
        for (char c : tessel::um::SystemDirectory() + "/AsioBridge.dll")
            server.push_back(c == '/' ? L'\\' : static_cast<WCHAR>(c));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                  L"CLSID\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}\\InprocServer32", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                 static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        if (driver_ != nullptr)
        {
            EXPECT_EQ(driver_->Release(), 0u);
        }
        CoUninitialize();
    }

    IAsio* Create()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_TesselAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                                   CLSID_TesselAsioDriver, reinterpret_cast<void**>(&driver_)),
                  S_OK);
        return driver_;
    }

    tessel::registry::TemporaryRegistry registry_;
    IAsio* driver_ = nullptr;
};

TEST_F(AsioDriver, InitWithoutAnOpenDeviceFailsAndSaysWhy)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    char message[128];
    std::memset(message, 'x', sizeof message);
    driver->getErrorMessage(message);
    EXPECT_STREQ(message, "") << "no error before init";

    EXPECT_EQ(driver->init(nullptr), 0);
    driver->getErrorMessage(message);
    EXPECT_STREQ(message, "No hardware was found.");
    driver->getErrorMessage(nullptr);
    EXPECT_EQ(driver->getDriverVersion(), 0);
}

TEST_F(AsioDriver, TheDriverNameComesFromTheRegistryBoundedTo31Characters)
{
    // Read from the 32-bit view, as the host's registration is.
    WriteSetting("DriverName", "Corvid Tessel", KEY_WOW64_32KEY);
    WriteSetting("DriverName", "in the wrong view", KEY_WOW64_64KEY);
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    char name[32];
    std::memset(name, 'x', sizeof name);
    driver->getDriverName(name);
    EXPECT_STREQ(name, "Corvid Tessel ASIO");
    driver->getDriverName(nullptr);
}

TEST_F(AsioDriver, ALongDriverNameIsCutAndTerminated)
{
    WriteSetting("DriverName", std::string(200, 'n'), KEY_WOW64_32KEY);
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    char name[40];
    std::memset(name, 'x', sizeof name);
    driver->getDriverName(name);
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(name[32], 'x') << "nothing is written past 32 characters";
}

TEST_F(AsioDriver, WithoutADriverNameTheNameIsEmpty)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    char name[32];
    std::memset(name, 'x', sizeof name);
    driver->getDriverName(name);
    EXPECT_STREQ(name, "");
}

TEST_F(AsioDriver, TheControlPanelIsBroughtForwardWhenItIsOpen)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    // Without the panel's window and without ControlPanelApp there is nothing to do.
    EXPECT_EQ(driver->controlPanel(), ASE_OK);

    HWND panel =
        tessel::um::RegisterWindow(L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel", L"Tessel");
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    const auto state = tessel::um::WindowStateOf(panel);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->visible);
    EXPECT_EQ(state->lastShowCommand, SW_SHOW);
    EXPECT_EQ(tessel::um::ForegroundWindow(), panel);
    tessel::um::UnregisterWindow(panel);
}

constexpr AsioLong FourCc(const char (&text)[5])
{
    return static_cast<AsioLong>((static_cast<AsioULong>(text[0]) << 24) |
                                 (static_cast<AsioULong>(text[1]) << 16) |
                                 (static_cast<AsioULong>(text[2]) << 8) | static_cast<AsioULong>(text[3]));
}

TEST_F(AsioDriver, FutureAnswersItsSelectorsAndChecksItsParameter)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    struct Case
    {
        AsioLong selector;
        AsioError expected;
    };
    const Case plain[] = {
        {kAsioEnableTimeCodeRead, ASE_SUCCESS},
        {kAsioDisableTimeCodeRead, ASE_SUCCESS},
        {kAsioCanInputMonitor, ASE_SUCCESS},
        {kAsioCanTimeInfo, ASE_SUCCESS},
        {kAsioCanTimeCode, ASE_SUCCESS},
        {FourCc("Dg03"), ASE_SUCCESS},
        {FourCc("PT02"), ASE_SUCCESS},
        {FourCc("PT03"), ASE_InvalidParameter},
        {FourCc("PT04"), ASE_InvalidParameter},
        {FourCc("PT07"), ASE_InvalidParameter},
        {12345, ASE_NotPresent},
        {FourCc("PT10"), ASE_NotPresent},
    };
    for (const Case& c : plain)
        EXPECT_EQ(driver->future(c.selector, nullptr), c.expected) << std::hex << c.selector;

    // Selectors that read or write their parameter refuse a null one.
    for (const char* selector : {"Dg01", "PT05", "PT06"})
    {
        const char(&name)[5] = *reinterpret_cast<const char(*)[5]>(selector);
        EXPECT_EQ(driver->future(FourCc(name), nullptr), ASE_InvalidParameter) << selector;
    }

    AsioLong value = 77;
    EXPECT_EQ(driver->future(FourCc("PT05"), &value), ASE_SUCCESS);
    value = 0;
    EXPECT_EQ(driver->future(FourCc("PT06"), &value), ASE_SUCCESS);
    EXPECT_EQ(value, 77);

    value = -1;
    EXPECT_EQ(driver->future(FourCc("Dg01"), &value), ASE_SUCCESS);
    EXPECT_EQ(value, 0) << "no status polls without streaming";
}

} // namespace
