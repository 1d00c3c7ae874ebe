// For the views' tests: the control panel's application started as the program starts it (the framework's and
// the panel's control classes, the engine over the scripted client library), with the string tables and the
// skin a test gives, and a headless window whose root control is the skin's "mainControl".
#pragma once

#include "panel/Application.h"
#include "panel/ui/DeviceView.h"
#include "panel/ui/MainControl.h"

#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/SkinTestWindow.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk::Testing
{

// The application with the settings in memory and its message boxes recorded.
class ViewsApplication : public LApplication
{
public:
    struct Box
    {
        std::wstring text;
        std::wstring caption;
        std::uint32_t style;
    };

    static RCPtr<ViewsApplication> Create(const ConstRCPtr<LControlFactory>& factory)
    {
        return RCPtr<ViewsApplication>(new ViewsApplication(factory));
    }

    void GetApplicationName(StringT<wchar_t, char>& name) override { name = L"Corvid"; }
    void GetProductName(StringT<wchar_t, char>& name) override { name = L"Tessel Panel"; }
    IIniFileManager* GetIniFileManager() override { return &settings; }
    std::int32_t ShowMessageBox(const StringT<wchar_t, char>& text, const StringT<wchar_t, char>& caption,
                                std::uint32_t style) override
    {
        boxes.push_back({std::wstring(text.GetChars(), static_cast<std::size_t>(text.GetLength())),
                         std::wstring(caption.GetChars(), static_cast<std::size_t>(caption.GetLength())),
                         style});
        return IDOK;
    }
    void RunMessageLoop() override {}

    TestSettings settings;
    std::vector<Box> boxes;

protected:
    explicit ViewsApplication(const ConstRCPtr<LControlFactory>& factory)
        : LApplication(factory, ConstRCPtr<LStringTable>(),
                       StringT<char, wchar_t>(StringT<wchar_t, char>(L"Tessel")), 0x409)
    {
    }
};

// The texts of the application's string table ("|app"), of the main control's ("app|mainControl") and of the
// driver-standard-properties panel's.
inline const std::string kViewStrings = R"(<StringTables>
  <StringTable ID="|app">
    <String ID="ATTACHED_STATE_ATTACHED"><Locale LCID="0x0009">Hardware Connected</Locale></String>
    <String ID="ATTACHED_STATE_NOT_ATTACHED"><Locale LCID="0x0009">Hardware Not Connected</Locale></String>
    <String ID="STREAMING_STATUS_STREAMING"><Locale LCID="0x0009">Streaming</Locale></String>
    <String ID="STREAMING_STATUS_NOT_STREAMING"><Locale LCID="0x0009">Not Streaming</Locale></String>
    <String ID="URL_SUPPORT"><Locale LCID="0x0009">https://support.example.com/tessel</Locale></String>
  </StringTable>
  <StringTable ID="app|mainControl">
    <String ID="HARDWARE_CONFIG_ERROR_TITLE"><Locale LCID="0x0009">Error</Locale></String>
    <String ID="HARDWARE_CONFIG_ERROR_MESSAGE"><Locale LCID="0x0009">Driver Interface missing</Locale></String>
  </StringTable>
  <StringTable ID="ControlPanel.View.Device|panelDriverStandardProperties">
    <String ID="CLOCK_SOURCE_INTERNAL"><Locale LCID="0x0009">Internal</Locale></String>
    <String ID="CLOCK_SOURCE_SPDIF"><Locale LCID="0x0009">S/PDIF Coax</Locale></String>
    <String ID="CLOCK_SOURCE_WORDCLOCK"><Locale LCID="0x0009">Word Clock</Locale></String>
    <String ID="CLOCK_SOURCE_ADAT"><Locale LCID="0x0009">ADAT</Locale></String>
    <String ID="CLOCK_SOURCE_AES"><Locale LCID="0x0009">AES</Locale></String>
  </StringTable>
</StringTables>)";

// A skin document around the main control's children.
inline std::string ViewSkin(const std::string& mainChildren)
{
    return R"(<SkinFile>
      <Colorizers><Colorizer Name="solid" ColorType="SolidFill" Color="0xFF336699"/></Colorizers>
      <Parts><Part Name="solid" Width="8" Height="8" ResizeType="Stretch" ColorizerName="solid"/></Parts>
      <Looks><Look Name="solid">
        <ClientPart Name="solid" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      </Look></Looks>
      <LookLists><LookList Name="solid" NumLooks="1"><Look Name="solid" Index="0"/></LookList></LookLists>
      <Skins><Skin Name="Standard" FontName="DejaVu Sans" FontSize="9">
      <SubControl Class="ControlPanel.MainControl" Name="mainControl" XSizeAbs="480" YSizeAbs="320">)" +
           mainChildren + R"(</SubControl></Skin></Skins></SkinFile>)";
}

