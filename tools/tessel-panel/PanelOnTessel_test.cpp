// The control panel on a simulated Tessel, headless and in virtual time: the package registered as its
// installation leaves it, the real driver image and client library, and the control panel's entry in this
// process. What the driver reports shows in the views, and what a person changes there reaches the driver.
#include "panel/testing/ProgramRun.h"

#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/ListBox.h"
#include "testing/AsioTestHost.h"

#include <ControlFilterDevices.h>
#include <ControlFilterHandle.h>
#include <ControlPropertySets.h>
#include <PackageRegistration.h>
#include <testing/TesselMachine.h>
#include <LowMemory.h>
#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>

#include <WaitFor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;
using Testing::HasEnded;
using Testing::MainWindow;
using Testing::PanelShell;
using Testing::PressAltF4;
using Testing::ProgramThread;
using Testing::StartProgram;

constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

std::wstring RateButton(double rate)
{
    return L"viewDevice/panelDriverStandardProperties/panelSampleRate/button" +
           std::to_wstring(static_cast<long>(rate));
}

constexpr wchar_t kAttachedState[] = L"viewDevice/labelAttachedState";
constexpr wchar_t kClockCombo[] = L"viewDevice/panelDriverStandardProperties/comboBoxClockSource";
constexpr wchar_t kRatePanel[] = L"viewDevice/panelDriverStandardProperties/panelSampleRate";
constexpr wchar_t kBufferPanel[] = L"viewDevice/panelDriverStandardProperties/panelBufferSize";

class PanelOnTessel : public ::testing::Test
{
protected:
    PanelOnTessel()
    {
        tessel::machine::RegisterPackage(
            {DRIVER_IMAGE_PATH, tessel::machine::WindowsPath(tessel::um::SystemDirectory())});
        tessel::um::SetScreenSize(1024, 768);
        tessel::um::SetWorkArea(RECT{0, 0, 1024, 728});
        tessel::um::SetDpi(96);
        tessel::um::TakeMessageBoxes();
        tessel::um::CaptureDebugOutput(true);
    }
    ~PanelOnTessel() override
    {
        tessel::um::SetProcessIs32Bit(false);
        tessel::um::CaptureDebugOutput(false);
    }

    // Steps the clock by the redraw period (the driver, the library and the program all run on it) until
    // the condition holds.
    bool Until(const std::function<bool()>& condition)
    {
        return tessel::WaitFor(
            [&]
            {
                if (condition())
                {
                    return true;
                }
                m_machine.AdvanceMilliseconds(33);
                return false;
            });
    }
    Testing::Until Stepping()
    {
        return [this](const std::function<bool()>& condition) { return Until(condition); };
    }

    // Starts the control panel as the 32-bit program it is and waits for its window.
    HWND Start(PanelShell& shell)
    {
        tessel::um::SetProcessIs32Bit(true);
        m_program = StartProgram(shell);
        HWND window = nullptr;
        EXPECT_TRUE(Until([&] { return (window = MainWindow()) != nullptr && IsWindowVisible(window); }));
        return window;
    }
    void End()
    {
        PressAltF4();
        ASSERT_TRUE(Until([&] { return HasEnded(m_program); }));
        EXPECT_EQ(m_program.get(), 0);
        EXPECT_FALSE(ApplicationInstance);
    }

