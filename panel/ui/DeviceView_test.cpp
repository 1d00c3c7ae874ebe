// The device view: the streaming and attached texts on labels or buttons, the installed version from the
// package's uninstall entry, the support button, and a skin that lacks some of its sub-controls.
#include "panel/ui/testing/ViewsWindow.h"

#include "controls/Button.h"
#include "panel/ui/DriverStandardPropertiesPanel.h"
#include "testing/ParamLiterals.h"
#include "testing/ScriptedLibrary.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace Vosk
{
namespace
{

using Testing::Button;
using Testing::DeviceViewSkin;
using Testing::Label;
using Testing::PropertiesPanel;
using Testing::TextOf;
using Testing::ViewsWindow;

// Serves both as the ProductCode value and as the name of the uninstall subkey, so the two have to
// be the same text, braces included.
constexpr wchar_t kProductCode[] = L"{5B0C2D8E-3A41-4F6B-9E27-1C8D4A6F0B35}";

// Wraps an id and a value in the form that ViewsWindow::Post takes.
RCPtr<LRefCountedObject> Pair(std::int32_t id, const Variant& value)
{
    return RCPtr<LRefCountedObject>(new LParamDescriptorValuePair(Id(id), value));
}

// The view argument picks the 32-bit or the 64-bit registry view. A failed ASSERT_EQ leaves only
// this helper, not the test that called it.
void WriteText(const std::wstring& path, const wchar_t* name, const std::wstring& text, REGSAM view)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the closing zero: 2.4.1 has five characters and is written
    // as (5 + 1) * 2 = 12 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

// The members are built before each test body and destroyed after it in reverse order, so they
// outlive the windows a test creates.
class DeviceViewTest : public ::testing::Test
{
protected:
    tessel::core::VirtualTimeScope m_time;
    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
};

// Runs the same steps on two skins that differ only in the kind of control for the status.
TEST_F(DeviceViewTest, TheStreamingStatusShowsOnItsLabelOrElseOnItsButton)
{
    const struct
    {
        const char* skin;
        std::string children;
        const wchar_t* path;
    } skins[] = {
        {"label", Label("labelProductName", 0) + Label("labelStreamingStatus", 30), L"labelStreamingStatus"},
        {"button", Label("labelProductName", 0) + Button("buttonStreamingStatus", 30),
         L"buttonStreamingStatus"},
    };
    for (const auto& s : skins)
    {
        SCOPED_TRACE(s.skin);
        ViewsWindow views(DeviceViewSkin(PropertiesPanel() + s.children + Label("labelAttachedState", 60) +
                                         Label("labelVersionNumber", 90) + Button("buttonSupport", 120)));
        const RCPtr<LControl> status = views.Find(std::wstring(L"viewDevice/") + s.path);
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->IsEnabled(0)) << "it only displays";
        // Id 9 is the streaming status, because the view's ids start at 0 here.
        views.Post(Pair(9, Bool(true)));
        EXPECT_EQ(TextOf(status), L"Streaming");
        EXPECT_EQ(status->GetValue(), 1.0);
        views.Post(Pair(9, Bool(false)));
        EXPECT_EQ(TextOf(status), L"Not Streaming");
        EXPECT_EQ(status->GetValue(), 0.0);
        // Sent as true while the status shows false: if id 10 were taken for the streaming status,
        // the text would turn to Streaming.
        views.Post(Pair(10, Bool(true)));
        EXPECT_EQ(TextOf(status), L"Not Streaming") << "the AC3 status changes nothing";
    }
}

// Checks which ids the view accepts from its children: 10 and 1 return 0, while 2, the first id of
// the properties panel, throws.
TEST_F(DeviceViewTest, OnlyTheVersionsAndTheAudioStatusReportToTheView)
{
    ViewsWindow views(Testing::FullDeviceView());
    const RCPtr<LDeviceView> view = views.Find<LDeviceView>(L"viewDevice");
    ASSERT_TRUE(view);
    const RCPtr<LDriverStandardPropertiesPanel> panel =
        views.Find<LDriverStandardPropertiesPanel>(L"viewDevice/panelDriverStandardProperties");
    ASSERT_TRUE(panel);
    // Both sides are compared as interface pointers, because a base class may sit at another
    // address than the panel object itself.
    EXPECT_EQ(view->GetDriverStandardProperties().Get(), static_cast<IDriverStandardProperties*>(panel.Get()))
        << "its properties panel is its properties module";
    EXPECT_EQ(panel->GetFirstParamID(), 2u);
    EXPECT_EQ(view->SetParamValueChild(Id(10), Bool(true)), 0);
    EXPECT_EQ(view->SetParamValueChild(Id(1), Bool(true)), 0);
    // Caught by hand and not with EXPECT_THROW, so that the message can be compared as well.
    try
    {
        view->SetParamValueChild(Id(2), Int32(256));
        ADD_FAILURE() << "the driver-standard properties are no child value of the view";
    }
    catch (const std::logic_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Logic Error : Vosk::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 174");
    }
}

// The product code is written to the 32-bit view and the uninstall entry to the view each case
// names. Only a product code together with a 64-bit entry shows the version; the other two cases
// leave the label empty.
TEST_F(DeviceViewTest, TheInstalledVersionComesFromThe64BitUninstallEntryOfThe32BitProductCode)
{
    const std::wstring settings =
        L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
    const std::wstring uninstall =
        std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductCode;
    const struct
    {
        const char* name;
        bool productCode;
        REGSAM entryView;
        const wchar_t* shown;
    } cases[] = {
        {"installed", true, KEY_WOW64_64KEY, L"2.4.1"},
        {"entry only in the 32-bit list", true, KEY_WOW64_32KEY, L""},
        {"no product code", false, KEY_WOW64_64KEY, L""},
    };
    // In a 64-bit process the lookup would not take the WOW64 path, and the cases would test
    // something else.
    ASSERT_TRUE(tessel::um::ProcessIs32Bit()) << "the program is a 32-bit program";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so that an entry written for one case is not found by the
        // next.
        tessel::registry::TemporaryRegistry registry;
        ScriptedLibrary library;
        if (c.productCode)
        {
            WriteText(settings, L"ProductCode", kProductCode, KEY_WOW64_32KEY);
        }
        // Written even without a product code, which shows that the entry is not found by any
        // other way.
        WriteText(uninstall, L"DisplayVersion", L"2.4.1", c.entryView);
        // The registry has to be filled before this line, because the view reads the version once,
        // while it is initialized.
        ViewsWindow views(Testing::FullDeviceView());
        EXPECT_EQ(TextOf(views.Find(L"viewDevice/labelVersionNumber")), c.shown);
    }
}

