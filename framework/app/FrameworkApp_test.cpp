/*
 * Exercises the application object through TestApplication, with fake operating-system windows and
 * a recording renderer in place of real ones. The fixture tests cover the instance's life, the
 * window list, the exit request, idle processing, pointer and settings. The later tests build
 * their own factory from skin XML and check skin switching, start-up, exception texts and the
 * creation sequence of controls. Many of them post something, check that nothing has happened yet,
 * and then call OnIdle to deliver it.
 */
#include "app/FrameworkApp.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/ControlParams.h"
#include "controls/ControlTestTree.h"
#include "controls/SkinTestWindow.h"
#include "foundation/ExceptionMessage.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

RCPtr<LNotification> ExitRequest()
{
    return LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>());
}

// An application with root windows over fake operating-system windows.
class FrameworkAppTest : public testing::Test
{
protected:
    // Windows added through here have the same index in osWindows as in the application, which is
    // how the tests reach a window's fake.
    RCPtr<LRootWindow> AddWindow()
    {
        osWindows.push_back(std::make_unique<FakeWindowOSServices>());
        // The window gets a raw pointer. The fake is held by unique_ptr, so its address stays the
        // same when the vector grows.
        RCPtr<LRootWindow> window = LRootWindow::Create(renderer, osWindows.back().get());
        app->AddRootWindow(window);
        return window;
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order, so the fakes would go before the application
        // that lists their windows. Emptying the list first keeps a window in it from outliving
        // its fake.
        while (app->GetRootWindowCount() > 0)
        {
            app->RemoveRootWindow(app->GetRootWindow(0));
        }
    }

    RCPtr<TestApplication> app = TestApplication::Create();
    RCPtr<LRenderer> renderer = RecordingRenderer::Create();
    std::vector<std::unique_ptr<FakeWindowOSServices>> osWindows;
};

TEST_F(FrameworkAppTest, IsTheProgramsOneApplicationForItsLife)
{
    EXPECT_EQ(LFrameworkApp::GetInstance(), app.Get());
    ASSERT_TRUE(NotificationCenterManagerInstance);
    EXPECT_EQ(app->GetMainNotificationCenter()->GetName(), WString(L"application"));
    EXPECT_TRUE(app->GetGlobalHotKeyManager());
    EXPECT_TRUE(app->GetName().Equals("Tessel"));
    // Drops the only reference, so the destructor runs here and the next three checks see its
    // effects: no instance, no center manager and no pooling.
    app = RCPtr<TestApplication>();
    EXPECT_EQ(LFrameworkApp::GetInstance(), nullptr);
    EXPECT_FALSE(NotificationCenterManagerInstance);
    EXPECT_FALSE(NotificationPool.IsPooling());
    // TearDown calls into app without a null check, so the test has to leave an application
    // behind.
    app = TestApplication::Create();
}

TEST_F(FrameworkAppTest, KeepsItsRootWindows)
{
    const RCPtr<LRootWindow> main = AddWindow();
    const RCPtr<LRootWindow> second = AddWindow();
    // Adding a listed window again answers its old index, 1, and the count below stays 2.
    EXPECT_EQ(app->AddRootWindow(second), 1);
    EXPECT_EQ(app->GetRootWindowCount(), 2);
    // Never added to the application, so removing it must answer -1 and not a count.
    const RCPtr<LRootWindow> stranger = LRootWindow::Create(RCPtr<LRenderer>(), nullptr);
    EXPECT_EQ(app->RemoveRootWindow(stranger), -1);
    EXPECT_FALSE(app->GetActiveRootWindow());
    osWindows[0]->active = true;
    EXPECT_EQ(app->GetActiveRootWindow().Get(), main.Get());
    // The answer is the number of windows left, not the index of the one removed.
    EXPECT_EQ(app->RemoveRootWindow(second), 1);
    EXPECT_EQ(app->GetRootWindowCount(), 1);
}

