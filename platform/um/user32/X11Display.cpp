// The X11 back end. Each top-level window is an X window of its client area's size at its client area's
// screen position (the frame is left to the X window manager, or to nobody for windows without a caption); it
// shows the window's image as drawing code presents it and repaints from the image on exposure. X input
// becomes the same injected input tests give (tessel/um/Desktop.h), so it reaches windows as the system's
// own input does: key symbols as virtual keys, wheel buttons as deltas of WHEEL_DELTA.
//
// Xlib calls are serialised by one lock. Events are read on threads that run a message loop (Pump, from
// PeekMessage and GetMessage) and carried out there with the lock released; a watcher thread only notices
// that the connection has something to read and wakes the message loops.
#include "Desktop.h"
#include "Display.h"

#include "Text.h"

#include <tessel/um/Desktop.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Last: Xlib defines macros (None, Bool, Status, True, False) that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tessel::user32
{
namespace
{

using XWindow = ::Window;

// What an X event asks of the window manager, carried out once the Xlib lock is released.
struct Action
{
    enum class Kind
    {
        Repaint,  // `area` of the window's image again
        Pointer,  // the pointer moved to `point` (client coordinates)
        Button,   // `button` went `down` at `point`
        Wheel,    // turned by `delta` at `point`
        Key,      // virtual key `key` went `down`
        Text,     // typed `text` that no virtual key of the US layout gives
        Close,    // the X window manager asked the window to close
        Activate, // the X window manager gave the window the keyboard
    };
    Action(Kind what, HWND target) : kind(what), window(target) {}

    Kind kind;
    HWND window;
    POINT point{};
    RECT area{};
    UINT button = 0;
    bool down = false;
    int delta = 0;
    bool horizontal = false;
    BYTE key = 0;
    bool extended = false;
    std::wstring text;
};

// The window manager's view of a top-level window, taken under its lock.
struct WindowState
{
    bool exists = false;
    RECT client{}; // screen coordinates
    bool shown = false;
    bool caption = false;
    std::wstring title;
    HWND owner = nullptr;
};

WindowState StateOf(HWND handle)
{
    Desktop& desktop = Desktop::Get();
    std::lock_guard lock(desktop.mutex);
    WindowState state;
    auto window = desktop.Find(handle);
    if (!window || window->parent != nullptr)
        return state;
    state.exists = true;
    const POINT origin = desktop.ClientOriginOnScreen(*window);
    state.client =
        RECT{origin.x, origin.y, origin.x + Width(window->clientRect), origin.y + Height(window->clientRect)};
    state.shown = (window->style & WS_VISIBLE) != 0 && (window->style & WS_MINIMIZE) == 0;
    state.caption = (window->style & WS_CAPTION) == WS_CAPTION;
    state.title = window->text;
    state.owner = window->owner;
    return state;
}

// The virtual key of an unshifted key symbol, and whether the key is an extended one.
struct KeyOfSymbol
{
    BYTE key = 0;
    bool extended = false;
};

KeyOfSymbol VirtualKeyOf(KeySym symbol)
{
    if (symbol >= XK_a && symbol <= XK_z)
        return {static_cast<BYTE>('A' + (symbol - XK_a))};
    if (symbol >= XK_0 && symbol <= XK_9)
        return {static_cast<BYTE>('0' + (symbol - XK_0))};
    if (symbol >= XK_F1 && symbol <= XK_F12)
        return {static_cast<BYTE>(VK_F1 + (symbol - XK_F1))};
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        return {static_cast<BYTE>(VK_NUMPAD0 + (symbol - XK_KP_0))};
    struct Entry
    {
        KeySym symbol;
        BYTE key;
        bool extended;
    };
    static constexpr Entry kKeys[] = {
        {XK_BackSpace, VK_BACK, false},
        {XK_Tab, VK_TAB, false},
        {XK_ISO_Left_Tab, VK_TAB, false},
        {XK_Return, VK_RETURN, false},
        {XK_Escape, VK_ESCAPE, false},
        {XK_space, VK_SPACE, false},
        {XK_Pause, VK_PAUSE, false},
        {XK_Print, VK_SNAPSHOT, true},
        {XK_Caps_Lock, VK_CAPITAL, false},
        {XK_Num_Lock, VK_NUMLOCK, true},
        {XK_Scroll_Lock, VK_SCROLL, false},
        {XK_Shift_L, VK_LSHIFT, false},
        {XK_Shift_R, VK_RSHIFT, false},
        {XK_Control_L, VK_LCONTROL, false},
        {XK_Control_R, VK_RCONTROL, true},
        {XK_Alt_L, VK_LMENU, false},
        {XK_Alt_R, VK_RMENU, true},
        {XK_ISO_Level3_Shift, VK_RMENU, true},
        {XK_Super_L, VK_LWIN, true},
        {XK_Super_R, VK_RWIN, true},
        {XK_Menu, VK_APPS, true},
        {XK_Home, VK_HOME, true},
        {XK_End, VK_END, true},
        {XK_Prior, VK_PRIOR, true},
        {XK_Next, VK_NEXT, true},
        {XK_Left, VK_LEFT, true},
        {XK_Up, VK_UP, true},
        {XK_Right, VK_RIGHT, true},
        {XK_Down, VK_DOWN, true},
        {XK_Insert, VK_INSERT, true},
        {XK_Delete, VK_DELETE, true},
        {XK_KP_Enter, VK_RETURN, true},
        {XK_KP_Add, VK_ADD, false},
        {XK_KP_Subtract, VK_SUBTRACT, false},
        {XK_KP_Multiply, VK_MULTIPLY, false},
        {XK_KP_Divide, VK_DIVIDE, true},
        {XK_KP_Decimal, VK_DECIMAL, false},
        {XK_KP_Home, VK_HOME, false},
        {XK_KP_End, VK_END, false},
        {XK_KP_Prior, VK_PRIOR, false},
        {XK_KP_Next, VK_NEXT, false},
        {XK_KP_Left, VK_LEFT, false},
        {XK_KP_Up, VK_UP, false},
        {XK_KP_Right, VK_RIGHT, false},
        {XK_KP_Down, VK_DOWN, false},
        {XK_KP_Insert, VK_INSERT, false},
        {XK_KP_Delete, VK_DELETE, false},
        {XK_semicolon, VK_OEM_1, false},
        {XK_equal, VK_OEM_PLUS, false},
        {XK_comma, VK_OEM_COMMA, false},
        {XK_minus, VK_OEM_MINUS, false},
        {XK_period, VK_OEM_PERIOD, false},
        {XK_slash, VK_OEM_2, false},
        {XK_grave, VK_OEM_3, false},
        {XK_bracketleft, VK_OEM_4, false},
        {XK_backslash, VK_OEM_5, false},
        {XK_bracketright, VK_OEM_6, false},
        {XK_apostrophe, VK_OEM_7, false},
    };
    for (const Entry& entry : kKeys)
    {
        if (entry.symbol == symbol)
            return {entry.key, entry.extended};
    }
    return {};
}

// The text a key symbol types (Latin-1 symbols are their own code points; Unicode symbols carry theirs), as
// UTF-16 units.
std::wstring TextOfSymbol(KeySym symbol)
{
    uint32_t code = 0;
    if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF))
        code = static_cast<uint32_t>(symbol);
    else if ((symbol & 0xFF000000) == 0x01000000)
        code = static_cast<uint32_t>(symbol & 0x00FFFFFF);
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    if (code < 0x10000)
        return std::wstring(1, static_cast<wchar_t>(code));
    code -= 0x10000;
    return std::wstring{static_cast<wchar_t>(0xD800 + (code >> 10)),
                        static_cast<wchar_t>(0xDC00 + (code & 0x3FF))};
}

