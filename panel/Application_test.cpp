// The control panel's application object as the framework sees it: its folders, cursors, system font and
// clocks, its settings files and the renderer switch, and the engine it creates at start-up.
#include "panel/Application.h"

#include "panel/ui/MainControl.h"

#include "app/KeyCode.h"
#include "app/SkinDescriptors.h"
#include "app/TestApplication.h"

#include <core/Clock.h>
#include <shlobj.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// The application with what the window layer and the program's version block would give answered by the
// test.
class PanelApplication : public LApplication
{
public:
    // The default argument is evaluated anew at each call, so applications made without a factory
    // don't share one. Tests that load resources pass their own factory instead, to keep a handle
    // on it for later checks.
    static RCPtr<PanelApplication> Create(
        const ConstRCPtr<LControlFactory>& factory = LControlFactory::Create(L"app"))
    {
        return RCPtr<PanelApplication>(new PanelApplication(factory));
    }

    // Reads the field at each call, so a test can rename the application after construction and
    // before it asks for a folder.
    void GetApplicationName(WString& name) override { name = applicationName; }
    void GetProductName(WString& name) override { name = L"Tessel Panel"; }
    // Puts an in-memory store owned by this object in place of the settings library, so what one
    // instance stores is not seen by the next.
    IIniFileManager* GetIniFileManager() override { return &settings; }
    // Answers 1, which is IDOK, without showing anything, so no test can stall on a box waiting
    // for a click.
    std::int32_t ShowMessageBox(const WString&, const WString&, std::uint32_t) override { return 1; }
    // This and the window calls below answer with a failure code, so start-up can be tested
    // without a control, a dialog or a main window coming into being.
    std::int32_t CreateControl(RCPtr<LControl>&, const RCPtr<LControlDescriptor>&) override
    {
        return VOSK_E_NOTIMPL;
    }
    std::int32_t RunModalWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    std::int32_t OpenWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    std::int32_t CreateMainWindow(std::int32_t) override { return VOSK_E_NOTIMPL; }
    void RunMessageLoop() override {}

    WString applicationName = L"Corvid";
    TestSettings settings;

protected:
    // Protected rather than private, because the exit-refusal test derives a further class from
    // this one. The language 0x409 is the one the tests also load their resources with.
    explicit PanelApplication(const ConstRCPtr<LControlFactory>& factory)
        : LApplication(factory, ConstRCPtr<LStringTable>(), StringT<char, wchar_t>(WString(L"Tessel")), 0x409)
    {
    }
};

// The application with only the program's version block answered by the test.
class PlainApplication : public LApplication
{
public:
    // Unlike PanelApplication, this class leaves GetIniFileManager and ShowMessageBox to the base,
    // so the settings library test and the message box test run the program's own code.
    static RCPtr<PlainApplication> Create() { return RCPtr<PlainApplication>(new PlainApplication()); }
    void GetApplicationName(WString& name) override { name = L"Corvid"; }
    void GetProductName(WString& name) override { name = L"Tessel Panel"; }
    std::int32_t CreateControl(RCPtr<LControl>&, const RCPtr<LControlDescriptor>&) override
    {
        return VOSK_E_NOTIMPL;
    }
    std::int32_t RunModalWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    std::int32_t OpenWindow(const RCPtr<LControl>&) override { return VOSK_E_NOTIMPL; }
    std::int32_t CreateMainWindow(std::int32_t) override { return VOSK_E_NOTIMPL; }
    void RunMessageLoop() override {}

private:
    PlainApplication()
        : LApplication(LControlFactory::Create(L"app"), ConstRCPtr<LStringTable>(),
                       StringT<char, wchar_t>(WString(L"Tessel")), 0x409)
    {
    }
};