    // The client library's calls so far, in order, from its log on the debugger output
    // ("DeviceControlClient: <export> [<id>] -> <answer>").
    const std::vector<std::string>& LibraryCalls()
    {
        std::istringstream lines(tessel::um::TakeDebugOutput());
        constexpr std::string_view kPrefix = "DeviceControlClient: ";
        for (std::string line; std::getline(lines, line);)
        {
            if (line.starts_with(kPrefix))
            {
                m_calls.push_back(line.substr(kPrefix.size()));
            }
        }
        return m_calls;
    }
    std::size_t CountCalls(const std::string& call)
    {
        const std::vector<std::string>& calls = LibraryCalls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    // Whether the rate button of the rate is the one checked, polled on the program's thread.
    bool ShowsRate(ProgramThread& thread, double rate)
    {
        return Until(
            [&]
            {
                bool shown = false;
                thread.Run(
                    [&]
                    {
                        const RCPtr<LControl> button = ProgramThread::Find(RateButton(rate));
                        const auto* checked = dynamic_cast<LButton*>(button.Get());
                        shown = checked != nullptr && checked->IsChecked();
                    });
                return shown;
            });
    }
    bool ShowsBufferSize(ProgramThread& thread, ULONG frames)
    {
        return Until(
            [&] {
                return thread.TextOf(std::wstring(kBufferPanel) + L"/labelValue") == std::to_wstring(frames);
            });
    }

    bool ShowsAttached(ProgramThread& thread, bool attached)
    {
        return Until(
            [&] {
                return thread.TextOf(kAttachedState) ==
                       (attached ? L"Hardware Connected" : L"Hardware Not Connected");
            });
    }

    // Clicks the control and waits until the program has taken the click.
    void ClickAndWait(ProgramThread& thread, const std::wstring& path)
    {
        thread.Click(path);
        ASSERT_TRUE(Until(
            [&]
            {
                bool pending = true;
                thread.Run(
                    [&]
                    {
                        MSG message;
                        pending = PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE) !=
                                  FALSE;
                    });
                return !pending;
            }));
    }

    // The driver's own value, through a control-filter handle of the test's.
    static ULONG DriverValue(DeviceProperty id)
    {
        tessel::devicecontrol::ControlFilterHandle handle(
            tessel::devicecontrol::PresentControlFilters().at(0).path, false);
        ULONG value = 0;
        EXPECT_TRUE(handle.Get(DevicePropertySetGuid, static_cast<ULONG>(id), &value, sizeof value));
        return value;
    }

    TesselMachine m_machine{DRIVER_IMAGE_PATH, MachineTime::Virtual};
    std::future<int> m_program;
    std::vector<std::string> m_calls;
};

TEST_F(PanelOnTessel, ShowsTheTesselAndChangesItsRateAndBufferSizeThroughTheDriver)
{
    ASSERT_TRUE(m_machine.Plug(1));
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    ASSERT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Connected"; }));

    // The connection, as the engine makes it: the search, the earlier connection dropped, the connection
    // with the requests for the ranges and the values, the device's facts.
    ASSERT_GE(LibraryCalls().size(), 7u) << "the connection's calls";
    const std::vector<std::string> start(LibraryCalls().begin(), LibraryCalls().begin() + 7);
    EXPECT_EQ(start, (std::vector<std::string>{"ZDCI_FindDevices -> 0", "ZDCI_DisconnectDevice -> -2",
                                               "ZDCI_DisconnectDevice -> -2", "ZDCI_ConnectDevice -> 0",
                                               "ZDCI_RequestParamRanges -> 0", "ZDCI_RequestParamValues -> 0",
                                               "ZDCI_GetDeviceInfo -> 0"}));
    EXPECT_EQ(thread.TextOf(L"viewDevice/labelVersionNumber"), L"1.0.0");

    // The rates the driver lists, its own checked; the driver's buffer size; its clock sources.
    const double current = DriverValue(DeviceProperty::SampleRate);
    ASSERT_TRUE(ShowsRate(thread, current));
    thread.Run(
        [&]
        {
            for (double rate : kRates)
            {
                const RCPtr<LControl> button = ProgramThread::Find(RateButton(rate));
                ASSERT_TRUE(button) << rate;
                EXPECT_TRUE(button->IsEnabled(1)) << rate;
                EXPECT_EQ(dynamic_cast<LButton*>(button.Get())->IsChecked(), rate == current) << rate;
            }
            const auto* clock = dynamic_cast<LComboBox*>(ProgramThread::Find(kClockCombo).Get());
            ASSERT_NE(clock, nullptr);
            ASSERT_TRUE(clock->GetList());
            EXPECT_GE(clock->GetList()->GetItemCount(), 1u);
            EXPECT_EQ(clock->GetSelectedIndex(), 0);
            EXPECT_TRUE(clock->IsEnabled(1));
        });
    const ULONG bufferSize = DriverValue(DeviceProperty::BufferSize);
    EXPECT_TRUE(ShowsBufferSize(thread, bufferSize));

    // A rate button: exactly one change of the rate reaches the library, and the driver runs at it.
    const double chosen = current == 48000.0 ? 96000.0 : 48000.0;
    thread.Click(RateButton(chosen));
    ASSERT_TRUE(Until([&] { return m_machine.DeviceSampleRate(1) == static_cast<uint32_t>(chosen); }));
    EXPECT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Connected"; }));
    m_machine.AdvanceMilliseconds(3000);
    EXPECT_EQ(CountCalls("ZDCI_SetParamValue 4 -> 0"), 1u)
        << "the rate coming back from the device is not sent again";
    EXPECT_EQ(DriverValue(DeviceProperty::SampleRate), static_cast<ULONG>(chosen));

    // One step of the buffer size: the preferred size reaches the driver.
    thread.Click(std::wstring(kBufferPanel) + L"/buttonInc");
    ASSERT_TRUE(Until([&] { return DriverValue(DeviceProperty::BufferSize) != bufferSize; }));
    EXPECT_GT(DriverValue(DeviceProperty::BufferSize), bufferSize);
    // The library notes the call with its answer once the call returns, after the driver has the size.
    EXPECT_TRUE(Until([&] { return CountCalls("ZDCI_SetParamValue 2 -> 0") >= 1; }));

    End();
    EXPECT_EQ(m_machine.Finish(), "");
}