TEST_F(FrameworkAppTest, AnExitRequestClosesEveryWindowButTheMainOne)
{
    AddWindow();
    AddWindow();
    AddWindow();
    // Receive is reached through the center only after this registration; the posted request
    // further down depends on it.
    app->Register(app->GetMainNotificationCenter(), L"NID_APP_EXIT_REQ", 0);
    // Calls Receive directly with a lower-case name, which interns to a different ID and must not
    // start the exit.
    app->Receive(ConstRCPtr<LNotificationDistributor>(),
                 LNotification::Create(L"nid_app_exit_req", RCPtr<LRefCountedObject>()));
    EXPECT_FALSE(app->IsExiting()) << "names are matched with case";

    // Posted from a worker, delivered at the next idle pass.
    std::thread([this] { app->GetMainNotificationCenter()->Post(ExitRequest()); }).join();
    EXPECT_FALSE(app->IsExiting());
    app->OnIdle(true);
    EXPECT_TRUE(app->IsExiting());
    // The centers go first, so the windows carry out their close in the same pass.
    EXPECT_EQ(osWindows[2]->endResults, std::vector<std::int32_t>{0});
    EXPECT_EQ(osWindows[1]->endResults, std::vector<std::int32_t>{0});
    // Index 0 is the main window, which the request passes over.
    EXPECT_TRUE(osWindows[0]->endResults.empty());
    EXPECT_FALSE(app->GetRootWindow(0)->IsClosePending());
    app->UnregisterAll();
}

TEST_F(FrameworkAppTest, IdleDrainsEveryCenterAndWindow)
{
    const RCPtr<LRootWindow> window = AddWindow();
    // A center other than the main one, to show that the idle pass reaches all of the manager's
    // centers.
    const RCPtr<LNotificationCenter> other = LNotificationCenterManager::GetInstance()->GetCenter(L"other");
    EXPECT_FALSE(app->OnIdle(false));
    std::vector<NotificationID> received;
    struct Recorder : LNotificationClient
    {
        // Keeps a reference to the test's vector, which is declared earlier and so outlives the
        // recorder.
        explicit Recorder(std::vector<NotificationID>& log) : log(log) {}
        std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                             const RCPtr<LNotification>& notification) override
        {
            log.push_back(notification->GetID());
            return LNotificationClient::Receive(distributor, notification);
        }
        std::vector<NotificationID>& log;
    };
    const RCPtr<Recorder> recorder(new Recorder(received));
    recorder->Register(other, L"NID_A", 0);
    recorder->Register(window, L"NID_B", 0);
    other->Post(LNotification::Create(L"NID_A", RCPtr<LRefCountedObject>()));
    window->Post(LNotification::Create(L"NID_B", RCPtr<LRefCountedObject>()));
    // False means that both queues were emptied in this one pass, with nothing left for another.
    EXPECT_FALSE(app->OnIdle(false));
    // The order is part of the check: the center's NID_A arrives before the window's NID_B.
    EXPECT_EQ(received,
              (std::vector<NotificationID>{InternNotificationID(L"NID_A"), InternNotificationID(L"NID_B")}));
    recorder->UnregisterAll();
}

TEST_F(FrameworkAppTest, FontsTakeTheirMetricsFromTheMainWindowsRenderer)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"Metrics Face", 10, 0);
    EXPECT_FALSE(app->GetRenderer());
    // A failed attempt must not be remembered. The same font object is asked again below, once a
    // window has brought a renderer, and then gives real values.
    EXPECT_EQ(font->GetLineHeight(), -1) << "no renderer yet";
    AddWindow();
    EXPECT_EQ(app->GetRenderer().Get(), renderer.Get());
    // The three figures fit together: 12 above the baseline and 4 below it make a line height of
    // 16, with the ascent counted as negative.
    EXPECT_EQ(font->GetLineHeight(), 16);
    EXPECT_EQ(font->GetAscent(), -12);
    EXPECT_EQ(font->GetDescent(), 4);
}