// Simulates a full click, a move followed by press and release at one point, and compares the
// address that was opened.
TEST_F(DeviceViewTest, TheSupportButtonOpensTheSupportPageWithTheHandCursor)
{
    ViewsWindow views(Testing::FullDeviceView());
    const RCPtr<LButton> support = views.Find<LButton>(L"viewDevice/buttonSupport");
    ASSERT_TRUE(support);
    EXPECT_EQ(support->GetCursor(),
              LFrameworkApp::GetApplicationCursor(StringT<wchar_t, char>(L"UI_CURSOR_HAND")));
    // Empties the list of opened addresses, so that the comparison at the end sees only those of
    // this click.
    tessel::um::TakeOpenedAddresses();
    const LongPoint point{50, 130};
    views.osWindow.pointer = point;
    views.window->OnMouseMove(point, 0, 0);
    // The button state of the simulated window is changed before each event is delivered, so that
    // both tell the same story.
    views.osWindow.buttons |= MouseButtonLeft;
    views.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, point, 0);
    views.osWindow.buttons &= ~MouseButtonLeft;
    views.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, point, 0);
    EXPECT_EQ(tessel::um::TakeOpenedAddresses(),
              std::vector<std::wstring>{L"https://support.example.com/tessel"});
}

// The skin lacks the properties panel, the streaming status and the support button. The properties
// panel is bound first, so it is the one named in the log.
TEST_F(DeviceViewTest, AViewWithoutSomeSubControlsWorksWithThoseItFound)
{
    // Switched on before the window exists, since the message is written while the view is
    // initialized.
    tessel::um::CaptureDebugOutput(true);
    ViewsWindow views(DeviceViewSkin(Label("labelProductName", 0) + Label("labelAttachedState", 60) +
                                     Label("labelVersionNumber", 90)));
    const std::string log = tessel::um::TakeDebugOutput();
    tessel::um::CaptureDebugOutput(false);
    EXPECT_NE(
        log.find("Runtime Error : Null Pointer : LDeviceView couldn't find panelDriverStandardProperties : "
                 "Vosk::LDeviceView::Initialize : UI\\DeviceView : Line 37"),
        std::string::npos)
        << log;
    const RCPtr<LDeviceView> view = views.Find<LDeviceView>(L"viewDevice");
    ASSERT_TRUE(view) << "created all the same";
    ASSERT_TRUE(view->GetAudioStatus()) << "its modules exist";
    ASSERT_TRUE(view->GetVersions());
    EXPECT_EQ(view->GetAudioStatus()->GetFirstParamID(), 9u);
    // The properties module is the panel itself, so without the panel there is none, while the two
    // leaf modules are still created.
    EXPECT_FALSE(view->GetDriverStandardProperties());

    // The bindings after the missing one were skipped: nothing is shown, nothing fails.
    views.Post(Pair(-2, Bool(true)));
    views.Post(Pair(9, Bool(true)));
    // The skin has this label, but its binding comes after the missing panel, so the attached
    // state never reaches it.
    EXPECT_EQ(TextOf(views.Find(L"viewDevice/labelAttachedState")), L"");
}

} // namespace
} // namespace Vosk