// Copies by the stored length rather than up to a terminator, so a null character inside the text
// would show up in a comparison.
std::wstring Wide(const WString& text)
{
    return std::wstring(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
}

class ApplicationTest : public ::testing::Test
{
protected:
    // An exception from GetFolder passes straight through, which the check of kind 5 depends on.
    WString Folder(std::int32_t kind)
    {
        WString folder;
        m_app->GetFolder(folder, kind);
        return folder;
    }

    // Declared before m_app, so it is constructed first and destroyed last: the application's
    // whole life falls within the temporary registry.
    tessel::registry::TemporaryRegistry m_registry;
    RCPtr<PanelApplication> m_app = PanelApplication::Create();
};

TEST_F(ApplicationTest, GivesItsFolders)
{
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring programPath(program);
    // Cutting at the last backslash drops the separator too: C:\Panel\App.exe gives C:\Panel, in
    // keeping with the rule that folders have no trailing separator.
    EXPECT_EQ(Wide(Folder(0)), programPath.substr(0, programPath.rfind(L'\\')));
    EXPECT_EQ(Wide(Folder(1)), L"::");

    // The colon and both parentheses must each come back as an underscore while the spaces stay,
    // so the folder level is named "Corvid_ Audio _Tessel_".
    m_app->applicationName = L"Corvid: Audio (Tessel)";
    const struct
    {
        std::int32_t kind;
        int csidl;
    } dataFolders[] = {{2, CSIDL_COMMON_APPDATA}, {3, CSIDL_LOCAL_APPDATA}};
    for (const auto& c : dataFolders)
    {
        WCHAR base[MAX_PATH] = {};
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base),
                  S_OK);
        const std::wstring expected =
            std::wstring(base) + L"\\Corvid_ Audio _Tessel_\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
        EXPECT_EQ(Wide(Folder(c.kind)), expected) << c.kind;
        EXPECT_NE(GetFileAttributesW(expected.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "created";
    }
    WCHAR documents[MAX_PATH] = {};
    ASSERT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, documents),
        S_OK);
    EXPECT_EQ(Wide(Folder(4)), documents);

    // Written as try and catch rather than EXPECT_THROW because the text of the error is checked
    // as well as its type.
    try
    {
        Folder(5);
        ADD_FAILURE() << "kind 5 has no folder";
    }
    catch (const std::out_of_range& error)
    {
        // Searching backwards from position 0 can match at the very start or not at all, so this
        // is a test for a prefix; whatever follows it in the message is left open.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Out of Range : Unknown Path ID. : "
                             "MFCFrameworkApp<LApplication>::GetFolder : ",
                             0),
                  0u)
            << error.what();
    }
}

TEST_F(ApplicationTest, AnswersCursorsByName)
{
    // System cursors are shared, so loading one twice gives the same handle and handles can be
    // compared. Two of the names expect a null cursor, which is a different answer from the arrow
    // that an unknown name gets.
    const struct
    {
        const wchar_t* name;
        HCURSOR cursor;
    } cases[] = {
        {L"UI_CURSOR_HAND", LoadCursorW(nullptr, IDC_HAND)},
        {L"UI_CURSOR_IBEAM", LoadCursorW(nullptr, IDC_IBEAM)},
        {L"UI_CURSOR_SIZE_WE", LoadCursorW(nullptr, IDC_SIZEWE)},
        {L"UI_CURSOR_MAG_PLUS", nullptr},
        {L"UI_CURSOR_SPLIT_V", nullptr},
        {L"SOMETHING_ELSE", LoadCursorW(nullptr, IDC_ARROW)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_app->GetCursor(c.name), c.cursor) << Wide(WString(c.name)).size();
    // Guards the table above: had the system no hand cursor, its row would compare null with null
    // and prove nothing.
    EXPECT_NE(LoadCursorW(nullptr, IDC_HAND), nullptr);
}

TEST_F(ApplicationTest, TakesTheIconTitleFontAsTheSystemFont)
{
    LOGFONTW font = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    WString face;
    float size = 0;
    // Starts at a value that is no valid set of style bits, so a call that left it untouched would
    // fail the check below.
    std::int32_t style = -1;
    ASSERT_EQ(m_app->GetDefaultFont(face, size, style), 0);
    EXPECT_EQ(Wide(face), std::wstring(font.lfFaceName));
    // The height may be negative (character height) or positive (cell height), and its magnitude
    // counts either way. At 96 dots per inch a height of -12 gives 12 * 72 / 96 = 9 points.
    EXPECT_FLOAT_EQ(size,
                    static_cast<float>(font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) * 72.0f / 96.0f);
    EXPECT_EQ(style, font.lfWeight >= FW_BOLD ? 1 : 0);
}

TEST_F(ApplicationTest, CountsSecondsAcrossTheMillisecondTimersWrap)
{
    // The virtual clock must be in place before the application is constructed, since seconds
    // count from construction. That is why this test makes its own application rather than using
    // the fixture's.
    tessel::core::VirtualTimeScope time;
    const RCPtr<PanelApplication> app = PanelApplication::Create();
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 0.0);
    // 3,000,000,000 ms still fits in 32 unsigned bits but is beyond 2^31, so a signed difference
    // would come out negative.
    time.Advance(3'000'000'000LL * tessel::core::kTimePerMillisecond);
    // This reading also matters for the next step: it moves the remembered timer value forward,
    // leaving 2,000,000,000 ms to add. A single jump of 5,000,000,000 ms would exceed 2^32 and
    // lose a whole turn of the timer.
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 3'000'000.0);
    time.Advance(2'000'000'000LL * tessel::core::kTimePerMillisecond); // past 2^32 ms
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 5'000'000.0);
}