TEST_F(FrameworkAppTest, AnswersThePointerAndButtons)
{
    // Virtual keys 1 and 2 are the left and right buttons, so the answer is bit 1 plus bit 4,
    // which is 5.
    app->keysDown = {{1, true}, {2, true}};
    EXPECT_EQ(app->GetMouseButtons(), 5u) << "left and right held, no window active";
    app->systemCursor = LongPoint{7, 8};
    LongPoint point;
    app->GetCursorPos(point);
    EXPECT_EQ(point.x, 7);
    AddWindow();
    osWindows[0]->active = true;
    osWindows[0]->buttons = 2;
    osWindows[0]->pointer = LongPoint{10, 20};
    // The keys set above are still held, so 2 shows that an active window's own answer takes
    // precedence over the key state.
    EXPECT_EQ(app->GetMouseButtons(), 2u);
    app->GetCursorPos(point);
    // The fake window gives 10, 20 in client coordinates, and its conversion adds 100 and 50. The
    // result therefore proves that the position went through ClientToScreen.
    EXPECT_EQ(point.x, 110);
    EXPECT_EQ(point.y, 70);
}

TEST_F(FrameworkAppTest, KeepsTheSkinIndexInTheUserSettings)
{
    EXPECT_EQ(app->GetCurrentSkinIndex(), 0) << "no key";
    app->settings.values[L"CurrentSkinIndex"] = 1;
    EXPECT_EQ(app->GetCurrentSkinIndex(), 1);
    // The stored value is still 1, so the 0 that follows comes from the missing file handle alone.
    app->userSettingsFile = 0;
    EXPECT_EQ(app->GetCurrentSkinIndex(), 0) << "no settings file";
    app->userSettingsFile = 1;

    // The skin count is 0, so even index 0 lies outside the range.
    EXPECT_EQ(app->SetSkin(0), VOSK_E_INVALIDARG) << "no skin loaded";
    EXPECT_EQ(app->RunApplicationStartup(), VOSK_E_FAIL);
    // Start-up failed for want of a skin, but pooling is its first step and stays on.
    EXPECT_TRUE(NotificationPool.IsPooling());
    auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
    ASSERT_EQ(
        factory->ParseXML("<r><Skin Name=\"a\"/><Skin Name=\"b\" FontName=\"Skin Sans\" FontSize=\"11\"/>"
                          "</r>",
                          0),
        0);
    // The second start-up runs on the same factory, so the framework's classes are registered
    // again and this must not fail. The stored index 1 is still in the settings and selects skin
    // b.
    EXPECT_EQ(app->RunApplicationStartup(), 0);
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 1);
    ASSERT_TRUE(app->GetDefaultFontObject());
    EXPECT_EQ(app->GetDefaultFontObject()->GetFaceName(), WString(L"Skin Sans"));
    EXPECT_EQ(app->GetDefaultFontObject()->GetSize(), 11.0f);
    EXPECT_EQ(app->SetSkin(0), 0);
    // SetSkin writes the index back, replacing the 1 that was stored before.
    EXPECT_EQ(app->settings.values[L"CurrentSkinIndex"], 0);
    // Skin a names no font, so the system's default face shows through.
    EXPECT_EQ(app->GetDefaultFontObject()->GetFaceName(), WString(L"System Sans"));

    app->defaultFontResult = VOSK_E_FAIL;
    try
    {
        app->SetSkin(1);
        ADD_FAILURE();
    }
    catch (const FailedResultException& error)
    {
        // The 228 is a literal in SetSkin's RaiseSite and not the position of the throw, so code
        // added above it does not change this text. Function name, source and number have to be
        // changed in both places.
        EXPECT_STREQ(error.what(), "Failed Result : VOSKRESULT = 80004005 : Vosk::LFrameworkApp::SetSkin : "
                                   "Application\\FrameworkApp : Line 228");
    }
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 0) << "nothing changed";
    EXPECT_EQ(app->RunApplicationShutdown(), 0);
    EXPECT_FALSE(app->GetControlFactory());
}