// The device view with the children a test names (each a SubControl element).
inline std::string DeviceViewSkin(const std::string& viewChildren)
{
    return ViewSkin(
        R"(<SubControl Class="ControlPanel.View.Device" Name="viewDevice" XSizeAbs="480" YSizeAbs="320">)" +
        viewChildren + "</SubControl>");
}

inline std::string Label(const std::string& name, int y)
{
    return R"(<SubControl Class="Framework.Label" Name=")" + name + R"(" XPositionAbs="10" YPositionAbs=")" +
           std::to_string(y) + R"(" XSizeAbs="200" YSizeAbs="20"/>)";
}

inline std::string Button(const std::string& name, int y)
{
    return R"(<SubControl Class="Framework.Button" Name=")" + name + R"(" XPositionAbs="10" YPositionAbs=")" +
           std::to_string(y) +
           R"(" XSizeAbs="200" YSizeAbs="20"><Skin Name="button" LookList="solid"/></SubControl>)";
}

// The device view's properties panel, without the sub-controls of its own.
inline std::string PropertiesPanel()
{
    return R"(<SubControl Class="ControlPanel.Panel.DriverStandardProperties" Name="panelDriverStandardProperties"
                          XPositionAbs="220" XSizeAbs="260" YSizeAbs="320"/>)";
}

// Every sub-control the device view looks for.
inline std::string FullDeviceView()
{
    return DeviceViewSkin(PropertiesPanel() + Label("labelProductName", 0) +
                          Label("labelStreamingStatus", 30) + Label("labelAttachedState", 60) +
                          Label("labelVersionNumber", 90) + Button("buttonSupport", 120));
}

class ViewsWindow
{
public:
    // Loads the strings and the skin, starts the application and opens the window. A test may register its
    // own control classes through `beforeStart`: the factory keeps the first registration of a name.
    template <class F = void (*)(LControlFactory&)>
    explicit ViewsWindow(
        const std::string& skin, F beforeStart = [](LControlFactory&) {})
        : factory(SkinTestWindow::LoadStrings(kViewStrings, "<StringTables/>"))
    {
        EXPECT_EQ(factory->ParseXML(skin.c_str(), 0), 0);
        beforeStart(*factory);
        app = ViewsApplication::Create(factory);
        EXPECT_EQ(app->RunApplicationStartup(), 0);
        osWindow.active = true;
        osWindow.clientSize = LongPoint{480, 320};
        window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
        app->AddRootWindow(window);
        EXPECT_EQ(window->CreateRootControl(L"mainControl"), 0);
        main = RCPtr<LMainControl>(dynamic_cast<LMainControl*>(window->GetRootControl().Get()));
    }
    ViewsWindow(const ViewsWindow&) = delete;
    ViewsWindow& operator=(const ViewsWindow&) = delete;
    ~ViewsWindow()
    {
        main = RCPtr<LMainControl>();
        window->SetRootControl(RCPtr<LControl>());
        app->RemoveRootWindow(window);
        app->RunApplicationShutdown();
    }

    // The descendant at the path of names below the main control ("viewDevice/labelVersionNumber").
    template <class K = LControl> RCPtr<K> Find(const std::wstring& path) const
    {
        RCPtr<LControl> control(main.Get());
        std::size_t start = 0;
        while (control && start <= path.size())
        {
            const std::size_t end = std::min(path.find(L'/', start), path.size());
            control = control->FindChild(StringT<wchar_t, char>(path.substr(start, end - start).c_str()));
            start = end + 1;
        }
        return RCPtr<K>(dynamic_cast<K*>(control.Get()));
    }

    // Posts values to the main notification center, as the engine does, and delivers them.
    void Post(const RCPtr<LRefCountedObject>& parameter)
    {
        app->GetMainNotificationCenter()->Post(
            LNotification::Create(L"NID_PARAM_MODULE_STATE_CHANGE", parameter));
        Deliver();
    }
    void Deliver()
    {
        for (int pass = 0; pass < 8 && app->OnIdle(pass == 0); ++pass)
        {
        }
    }

    RCPtr<LControlFactory> factory;
    RCPtr<ViewsApplication> app;
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
    RCPtr<LMainControl> main;
};

inline std::wstring TextOf(const RCPtr<LControl>& control)
{
    const StringT<wchar_t, char>& text = control->GetText();
    return std::wstring(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
}

} // namespace Vosk::Testing
