// SplashScreen: a picture with a progress bar under it, shown while the program loads. It runs on a thread of
// its own with its own window and message loop, so that it keeps painting while the UI thread is busy; the UI
// thread drives it only by posting thread messages (animate the bar, set it to a position, stop).
//
//   SplashScreen splash;
//   splash.SetImage(bitmap);
//   splash.Start();
//   splash.SetProgress(0, 100, 8);   // 0 to 100 over 8 seconds, a step every 250 ms
//   ...
//   splash.SetPosition(100);
//   splash.Stop();
#pragma once

#include "app/Bitmap.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Vosk
{

class SplashScreen
{
public:
    SplashScreen() = default;
    ~SplashScreen() { Stop(); }
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // Takes a copy of the bitmap's image, before Start; later calls keep the first image.
    void SetImage(const ConstRCPtr<LBitmap>& bitmap);
    // Starts the splash thread unless it runs, and waits up to 5 s for its window to be shown. Without an
    // image, or when the window cannot be made, the thread ends, the wait times out and the program goes on
    // without a splash.
    void Start();
    // Animates the bar from start towards end over the seconds, a step every 250 ms. A duration of 0 seconds
    // or less is refused.
    void SetProgress(std::int32_t start, std::int32_t end, std::int32_t seconds);
    // Sets the bar (0 to 100), ending any animation.
    void SetPosition(std::int32_t position);
    // Ends the thread, waiting up to 1 s for it, and releases the image; harmless when not running. A thread
    // that outlives the wait keeps the image until it ends.
    void Stop();

    bool IsRunning() const { return m_thread != nullptr; }
    // The splash window once Start has seen it shown; null otherwise.
    HWND GetWindow() const;

private:
    struct State;

    static DWORD WINAPI SplashThreadProc(LPVOID parameter);
    static LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void RunMessageLoop(State& state);

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    // The image, the ready event and the windows, shared with the thread for as long as it runs.
    std::shared_ptr<State> m_state;
};

} // namespace Vosk