// A root control that records what it sees while a skin is applied to it.
class SkinProbe : public LControl
{
public:
    SkinProbe(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override
    {
        // Recorded before the base class does its work, so the cursor seen is the one in force
        // when the descriptor arrives.
        applied.push_back(descriptor.Get());
        const RCPtr<LRootWindow>& window = GetRootWindowRef();
        // A probe without a window records null, which keeps both vectors the same length: entry n
        // in each belongs to the same call.
        cursorsSeen.push_back(window && window->GetOSWindow() != nullptr
                                  ? static_cast<FakeWindowOSServices*>(window->GetOSWindow())->cursor
                                  : nullptr);
        return LControl::ApplyDescriptor(descriptor);
    }

    std::vector<const LControlDescriptor*> applied;
    std::vector<HCURSOR> cursorsSeen;
};

TEST(FrameworkAppSkins, ASkinSwitchReappliesEveryWindowUnderTheWaitCursor)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    factory->RegisterControlClass(L"Test.Root", &LControl::CreateFunction<SkinProbe>);
    factory->RegisterControlClass(L"Test.Status", &LControl::CreateFunction<LStatusBar>);
    // Both skins hold a top-level control named mainControl, so the switch can find its
    // counterpart by name. The small one is marked invisible, which the check on the created root
    // below relies on.
    ASSERT_EQ(
        factory->ParseXML("<r><Skin Name=\"small\"><SubControl Class=\"Test.Root\" Name=\"mainControl\" "
                          "IsVisible=\"False\" XSizeAbs=\"640\" YSizeAbs=\"480\"><Skin Name=\"inner\">"
                          "<SubControl Class=\"Test.Status\" Name=\"status\"/></Skin></SubControl></Skin>"
                          "<Skin Name=\"large\"><SubControl Class=\"Test.Root\" Name=\"mainControl\" "
                          "XSizeAbs=\"640\" YSizeAbs=\"480\"><Skin Name=\"inner\"><SubControl "
                          "Class=\"Test.Status\" Name=\"status\"/></Skin></SubControl></Skin></r>",
                          0),
        0);
    const RCPtr<TestApplication> app = TestApplication::Create(factory);
    // A skin has to be current before CreateRootControl, which looks the name up there.
    ASSERT_EQ(app->SetSkin(0), 0);
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
    app->AddRootWindow(window);
    EXPECT_EQ(window->CreateRootControl(L"mainControl"), 0);
    const RCPtr<LControl> root = window->GetRootControl();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->GetLayoutDescriptor()->IsVisible) << "a top control is created visible";
    EXPECT_EQ(root->GetRootWindowRef().Get(), window.Get());
    // Valid because the factory built mainControl from the class registered above as SkinProbe.
    auto* probe = static_cast<SkinProbe*>(root.Get());

    const RCPtr<LControl> status = root->FindChild(L"status");
    ASSERT_TRUE(status);
    auto* bar = static_cast<LStatusBar*>(status.Get());
    app->statusBar = ConstRCPtr<LStatusBar>(bar);
    EXPECT_EQ(app->SetStatusText(L"Ready", false), 0);
    EXPECT_TRUE(bar->GetCurrentText().IsEmpty()) << "posted, shown at the next idle pass";
    app->OnIdle(true);
    EXPECT_EQ(bar->GetCurrentText(), WString(L"Ready"));

    // SetSkin hands the focus over only for an active window, so the fake has to say that it is
    // one.
    osWindow.active = true;
    root->SetFocus(true);
    ASSERT_TRUE(window->GetFocusedControl());
    // Cleared so that what is recorded from here on belongs to the skin switch.
    osWindow.invalidated.clear();
    ASSERT_EQ(app->SetSkin(1), 0);
    // One call came from creating the root control and one from the switch; index 1 below is
    // therefore the switch.
    ASSERT_EQ(probe->applied.size(), 2u);
    EXPECT_EQ(probe->applied[1], factory->FindTopLevelDescriptor(L"mainControl").Get()) << "the large skin's";
    EXPECT_NE(probe->applied[1], probe->applied[0]);
    // The cursor at the moment of re-applying. The next check reads it after the switch, when the
    // scope has put the earlier one back.
    EXPECT_EQ(probe->cursorsSeen[1], app->waitCursor);
    EXPECT_EQ(osWindow.cursor, app->arrowCursor) << "no cursor before: the application's";
    // The refresh at the end of the switch is only posted, so the temporary text is still showing
    // until the idle pass below.
    EXPECT_EQ(bar->GetCurrentText(), WString(L"Loading Skin..."));
    app->OnIdle(true);
    EXPECT_TRUE(bar->GetCurrentText().IsEmpty()) << "the default text, which this bar has none of, is back";
    ASSERT_FALSE(osWindow.invalidated.empty());
    // The last rectangle recorded is the one that has to cover the window; earlier, smaller ones
    // do not matter.
    const LongRect whole = osWindow.invalidated.back();
    EXPECT_EQ(whole.x, 0);
    EXPECT_EQ(whole.y, 0);
    EXPECT_EQ(whole.width, 640) << "the whole client area";
    EXPECT_EQ(whole.height, 480);
    const RCPtr<LControl> after = window->GetFocusedControl();
    ASSERT_TRUE(after) << "the focus is given back";
    EXPECT_TRUE(after->HasFocus()) << "to a control that holds it";
    EXPECT_EQ(after->GetTopControl().Get(), root.Get());

    // The factory refuses what the current skin lacks.
    EXPECT_EQ(factory->ReapplyDescriptor(RCPtr<LControl>()), VOSK_E_FAIL);
    EXPECT_FALSE(factory->CreateTopLevelControl(L"missing", window));
    EXPECT_EQ(factory->ReapplyDescriptor(status), VOSK_E_FAIL) << "not a top-level name";

    // The application is declared before osWindow and so is destroyed after it. The window has to
    // leave the list here, or it would still be held when its fake has gone.
    app->statusBar = ConstRCPtr<LStatusBar>();
    window->SetRootControl(RCPtr<LControl>());
    app->RemoveRootWindow(window);
}

