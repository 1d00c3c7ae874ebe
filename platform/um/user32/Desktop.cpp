// The window manager's shared state: handle allocation, lookups, per-thread queues and procedure calls.
#include "Desktop.h"

#include "Display.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace tessel::user32
{

// Holds the state that threads share under one desktop mutex: the windows by handle, the classes,
// the timers and the message queues. A thread gets its queue on first use and owns it through a
// thread-local object, while the desktop keeps a weak reference; when the thread ends, that object
// removes the thread's windows and timers and releases waiting senders. The lookup members take no
// lock themselves, so their callers hold the mutex. Window procedures run without it. The surface
// and rectangle helpers work on their arguments alone.
void SurfaceImage::Resize(int32_t newWidth, int32_t newHeight)
{
    // Negative sizes count as 0, since the product below is computed unsigned.
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    if (newWidth == width && newHeight == height)
        return;
    // Pixels that the old image does not cover keep this fill value.
    std::vector<uint32_t> resized(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight),
                                  0xFF000000u);
    const int32_t keepWidth = std::min(width, newWidth);
    const int32_t keepHeight = std::min(height, newHeight);
    // Copied row by row because the row length changes. From 4x3 to 6x2, four pixels of two rows
    // are kept, and row 1 moves from index 4 to index 6.
    for (int32_t y = 0; y < keepHeight; ++y)
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, keepWidth,
                    resized.begin() + static_cast<ptrdiff_t>(y) * newWidth);
    pixels = std::move(resized);
    width = newWidth;
    height = newHeight;
}

Queue::Queue()
{
    core::InitializeEvent(&wake.header, true, false);
}

Desktop::Desktop()
{
    auto staticClass = std::make_shared<WindowClass>();
    staticClass->name = L"Static";
    staticClass->atom = nextAtom++;
    staticClass->proc = &StaticProc;
    // Lets FindClass offer the class to every module, after a class of the module's own with the
    // same name.
    staticClass->system = true;
    classes.push_back(staticClass);
    // comctl32's classes exist as soon as a program can create windows.
    auto progressClass = std::make_shared<WindowClass>();
    progressClass->name = L"msctls_progress32";
    progressClass->atom = nextAtom++;
    progressClass->proc = &ProgressProc;
    // Room for one pointer per window.
    progressClass->windowExtraBytes = sizeof(void*);
    progressClass->system = true;
    classes.push_back(progressClass);
}

Desktop& Desktop::Get()
{
    static Desktop desktop;
    // The back end starts once the window manager exists, since it calls back into it.
    static std::once_flag displayStarted;
    std::call_once(displayStarted, [] { desktop.display = StartDisplay(); });
    return desktop;
}

// A window marked destroyed counts as gone even while it is still in the map.
std::shared_ptr<Window> Desktop::Find(HWND handle) const
{
    auto it = windows.find(reinterpret_cast<uintptr_t>(handle));
    if (it == windows.end() || it->second->destroyed)
        return nullptr;
    return it->second;
}

HWND Desktop::AllocateHandle()
{
    uint16_t index;
    // Slots are reused from the oldest on, once more than 64 are free or the table has reached
    // 0xFFFF entries.
    if (!freeSlots.empty() && (freeSlots.size() > 64 || generations.size() >= 0xFFFF))
    {
        // Reuse slots only after a while, so that a freshly stale handle is not reused at once.
        index = freeSlots.front();
        freeSlots.pop_front();
    }
    else
    {
        index = static_cast<uint16_t>(generations.size());
        generations.push_back(0);
    }
    // The generation makes a reused slot give a new handle. Slot 5 with generation 1 gives (1 <<
    // 16 | 5) << 1 = 0x2000A below the process id, and with generation 2 it gives 0x4000A, so the
    // old handle no longer matches.
    uint16_t& generation = generations[index];
    generation = static_cast<uint16_t>(generation + 1 == 0 ? 1 : generation + 1);
    // Even values, as Windows' window handles are: never mistaken for HWND_BROADCAST or the special values.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(GetCurrentProcessId()) << kHandleProcessShift |
                                  (static_cast<uintptr_t>(generation) << 16 | index) << 1);
}

// The view may carry an atom in place of text: its data pointer is then a small number, which is
// compared and not read.
std::shared_ptr<WindowClass> Desktop::FindClass(std::wstring_view name, HINSTANCE instance) const
{
    std::shared_ptr<WindowClass> global;
    for (const auto& windowClass : classes)
    {
        const bool match =
            IS_INTRESOURCE(name.data())
                ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name.data()))
                : um::EqualNoCase(windowClass->name, name);
        if (!match)
            continue;
        // A module's own class first, then the application's global and the system's classes.
        if (windowClass->instance == instance && !windowClass->system)
            return windowClass;
        // The search goes on after such a match, in case the module's own class comes later in the
        // list. Without an instance, any class of that name will do.
        if (windowClass->system || (windowClass->style & CS_GLOBALCLASS) != 0 || instance == nullptr)
            global = windowClass;
    }
    return global;
}

// A client rectangle is relative to the parent's client area, so the offsets up the chain add up:
// a child at 10, 20 in a parent at 100, 130 lies at 110, 150 on the screen.
POINT Desktop::ClientOriginOnScreen(const Window& window) const
{
    POINT origin{window.clientRect.left, window.clientRect.top};
    for (HWND parent = window.parent; parent != nullptr;)
    {
        auto it = windows.find(reinterpret_cast<uintptr_t>(parent));
        if (it == windows.end())
            break;
        origin.x += it->second->clientRect.left;
        origin.y += it->second->clientRect.top;
        parent = it->second->parent;
    }
    return origin;
}