// Errors of requests on windows that went away meanwhile are expected; the default handler would end the
// process.
int IgnoreXError(::Display*, XErrorEvent*)
{
    return 0;
}

class X11Display final : public Display
{
public:
    static X11Display* Open(const char* name)
    {
        ::Display* connection = XOpenDisplay(name);
        if (connection == nullptr)
            return nullptr;
        const int screen = DefaultScreen(connection);
        Visual* visual = DefaultVisual(connection, screen);
        const int depth = DefaultDepth(connection, screen);
        // The window image is 32-bit 0xAARRGGBB: it goes to the server as it is on a 24-bit true-colour
        // screen, the only kind this back end draws on.
        XImage* probe =
            XCreateImage(connection, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, 1, 1, 32, 4);
        const bool usable = probe != nullptr && depth == 24 && probe->bits_per_pixel == 32 &&
                            visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                            visual->blue_mask == 0xFF;
        if (probe != nullptr)
            XDestroyImage(probe);
        const int wake = usable ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
        if (wake < 0)
        {
            XCloseDisplay(connection);
            return nullptr;
        }
        return new X11Display(connection, visual, depth, wake);
    }

    // The connection ends (before its server goes away); the object stays, refusing further work, since
    // drawing threads may still hold a pointer to it.
    void Close()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            Signal();
            changed_.notify_all();
        }
        if (watcher_.joinable())
            watcher_.join();
        std::lock_guard lock(mutex_);
        if (connection_ == nullptr)
            return;
        for (auto& [window, shown] : shown_)
            XDestroyWindow(connection_, shown.id);
        shown_.clear();
        XCloseDisplay(connection_);
        connection_ = nullptr;
        close(wake_);
    }

    // Everything sent so far has reached the server, and the events it sent back are carried out.
    void Sync()
    {
        {
            std::lock_guard lock(mutex_);
            if (connection_ == nullptr)
                return;
            XSync(connection_, False);
        }
        Carry(true);
    }

    void WindowCreated(HWND window) override { Apply(window, StateOf(window)); }

    void WindowChanged(HWND window) override { Apply(window, StateOf(window)); }

    void WindowDestroyed(HWND window) override
    {
        std::lock_guard lock(mutex_);
        auto it = shown_.find(window);
        if (it == shown_.end() || connection_ == nullptr)
            return;
        XDestroyWindow(connection_, it->second.id);
        shown_.erase(it);
        Flush();
    }

    void Present(HWND window, const uint32_t* pixels, int32_t width, int32_t height,
                 const RECT& rect) override
    {
        std::lock_guard lock(mutex_);
        auto it = shown_.find(window);
        if (it == shown_.end() || connection_ == nullptr || width <= 0 || height <= 0)
            return;
        XImage* image =
            XCreateImage(connection_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                         reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, width * 4);
        if (image == nullptr)
            return;
        // The pixels are host-order 32-bit words; Xlib reorders them if the server wants the other order.
        image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        XPutImage(connection_, it->second.id, context_, image, rect.left, rect.top, rect.left, rect.top,
                  static_cast<unsigned>(Width(rect)), static_cast<unsigned>(Height(rect)));
        image->data = nullptr; // the image's pixels stay the window's
        XDestroyImage(image);
        Flush();
    }

    void Pump() override { Carry(false); }

    void ShowImage(HWND window) { Repaint(window, RECT{0, 0, INT32_MAX, INT32_MAX}); }