TEST(FrameworkAppSkins, ASkinThatHidesTheFocusedControlLeavesTheFocusWhereHotKeysStillWork)
{
    // Binds F1 to NID_HELP under the GHK prefix. The notification shows at the end whether a key
    // press still finds its way.
    Testing::SkinTestWindow skin(R"(<StringTables><StringTable ID="app|top">
        <String ID="GHK.NID_HELP"><Locale LCID="0x0009">VKEY_F1</Locale></String></StringTable></StringTables>)");
    const std::string focusable = R"(<CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam>
        </CreateParamList>)";
    // The two skins differ only in name and in whether the button is visible, so a change of focus
    // can have no other cause. The control named other is visible and focusable in both.
    const auto skinOf = [&focusable](const std::string& name, const std::string& buttonVisible)
    {
        return R"(<Skin Name=")" + name + R"("><SubControl Class="Test.Box" Name="top"><Skin Name="t">
            <SubControl Class="Test.Box" Name="button" XSizeAbs="20" YSizeAbs="20" IsVisible=")" +
               buttonVisible + R"("><Skin Name="b"/>)" + focusable + R"(</SubControl>
            <SubControl Class="Test.Box" Name="other" XPositionAbs="30" XSizeAbs="20" YSizeAbs="20">
              <Skin Name="o"/>)" +
               focusable + "</SubControl></Skin></SubControl></Skin>";
    };
    skin.osWindow.active = true;
    skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
    skin.Open("<r>" + skinOf("shown", "True") + skinOf("hidden", "False") + "</r>", L"top");
    const RCPtr<LControl> button = skin.Find(L"button");
    ASSERT_EQ(button->SetFocus(true), 0);
    ASSERT_EQ(skin.window->GetFocusedControl().Get(), button.Get());
    const RCPtr<Testing::Listener> listener = Testing::Listener::Create();
    listener->Register(ConstRCPtr<LNotificationDistributor>(skin.window.Get()), L"NID_HELP", 0);

    // Skin 1 hides the button that holds the focus, so the focus cannot go back to where it was.
    ASSERT_EQ(skin.app->SetSkin(1), 0);
    EXPECT_FALSE(button->IsDisplayed(0));
    const RCPtr<LControl> focused = skin.window->GetFocusedControl();
    ASSERT_TRUE(focused);
    // The remaining displayed control that accepts the focus takes it over.
    EXPECT_EQ(focused.Get(), skin.Find(L"other").Get());
    EXPECT_TRUE(focused->HasFocus());
    // The key goes in through the window as a real one would, and the notification it causes is
    // delivered by the idle pass that follows.
    skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(VK_F1, true, 0, 0), 1));
    skin.app->OnIdle(true);
    EXPECT_EQ(listener->Take(), (std::vector<std::string>{"NID_HELP"}));
    listener->UnregisterAll();
}