TEST_F(ApplicationTest, TheRendererSwitchIsStoredForEveryLaterStart)
{
    // The switch matches in either letter case, after a dash or a slash, and also in the middle of
    // an argument. It needs that leading sign and must end where the name ends, so
    // "-renderer_gdix" stores nothing.
    const struct
    {
        const wchar_t* commandLine;
        bool stored;
    } cases[] = {
        {L"TesselPanel.exe -RENDERER_GDI", true},   {L"TesselPanel.exe /Renderer_Gdi -x", true},
        {L"TesselPanel.exe -x-renderer_gdi", true}, {L"TesselPanel.exe renderer_gdi", false},
        {L"TesselPanel.exe -renderer_gdix", false}, {L"TesselPanel.exe -renderer", false},
    };
    for (const auto& c : cases)
    {
        // Emptied for each row, or a value stored by an earlier row would make a later one look as
        // if it had matched.
        m_app->settings.values.clear();
        EXPECT_EQ(m_app->SelectRenderer(c.commandLine), 0);
        EXPECT_EQ(m_app->settings.values.count(L"RendererType"), c.stored ? 1u : 0u)
            << Wide(WString(c.commandLine));
    }
    EXPECT_EQ(m_app->GetRendererType(), 1) << "read once: the stored choice";
    // Changing the store after the first read must have no effect: the type is kept in the
    // application, and a running program doesn't change its renderer.
    m_app->settings.values[L"RendererType"] = 0;
    EXPECT_EQ(m_app->GetRendererType(), 1);

    const RCPtr<PanelApplication> fresh = PanelApplication::Create();
    EXPECT_EQ(fresh->GetRendererType(), 1) << "without a stored type";
    // A new application is needed here because the type is read once per object; the value has to
    // be in the store before the first call.
    const RCPtr<PanelApplication> openGL = PanelApplication::Create();
    openGL->settings.values[L"RendererType"] = 0;
    EXPECT_EQ(openGL->GetRendererType(), 0);
    EXPECT_EQ(openGL->GetIniFile(0), 1);
    EXPECT_EQ(openGL->GetIniFile(1), 1);
    EXPECT_EQ(openGL->GetIniFile(2), 0);
}

TEST_F(ApplicationTest, AStoredTypeOfNoRendererOfTheProgramIsTreatedAsAbsent)
{
    tessel::um::CaptureDebugOutput(true);
    // Of these, -1 deserves care: it is also the member's mark for "not read yet", so it must not
    // be taken over from the settings as a type.
    for (const std::int32_t stored : {7, -1, 2})
    {
        const RCPtr<PanelApplication> app = PanelApplication::Create();
        app->settings.values[L"RendererType"] = stored;
        EXPECT_EQ(app->GetRendererType(), 1) << stored;
        EXPECT_EQ(app->settings.values[L"RendererType"], stored) << "the stored value stays";
        // The whole captured text is compared, so each application must write this message exactly
        // once and nothing besides.
        EXPECT_EQ(tessel::um::TakeDebugOutput(), "RendererType " + std::to_string(stored) +
                                                     " is not a renderer of this program: GDI+ is used\n");
    }
    tessel::um::CaptureDebugOutput(false);
}

TEST_F(ApplicationTest, StartUpCreatesTheEngineAndChoosesTheSkinByTheScreensResolution)
{
    // The rows 159 and 160 sit on either side of the switch-over: skin 1 starts at exactly 160
    // dots per inch.
    const struct
    {
        UINT dotsPerInch;
        std::int32_t skin;
    } cases[] = {{96, 0}, {159, 0}, {160, 1}};
    for (const auto& c : cases)
    {
        // Set before start-up, because that is when the skin is chosen.
        tessel::um::SetDpi(c.dotsPerInch);
        const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        ASSERT_EQ(factory->LoadResources(WString(FRAMEWORK_TEST_DATA), 0x409), 0);
        ASSERT_EQ(factory->GetSkinCount(), 2);
        const RCPtr<PanelApplication> app = PanelApplication::Create(factory);
        ASSERT_EQ(app->RunApplicationStartup(), 0);
        EXPECT_EQ(factory->GetCurrentSkinIndex(), c.skin) << c.dotsPerInch;
        ASSERT_TRUE(app->GetRootModuleEngine());
        EXPECT_EQ(app->GetRootModuleEngine()->GetConnectionState(), LRootModuleEngine::NoDevice);
        app->RunApplicationShutdown();
    }
    // The resolution outlives this test, and the font test computes its points with 96, so the
    // usual value is put back.
    tessel::um::SetDpi(96);
    EXPECT_FALSE(m_app->GetRootModuleEngine()) << "only start-up creates it";
}