private:
    struct Shown
    {
        XWindow id = 0;
        RECT client{};
        bool mapped = false;
        std::wstring title;
    };

    X11Display(::Display* connection, Visual* visual, int depth, int wake)
        : connection_(connection), visual_(visual), depth_(depth), wake_(wake)
    {
        XSetErrorHandler(&IgnoreXError);
        root_ = RootWindow(connection_, DefaultScreen(connection_));
        context_ = XCreateGC(connection_, root_, 0, nullptr);
        deleteWindow_ = XInternAtom(connection_, "WM_DELETE_WINDOW", False);
        netWmName_ = XInternAtom(connection_, "_NET_WM_NAME", False);
        utf8String_ = XInternAtom(connection_, "UTF8_STRING", False);
        motifHints_ = XInternAtom(connection_, "_MOTIF_WM_HINTS", False);
        connectionFd_ = ConnectionNumber(connection_);
        watcher_ = std::thread([this] { Watch(); });
    }

    // Creates, moves, sizes, retitles, shows or hides the window's X window as the window manager has it.
    void Apply(HWND window, const WindowState& state)
    {
        std::unique_lock lock(mutex_);
        if (connection_ == nullptr || !state.exists)
            return;
        const int width = std::max<LONG>(Width(state.client), 1);
        const int height = std::max<LONG>(Height(state.client), 1);
        auto it = shown_.find(window);
        bool created = false;
        if (it == shown_.end())
        {
            XSetWindowAttributes attributes{};
            attributes.background_pixel = BlackPixel(connection_, DefaultScreen(connection_));
            attributes.bit_gravity = NorthWestGravity;
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                    KeyPressMask | KeyReleaseMask | FocusChangeMask;
            const XWindow id =
                XCreateWindow(connection_, root_, state.client.left, state.client.top,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0, depth_,
                              InputOutput, visual_, CWBackPixel | CWBitGravity | CWEventMask, &attributes);
            XSetWMProtocols(connection_, id, &deleteWindow_, 1);
            if (!state.caption)
            {
                // Windows draws no frame around a window without a caption; nor should the X window manager.
                const long hints[5] = {2 /* decorations */, 0, 0, 0, 0};
                XChangeProperty(connection_, id, motifHints_, motifHints_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(hints), 5);
            }
            if (auto owner = shown_.find(state.owner); owner != shown_.end())
                XSetTransientForHint(connection_, id, owner->second.id);
            it = shown_.emplace(window, Shown{id, RECT{}, false, L"\x1"}).first;
            created = true;
        }
        Shown& shown = it->second;
        if (created || !EqualRect(&shown.client, &state.client))
        {
            if (!created)
                XMoveResizeWindow(connection_, shown.id, state.client.left, state.client.top,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
            // The program sizes and places its windows; the X window manager keeps to that.
            XSizeHints* hints = XAllocSizeHints();
            hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
            hints->x = state.client.left;
            hints->y = state.client.top;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
            XSetWMNormalHints(connection_, shown.id, hints);
            XFree(hints);
            shown.client = state.client;
        }
        if (shown.title != state.title)
        {
            const std::string title = um::WideToUtf8(state.title);
            XStoreName(connection_, shown.id, title.c_str());
            XChangeProperty(connection_, shown.id, netWmName_, utf8String_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()),
                            static_cast<int>(title.size()));
            shown.title = state.title;
        }
        if (state.shown != shown.mapped)
        {
            if (state.shown)
                XMapRaised(connection_, shown.id);
            else
                XUnmapWindow(connection_, shown.id);
            shown.mapped = state.shown;
        }
        Flush();
    }

    // Under the lock: sends what is buffered, and tells the watcher when Xlib read events meanwhile (the
    // connection then has nothing more to read, so polling it would not notice them).
    void Flush()
    {
        XFlush(connection_);
        if (XQLength(connection_) > 0)
            Signal();
    }

    void Signal()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof(one));
    }

    // Reads events and carries them out, again until none are left, so that events are carried out in the
    // order they came. One thread at a time: a message loop entered while input is being carried out (a
    // window procedure's) leaves the events to the loop that is carrying them, else they would overtake.
    void Carry(bool wait)
    {
        {
            std::unique_lock lock(mutex_);
            if (carrier_ == std::this_thread::get_id() || (carrier_ != std::thread::id() && !wait))
                return;
            changed_.wait(lock, [&] { return carrier_ == std::thread::id(); });
            carrier_ = std::this_thread::get_id();
        }
        for (;;)
        {
            std::vector<Action> actions;
            {
                std::lock_guard lock(mutex_);
                if (connection_ != nullptr)
                    Read(actions);
                ++reads_;
                if (actions.empty())
                    carrier_ = std::thread::id();
                changed_.notify_all();
            }
            if (actions.empty())
                return;
            for (const Action& action : actions)
                CarryOut(action);
        }
    }

    // Under the lock.
    HWND WindowOf(XWindow id) const
    {
        for (const auto& [window, shown] : shown_)
        {
            if (shown.id == id)
                return window;
        }
        return nullptr;
    }

    // Under the lock: the events Xlib has or can read now, as actions.
    void Read(std::vector<Action>& actions)
    {
        while (XPending(connection_) > 0)
        {
            XEvent event;
            XNextEvent(connection_, &event);
            HWND window = WindowOf(event.xany.window);
            if (window == nullptr)
                continue;
            switch (event.type)
            {
            case Expose:
            {
                const XExposeEvent& e = event.xexpose;
                Action action{Action::Kind::Repaint, window};
                action.area = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
                actions.push_back(action);
                break;
            }
            case MotionNotify:
            {
                Action action{Action::Kind::Pointer, window};
                action.point = POINT{event.xmotion.x, event.xmotion.y};
                actions.push_back(action);
                break;
            }
            case ButtonPress:
            case ButtonRelease:
            {
                const XButtonEvent& e = event.xbutton;
                Action action{Action::Kind::Button, window};
                action.point = POINT{e.x, e.y};
                action.down = event.type == ButtonPress;
                switch (e.button)
                {
                case Button1:
                    action.button = VK_LBUTTON;
                    break;
                case Button2:
                    action.button = VK_MBUTTON;
                    break;
                case Button3:
                    action.button = VK_RBUTTON;
                    break;
                case Button4:
                case Button5:
                case 6:
                case 7:
                    // X reports a wheel notch as a press and a release of a button; one notch is one delta.
                    if (!action.down)
                        continue;
                    action.kind = Action::Kind::Wheel;
                    action.horizontal = e.button >= 6;
                    action.delta = (e.button == Button4 || e.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
                    break;
                default:
                    continue;
                }
                actions.push_back(action);
                break;
            }
            case KeyPress:
            case KeyRelease:
            {
                XKeyEvent& e = event.xkey;
                if (event.type == KeyRelease && XEventsQueued(connection_, QueuedAfterReading) > 0)
                {
                    // X repeats a held key as a release and a press at the same time; Windows repeats the
                    // press alone.
                    XEvent next;
                    XPeekEvent(connection_, &next);
                    if (next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time)
                        continue;
                }
                const KeyOfSymbol key = VirtualKeyOf(XLookupKeysym(&e, 0));
                if (key.key != 0)
                {
                    Action action{Action::Kind::Key, window};
                    action.key = key.key;
                    action.extended = key.extended;
                    action.down = event.type == KeyPress;
                    actions.push_back(action);
                }
                else if (event.type == KeyPress)
                {
                    KeySym typed = NoSymbol;
                    char ignored[8];
                    XLookupString(&e, ignored, sizeof(ignored), &typed, nullptr);
                    Action action{Action::Kind::Text, window};
                    action.text = TextOfSymbol(typed);
                    if (!action.text.empty())
                        actions.push_back(action);
                }
                break;
            }
            case FocusIn:
                if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer &&
                    event.xfocus.detail != NotifyInferior)
                    actions.push_back(Action{Action::Kind::Activate, window});
                break;
            case ClientMessage:
                if (event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_)
                    actions.push_back(Action{Action::Kind::Close, window});
                break;
            default:
                break;
            }
        }
    }

    // Without the lock.
    static void MovePointerTo(HWND window, POINT client)
    {
        POINT screen = client;
        if (!ClientToScreen(window, &screen))
            return;
        POINT now{};
        GetCursorPos(&now);
        if (now.x != screen.x || now.y != screen.y)
            um::MovePointer(screen.x, screen.y);
    }

    void CarryOut(const Action& action)
    {
        switch (action.kind)
        {
        case Action::Kind::Repaint:
            Repaint(action.window, action.area);
            break;
        case Action::Kind::Pointer:
            MovePointerTo(action.window, action.point);
            break;
        case Action::Kind::Button:
            MovePointerTo(action.window, action.point);
            um::PressButton(action.button, action.down);
            break;
        case Action::Kind::Wheel:
            MovePointerTo(action.window, action.point);
            um::TurnWheel(action.delta, action.horizontal);
            break;
        case Action::Kind::Key:
            um::PressKey(action.key, action.down, action.extended);
            break;
        case Action::Kind::Text:
            um::TypeText(action.text);
            break;
        case Action::Kind::Close:
            PostMessageW(action.window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case Action::Kind::Activate:
            if (GetForegroundWindow() != action.window)
                SetForegroundWindow(action.window);
            break;
        }
    }

    // Shows the window's image again where the server lost it.
    void Repaint(HWND window, const RECT& area)
    {
        std::shared_ptr<SurfaceImage> image;
        {
            Desktop& desktop = Desktop::Get();
            std::lock_guard lock(desktop.mutex);
            if (auto found = desktop.Find(window))
                image = found->image;
        }
        if (!image)
            return;
        std::lock_guard imageLock(image->mutex);
        const RECT visible = Intersection(area, RECT{0, 0, image->width, image->height});
        if (!Empty(visible))
            Present(window, image->pixels.data(), image->width, image->height, visible);
    }

    // The watcher: when the connection has something to read, wakes the message loops, then waits until one
    // of them has read it.
    void Watch()
    {
        for (;;)
        {
            pollfd fds[2] = {{connectionFd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            uint64_t signals = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &signals, sizeof(signals));
            uint64_t seen;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                seen = reads_;
            }
            {
                Desktop& desktop = Desktop::Get();
                std::lock_guard lock(desktop.mutex);
                for (const auto& [thread, queue] : desktop.queues)
                {
                    if (auto alive = queue.lock())
                        WakeQueue(*alive);
                }
            }
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || reads_ != seen; });
            if (stopping_)
                return;
        }
    }

    std::mutex mutex_; // Xlib and the members below
    ::Display* connection_;
    Visual* visual_;
    int depth_;
    int wake_; // eventfd: stop, or events already read by Xlib
    int connectionFd_ = -1;
    XWindow root_ = 0;
    GC context_ = nullptr;
    Atom deleteWindow_ = 0;
    Atom netWmName_ = 0;
    Atom utf8String_ = 0;
    Atom motifHints_ = 0;
    std::map<HWND, Shown> shown_;
    uint64_t reads_ = 0;
    bool stopping_ = false;
    std::condition_variable changed_;
    std::thread::id carrier_; // the thread carrying out events, if any
    std::thread watcher_;
};