TEST(FrameworkAppStartup, LoadsTheGlobalHotKeysAndTheClipboard)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("appcore-strings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".xml");
    {
        // The enclosing block closes the stream, so the text is on disk before the factory loads
        // it.
        std::ofstream out(file);
        // One entry has the GHK prefix and one has LHK; only the first may end up in the global
        // bindings.
        out << "<StringTables><StringTable ID=\"|Tessel\">"
               "<String ID=\"GHK.NID_HELP\"><Locale LCID=\"0x0009\">VKEY_F1</Locale></String>"
               "<String ID=\"LHK.NID_LOCAL\"><Locale LCID=\"0x0009\">VKEY_F2</Locale></String>"
               "</StringTable></StringTables>";
    }
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    const WString location(file.string().c_str());
    // The 9 matches the LCID 0x0009 of the entries. The second location does not exist, and the
    // first table must load all the same.
    factory->LoadStringTables(location, location + WString(L".missing"), 9);
    std::filesystem::remove(file);
    ASSERT_EQ(factory->ParseXML("<r><Skin Name=\"only\"/></r>", 0), 0);
    const RCPtr<TestApplication> app = TestApplication::Create(factory);
    // With one skin loaded the index is clamped to the range 0 to 0, so 3 becomes 0.
    app->settings.values[L"CurrentSkinIndex"] = 3;
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 0) << "a stored index beyond the skins picks the last";
    const KeyBindingMap& keys = app->GetGlobalHotKeyManager()->GetBindings();
    EXPECT_TRUE(keys.HasNotification(L"NID_HELP"));
    EXPECT_FALSE(keys.HasNotification(L"NID_LOCAL"));
    EXPECT_TRUE(app->GetClipboard()->IsInitialized());

    EXPECT_EQ(app->RunApplicationShutdown(), 0);
    EXPECT_FALSE(app->GetControlFactory());
    EXPECT_FALSE(app->GetGlobalHotKeyManager());
    EXPECT_FALSE(app->GetClipboard());
    // The second call finds the three members already empty and still answers 0.
    EXPECT_EQ(app->RunApplicationShutdown(), 0);
}

TEST_F(FrameworkAppTest, StatusTextNeedsAMainWindowAndAStatusBar)
{
    // No root window exists yet, so the call fails before a status bar is even asked for.
    EXPECT_EQ(app->SetStatusText(L"text", true), VOSK_E_FAIL);
    EXPECT_EQ(app->RefreshStatusText(true), VOSK_E_FAIL);
    AddWindow();
    // Now a window exists, and the failure comes from GetStatusBar leaving the bar empty.
    EXPECT_EQ(app->SetStatusText(L"text", true), VOSK_E_FAIL) << "the framework has no status bar";
}

