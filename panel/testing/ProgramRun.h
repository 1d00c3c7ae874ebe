// The control panel program as a person starts it, for tests: its entry runs on a thread of its own in the
// test's process, on the headless desktop and a stepped clock, while the test reads the window, runs work on
// the program's thread and gives the program its input.
#pragma once

#include "app/MFCFrameworkApp.h"
#include "panel/Application.h"

#include "controls/Control.h"

#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>

#include <WaitFor.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace Vosk::Testing
{

using PanelShell = MFCFrameworkApp<LApplication>;

// Steps the clock until the condition holds: true, or false when it never did.
using Until = std::function<bool(const std::function<bool()>&)>;

inline constexpr wchar_t kMainWindowClass[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel";

inline HWND MainWindow()
{
    return FindWindowW(kMainWindowClass, nullptr);
}

// Runs the program's entry on a thread of its own, as the shell object's program: its exit code.
inline std::future<int> StartProgram(PanelShell&)
{
    return std::async(std::launch::async,
                      []
                      {
                          wchar_t line[] = L"";
                          return PanelShell::WinMainBody(GetModuleHandleW(nullptr), nullptr, line,
                                                         SW_SHOWDEFAULT, -1);
                      });
}

inline bool HasEnded(std::future<int>& program)
{
    return program.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Alt+F4 from the keyboard: the program's window has the focus and its thread takes the keys.
inline void PressAltF4()
{
    tessel::um::PressKey(VK_LMENU, true);
    tessel::um::PressKey(VK_F4, true);
    tessel::um::PressKey(VK_F4, false);
    tessel::um::PressKey(VK_LMENU, false);
}

// Runs work on the program's thread, inside its main window's procedure: the framework's windows and controls
// belong to that thread. The work is posted, so the test keeps stepping the clock until it has run.
class ProgramThread
{
public:
    ProgramThread(HWND window, Until until) : m_window(window), m_until(std::move(until))
    {
        s_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure)));
    }
    ~ProgramThread()
    {
        if (IsWindow(m_window))
        {
            SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_previous));
        }
    }
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;

    // True once the work has run.
    bool Run(std::function<void()> work)
    {
        m_work = std::move(work);
        m_done = false;
        PostMessageW(m_window, kRunWork, 0, reinterpret_cast<LPARAM>(this));
        return m_until([this] { return m_done.load(); });
    }

    // The control at the path of names below the root control ("viewDevice/buttonSupport"), on the program's
    // thread; null when there is none.
    static RCPtr<LControl> Find(const std::wstring& path)
    {
        RCPtr<LControl> control = ApplicationInstance->GetRootWindow(0)->GetRootControl();
        std::wstring rest = path;
        while (control && !rest.empty())
        {
            const std::size_t slash = rest.find(L'/');
            control = control->FindChild(StringT<wchar_t, char>(rest.substr(0, slash).c_str()));
            rest = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
        }
        return control;
    }

    // Where the control at the path lies in the main window's client area; all -1 when it is not there.
    RECT ClientRectOf(const std::wstring& path)
    {
        RECT rect{-1, -1, -1, -1};
        Run(
            [&]
            {
                if (const RCPtr<LControl> control = Find(path))
                {
                    const DoublePoint at = control->GetRootPosition();
                    const DoubleRect& bounds = control->GetBounds();
                    rect =
                        RECT{static_cast<LONG>(at.x), static_cast<LONG>(at.y),
                             static_cast<LONG>(at.x + bounds.width), static_cast<LONG>(at.y + bounds.height)};
                }
            });
        return rect;
    }

    // The text the control at the path shows; empty when it is not there.
    std::wstring TextOf(const std::wstring& path)
    {
        std::wstring text;
        Run(
            [&]
            {
                if (const RCPtr<LControl> control = Find(path))
                {
                    text.assign(control->GetText().GetChars(),
                                static_cast<std::size_t>(control->GetText().GetLength()));
                }
            });
        return text;
    }

    // A left click at the middle of the control at the path, through the desktop's pointer.
    void Click(const std::wstring& path)
    {
        const RECT rect = ClientRectOf(path);
        POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ClientToScreen(m_window, &centre);
        tessel::um::MovePointer(centre.x, centre.y);
        tessel::um::Click(VK_LBUTTON);
    }

private:
    static constexpr UINT kRunWork = WM_APP + 0x71;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kRunWork)
        {
            auto* self = reinterpret_cast<ProgramThread*>(lParam);
            self->m_work();
            self->m_done = true;
            return 0;
        }
        return CallWindowProcW(s_previous, window, message, wParam, lParam);
    }

    static inline WNDPROC s_previous = nullptr;
    HWND m_window;
    Until m_until;
    std::function<void()> m_work;
    std::atomic<bool> m_done{false};
};

} // namespace Vosk::Testing
