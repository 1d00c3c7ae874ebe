/*
 * Reaches into the running control panel from another thread. WaitForShown polls for the main
 * window, and the constructor puts Procedure in front of the window's own procedure. From then on
 * Run sends a private message with the address of a function, which Procedure calls on the
 * window's thread; the text readers and RequestExit go through it. WriteScreenshot instead polls
 * the presentation count from the calling thread.
 */
#include "PanelWindow.h"

#include "controls/Control.h"
#include "panel/Application.h"

#include <tessel/um/Desktop.h>

#include <thread>

namespace tessel::panel
{

namespace
{

using String = Vosk::StringT<wchar_t, char>;
using Clock = std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel";
constexpr UINT kRunWork = WM_APP + 0x72;
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// Set by the constructor and read by Procedure, which has no object to take it from; one variable
// serves the whole process, so it fits one subclassed window.
WNDPROC previousProcedure = nullptr;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the address of the caller's function object, which still exists because Run is
    // waiting in SendMessageW.
    if (message == kRunWork)
    {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return CallWindowProcW(previousProcedure, window, message, wParam, lParam);
}

std::wstring TextOf(const String& text)
{
    return std::wstring(text.GetChars(), static_cast<size_t>(text.GetLength()));
}

} // namespace

PanelWindow::PanelWindow(HWND window) : window_(window)
{
    previousProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
}

std::optional<PanelWindow> PanelWindow::WaitForShown(Clock::time_point deadline)
{
    for (;;)
    {
        // Looks before it checks the time, so a window already visible is found even when the
        // deadline has passed.
        const HWND window = FindWindowW(kWindowClass, nullptr);
        if (window != nullptr && IsWindowVisible(window))
            return PanelWindow(window);
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollPeriod);
    }
}

bool PanelWindow::Run(const std::function<void()>& work) const
{
    if (!IsWindow(window_))
        return false;
    // Sent, not posted: the call returns after the window's thread has handled the message, so
    // work that captures the caller's locals by reference can fill them.
    SendMessageW(window_, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
    return true;
}

std::wstring PanelWindow::DeviceViewText(const wchar_t* controlName) const
{
    std::wstring text;
    Run(
        [&]
        {
            if (!Vosk::ApplicationInstance || !Vosk::ApplicationInstance->GetRootWindow(0))
                return;
            Vosk::RCPtr<Vosk::LControl> control =
                Vosk::ApplicationInstance->GetRootWindow(0)->GetRootControl();
            // Goes down two levels: viewDevice from the root control, then the named control from
            // there. Once a step gives null, the control stays null and the text empty.
            for (const wchar_t* name : {L"viewDevice", controlName})
                control = control ? control->FindChild(String(name)) : Vosk::RCPtr<Vosk::LControl>();
            if (control)
                text = TextOf(control->GetText());
        });
    return text;
}

std::wstring PanelWindow::AttachedStateText() const
{
    return DeviceViewText(L"labelAttachedState");
}

std::wstring PanelWindow::VersionText() const
{
    return DeviceViewText(L"labelVersionNumber");
}

std::wstring PanelWindow::AttachedText() const
{
    std::wstring text;
    Run(
        [&]
        {
            String attached;
            if (Vosk::ApplicationInstance && Vosk::ApplicationInstance->GetApplicationStringTable() &&
                Vosk::ApplicationInstance->GetApplicationStringTable()->GetString(L"ATTACHED_STATE_ATTACHED",
                                                                                  attached))
                text = TextOf(attached);
        });
    return text;
}

bool PanelWindow::WriteScreenshot(const std::string& path, Clock::time_point deadline) const
{
    // The redraw timer presents what changed: two presentations from now include the latest change.
    const uint64_t presented = um::PresentCount(window_);
    // With 7 presentations counted at first, the loop waits for 9. At the deadline it stops
    // waiting and the picture is written all the same.
    while (um::PresentCount(window_) < presented + 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(kPollPeriod);
    return um::WriteClientPng(window_, path);
}

void PanelWindow::RequestExit() const
{
    Run(
        []
        {
            if (Vosk::ApplicationInstance)
                Vosk::ApplicationInstance->GetMainNotificationCenter()->Post(
                    Vosk::LNotification::Create(L"NID_APP_EXIT_REQ", Vosk::RCPtr<Vosk::LRefCountedObject>()));
        });
}

} // namespace tessel::panel