TEST_F(FrameworkAppTest, TheMainLoopTurnsAnExceptionIntoTheStartupError)
{
    const RCPtr<LRootWindow> main = AddWindow();
    // Without this registration the posted exit request would not reach Receive, and the
    // application would not count as exiting.
    app->Register(app->GetMainNotificationCenter(), L"NID_APP_EXIT_REQ", 0);
    app->messageLoopThrows = true;
    app->RunMainLoop();
    // The redraw comes before the message loop, so it has happened although the loop threw.
    EXPECT_EQ(osWindows[0]->redrawCount, 1);
    ASSERT_EQ(app->messageBoxes.size(), 1u);
    // The value 16 is the style that selects the error icon.
    EXPECT_EQ(app->messageBoxes[0].style, 16u);
    EXPECT_TRUE(app->messageBoxes[0].message.IsEmpty()) << "no framework table";
    EXPECT_TRUE(app->IsExiting()) << "the exit request was posted and delivered by the last idle pass";
    app->UnregisterAll();
}

TEST(FrameworkApp, ExceptionTextsComeFromTheApplicationStringTable)
{
    const WString startupText(
        L"The application encountered problems during startup and will now close.  (Error code = 901)");
    // No application exists here, so this is the built-in text. It serves as the yardstick for the
    // two other cases without a table.
    EXPECT_EQ(FormatExceptionMessage(901), startupText);
    {
        const RCPtr<TestApplication> app = TestApplication::Create();
        EXPECT_EQ(FormatExceptionMessage(901), startupText) << "no table loaded";
    }
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    // Loaded before the application is created, because its constructor takes the string table
    // from the factory.
    factory->LoadStringTables(L"::APP_STRINGS", L"::FRAMEWORK_STRINGS", 9);
    {
        const RCPtr<TestApplication> app = TestApplication::Create(factory);
        // The format now comes from the table's EXCEPTION_ID entry, with the number put into it.
        EXPECT_EQ(FormatExceptionMessage(902), WString(L"Failed 902"));
    }
    // The destructor has withdrawn the lookup, so the built-in text is back. The factory and its
    // table are still alive and play no part.
    EXPECT_EQ(FormatExceptionMessage(901), startupText) << "the application has gone";
}

} // namespace
} // namespace Vosk

namespace Vosk
{
namespace
{

// Records the steps of its create sequence and whether it was created when each ran.
class SequenceProbe : public LControl
{
public:
    SequenceProbe(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override
    {
        Step("ApplyDescriptor");
        return LControl::ApplyDescriptor(descriptor);
    }
    std::int32_t CreateChildControls(const RCPtr<LControlDescriptor>& descriptor) override
    {
        Step("CreateChildControls");
        return LControl::CreateChildControls(descriptor);
    }
    std::int32_t Initialize() override
    {
        Step("Initialize");
        return LControl::Initialize();
    }
    std::int32_t OnCreated() override
    {
        Step("OnCreated");
        return 0;
    }

    std::vector<std::string> steps;

private:
    // A step that runs when the control already counts as created gets the prefix "created ", so
    // one list shows both the order and the state.
    void Step(const char* name) { steps.push_back(IsCreated() ? std::string("created ") + name : name); }
};

TEST(FrameworkAppStartup, RegistersTheFrameworksClassesWithoutReplacingEarlierOnes)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    ASSERT_EQ(
        factory->ParseXML("<r><Skin Name=\"a\"><SubControl Class=\"Framework.StatusBar\" Name=\"bar\"/>"
                          "<SubControl Class=\"Test.Probe\" Name=\"probe\"/></Skin><Skin Name=\"b\"/></r>",
                          0),
        0);
    factory->RegisterControlClass(L"Test.Probe", &LControl::CreateFunction<SequenceProbe>);
    const RCPtr<TestApplication> app = TestApplication::Create(factory);
    // With two skins loaded the index is clamped to the range 0 to 1, so -4 becomes 0.
    app->settings.values[L"CurrentSkinIndex"] = -4;
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    EXPECT_EQ(factory->GetCurrentSkinIndex(), 0) << "a negative stored index picks the first skin";