TEST_F(PanelOnTessel, FollowsAStreamOnTheDriverAndTheTesselLeaving)
{
    ASSERT_TRUE(m_machine.Plug(1));
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    ASSERT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Connected"; }));
    EXPECT_TRUE(Until([&] { return thread.TextOf(L"viewDevice/labelStreamingStatus") == L"Not Streaming"; }));

    // An ASIO host as wide as the control panel streams through the control filter.
    {
        tessel::control_test::Client client;
        ASSERT_TRUE(client.IsOpen());
        const ULONG frames = DriverValue(DeviceProperty::BufferSize);
        tessel::LowMemory memory(8 * frames * sizeof(LONG));
        ASSERT_NE(memory.Data(), nullptr);
        tessel::control_test::AsioTestHost host(client, static_cast<LONG*>(memory.Data()), frames);
        ASSERT_EQ(host.Map(true), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(host.SetEvents(true), static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_EQ(
            client.SetUlong(AsioStreamPropertySetGuid, static_cast<ULONG>(AsioStreamProperty::Start), 0),
            static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(Until([&] { return thread.TextOf(L"viewDevice/labelStreamingStatus") == L"Streaming"; }));
        for (AsioStreamProperty release :
             {AsioStreamProperty::Stop, AsioStreamProperty::ReleaseBufferEvents,
              AsioStreamProperty::ReleaseInputBuffers, AsioStreamProperty::ReleaseOutputBuffers})
        {
            EXPECT_EQ(client.SetUlong(AsioStreamPropertySetGuid, static_cast<ULONG>(release), 0),
                      static_cast<DWORD>(ERROR_SUCCESS));
        }
    }
    EXPECT_TRUE(Until([&] { return thread.TextOf(L"viewDevice/labelStreamingStatus") == L"Not Streaming"; }));

    // Unplugged: the view says so, and the clock and the rates cannot be chosen.
    m_machine.Unplug(1);
    EXPECT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Not Connected"; }));
    thread.Run(
        [&]
        {
            EXPECT_FALSE(ProgramThread::Find(kClockCombo)->IsEnabled(1));
            EXPECT_FALSE(ProgramThread::Find(kRatePanel)->IsEnabled(1));
        });

    End();
    EXPECT_EQ(m_machine.Finish(), "");
}

TEST_F(PanelOnTessel, ShowsTheRateAndBufferSizeTheTesselComesBackWith)
{
    ASSERT_TRUE(m_machine.Plug(1));
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    const double first = DriverValue(DeviceProperty::SampleRate);
    const ULONG firstSize = DriverValue(DeviceProperty::BufferSize);
    ASSERT_TRUE(ShowsRate(thread, first));
    ASSERT_TRUE(ShowsBufferSize(thread, firstSize));

    // Another rate and buffer size from the panel, while the device is there.
    const double chosen = first == 48000.0 ? 96000.0 : 48000.0;
    thread.Click(RateButton(chosen));
    ASSERT_TRUE(Until([&] { return DriverValue(DeviceProperty::SampleRate) == chosen; }));
    thread.Click(std::wstring(kBufferPanel) + L"/buttonInc");
    ASSERT_TRUE(Until([&] { return DriverValue(DeviceProperty::BufferSize) != firstSize; }));
    ASSERT_TRUE(ShowsRate(thread, chosen));
    ASSERT_TRUE(ShowsBufferSize(thread, DriverValue(DeviceProperty::BufferSize)));

    // Unplugged, the driver unloads with its only device; plugged back, the device starts afresh, at the
    // driver's own rate and size rather than the ones the panel chose before.
    m_machine.Unplug(1);
    ASSERT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Not Connected"; }));
    ASSERT_TRUE(m_machine.Plug(1));
    ASSERT_TRUE(
        Until([&] { return thread.TextOf(L"viewDevice/labelAttachedState") == L"Hardware Connected"; }));
    const double back = DriverValue(DeviceProperty::SampleRate);
    const ULONG backSize = DriverValue(DeviceProperty::BufferSize);
    ASSERT_NE(back, chosen) << "the device came back at the rate it left with";
    ASSERT_EQ(backSize, firstSize) << "the device came back with the buffer size it left with";
    EXPECT_TRUE(ShowsRate(thread, back));
    EXPECT_TRUE(ShowsBufferSize(thread, backSize));
    EXPECT_EQ(m_machine.DeviceSampleRate(1), static_cast<uint32_t>(back));

    End();
    EXPECT_EQ(m_machine.Finish(), "");
}

// Pixels of the rectangle that differ from its top left corner: the ink of a text on a plain ground.
std::size_t InkIn(HWND window, const RECT& rect)
{
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> image = tessel::um::ReadClientImage(window, &width, &height);
    if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height)
    {
        return 0;
    }
    const uint32_t ground = image[static_cast<std::size_t>(rect.top * width + rect.left)];
    std::size_t ink = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            ink += image[static_cast<std::size_t>(y * width + x)] != ground ? 1 : 0;
        }
    }
    return ink;
}