TEST_F(ApplicationTest, AnExitRequestEndsTheMessageLoop)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    ASSERT_EQ(factory->LoadResources(WString(FRAMEWORK_TEST_DATA), 0x409), 0);
    const RCPtr<PanelApplication> app = PanelApplication::Create(factory);
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    // The request is posted after start-up, which is what subscribes the application to it, and it
    // takes effect in the OnIdle call that follows.
    app->GetMainNotificationCenter()->Post(
        LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>()));
    app->OnIdle(true);
    EXPECT_TRUE(app->IsExiting());
    MSG message = {};
    // PM_REMOVE takes the quit message out of the thread's queue. Left there, it would reach the
    // refusal test, which expects to find none.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 0u);
    app->RunApplicationShutdown();
}

TEST_F(ApplicationTest, StartUpRegistersTheMainControlWhichLetsTheProgramEnd)
{
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    ASSERT_EQ(factory->LoadResources(WString(FRAMEWORK_TEST_DATA), 0x409), 0);
    const RCPtr<PanelApplication> app = PanelApplication::Create(factory);
    const RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(
        L"ControlPanel.MainControl", L"mainControl", ConstRCPtr<LControlDescriptor>());
    // Run before start-up on purpose: the factory doesn't know this control type yet and throws.
    // The same descriptor succeeds further down.
    EXPECT_THROW(factory->CreateControl(descriptor, RCPtr<LControl>()), std::runtime_error)
        << "registered by the start-up";
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    const RCPtr<LControl> control = factory->CreateControl(descriptor, RCPtr<LControl>());
    const auto* mainControl = dynamic_cast<const LMainControl*>(control.Get());
    ASSERT_NE(mainControl, nullptr);
    EXPECT_TRUE(mainControl->CanExit());
    EXPECT_TRUE(app->CanExit()) << "no main window yet";
    app->RunApplicationShutdown();
    control->ReleaseInternalReferences();
}

TEST_F(ApplicationTest, AnExitRequestTheApplicationRefusesChangesNothing)
{
    // It needs a Create of its own, since the inherited one would build a plain PanelApplication
    // whose CanExit is not overridden.
    class Busy : public PanelApplication
    {
    public:
        static RCPtr<Busy> Create(const ConstRCPtr<LControlFactory>& factory)
        {
            return RCPtr<Busy>(new Busy(factory));
        }
        bool CanExit() override { return false; }

    private:
        explicit Busy(const ConstRCPtr<LControlFactory>& factory) : PanelApplication(factory) {}
    };
    const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
    ASSERT_EQ(factory->LoadResources(WString(FRAMEWORK_TEST_DATA), 0x409), 0);
    const RCPtr<Busy> app = Busy::Create(factory);
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    app->GetMainNotificationCenter()->Post(
        LNotification::Create(L"NID_APP_EXIT_REQ", RCPtr<LRefCountedObject>()));
    app->OnIdle(true);
    EXPECT_FALSE(app->IsExiting());
    MSG message = {};
    // A refusal must leave no trace: neither the exiting state nor a quit message that would end
    // the loop later.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    app->RunApplicationShutdown();
}

TEST_F(ApplicationTest, TheSettingsLibraryKeepsSettingsForTheNextStartAndWithoutItDefaultsHold)
{
    // The settings library of the system folder keeps what one start stores for the next.
    {
        // The inner block destroys the first application, which unloads the settings library, so
        // the 0 read afterwards has to come from what was stored and not from memory.
        const RCPtr<PlainApplication> first = PlainApplication::Create();
        EXPECT_NE(first->GetIniFile(0), 0);
        EXPECT_NE(first->GetIniFile(1), 0);
        EXPECT_EQ(first->GetRendererType(), 1);
        EXPECT_TRUE(first->SetRendererType(0));
    }
    EXPECT_EQ(PlainApplication::Create()->GetRendererType(), 0);

    // The library is loaded by the constructor, so it needs to be absent just for that moment.
    // Restoring it at once doesn't help this application, which stays without it.
    tessel::um::SetLibraryAbsent(L"IniFileManager.dll", true);
    const RCPtr<PlainApplication> app = PlainApplication::Create();
    tessel::um::SetLibraryAbsent(L"IniFileManager.dll", false);
    // The manager object exists even without the library; its absence shows in file handles of 0,
    // the default renderer and a refused store.
    ASSERT_NE(app->GetIniFileManager(), nullptr);
    EXPECT_EQ(app->GetIniFile(0), 0);
    EXPECT_EQ(app->GetIniFile(1), 0);
    EXPECT_EQ(app->GetRendererType(), 1);
    EXPECT_FALSE(app->SetRendererType(0));
}

