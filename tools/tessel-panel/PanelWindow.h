// The control panel's main window as the tool watches it from a thread of its own: the framework's windows
// and controls belong to the program's thread, so what the tool asks of them runs there, inside the window's
// procedure. Real time only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tessel::panel
{

class PanelWindow
{
public:
    // The program's main window once it is shown; nothing when it did not show by the deadline.
    static std::optional<PanelWindow> WaitForShown(std::chrono::steady_clock::time_point deadline);

    HWND Handle() const { return window_; }
    // Runs the work on the program's thread and returns when it has run; false when the window is gone.
    bool Run(const std::function<void()>& work) const;
    // The text of the device view's attached state, empty when the view or the window is gone.
    std::wstring AttachedStateText() const;
    // The installed version the device view shows, empty when the view or the window is gone.
    std::wstring VersionText() const;
    // The text the application shows for an attached device.
    std::wstring AttachedText() const;
    // Waits for drawing to present what changed (at most until the deadline), then writes the client area as
    // a PNG file.
    bool WriteScreenshot(const std::string& path, std::chrono::steady_clock::time_point deadline) const;
    // Asks the program to end, as Alt+F4 does.
    void RequestExit() const;

private:
    explicit PanelWindow(HWND window);
    // The text of the device view's control of that name.
    std::wstring DeviceViewText(const wchar_t* controlName) const;

    HWND window_;
};

} // namespace tessel::panel
