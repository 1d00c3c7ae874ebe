/*
 * Runs small applications through MFCFrameworkApp and checks what a run leaves behind. Each test
 * binds a shell to a global instance pointer and then calls Run or the splash methods. Results of
 * a run are read from static members, because the application object is gone once the run is over.
 * WorkerApp ends its own run by posting an exit request, while ShellApp replaces the message loop
 * with one that returns at once and can be told to fail at start-up. ShellApp's statics outlive a
 * run, so the table test sets them again before each case.
 */
#include "app/MFCFrameworkApp.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "render/RecordingRenderer.h"

#include <windows.h>

#include <gdiplus.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <string>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vosk
{
namespace
{

// Declared early because Instance needs the name, and the class body in turn compares itself with
// Instance.
class WorkerApp;
ConstRCPtr<WorkerApp> Instance;

// An application with one skin whose worker asks it to exit once it has started up.
class WorkerApp : public TestApplication
{
public:
    // The arguments are ignored: the constructor builds its own factory, so the test decides which
    // skin is loaded.
    static RCPtr<WorkerApp> Create(const ConstRCPtr<LControlFactory>&, const ConstRCPtr<LStringTable>&,
                                   const WString&, std::int32_t)
    {
        return RCPtr<WorkerApp>(new WorkerApp());
    }
    static const WString& MainWindowClassName()
    {
        static const WString name(L"WorkerAppWindow");
        return name;
    }

    std::int32_t RunApplicationStartup() override
    {
        // The base start-up runs first and its result is handed back unchanged, so a failure there
        // still reaches the caller.
        const std::int32_t result = TestApplication::RunApplicationStartup();
        reachableAtStartup = Instance.Get() == this;
        Register(GetMainNotificationCenter(), L"NID_APP_EXIT_REQ", 0);
        // The thread captures a counted pointer by value, which keeps the center alive while it
        // posts. Joining at once means that the request is already posted when start-up returns.
        const RCPtr<LNotificationCenter> center = GetMainNotificationCenter();
        std::thread([center]
                    { center->Post(LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>())); })
            .join();
        return result;
    }

    // Both flags are static so that they can be read after the object is destroyed. Nothing sets
    // them back to false.
    static inline bool reachableAtStartup = false;
    static inline bool destroyed = false;

protected:
    WorkerApp() : TestApplication(SkinnedFactory()) {}
    ~WorkerApp() override { destroyed = true; }

private:
    static RCPtr<LControlFactory> SkinnedFactory()
    {
        RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        factory->ParseXML("<r><Skin Name=\"only\"/></r>", 0);
        return factory;
    }
};

TEST(MFCFrameworkApp, TheApplicationIsReachableForItsLifeAndGoneBeforeRunReturns)
{
    EXPECT_EQ(MFCFrameworkApp<WorkerApp>(Instance).Run(), TRUE);
    EXPECT_TRUE(WorkerApp::reachableAtStartup);
    EXPECT_TRUE(WorkerApp::destroyed);
    // Besides the application pointer, the run must also have emptied the notification manager's
    // global and stopped the notification pool.
    EXPECT_FALSE(Instance);
    EXPECT_FALSE(NotificationCenterManagerInstance);
    EXPECT_FALSE(NotificationPool.IsPooling());
}

class ShellApp;
ConstRCPtr<ShellApp> ShellInstance;

// An application over the given skin XML with the framework's string table, whose main window is a root
// window over a fake operating-system window.
class ShellApp : public TestApplication
{
public:
    static RCPtr<ShellApp> Create(const ConstRCPtr<LControlFactory>&, const ConstRCPtr<LStringTable>&,
                                  const WString&, std::int32_t)
    {
        return RCPtr<ShellApp>(new ShellApp());
    }
    static const WString& MainWindowClassName()
    {
        static const WString name(L"ShellAppWindow");
        return name;
    }
    // A nonzero startupResult replaces the whole start-up: the base version is not called and the
    // code is returned as it is.
    std::int32_t RunApplicationStartup() override
    {
        return startupResult != 0 ? startupResult : TestApplication::RunApplicationStartup();
    }

    std::int32_t CreateMainWindow(std::int32_t) override
    {
        // The root window gets the address of a member, so the fake window exists for as long as
        // this application does.
        mainWindow = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
        AddRootWindow(mainWindow);
        return 0;
    }
    // Stands in for the blocking loop: it records that start-up got this far and whether a root
    // control exists, then returns so that shutdown follows.
    void RunMessageLoop() override
    {
        ranMainLoop = true;
        rootCreated = mainWindow && mainWindow->GetRootControl();
    }
    std::int32_t RunApplicationShutdown() override
    {
        // The window is null when the run ended before CreateMainWindow. Otherwise its controls
        // are let go before it leaves the application, and the base shutdown comes last.
        if (mainWindow)
        {
            mainWindow->SetRootControl(RCPtr<LControl>());
            RemoveRootWindow(mainWindow);
        }
        return TestApplication::RunApplicationShutdown();
    }

    // Inputs and results are static because Create takes nothing from the test. The skin text must
    // be set before an application or a ShellUnderTest is constructed, since both constructors
    // call Factory.
    static inline std::string skins;
    static inline std::int32_t startupResult = 0;
    static inline bool ranMainLoop = false;
    static inline bool rootCreated = false;

protected:
    ShellApp() : TestApplication(Factory()) {}
    ~ShellApp() override = default;

private:
public:
    // Public because ShellUnderTest calls it too. An empty skins string skips parsing, which
    // leaves the factory without a skin.
    static RCPtr<LControlFactory> Factory()
    {
        RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        factory->LoadStringTables(L"::APP_STRINGS", L"::FRAMEWORK_STRINGS", 9);
        if (!skins.empty())
        {
            factory->ParseXML(skins.c_str(), 0);
        }
        return factory;
    }

    RCPtr<LRootWindow> mainWindow;
    FakeWindowOSServices osWindow;
};

// The shell as start-up leaves it: the framework's string table loaded.
class ShellUnderTest : public MFCFrameworkApp<ShellApp>
{
public:
    ShellUnderTest() : MFCFrameworkApp<ShellApp>(ShellInstance)
    {
        // This factory is built only for its string table; the application makes another one for
        // itself.
        m_frameworkStringTable = ShellApp::Factory()->GetFrameworkStringTable();
    }
};

// One row of the table: the first two fields are fed to ShellApp, the three flags are what the run
// must show.
struct ShellCase
{
    const char* skins;
    std::int32_t startupResult;
    bool ranMainLoop;
    bool rootCreated;
    bool errorBox;
};

TEST(MFCFrameworkApp, AStartupThatFailsShowsTheStartupErrorBoxAndShutsDown)
{
    const char* const statusBarSkin =
        "<r><Skin Name=\"one\"><SubControl Class=\"Framework.StatusBar\" Name=\"mainControl\"/></Skin></r>";
    // The rows cover success, no skin, an unknown class at the top level and in a nested skin,
    // then three start-up codes. The last three use the working skin, so only the code can be the
    // cause of the result.
    const ShellCase cases[] = {
        {statusBarSkin, 0, true, true, false},
        // No skin loaded: start-up itself fails.
        {"", 0, false, false, true},
        // A class the skin names but nobody registered: the factory's error where the windows are built.
        {"<r><Skin Name=\"one\"><SubControl Class=\"Framework.Nowhere\" Name=\"mainControl\"/></Skin></r>", 0,
         false, false, true},
        {"<r><Skin Name=\"one\"><SubControl Class=\"Framework.StatusBar\" Name=\"mainControl\"><Skin "
         "Name=\"inner\"><SubControl Class=\"Test.Nowhere\" Name=\"child\"/></Skin></SubControl></Skin></r>",
         0, false, false, true},
        // The quiet codes end the program without a word; any other failure is reported.
        {statusBarSkin, static_cast<std::int32_t>(0x8000A001u), false, false, false},
        {statusBarSkin, static_cast<std::int32_t>(0x8000A020u), false, false, false},
        {statusBarSkin, static_cast<std::int32_t>(0x8000A004u), false, false, true},
    };
    for (const ShellCase& c : cases)
    {
        ShellApp::skins = c.skins;
        ShellApp::startupResult = c.startupResult;
        // Cleared for each row, or a true left by the first row would hide a loop that was not
        // reached.
        ShellApp::ranMainLoop = false;
        ShellApp::rootCreated = false;
        // Drops boxes recorded earlier, so that the count below belongs to this row alone.
        tessel::um::TakeMessageBoxes();
        // Run returns TRUE for failed start-ups as well; the failure shows only in the flags and
        // the box.
        EXPECT_EQ(ShellUnderTest().Run(), TRUE) << c.skins;
        EXPECT_EQ(ShellApp::ranMainLoop, c.ranMainLoop) << c.skins;
        EXPECT_EQ(ShellApp::rootCreated, c.rootCreated) << c.skins;
        const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
        if (c.errorBox)
        {
            // An assertion rather than an expectation, because the lines below index the first
            // element.
            ASSERT_EQ(boxes.size(), 1u) << c.skins;
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_EQ(boxes[0].text, L"Start-up failed");
            EXPECT_EQ(boxes[0].caption, L"Error");
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
        }
        else
        {
            EXPECT_TRUE(boxes.empty()) << c.skins;
        }
        EXPECT_FALSE(ShellInstance);
    }
    // The last row leaves a failure code behind, which would make any later ShellApp run fail.
    ShellApp::startupResult = 0;
}

// A shell whose splash picture is a file.
class SplashedShell : public MFCFrameworkApp<WorkerApp>
{
public:
    SplashedShell() : MFCFrameworkApp<WorkerApp>(Instance) {}
    StringT<wchar_t, char> GetSplashImagePath() override
    {
        return StringT<wchar_t, char>((std::string(VOSK_TEST_DATA) + "/Swatch.png").c_str());
    }
};

TEST(MFCFrameworkApp, TheEmbeddedResourcesNameNoSplashPicture)
{
    MFCFrameworkApp<WorkerApp> shell(Instance);
    EXPECT_TRUE(shell.GetSplashImagePath().IsEmpty());
    // With an empty path no splash object is created, so showing the splash is a harmless call
    // here.
    shell.ShowSplash();
    EXPECT_EQ(shell.GetSplash(), nullptr);
}

TEST(MFCFrameworkApp, ASplashPictureShowsWhileTheProgramLoads)
{
    // GDI+ must be started before the picture is loaded. The inner block destroys the shell before
    // GDI+ is shut down.
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    {
        SplashedShell shell;
        shell.ShowSplash();
        ASSERT_NE(shell.GetSplash(), nullptr);
        // The handle is copied now because the splash object no longer exists after Run; the copy
        // then shows that the window went too.
        const HWND splash = shell.GetSplash()->GetWindow();
        ASSERT_NE(splash, nullptr);
        RECT client{};
        GetClientRect(splash, &client);
        // A client rectangle starts at 0,0, so right and bottom are the width and height: 4 by 2
        // pixels.
        EXPECT_EQ(client.right, 4);
        EXPECT_EQ(client.bottom, 2);
        shell.Run();
        EXPECT_EQ(shell.GetSplash(), nullptr);
        EXPECT_FALSE(IsWindow(splash));
    }
    Gdiplus::GdiplusShutdown(token);
}

} // namespace
} // namespace Vosk