TEST_F(ApplicationTest, AMessageBoxWithoutAMainWindowHasNoOwner)
{
    const RCPtr<PlainApplication> app = PlainApplication::Create();
    tessel::um::SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(app->ShowMessageBox(L"Really?", L"Tessel", MB_YESNO | MB_ICONQUESTION), IDNO);
    // The prepared answer is reset before the checks, because a failing ASSERT leaves the test at
    // once and would skip it.
    tessel::um::SetMessageBoxAnswer(0);
    const std::vector<tessel::um::MessageBoxRecord> boxes = tessel::um::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, L"Really?");
    EXPECT_EQ(boxes[0].caption, L"Tessel");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(ApplicationTest, AltF4EndsTheProgramUnlessItIsBoundAlready)
{
    const KeyCode altF4 = KeyCode::Parse(L"Alt+VKEY_F4");
    for (const bool boundBefore : {false, true})
    {
        const RCPtr<LControlFactory> factory = LControlFactory::Create(L"app");
        ASSERT_EQ(factory->LoadResources(WString(FRAMEWORK_TEST_DATA), 0x409), 0);
        const RCPtr<PanelApplication> app = PanelApplication::Create(factory);
        // The binding must be made before start-up, which adds Alt+F4 for the exit request just
        // when the key is still free.
        if (boundBefore)
            app->GetGlobalHotKeyManager()->GetBindings().AddBinding(altF4, L"NID_SHOW_HELP");
        ASSERT_EQ(app->RunApplicationStartup(), 0);
        EXPECT_EQ(Wide(app->GetGlobalHotKeyManager()->GetBindings().FindNotification(altF4)),
                  boundBefore ? L"NID_SHOW_HELP" : L"NID_APP_EXIT_REQ");
        app->RunApplicationShutdown();
    }
}

TEST(WindowStyle, FollowsTheRootControlsSizeLimits)
{
    const SizeLimit none;
    // The four fields are whether the limit follows another control, that control's name, a
    // relative part and an absolute size.
    const SizeLimit abs300{false, WString(), 0, 300};
    const SizeLimit abs200{false, WString(), 0, 200};
    const SizeLimit half{false, WString(), 0.5f, 0};
    const SizeLimit other{true, WString(L"other"), 0, 0};
    constexpr DWORD fixed = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    constexpr DWORD sizing = fixed | WS_THICKFRAME;
    // A fixed frame needs both directions pinned or all four limits following a control; one
    // following maximum is not enough. Any maximum, even in one direction, removes the maximize
    // box.
    const struct
    {
        SizeLimit xMin, yMin, xMax, yMax;
        DWORD style;
    } cases[] = {
        {abs300, abs200, abs300, abs200, fixed},               // pinned
        {half, half, half, half, fixed},                       // pinned by relative parts
        {other, other, other, other, fixed},                   // every limit follows another control
        {none, none, none, none, sizing | WS_MAXIMIZEBOX},     // no limits: equal, but a zero minimum
        {abs300, abs200, none, none, sizing | WS_MAXIMIZEBOX}, // a minimum alone
        {abs300, abs200, abs300, none, sizing},                // one maximum
        {abs300, abs200, other, none, sizing},                 // a maximum that follows a control
        {none, none, abs300, abs200, sizing},
    };
    for (const auto& c : cases)
    {
        const RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
        layout->XMinSize = c.xMin;
        layout->YMinSize = c.yMin;
        layout->XMaxSize = c.xMax;
        layout->YMaxSize = c.yMax;
        EXPECT_EQ(WindowStyleForSizeLimits(*layout), c.style) << std::hex << c.style;
    }
    // Caption 0x00C00000, system menu 0x00080000 and minimize box 0x00020000 add up to this; the
    // sizing frame adds 0x00040000 and the maximize box 0x00010000, giving 0x00CF0000.
    EXPECT_EQ(fixed, 0x00CA0000u);
    EXPECT_EQ(sizing | WS_MAXIMIZEBOX, 0x00CF0000u);
}

} // namespace
} // namespace Vosk
