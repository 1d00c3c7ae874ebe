// The driver object's operations that need no device, through the server as a host loads it.
#include <objbase.h>
#include <windows.h>

#include <AsioDriverInterface.h>
#include <registry/TemporaryRegistry.h>

#include "AsioTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

using tessel::asio_test::FourCc;
using tessel::asio_test::WriteSetting;

namespace
{

// Checks how the driver object answers a host before any device is opened: its error text, name,
// control panel and selector calls. Each test obtains the object through Create() and makes its
// calls directly on the interface. Registry settings must be written before the name is read, so
// the name tests call WriteSetting first and then DriverName(), which creates the driver and reads
// the name into a guarded buffer.
class AsioDriver : public tessel::asio_test::AsioHost
{
protected:
    // The driver's name as a host reads it, into a buffer longer than the 32 characters the driver may write.
    std::string DriverName()
    {
        IAsio* driver = Create();
        if (driver == nullptr)
            return "(no driver)";
        char name[40];
        // The fill makes untouched bytes recognisable: name[32] must still be 'x' after the call.
        // If no terminator was written, the search below stops at the array's end and the string
        // shows all 40 characters.
        std::memset(name, 'x', sizeof name);
        driver->getDriverName(name);
        EXPECT_EQ(name[32], 'x') << "nothing is written past 32 characters";
        return std::string(name, std::find(std::begin(name), std::end(name), '\0'));
    }

    // As a fixture member it exists before SetUp and until after TearDown, so every WriteSetting
    // in a test body runs within its lifetime.
    tessel::registry::TemporaryRegistry registry_;
};

TEST_F(AsioDriver, InitWithoutAnOpenDeviceFailsAndSaysWhy)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    char message[128];
    // Prefilled so that the empty string expected before init must have been written by the
    // driver.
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
    // A decoy under the same value name: reading this view would give a different name and fail
    // the comparison.
    WriteSetting("DriverName", "in the wrong view", KEY_WOW64_64KEY);
    EXPECT_EQ(DriverName(), "Corvid Tessel ASIO");
    ASSERT_NE(driver_, nullptr);
    // No result to compare; the call only has to return when given a null buffer.
    driver_->getDriverName(nullptr);
}

TEST_F(AsioDriver, ALongDriverNameIsCutAndTerminated)
{
    WriteSetting("DriverName", std::string(200, 'n'), KEY_WOW64_32KEY);
    // The " ASIO" suffix falls beyond the cut: 31 letters plus the terminator fill exactly 32
    // bytes.
    EXPECT_EQ(DriverName(), std::string(31, 'n'));
}

TEST_F(AsioDriver, WithoutADriverNameTheNameIsEmpty)
{
    // Without the setting, not even the " ASIO" suffix appears on its own.
    EXPECT_EQ(DriverName(), "");
}

TEST_F(AsioDriver, TheControlPanelIsBroughtForwardWhenItIsOpen)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    // Without the panel's window and without ControlPanelApp there is nothing to do.
    EXPECT_EQ(driver->controlPanel(), ASE_OK);

    // The panel's main window, hidden and in the background.
    WNDCLASSW panelClass{};
    panelClass.lpfnWndProc = DefWindowProcW;
    panelClass.lpszClassName = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel";
    ASSERT_NE(RegisterClassW(&panelClass), 0);
    // WS_VISIBLE is left out, so the visibility check below can pass only if controlPanel() showed
    // the window.
    HWND panel = CreateWindowExW(0, panelClass.lpszClassName, L"Tessel", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(GetForegroundWindow(), panel);
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(panel);
    UnregisterClassW(panelClass.lpszClassName, nullptr);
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
        // Looping over the literals reduces them to pointers; the cast restores the array type,
        // which holds only for selectors of exactly four characters plus the terminator.
        const char(&name)[5] = *reinterpret_cast<const char(*)[5]>(selector);
        EXPECT_EQ(driver->future(FourCc(name), nullptr), ASE_InvalidParameter) << selector;
    }

    AsioLong value = 77;
    EXPECT_EQ(driver->future(FourCc("PT05"), &value), ASE_SUCCESS);
    // Cleared so that the 77 read back can come only from what PT05 stored in the driver.
    value = 0;
    EXPECT_EQ(driver->future(FourCc("PT06"), &value), ASE_SUCCESS);
    EXPECT_EQ(value, 77);

    // Starts at a value other than the expected 0, so a call that wrote nothing would be noticed.
    value = -1;
    EXPECT_EQ(driver->future(FourCc("Dg01"), &value), ASE_SUCCESS);
    EXPECT_EQ(value, 0) << "no status polls without streaming";
}

} // namespace
