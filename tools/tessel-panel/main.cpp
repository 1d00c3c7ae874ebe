// tessel-panel: the control panel on a simulated Tessel, in a window. It builds a machine in a state folder
// (a fresh registry store, the package registered as its installation leaves it, a Tessel plugged in, in real
// time) and runs the control panel's entry in this process on the X11 back end: on the display DISPLAY names,
// or on an X server of its own when none is named. As the control panel is a 32-bit program, the process is a
// 32-bit one from then on.
#include "PanelOptions.h"
#include "PanelWindow.h"

#include "panel/Application.h"

#include <PackageRegistration.h>
#include <SimulatedTessel.h>
#include <StateFolder.h>

#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>
#include <tessel/um/VirtualXServer.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

namespace tessel::panel
{

namespace
{

using Clock = std::chrono::steady_clock;

// How long the device may take to show as connected (the control panel searches for it every 1.5 s).
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr uint32_t kConverterDelayFrames = 24;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// What the watching thread saw of the program.
struct Watch
{
    bool shown = false;
    bool connected = false;
    bool screenshotWritten = false;
};

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// Watches the program from its start: the window, the device connected, the screenshot, the time it stays
// open. `ended` tells it the program's entry returned.
Watch WatchProgram(const PanelOptions& options, const std::atomic<bool>& ended)
{
    Watch watch;
    const Clock::time_point started = Clock::now();
    std::optional<PanelWindow> window = PanelWindow::WaitForShown(started + kConnectTimeout);
    if (!window)
    {
        std::cout << "The control panel's window did not show\n";
        return watch;
    }
    watch.shown = true;
    std::cout << "The control panel's window is open\n";
    const std::wstring attached = window->AttachedText();
    while (!ended && Clock::now() < started + kConnectTimeout)
    {
        if (!attached.empty() && window->AttachedStateText() == attached)
        {
            watch.connected = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (watch.connected)
        std::cout << "It shows \"" << Narrow(attached) << "\" and the installed version \""
                  << Narrow(window->VersionText()) << "\"\n";
    else if (!ended)
        std::cout << "The Tessel did not show as connected within " << kConnectTimeout.count() << " s\n";

    if (watch.connected && options.screenshot)
    {
        watch.screenshotWritten =
            window->WriteScreenshot(options.screenshot->string(), Clock::now() + std::chrono::seconds(1));
        std::cout << (watch.screenshotWritten ? "Wrote the main window to "
                                              : "Could not write the main window to ")
                  << options.screenshot->string() << "\n";
    }
    if (options.seconds)
    {
        const Clock::time_point close = started + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(*options.seconds));
        while (!ended && Clock::now() < close)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    else if (!options.screenshot && watch.connected)
    {
        return watch; // open until the user closes it
    }
    if (!ended)
        window->RequestExit();
    return watch;
}

// Stores the renderer as the control panel's setting, where its next start reads it.
bool StoreRenderer(PanelRenderer renderer)
{
    const Vosk::RCPtr<Vosk::LApplication> settings = Vosk::LApplication::Create(
        Vosk::RCPtr<Vosk::LControlFactory>(), Vosk::ConstRCPtr<Vosk::LStringTable>(), L"", 0x409);
    return settings->SetRendererType(static_cast<std::int32_t>(renderer));
}

int RunPanel(const PanelOptions& options)
{
    // The display first: the control panel's windows appear on it from the start.
    std::optional<um::VirtualXServer> server;
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    if (display.empty())
    {
        const std::string program = um::VirtualXServer::FindProgram();
        server.emplace();
        if (program.empty() || !server->Start(program, kScreenWidth, kScreenHeight))
        {
            std::cerr
                << "tessel-panel: no DISPLAY is set and Xvfb could not be started (scripts/install-deps "
                   "installs it)\n";
            return 1;
        }
        display = server->Name();
        std::cout << "Started Xvfb on display " << display << "\n";
    }
    if (!um::UseX11Display(display))
    {
        std::cerr << "tessel-panel: cannot show windows on display " << display
                  << " (it must be a 24-bit true-colour screen)\n";
        return 1;
    }

    int status = 1;
    {
        machine::StateFolder state(options.state, "tessel-panel");
        std::cout << "State folder " << state.Path().string() << (state.Temporary() ? " (temporary)" : "")
                  << ": " << (state.FreshStore() ? "fresh" : "existing") << " registry store "
                  << state.RegistryFile().filename().string() << "\n";
        machine::UseInstallationOrRegisterPackage(
            {TESSEL_DRIVER_IMAGE, machine::WindowsPath(um::SystemDirectory())}, std::cout);

        machine::SimulatedTessel tessel(kConverterDelayFrames);
        const machine::SimulatedTessel::Arrival arrival = tessel.Plug();
        if (!arrival.started)
        {
            std::cout << "The Tessel was plugged in but its driver did not start\n";
        }
        else
        {
            std::cout << "Plugged in a Corvid Tessel: device " << arrival.instanceId << "\n";
            std::cout << "Starting the control panel at " << options.dpi << " DPI\n" << std::flush;
            um::SetDpi(options.dpi);
            // Every handle from here on is a 32-bit caller's, as the control panel's are.
            um::SetProcessIs32Bit(true);
            if (options.renderer && !StoreRenderer(*options.renderer))
            {
                std::cout << "Could not store the renderer in the control panel's settings\n";
            }
            std::atomic<bool> ended = false;
            Watch watch;
            std::thread watcher([&] { watch = WatchProgram(options, ended); });
            wchar_t commandLine[] = L"";
            const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWNORMAL);
            ended = true;
            watcher.join();
            um::SetProcessIs32Bit(false);
            std::cout << "The control panel ended with exit code " << exitCode << "\n";
            const bool screenshotDone = !options.screenshot || watch.screenshotWritten;
            status = exitCode == 0 && watch.shown && screenshotDone ? 0 : 1;
            const std::string leaks = tessel.Unplug();
            std::cout << "Unplugged the Tessel; the driver unloaded"
                      << (leaks.empty() ? std::string() : ", leaving in the pool: " + leaks) << "\n";
        }
    }
    // The X windows go before the server does.
    um::UseHeadlessDisplay();
    return status;
}

} // namespace

} // namespace tessel::panel

// Under the leak sanitizer: fontconfig's font patterns and sets, which the system GDI+ library keeps for the
// life of the process (its shutdown, which would free them, aborts inside fontconfig, so gdiplus.dll never
// calls it), are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    using namespace tessel::panel;
    const ParsedOptions parsed = ParsePanelOptions({argv + 1, argv + argc});
    if (std::holds_alternative<HelpRequested>(parsed))
    {
        std::cout << kPanelUsage;
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed))
    {
        std::cerr << "tessel-panel: " << error->message << "\n" << kPanelUsage;
        return 2;
    }
    try
    {
        return RunPanel(std::get<PanelOptions>(parsed));
    }
    catch (const std::exception& failure)
    {
        std::cout.flush();
        std::cerr << "tessel-panel: " << failure.what() << "\n";
        return 1;
    }
}
