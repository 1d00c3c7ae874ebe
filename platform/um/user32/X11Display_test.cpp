// The X11 back end on a private X server (Xvfb, started by the test): a window painted through GDI, GDI+ and
// OpenGL shows on the server exactly what its image holds, read back from the server's screen; X input sent
// to its X window arrives as the window messages a person's input gives.
#include <windows.h>

#include <gdiplus.h>

#include <GL/gl.h>

#include <tessel/um/Desktop.h>
#include <tessel/um/VirtualXServer.h>

#include <gtest/gtest.h>

#include <WaitFor.h>

#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{

using tessel::um::VirtualXServer;

// One call of RecordingProc with its parameters still packed, so the test can take points and the
// wheel delta apart after the pumping is done.
struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Global because a window procedure has no access to the fixture. Pointers into it, such as those
// the test's find returns, hold only until the next message is recorded.
std::vector<Received> received;

constexpr int kLeft = 50;
constexpr int kTop = 40;
constexpr int kWidth = 240;
constexpr int kHeight = 90;
// The width must divide by three: 240 / 3 = 80, so columns 0 to 79 are red, 80 to 159 green and
// 160 to 239 blue.
constexpr int kThird = kWidth / 3;

LRESULT CALLBACK PaintedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // GDI paints the left third red, GDI+ the middle one green; OpenGL draws the right third (a child).
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it the window would keep being asked to
    // paint and the queue would not become idle.
    HDC dc = BeginPaint(hwnd, &paint);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT left{0, 0, kThird, kHeight};
    FillRect(dc, &left, red);
    DeleteObject(red);
    Gdiplus::GpGraphics* graphics = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(dc, &graphics) == Gdiplus::Ok)
    {
        Gdiplus::GpSolidFill* green = nullptr;
        Gdiplus::DllExports::GdipCreateSolidFill(0xFF00FF00, &green);
        // Takes a width and height, not a right and bottom edge as the RECT above does: x 80 with
        // width 80 ends at column 159.
        Gdiplus::DllExports::GdipFillRectangleI(graphics, green, kThird, 0, kThird, kHeight);
        Gdiplus::DllExports::GdipDeleteBrush(green);
        // The graphics object draws on dc, so it goes before EndPaint gives dc back.
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    }
    EndPaint(hwnd, &paint);
    return 0;
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the default processing, so messages sent from inside that processing are
    // listed after the one that caused them.
    received.push_back(Received{message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class X11DisplayTest : public testing::Test
{
protected:
    // Runs once for the suite and leaves its outcome for SetUp to read: a null server_ means no
    // program was found and the tests skip, while a server that did not start makes them fail.
    // GDI+ starts only once the server runs.
    static void SetUpTestSuite()
    {
        const std::string program = VirtualXServer::FindProgram();
        if (program.empty())
            return;
        server_ = new VirtualXServer;
        if (!server_->Start(program, 640, 480))
            return;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    }

    static void TearDownTestSuite()
    {
        // The token is still 0 when the suite set-up returned early, and then there is nothing to
        // shut down.
        if (gdiplus_ != 0)
            Gdiplus::GdiplusShutdown(gdiplus_);
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        if (server_ == nullptr)
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
        ASSERT_FALSE(server_->Name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(tessel::um::UseX11Display(server_->Name()));
        // A second client beside the back end's own connection, so pixels and events pass through
        // the server instead of being taken from the back end's state.
        connection_ = XOpenDisplay(server_->Name().c_str());
        ASSERT_NE(connection_, nullptr);
        received.clear();
    }

    // googletest calls this even after SetUp skipped or failed, which is why connection_ may still
    // be null here.
    void TearDown() override
    {
        // A window that a test already closed is still listed; its DestroyWindow result is
        // ignored.
        for (HWND window : windows_)
            DestroyWindow(window);
        tessel::um::RunUntilIdle();
        // The connection ends before the server does.
        tessel::um::UseHeadlessDisplay();
        if (connection_ != nullptr)
            XCloseDisplay(connection_);
    }

    // The rectangle is in screen coordinates for a top-level window and in the parent's client
    // coordinates for a child. With WS_POPUP and no border the client area fills the whole
    // rectangle.
    HWND Create(const wchar_t* className, WNDPROC proc, DWORD style, HWND parent, RECT r, UINT classStyle = 0)
    {
        WNDCLASSW wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        wc.hInstance = GetModuleHandleW(nullptr);
        // The result is ignored. Registering a name twice fails and keeps the first procedure, so
        // each window procedure needs a class name of its own.
        RegisterClassW(&wc);
        HWND window = CreateWindowExW(0, className, L"Display test", style, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
        // Children are left out because destroying the parent destroys them too.
        if (parent == nullptr)
            windows_.push_back(window);
        return window;
    }

    // The X server's screen pixels of a rectangle, as 0xRRGGBB.
    std::vector<uint32_t> Screenshot(int x, int y, int width, int height)
    {
        // X requests are asynchronous and this is another connection: without the wait the server
        // could answer XGetImage before it has handled the painting.
        tessel::um::SyncDisplay();
        // The rectangle must lie within the 640 by 480 screen; otherwise the server reports an
        // error, which Xlib's default handler answers by ending the process.
        XImage* image =
            XGetImage(connection_, DefaultRootWindow(connection_), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        if (image == nullptr)
            return pixels;
        for (int row = 0; row < height; ++row)
        {
            // Pixels are stored row by row, so the one at (x, y) has index y * width + x. The mask
            // drops whatever the server keeps above the 24 colour bits.
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
        }
        XDestroyImage(image);
        return pixels;
    }

    // The X window that shows the top-level window whose client area holds the screen point.
    ::Window XWindowAt(int x, int y)
    {
        int childX = 0;
        int childY = 0;
        ::Window child = 0;
        // Translating from the root to the root leaves the point as it is; the call is made for
        // child, which receives the mapped child of the root at that point, or 0 if there is none.
        XTranslateCoordinates(connection_, DefaultRootWindow(connection_), DefaultRootWindow(connection_), x,
                              y, &childX, &childY, &child);
        return child;
    }

    // Overwrites the event's display and window but leaves the rest, so a caller can change a
    // field and send it again. The event goes to clients that selected mask on the target; a mask
    // of 0 sends it to the client that created the window. Callers follow with XSync to flush it
    // out.
    void Send(::Window target, XEvent& event, long mask)
    {
        event.xany.display = connection_;
        event.xany.window = target;
        XSendEvent(connection_, target, False, mask, &event);
    }

    static VirtualXServer* server_;
    static ULONG_PTR gdiplus_;
    ::Display* connection_ = nullptr;
    std::vector<HWND> windows_;
};

VirtualXServer* X11DisplayTest::server_ = nullptr;
ULONG_PTR X11DisplayTest::gdiplus_ = 0;

TEST_F(X11DisplayTest, TheServerShowsWhatGdiGdiplusAndOpenGLPainted)
{
    HWND window = Create(L"PaintedWindow", &PaintedProc, WS_POPUP | WS_VISIBLE, nullptr,
                         RECT{kLeft, kTop, kLeft + kWidth, kTop + kHeight});
    HWND gl = Create(L"OpenGLPart", &DefWindowProcW, WS_CHILD | WS_VISIBLE, window,
                     RECT{2 * kThird, 0, kWidth, kHeight}, CS_OWNDC);
    // Delivers WM_PAINT now, so the red and green thirds are in place before OpenGL draws the last
    // one.
    tessel::um::RunUntilIdle();

    HDC dc = GetDC(gl);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    const int format = ChoosePixelFormat(dc, &pfd);
    ASSERT_NE(format, 0);
    // The window needs its pixel format before wglCreateContext, which fails on a device context
    // without one.
    ASSERT_TRUE(SetPixelFormat(dc, format, &pfd));
    HGLRC context = wglCreateContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With a double-buffered format the clear reaches only the back buffer; the swap brings the
    // blue to the window.
    EXPECT_TRUE(SwapBuffers(dc));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(gl, dc);

    int width = 0;
    int height = 0;
    const std::vector<uint32_t> image = tessel::um::ReadClientImage(window, &width, &height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    const std::vector<uint32_t> screen = Screenshot(kLeft, kTop, kWidth, kHeight);
    ASSERT_EQ(screen.size(), image.size());
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            // Column 79 is red, 80 and 159 are green, 160 is blue. The image and the screen are
            // each held against this value rather than against each other, so a failure tells
            // which side is wrong.
            const uint32_t expected = x < kThird ? 0xFF0000 : x < 2 * kThird ? 0x00FF00 : 0x0000FF;
            const size_t at = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
            ASSERT_EQ(image[at] & 0xFFFFFF, expected) << "image at " << x << ", " << y;
            ASSERT_EQ(screen[at], expected) << "screen at " << x << ", " << y;
        }
    }

    // Moved and hidden as the window is.
    SetWindowPos(window, nullptr, kLeft + 100, kTop + 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The pixel at (150, 240) is the moved window's top left corner, hence red.
    EXPECT_EQ(Screenshot(kLeft + 100, kTop + 200, 1, 1), std::vector<uint32_t>{0xFF0000});
    ShowWindow(window, SW_HIDE);
    // XWindowAt does not synchronise by itself, unlike Screenshot, so the hiding must reach the
    // server first.
    tessel::um::SyncDisplay();
    EXPECT_EQ(XWindowAt(kLeft + 101, kTop + 201), 0u);
}

TEST_F(X11DisplayTest, XInputArrivesAsWindowMessages)
{
    HWND window = Create(L"RecordingWindow", &RecordingProc, WS_POPUP | WS_VISIBLE, nullptr,
                         RECT{kLeft, kTop, kLeft + kWidth, kTop + kHeight}, CS_DBLCLKS);
    tessel::um::RunUntilIdle();
    tessel::um::SyncDisplay();
    // The lookup works only once the X window is mapped, hence the pumping and synchronising
    // before it.
    const ::Window target = XWindowAt(kLeft + 1, kTop + 1);
    ASSERT_NE(target, 0u);

    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.root = DefaultRootWindow(connection_);
    // Relative to the X window. The root coordinates stay 0, so the screen point expected below,
    // (50 + 10, 40 + 20) = (60, 60), has to come from the window's position.
    event.xbutton.x = 10;
    event.xbutton.y = 20;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    Send(target, event, ButtonPressMask);
    event.xbutton.type = ButtonRelease;
    Send(target, event, ButtonReleaseMask);
    event.xbutton.type = ButtonPress;
    // The core X protocol reports wheel notches as presses of buttons 4 and 5; the pointer
    // position set above still applies.
    event.xbutton.button = Button5; // a notch towards the user
    Send(target, event, ButtonPressMask);
    // XEvent is a union, so leftover button fields would otherwise be read as key fields.
    event = XEvent{};
    event.xkey.type = KeyPress;
    event.xkey.root = DefaultRootWindow(connection_);
    // Keycodes depend on the server's keyboard map, so the code is looked up. No modifier is set,
    // which makes the character a lower-case one.
    event.xkey.keycode = XKeysymToKeycode(connection_, XK_a);
    event.xkey.same_screen = True;
    Send(target, event, KeyPressMask);
    event.xkey.type = KeyRelease;
    event.xkey.time = 1;
    Send(target, event, KeyReleaseMask);
    // Returns once the server has handled all the sent events, so they are on their way to the
    // back end before it synchronises.
    XSync(connection_, False);

    // Drops the messages from creating and showing the window. It must come before the pumping
    // that delivers the input.
    received.clear();
    tessel::um::SyncDisplay();
    tessel::um::RunUntilIdle();

    // Gives the first match, or null when the message never came.
    auto find = [](UINT message) -> const Received*
    {
        for (const Received& r : received)
        {
            if (r.message == message)
                return &r;
        }
        return nullptr;
    };
    const Received* down = find(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->lParam, MAKELPARAM(10, 20));
    ASSERT_NE(find(WM_LBUTTONUP), nullptr);
    const Received* wheel = find(WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    // The delta is a signed high word: -120 is stored as 0xFF88 and would read as 65416 without
    // the cast.
    EXPECT_EQ(static_cast<SHORT>(HIWORD(wheel->wParam)), -WHEEL_DELTA);
    EXPECT_EQ(wheel->lParam, MAKELPARAM(kLeft + 10, kTop + 20)) << "the screen point";
    const Received* key = find(WM_KEYDOWN);
    ASSERT_NE(key, nullptr);
    // WM_KEYDOWN carries the virtual key, which for letters is the capital's code whatever the
    // shift state; WM_CHAR carries the character typed.
    EXPECT_EQ(key->wParam, static_cast<WPARAM>('A'));
    const Received* character = find(WM_CHAR);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->wParam, static_cast<WPARAM>('a'));
    ASSERT_NE(find(WM_KEYUP), nullptr);

    // The X window manager's close request (posted, so it would overtake input still queued).
    event = XEvent{};
    event.xclient.type = ClientMessage;
    event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
    Send(target, event, 0);
    XSync(connection_, False);
    tessel::um::SyncDisplay();
    tessel::um::RunUntilIdle();
    EXPECT_NE(find(WM_CLOSE), nullptr);
    // DefWindowProcW answers WM_CLOSE by destroying the window.
    EXPECT_FALSE(IsWindow(window)) << "closed by the default processing";
}

// A process that started a server and was then killed, with no chance to end it, takes the server with it.
TEST(VirtualXServer, EndsWhenTheProcessThatStartedItIsKilled)
{
    const std::string program = VirtualXServer::FindProgram();
    if (program.empty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child starts the server and reports its process id through the pipe; the parent outlives
    // it and watches that id.
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0)
    {
        VirtualXServer server;
        // A failed start is sent as -1, so the parent fails on the value instead of waiting for a
        // report.
        const pid_t served = server.Start(program, 64, 64) ? server.Process() : -1;
        (void)!write(report[1], &served, sizeof served);
        // SIGKILL cannot be caught: the destructor of server does not run, and the child never
        // returns into the test runner.
        raise(SIGKILL);
    }
    // While the parent held its own write end open, read would never see the end of the pipe if
    // the child died before writing.
    close(report[1]);
    pid_t server = -1;
    ASSERT_EQ(read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(report[0]);
    ASSERT_GT(server, 0) << "the server started";
    // Collects the child, so the starter is certainly dead before the server is checked.
    waitpid(starter, nullptr, 0);
    // Gone, or dead and waiting for the init process to collect it.
    const auto ended = [server]
    {
        // The file begins like "123 (Xvfb) S", so the third word is the state and Z marks a
        // zombie. If the process is gone the file does not open, the extraction fails and the
        // result is true.
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    // Polled, because the server ends some time after its starter, not at the same moment.
    EXPECT_TRUE(tessel::WaitFor(ended));
}

} // namespace
