// The ASIO driver's tests as a host: the driver's server registered as its installer registers it, its
// settings written where the driver reads them, and a fixture that makes the driver object and lets it go.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <AsioDriverInterface.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <string>

namespace tessel::asio_test
{

inline constexpr char kSettingsKey[] =
    "Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

// A future() selector by its four characters.
constexpr AsioLong FourCc(const char (&text)[5])
{
    return static_cast<AsioLong>((static_cast<AsioULong>(text[0]) << 24) |
                                 (static_cast<AsioULong>(text[1]) << 16) |
                                 (static_cast<AsioULong>(text[2]) << 8) | static_cast<AsioULong>(text[3]));
}

inline std::string WindowsPath(const std::string& hostPath)
{
    std::string path = hostPath;
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

inline void WriteSetting(const char* name, const std::string& value, REGSAM view)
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

// The driver's class is served by AsioBridge.dll in the system directory.
inline void RegisterServer()
{
    std::wstring server;
    for (char c : WindowsPath(tessel::um::SystemDirectory()) + "\\AsioBridge.dll")
        server.push_back(static_cast<WCHAR>(c));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                              L"CLSID\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}\\InprocServer32", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                             static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A host with the server registered and COM started. Create() makes the driver object; the host's reference
// is the last one when the test lets it go.
class AsioHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RegisterServer());
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        ReleaseDriver();
        CoUninitialize();
    }

    IAsio* Create()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_TesselAsioDriver, nullptr, CLSCTX_INPROC_SERVER,
                                   CLSID_TesselAsioDriver, reinterpret_cast<void**>(&driver_)),
                  S_OK);
        return driver_;
    }
    void ReleaseDriver()
    {
        if (driver_ != nullptr)
        {
            EXPECT_EQ(driver_->Release(), 0u);
        }
        driver_ = nullptr;
    }

    IAsio* driver_ = nullptr;
};

} // namespace tessel::asio_test