// Back ends live as long as the process, since drawing threads may hold one until they end; one that was
// closed only refuses further work.
std::vector<X11Display*>& AllDisplays()
{
    static auto* displays = new std::vector<X11Display*>;
    return *displays;
}

X11Display* OpenDisplay(const char* name)
{
    X11Display* display = X11Display::Open(name);
    if (display != nullptr)
    {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        AllDisplays().push_back(display);
    }
    return display;
}

} // namespace

Display* StartDisplay()
{
    const char* chosen = std::getenv("TESSEL_DISPLAY");
    if (chosen == nullptr || std::strcmp(chosen, "x11") != 0)
        return nullptr;
    return OpenDisplay(nullptr);
}

} // namespace tessel::user32

namespace tessel::um
{

using namespace tessel::user32;

bool UseX11Display(const std::string& name)
{
    X11Display* display = OpenDisplay(name.c_str());
    if (display == nullptr)
        return false;
    UseHeadlessDisplay();
    Desktop& desktop = Desktop::Get();
    std::vector<HWND> existing;
    {
        std::lock_guard lock(desktop.mutex);
        existing = desktop.topLevel;
        desktop.display = display;
    }
    // Windows made before show up too, as their images are now.
    for (HWND window : existing)
    {
        display->WindowChanged(window);
        display->ShowImage(window);
    }
    return true;
}

void UseHeadlessDisplay()
{
    Display* display = Desktop::Get().display.exchange(nullptr);
    if (display != nullptr)
        static_cast<X11Display*>(display)->Close();
}

void SyncDisplay()
{
    if (Display* display = Desktop::Get().display)
        static_cast<X11Display*>(display)->Sync();
}

} // namespace tessel::um