TEST_F(PanelOnTessel, WithoutATesselTheWindowSaysItIsNotConnected)
{
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    EXPECT_TRUE(ShowsAttached(thread, false));
    const RECT label = thread.ClientRectOf(kAttachedState);
    EXPECT_TRUE(Until([&] { return InkIn(window, label) > 0; })) << "the line is not blank";
    thread.Run([&] { EXPECT_FALSE(ProgramThread::Find(kClockCombo)->IsEnabled(1)); });
    End();
}

TEST_F(PanelOnTessel, WithoutATesselAChangedValueGoesBackToTheOneInEffect)
{
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    const std::wstring value = std::wstring(kBufferPanel) + L"/labelValue";
    std::wstring shown;
    EXPECT_TRUE(Until([&] { return !(shown = thread.TextOf(value)).empty(); }));

    // Nothing runs at the next size: the panel shows the size it showed.
    ClickAndWait(thread, std::wstring(kBufferPanel) + L"/buttonInc");
    EXPECT_TRUE(Until([&] { return thread.TextOf(value) == shown; }));
    m_machine.AdvanceMilliseconds(2000);
    EXPECT_EQ(thread.TextOf(value), shown);
    EXPECT_EQ(CountCalls("ZDCI_SetParamValue 2 -> 0"), 0u);
    End();
}