    const RCPtr<LControl> bar =
        factory->CreateControl(factory->FindTopLevelDescriptor(L"bar"), RCPtr<LControl>());
    ASSERT_TRUE(bar);
    // The class was not registered by the test, so a status bar here proves that start-up
    // registered it.
    EXPECT_NE(dynamic_cast<LStatusBar*>(bar.Get()), nullptr);
    EXPECT_TRUE(bar->IsCreated());
    EXPECT_EQ(bar->GetName(), WString(L"bar"));
    // Some references are held inside the control itself; taking them off must leave just the one
    // in bar.
    EXPECT_EQ(bar->GetRefCount(), bar->GetInternalRefCount() + 1)
        << "the caller holds the only outside reference";

    const RCPtr<LControl> probe =
        factory->CreateControl(factory->FindTopLevelDescriptor(L"probe"), RCPtr<LControl>());
    ASSERT_TRUE(probe);
    // None of the entries has the prefix, so the control does not yet count as created even in
    // OnCreated. The check after this one shows that it does once the factory returns it.
    EXPECT_EQ(
        static_cast<SequenceProbe*>(probe.Get())->steps,
        (std::vector<std::string>{"ApplyDescriptor", "CreateChildControls", "Initialize", "OnCreated"}));
    EXPECT_TRUE(probe->IsCreated());
    EXPECT_EQ(probe->GetRefCount(), 1);

    app->RunApplicationShutdown();
}

TEST(FrameworkAppStartup, AClassRegisteredBeforeStartupKeepsItsFrameworkName)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    ASSERT_EQ(factory->ParseXML("<r><Skin Name=\"a\"><SubControl Class=\"Framework.StatusBar\" Name=\"bar\"/>"
                                "</Skin></r>",
                                0),
              0);
    // Takes the framework's name before start-up gets to it. Start-up must still succeed, and the
    // earlier class must stay.
    factory->RegisterControlClass(L"Framework.StatusBar", &LControl::CreateFunction<SequenceProbe>);
    const RCPtr<TestApplication> app = TestApplication::Create(factory);
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    const RCPtr<LControl> bar =
        factory->CreateControl(factory->FindTopLevelDescriptor(L"bar"), RCPtr<LControl>());
    // The cast succeeds only if the object was built by the test's own registration and not by the
    // framework's.
    EXPECT_NE(dynamic_cast<SequenceProbe*>(bar.Get()), nullptr);
}

TEST(FrameworkAppStartup, AnUnregisteredClassThrowsTheFactorysRuntimeError)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"Tessel");
    // The unknown class is a child of a known one, so start-up passes and the error appears only
    // when the bar creates its children.
    ASSERT_EQ(factory->ParseXML("<r><Skin Name=\"a\"><SubControl Class=\"Framework.StatusBar\" Name=\"bar\">"
                                "<Skin Name=\"s\"><SubControl Class=\"Test.Unknown\" Name=\"x\"/></Skin>"
                                "</SubControl></Skin></r>",
                                0),
              0);
    const RCPtr<TestApplication> app = TestApplication::Create(factory);
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    try
    {
        factory->CreateControl(factory->FindTopLevelDescriptor(L"bar"), RCPtr<LControl>());
        // Reached only if nothing was thrown, which must fail the test.
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        // The whole text is compared, function, source and line number included, so a change to
        // any of them in the factory has to be repeated here.
        EXPECT_STREQ(error.what(), "Runtime Error : Vosk::LControlFactory::GetControlCreateFunction : "
                                   "ControlBase\\ControlFactory : Line 51");
    }
}

} // namespace
} // namespace Vosk