POINT Desktop::WindowOriginOnScreen(const Window& window) const
{
    POINT origin = ClientOriginOnScreen(window);
    // Both rectangles have the same origin, so their difference is the width of the frame: a
    // window at 100 with its client area at 108 moves the result 8 to the left.
    origin.x += window.windowRect.left - window.clientRect.left;
    origin.y += window.windowRect.top - window.clientRect.top;
    return origin;
}

// Null if the handle or one of its ancestors is no longer in the map.
HWND Desktop::TopLevelOf(HWND handle) const
{
    for (;;)
    {
        auto it = windows.find(reinterpret_cast<uintptr_t>(handle));
        if (it == windows.end())
            return nullptr;
        if (it->second->parent == nullptr)
            return handle;
        handle = it->second->parent;
    }
}

// Null for a thread that has no queue or has ended. The shared pointer returned keeps the queue
// usable while the caller works with it.
std::shared_ptr<Queue> Desktop::QueueOf(DWORD threadId) const
{
    auto it = queues.find(threadId);
    return it == queues.end() ? nullptr : it->second.lock();
}

namespace
{

// Ends a thread's queue: its windows go with it, senders waiting on it get 0.
struct QueueOwner
{
    std::shared_ptr<Queue> queue;

    // Runs at the end of the thread, as the object is thread-local. A thread that never asked for
    // its queue has nothing to clean up.
    ~QueueOwner()
    {
        if (!queue)
            return;
        Desktop& desktop = Desktop::Get();
        std::vector<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard lock(desktop.mutex);
            // Marked under the same lock that takes the queue out of the map.
            queue->alive = false;
            desktop.queues.erase(queue->threadId);
            // Taken over so that the senders can be released after the clean-up below.
            pending.assign(queue->sent.begin(), queue->sent.end());
            queue->sent.clear();
            for (auto it = desktop.timers.begin(); it != desktop.timers.end();)
            {
                if (it->second.threadId == queue->threadId)
                {
                    // Cancelled before the entry is erased, since the entry holds the schedule
                    // that the cancelling needs.
                    core::Clock::Get().Cancel(it->second.schedule);
                    it = desktop.timers.erase(it);
                }
                else
                    ++it;
            }
            for (auto& [handle, window] : desktop.windows)
            {
                if (window->threadId == queue->threadId)
                    window->destroyed = true; // no messages reach a thread that has ended
            }
            // Has to come before the windows are erased: the handles are looked up with at, which
            // throws for one that is missing.
            std::erase_if(desktop.topLevel, [&](HWND h)
                          { return desktop.windows.at(reinterpret_cast<uintptr_t>(h))->destroyed; });
            std::erase_if(desktop.windows,
                          [&](const auto& entry)
                          {
                              if (!entry.second->destroyed)
                                  return false;
                              // Keeps the class's count of windows in step with the map.
                              if (entry.second->windowClass)
                                  --entry.second->windowClass->windows;
                              return true;
                          });
            // Find no longer knows the erased windows, so a foreground or capture handle that
            // pointed to one is cleared.
            if (desktop.foreground != nullptr && desktop.Find(desktop.foreground) == nullptr)
                desktop.foreground = nullptr;
            if (desktop.capture != nullptr && desktop.Find(desktop.capture) == nullptr)
                desktop.capture = nullptr;
        }
        for (auto& sent : pending)
        {
            std::lock_guard lock(desktop.mutex);
            // Set before the signal, so that a sender that wakes finds its message finished.
            sent->done = true;
            core::SignalObject(&sent->completed.header);
        }
    }
};

thread_local QueueOwner currentQueue;

} // namespace

// Creates the queue on a thread's first call and registers it by thread id. The map refers to it
// weakly, so the thread-local owner decides how long it stays registered.
std::shared_ptr<Queue> CurrentQueue()
{
    if (!currentQueue.queue)
    {
        auto queue = std::make_shared<Queue>();
        queue->threadId = GetCurrentThreadId();
        Desktop& desktop = Desktop::Get();
        std::lock_guard lock(desktop.mutex);
        desktop.queues[queue->threadId] = queue;
        currentQueue.queue = queue;
    }
    return currentQueue.queue;
}

void WakeQueue(Queue& queue)
{
    core::SignalObject(&queue.wake.header);
}

// A destroyed window gets no more calls and answers 0. The procedure's address is read under the
// lock and called after it, because the procedure may call back into the window manager or destroy
// its own window; the shared pointer keeps the object valid until the return.
LRESULT CallProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        std::lock_guard lock(Desktop::Get().mutex);
        if (window->destroyed)
            return 0;
        proc = window->proc;
    }
    if (proc == nullptr)
        return 0;
    return CallBackIntoProgram("window procedure", window->handle, message,
                               [&] { return proc(window->handle, message, wParam, lParam); });
}

// Must be called from inside a catch block: the bare throw below raises the current exception
// again to get at its text, and without one it would end the program at once.
void StopEscapedException(const char* callback, HWND window, UINT message)
{
    std::string what = "an exception that is no std::exception";
    try
    {
        throw;
    }
    catch (const std::exception& error)
    {
        what = error.what();
    }
    catch (...)
    {
    }
    std::fprintf(stderr,
                 "*** Verifier: a C++ exception left the %s of window %p for message 0x%04X: %s; exceptions "
                 "do not cross user32\n",
                 callback, static_cast<void*>(window), message, what.c_str());
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Rectangles that do not meet give all zeros instead of an inverted result: 0 to 10 and 20 to 30
// would otherwise have left 20 and right 10.
RECT Intersection(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r))
        return RECT{};
    return r;
}

// The smallest rectangle around both, gaps included: 0, 0, 10, 10 and 20, 20, 30, 30 give 0, 0,
// 30, 30. An empty one is left out, so that its position does not stretch the result.
RECT Union(const RECT& a, const RECT& b)
{
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace tessel::user32