TEST_F(PanelOnTessel, FindsATesselPluggedInAfterTheStart)
{
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    m_machine.AdvanceMilliseconds(5000);

    ASSERT_TRUE(m_machine.Plug(1));
    // The program runs until End: a failure here goes on to it.
    const bool found = ShowsAttached(thread, true);
    EXPECT_TRUE(found) << "the Tessel plugged in later is shown";
    if (found)
    {
        const double current = DriverValue(DeviceProperty::SampleRate);
        EXPECT_TRUE(ShowsRate(thread, current));
        EXPECT_TRUE(ShowsBufferSize(thread, DriverValue(DeviceProperty::BufferSize)));

        // And it takes what the panel changes.
        const double chosen = current == 48000.0 ? 96000.0 : 48000.0;
        thread.Click(RateButton(chosen));
        EXPECT_TRUE(Until([&] { return m_machine.DeviceSampleRate(1) == static_cast<uint32_t>(chosen); }));
        EXPECT_TRUE(ShowsRate(thread, chosen));
    }
    End();
    EXPECT_EQ(m_machine.Finish(), "");
}

TEST_F(PanelOnTessel, AfterARateChangeTheCheckedRateIsTheOneTheTesselRuns)
{
    ASSERT_TRUE(m_machine.Plug(1));
    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    ASSERT_TRUE(ShowsAttached(thread, true));
    const double first = DriverValue(DeviceProperty::SampleRate);
    ASSERT_TRUE(ShowsRate(thread, first));

    // A size chosen while the Tessel is away reaches nothing. Back, a rate chosen as soon as the window
    // shows the Tessel reaches it.
    m_machine.Unplug(1);
    ASSERT_TRUE(ShowsAttached(thread, false));
    ClickAndWait(thread, std::wstring(kBufferPanel) + L"/buttonInc");
    ASSERT_TRUE(m_machine.Plug(1));
    ASSERT_TRUE(ShowsAttached(thread, true));
    const double second = first == 48000.0 ? 96000.0 : 48000.0;
    ClickAndWait(thread, RateButton(second));
    EXPECT_TRUE(Until([&] { return m_machine.DeviceSampleRate(1) == static_cast<uint32_t>(second); }));
    EXPECT_TRUE(ShowsRate(thread, m_machine.DeviceSampleRate(1)));

    // A rate the Tessel refuses (it stalls every request for its sampling frequency) leaves its own
    // rate checked.
    const double running = m_machine.DeviceSampleRate(1);
    const double refused = running == first ? second : first;
    m_machine.FailDeviceRequests(1, {0x01, 0x21, 0x0100, false});
    ClickAndWait(thread, RateButton(refused));
    EXPECT_TRUE(Until([&] { return CountCalls("ZDCI_SetParamValue 4 -> -6") == 1; })) << "refused";
    EXPECT_TRUE(ShowsRate(thread, running));
    m_machine.AdvanceMilliseconds(2000);
    EXPECT_EQ(m_machine.DeviceSampleRate(1), static_cast<uint32_t>(running));
    EXPECT_TRUE(ShowsRate(thread, running)) << "and stays checked";

    End();
    EXPECT_EQ(m_machine.Finish(), "");
}

TEST_F(PanelOnTessel, WithoutTheClientLibraryTheDefaultsShow)
{
    // The installation names a library that is not there.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}", 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring missing = L"Missing.dll";
    RegSetValueExW(key, L"DeviceInterfaceLib", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                   static_cast<DWORD>((missing.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);

    PanelShell shell(ApplicationInstance);
    const HWND window = Start(shell);
    ASSERT_NE(window, nullptr);
    ProgramThread thread(window, Stepping());
    EXPECT_TRUE(Until(
        [&]
        {
            bool only44100 = false;
            thread.Run(
                [&]
                {
                    only44100 = true;
                    for (double rate : kRates)
                    {
                        const RCPtr<LControl> button = ProgramThread::Find(RateButton(rate));
                        only44100 = only44100 && button && button->IsEnabled(0) == (rate == 44100.0);
                    }
                });
            return only44100;
        }));
    End();
}

} // namespace
} // namespace Vosk
