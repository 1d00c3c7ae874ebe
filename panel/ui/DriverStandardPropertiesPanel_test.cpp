// The driver-standard-properties panel in the device view: values from the device (in any order) shown in the
// clock combo box, the clock labels and the sub-panels; the user's changes sent up through the main control,
// and the panel's own selections never; a skin that lacks some of its sub-controls.
#include "panel/ui/testing/ViewsWindow.h"

#include "app/OSWindow.h"
#include "controls/Button.h"
#include "controls/ComboBox.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "foundation/Holders.h"
#include "panel/ui/BufferSizePanel.h"
#include "panel/ui/DriverStandardPropertiesPanel.h"
#include "panel/ui/SampleRatePanel.h"
#include "render/GdiplusTestWindow.h"
#include "render/Renderer.h"
#include "testing/ParamLiterals.h"
#include "testing/ScriptedLibrary.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>
#include <tessel/um/Desktop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::DeviceViewSkin;
using Testing::Label;
using Testing::TextOf;
using Testing::ViewsWindow;

constexpr std::int32_t kSpdif = 0x73706466;     // 'spdf'
constexpr std::int32_t kWordClock = 0x76697274; // 'virt'
constexpr std::int32_t kUnknown = 0x78787878;   // 'xxxx'

// Builds a list value in the shape the panel reads: one [type, number] pair for each given type,
// the number being 0 throughout. ClockList({0, kSpdif}) gives [[0, 0], [0x73706466, 0]]. A type's
// position in the list is the index by which parameter 6 selects it.
Variant ClockList(std::initializer_list<std::int32_t> types)
{
    std::vector<Variant> entries;
    for (std::int32_t type : types)
    {
        entries.push_back(List({Int32(type), Int32(0)}));
    }
    Variant list;
    list.SetList(entries.data(), entries.size());
    return list;
}

// Records the changes the views send to the engine.
class RecordingMainControl : public LMainControl
{
public:
    using LMainControl::LMainControl;
    void SendParamValue(const ParamDescriptor& descriptor, const Variant& value) override
    {
        // Recorded before it is passed on, so the change is in the record whatever the base class
        // does with it. Passing it on matters too: UserChangesGoUpAsOneValueEach also counts the
        // calls that reach the library.
        sent.emplace_back(descriptor.id, value);
        LMainControl::SendParamValue(descriptor, value);
    }
    // Parameter id and value in sending order. The id is the panel's first id plus the offset of
    // the value, so a sample rate (offset 2) is recorded as 2 + 2 = 4.
    std::vector<std::pair<std::int32_t, Variant>> sent;
};

// Records the panel's NID_SAMPLE_RATE_CHANGED.
class RateListener : public LNotificationClient
{
public:
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                         const RCPtr<LNotification>& notification) override
    {
        // The cast yields null for a missing parameter as well as for one of another type, so such
        // a notification is passed over instead of being recorded as a rate.
        if (const auto* rate = dynamic_cast<const LHolder<double>*>(notification->GetParameter().Get()))
        {
            rates.push_back(*rate->Get());
        }
        return 1;
    }
    std::vector<double> rates;
};

// A combo box 20 pixels high with a drop-down list of 14-pixel rows that starts hidden. The list
// is 60 pixels high and must not be clipped to the combo box, or its rows could not show below it.
// The y position is relative to the parent.
std::string Combo(const std::string& name, int y)
{
    return R"(<SubControl Class="Framework.ComboBox" Name=")" + name +
           R"(" XPositionAbs="0" YPositionAbs=")" + std::to_string(y) +
           R"(" XSizeAbs="120" YSizeAbs="20"><Skin Name="combo" LookList="solid">
             <SubControl Class="Framework.ListBox" Name="listBox" ClipToParent="False" XSizeToControl="Parent"
                         XSizeRel="1" YSizeAbs="60" IsVisible="False"><Skin Name="list" LookList="solid">
               <SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client"
                           XSizeRel="1" YSizeAbs="14"><Skin Name="row" LookList="solid"/></SubControl>
             </Skin></SubControl></Skin></SubControl>)";
}

// A label drawn in the skin's solid colour, so that the window shows whether it is visible.
std::string SolidLabel(const std::string& name, int y)
{
    return R"(<SubControl Class="Framework.Label" Name=")" + name + R"(" XPositionAbs="10" YPositionAbs=")" +
           std::to_string(y) +
           R"(" XSizeAbs="200" YSizeAbs="20"><Skin Name="label" LookList="solid"/></SubControl>)";
}

std::string RadioButton(const std::string& name, int x)
{
    return R"(<SubControl Class="Framework.Button" Name=")" + name + R"(" XPositionAbs=")" +
           std::to_string(x) +
           R"(" YPositionAbs="0" XSizeAbs="60" YSizeAbs="20"><Skin Name="button" LookList="solid"/>
             <CreateParamList><CreateParam ID="IS_RADIO">true</CreateParam></CreateParamList></SubControl>)";
}

// The children's positions are relative to this sub-panel. At 25 pixels high, the ones placed at
// 30 and 60 end at 55 and 85, clear of each other and of the labels that begin at 90.
std::string SubPanel(const std::string& className, const std::string& name, int y,
                     const std::string& children)
{
    return R"(<SubControl Class=")" + className + R"(" Name=")" + name +
           R"(" XPositionAbs="0" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs="250" YSizeAbs="25">)" +
           children + "</SubControl>";
}

// The two buttons cover x from 0 to 60 and from 70 to 130 within the rate panel.
// UserChangesGoUpAsOneValueEach clicks by window coordinates, so moving them means moving that
// click.
std::string RateButtons()
{
    return RadioButton("button44100", 0) + RadioButton("button48000", 70);
}

// Every sub-control of the panel, except those named in `without`; the sample-rate panel holds
// `rateControls`.
std::string PanelChildren(const std::vector<std::string>& without = {},
                          const std::string& rateControls = RateButtons())
{
    // Names are compared exactly: one in `without` that matches no sub-control removes nothing,
    // and the full panel is built.
    const auto has = [&](const std::string& name)
    { return std::find(without.begin(), without.end(), name) == without.end(); };
    std::string children;
    if (has("comboBoxClockSource"))
    {
        children += Combo("comboBoxClockSource", 0);
    }
    if (has("panelBufferSize"))
    {
        children += SubPanel("ControlPanel.Panel.BufferSize", "panelBufferSize", 30,
                             Combo("comboBoxBuffer", 0) + Label("labelValue", 0) +
                                 Label("labelBufferSize", 0) + Label("labelBufferSizePow2", 0) +
                                 Testing::Button("buttonInc", 0) + Testing::Button("buttonDec", 0) +
                                 R"(<SubControl Class="Framework.Slider" Name="slider" XSizeAbs="100"
                                                YSizeAbs="20"/>)");
    }
    if (has("panelSampleRate"))
    {
        children += SubPanel("ControlPanel.Panel.SampleRate", "panelSampleRate", 60, rateControls);
    }
    int y = 90;
    for (const char* name : {"labelBufferInfo", "labelClockExternalAbsent", "labelClockRateMismatch",
                             "labelInputLatencyLabel", "labelInputLatency", "labelOutputLatencyLabel",
                             "labelOutputLatency", "labelRoundTripLatencyLabel", "labelRoundTripLatency"})
    {
        if (has(name))
        {
            children += SolidLabel(name, y);
        }
        // Advances for a left-out label too, so the others keep their places. Label n of the list
        // sits at 90 + 24 * n, for example labelClockRateMismatch (n = 2) at 138, and
        // OnlyTheLabelOfTheClockStateIsDrawn reads its pixels by that formula.
        y += 24;
    }
    return children;
}

// The panel paints a light background of its own, so that a label it hides leaves that colour behind.
std::string PanelSkin(const std::string& panelChildren)
{
    std::string skin = DeviceViewSkin(
        Label("labelProductName", 0) + Label("labelStreamingStatus", 30) + Label("labelAttachedState", 60) +
        Label("labelVersionNumber", 90) + Testing::Button("buttonSupport", 120) +
        R"(<SubControl Class="ControlPanel.Panel.DriverStandardProperties" Name="panelDriverStandardProperties"
                       XPositionAbs="220" YPositionAbs="0" XSizeAbs="260" YSizeAbs="320">
             <Skin Name="panel" LookList="back"/>)" +
        panelChildren + "</SubControl>");
    // Inserts right behind the first occurrence of the tag, which must be present in the text that
    // DeviceViewSkin returns.
    const auto add = [&](const std::string& after, const std::string& element)
    { skin.insert(skin.find(after) + after.size(), element); };
    // The four elements form a chain of references: the panel's look list "back" names the look,
    // the look's client part names the part, and the part names this colorizer. Leaving out one
    // link would cut the panel off from its background colour.
    add("<Colorizers>", R"(<Colorizer Name="back" ColorType="SolidFill" Color="0xFFEEEEEE"/>)");
    add("<Parts>", R"(<Part Name="back" Width="8" Height="8" ResizeType="Stretch" ColorizerName="back"/>)");
    add("<Looks>", R"(<Look Name="back"><ClientPart Name="back" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
                                                    OffsetBottom="0"/></Look>)");
    add("<LookLists>", R"(<LookList Name="back" NumLooks="1"><Look Name="back" Index="0"/></LookList>)");
    return skin;
}

void RegisterTestViews(LControlFactory& factory)
{
    // Puts the recording class in place of the skin's main control. Open depends on it, because
    // its cast to RecordingMainControl gives null for a plain main control.
    factory.RegisterControlClass(L"ControlPanel.MainControl",
                                 &LControl::CreateFunction<RecordingMainControl>);
}

class DriverStandardPropertiesPanelTest : public ::testing::Test
{
protected:
    // A window on the skin with the panel's values routed to it from the main control.
    void Open(const std::string& panelChildren = PanelChildren())
    {
        m_views = std::make_unique<ViewsWindow>(PanelSkin(panelChildren), &RegisterTestViews);
        m_panel = m_views->Find<LDriverStandardPropertiesPanel>(L"viewDevice/panelDriverStandardProperties");
        // A failed ASSERT here ends Open but not the test that called it, which goes on with
        // whatever was set up until then.
        ASSERT_TRUE(m_panel);
        // Fixes the ids used throughout these tests, 2 to 8 for offsets 0 to 6: 2 the buffer size,
        // 3 the buffer sizes, 4 the sample rate, 5 the rates, 6 the clock source's index, 7 the
        // clock sources and 8 the clock state.
        ASSERT_EQ(m_panel->GetFirstParamID(), 2u) << "the device view hands it the root's first id + 2";
        m_main = RCPtr<RecordingMainControl>(dynamic_cast<RecordingMainControl*>(m_views->main.Get()));
        ASSERT_TRUE(m_main);
        // These two are not asserted, because APanelWithoutSomeSubControlsWorksWithThoseItFound
        // opens skins that lack one or the other.
        m_clock = Find<LComboBox>(L"comboBoxClockSource");
        m_rates = Find<LSampleRatePanel>(L"panelSampleRate");
    }
    void TearDown() override
    {
        // The fixture's references go before the window, so that they do not keep controls beyond
        // it. Tests that open one panel per case call this themselves, and the framework calls it
        // once more at the end, so it must work on members that are already empty.
        m_panel = RCPtr<LDriverStandardPropertiesPanel>();
        m_main = RCPtr<RecordingMainControl>();
        m_clock = RCPtr<LComboBox>();
        m_rates = RCPtr<LSampleRatePanel>();
        m_views.reset();
    }

    // One value from the device, applied by the main control as it applies each value the engine posts. The
    // engine's own first values stay queued, so that the panel starts without any.
    void Apply(std::int32_t id, const Variant& value) { m_main->ApplyParamValue(Id(id), value); }

    template <class K = LControl> RCPtr<K> Find(const std::wstring& path) const
    {
        return m_views->Find<K>(L"viewDevice/panelDriverStandardProperties/" + path);
    }
    bool Shown(const std::wstring& path) const
    {
        // Reads the control's own visibility flag and not its ancestors'. A control that is not
        // found counts as hidden, so a false result alone does not prove that the label exists.
        const RCPtr<LControl> control = Find(path);
        return control && control->GetLayoutDescriptor()->IsVisible;
    }
    std::vector<std::wstring> ClockTexts() const
    {
        std::vector<std::wstring> texts;
        for (std::uint32_t i = 0; i < m_clock->GetList()->GetItemCount(); ++i)
        {
            const StringT<wchar_t, char> text = m_clock->GetList()->GetItemText(i);
            // The length is passed along with the characters, so the copy does not rely on a
            // terminating zero.
            texts.emplace_back(text.GetChars(), static_cast<std::size_t>(text.GetLength()));
        }
        return texts;
    }

    // Members are destroyed in reverse order of declaration. The virtual time, the registry and
    // the scripted library therefore stand before the window and outlive it, even if a test ends
    // without TearDown having reset it.
    tessel::core::VirtualTimeScope m_time;
    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
    std::unique_ptr<ViewsWindow> m_views;
    RCPtr<LDriverStandardPropertiesPanel> m_panel;
    RCPtr<RecordingMainControl> m_main;
    RCPtr<LComboBox> m_clock;
    RCPtr<LSampleRatePanel> m_rates;
};

TEST_F(DriverStandardPropertiesPanelTest, ClockListsFillTheComboBoxUpToTheFirstUnknownType)
{
    const struct
    {
        const char* name;
        Variant list;
        // The expected texts in entry order. Texts repeat, as two types read S/PDIF Coax and two
        // read ADAT, so a text does not identify its entry. In the case with an unknown type, the
        // known word clock behind it is missing as well, because filling stops at the first bad
        // entry.
        std::vector<std::wstring> texts;
    } cases[] = {
        {"internal and S/PDIF", ClockList({0, kSpdif}), {L"Internal", L"S/PDIF Coax"}},
        {"every known type",
         ClockList({0, kSpdif, 0x7370646F, kWordClock, 0x6164746F, 0x61647439, 0x61736275}),
         {L"Internal", L"S/PDIF Coax", L"S/PDIF Coax", L"Word Clock", L"ADAT", L"ADAT", L"AES"}},
        {"an unknown type after two good ones",
         ClockList({0, kSpdif, kUnknown, kWordClock}),
         {L"Internal", L"S/PDIF Coax"}},
        {"an entry that is no pair", List({List({Int32(0), Int32(0)}), Int32(kSpdif)}), {L"Internal"}},
        {"no list", Int32(0), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open();
        ASSERT_TRUE(m_clock);
        Apply(7, c.list);
        EXPECT_EQ(ClockTexts(), c.texts);
        // Closes this case's window, so that the next list meets a new panel and not entries left
        // from the previous one.
        TearDown();
    }
}

TEST_F(DriverStandardPropertiesPanelTest, AnExternalClockPutsTheRatePanelIntoExternalModeAndDisablesIt)
{
    // Only a rate panel without rate buttons can follow an external clock.
    Open(PanelChildren({}, Combo("comboBoxSampleRate", 0)));
    // The rate panel is enabled only with an attached device and the internal clock. Without this
    // call it would be disabled for the wrong reason, and the later check that it is enabled again
    // would fail.
    m_panel->SetDeviceAttached(true);
    Apply(7, ClockList({0, kSpdif}));
    // Index 1 leads to the type kSpdif, which is not 0, so the clock counts as external. Index 0
    // further down leads to type 0, the internal clock.
    Apply(6, Int32(1));
    EXPECT_EQ(m_clock->GetSelectedIndex(), 1);
    EXPECT_EQ(TextOf(RCPtr<LControl>(m_clock.Get())), L"S/PDIF Coax");
    EXPECT_TRUE(m_rates->IsExternalClock());
    EXPECT_FALSE(m_rates->IsEnabled(0));

    Apply(6, Int32(0));
    EXPECT_EQ(m_clock->GetSelectedIndex(), 0);
    EXPECT_FALSE(m_rates->IsExternalClock());
    EXPECT_TRUE(m_rates->IsEnabled(0));
    EXPECT_TRUE(m_main->sent.empty()) << "values from the device are not sent back";
}

TEST_F(DriverStandardPropertiesPanelTest, ASourcePastTheRecordedEntriesSelectsNothing)
{
    // The list stopped at its third entry: the fourth was dropped with it, and the list stays unknown.
    Open();
    // Arrives before there is a list and is kept as pending. The later index 1 replaces it, since
    // the refused list has left the clock sources unknown.
    Apply(6, Int32(3));
    Apply(7, ClockList({0, kSpdif, kUnknown, kWordClock}));
    ASSERT_EQ(m_clock->GetList()->GetItemCount(), 2u);
    EXPECT_EQ(m_clock->GetSelectedIndex(), -1) << "the pending source waits for a good list";
    Apply(6, Int32(1));
    EXPECT_EQ(m_clock->GetSelectedIndex(), -1) << "still pending";

    Apply(7, ClockList({0, kSpdif}));
    EXPECT_EQ(m_clock->GetSelectedIndex(), 1) << "the latest pending source, once the list is good";
    // The good list has the indices 0 and 1. Here 2 is the first one past its end and -1 the first
    // below its start, so both limits of the range check are covered.
    Apply(6, Int32(2));
    Apply(6, Int32(-1));
    EXPECT_EQ(m_clock->GetSelectedIndex(), 1);
    EXPECT_TRUE(m_main->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ThePendingClockSourceIsSelectedWithoutBeingSentBack)
{
    m_library.SetList(List({Int32(7)}));
    m_library.SetDeviceReady(true);
    Open();
    // Makes sure that a device is there to receive a stray change. Otherwise an unchanged call
    // count at the end would prove little.
    ASSERT_EQ(m_views->app->GetRootModuleEngine()->GetConnectionState(), LRootModuleEngine::DeviceConnected);
    const std::int32_t setsBefore = m_library.Calls("ZDCI_SetParamValue");

    Apply(6, Int32(1));
    EXPECT_EQ(m_clock->GetSelectedIndex(), -1) << "no list yet";
    Apply(7, ClockList({0, kSpdif}));
    EXPECT_EQ(m_clock->GetSelectedIndex(), 1);
    EXPECT_TRUE(m_main->sent.empty()) << "the panel's own selection is no change of the user";
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), setsBefore);

    // A list that selects another entry through its texts is the panel's change as well.
    Apply(6, Int32(2));
    // Index 2 was past the two entries known so far, but this list has a third. Its last two
    // entries share one text, and no selection that comes from refilling the combo box may be
    // taken for the user's.
    Apply(7, ClockList({0, kSpdif, 0x7370646F}));
    EXPECT_TRUE(m_main->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, UserChangesGoUpAsOneValueEach)
{
    m_library.SetList(List({Int32(7)}));
    m_library.SetDeviceReady(true);
    Open();
    // Lets the engine's queued first values through now, so that they cannot arrive in the middle
    // of the test and disturb the counts.
    m_views->Deliver();
    m_panel->SetDeviceAttached(true);
    Apply(7, ClockList({0, kSpdif}));
    // The first element is the index of the current rate, and the rates start at the third
    // element. Index 0 makes 44100 current, so that the click on 48000 is a real change.
    Apply(5, List({Int32(0), Int32(-1), Double(44100.0), Double(48000.0)}));
    ASSERT_TRUE(m_main->sent.empty());
    const std::int32_t setsBefore = m_library.Calls("ZDCI_SetParamValue");
    // Demands exactly one recorded change and then clears the record for the next step. On a wrong
    // count the ASSERT leaves the lambda before the clearing, so the following steps fail too.
    const auto expectSent = [&](std::int32_t id, const Variant& value)
    {
        ASSERT_EQ(m_main->sent.size(), 1u);
        EXPECT_EQ(m_main->sent[0].first, id);
        EXPECT_EQ(m_main->sent[0].second, value);
        m_main->sent.clear();
    };
    const auto pointer = [&](std::int32_t action, std::int32_t x, std::int32_t y)
    {
        m_views->osWindow.pointer = LongPoint{x, y};
        // The move comes before the button state is changed. The one ahead of a release therefore
        // still happens with the left button down, which makes press and release at different
        // places a drag.
        m_views->window->OnMouseMove(LongPoint{x, y}, 0, 0);
        if (action == LRootWindow::ButtonPress)
        {
            m_views->osWindow.buttons |= MouseButtonLeft;
        }
        else
        {
            m_views->osWindow.buttons &= ~MouseButtonLeft;
        }
        m_views->window->OnMouseButton(action, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    };

    // A click on "button48000" (at 290, 60 in the window).
    pointer(LRootWindow::ButtonPress, 320, 70);
    pointer(LRootWindow::ButtonRelease, 320, 70);
    expectSent(4, Double(48000.0));

    // A press on the clock combo box (at 220, 0), dragged onto the second row of the list that opens below
    // it and released there.
    pointer(LRootWindow::ButtonPress, 280, 10);
    ASSERT_TRUE(m_clock->IsDropDownShown());
    // The list starts at y = 20 under the combo box and its rows are 14 high, so the second row
    // spans 34 to 48 and 41 is its middle.
    pointer(LRootWindow::ButtonRelease, 280, 41);
    EXPECT_FALSE(m_clock->IsDropDownShown());
    EXPECT_EQ(m_clock->GetSelectedIndex(), 1);
    expectSent(6, Int32(1));
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue") - setsBefore, 2) << "both reached the device";

    // The buffer-size panel's choice, and the same notification from another source.
    const ConstRCPtr<LHolder<std::int32_t>> size = LHolder<std::int32_t>::Create();
    *size->Get() = 512;
    const auto notify = [&](const RCPtr<LControl>& source)
    {
        source->Notify(
            LNotification::Create(L"NID_BUFFER_SIZE_CHANGE",
                                  RCPtr<LRefCountedObject>(const_cast<LHolder<std::int32_t>*>(size.Get()))));
    };
    notify(Find(L"panelBufferSize"));
    expectSent(2, Int32(512));
    // The name and the size are the same as before, but the sender is the rate panel. The handler
    // has to look at who sent the notification, or 512 would go out a second time.
    notify(RCPtr<LControl>(m_rates.Get()));
    EXPECT_TRUE(m_main->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, ClockValidShowsAtMostOneOfTheClockLabels)
{
    Open();
    EXPECT_FALSE(Shown(L"labelClockExternalAbsent")) << "the engine's default: valid";
    EXPECT_FALSE(Shown(L"labelClockRateMismatch"));
    EXPECT_TRUE(Shown(L"labelBufferInfo"));
    const struct
    {
        std::int32_t value;
        bool absent;
        bool mismatch;
    } cases[] = {{0, true, false}, {7, true, false}, {2, false, true}, {1, false, false}, {-1, false, false}};
    // The cases share one panel and their order matters. States other than 0, 1 and 2 change
    // nothing, so 7 shows what 0 left behind and -1 what 1 left behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        Apply(8, Int32(c.value));
        EXPECT_EQ(Shown(L"labelClockExternalAbsent"), c.absent);
        EXPECT_EQ(Shown(L"labelClockRateMismatch"), c.mismatch);
    }
}

TEST_F(DriverStandardPropertiesPanelTest, TheLatencyLabelsStayHiddenAndShowZeroWithoutAnAnswer)
{
    Open();
    m_panel->SetDeviceAttached(true);
    // With a device attached and a rate set, neither of them being absent can be the reason why
    // the labels are hidden.
    Apply(4, Double(48000.0));
    for (const wchar_t* name :
         {L"labelInputLatencyLabel", L"labelInputLatency", L"labelOutputLatencyLabel", L"labelOutputLatency",
          L"labelRoundTripLatencyLabel", L"labelRoundTripLatency"})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_FALSE(Shown(name));
    }
    // Being hidden does not keep a label from being written: its text is 0 here, where the
    // scripted library has been given no device.
    EXPECT_EQ(TextOf(Find(L"labelRoundTripLatency")), L"0");
}

TEST_F(DriverStandardPropertiesPanelTest, BufferSizesAndRatesReachTheSubPanelsInAnyOrder)
{
    Open();
    const RCPtr<LBufferSizePanel> bufferPanel = Find<LBufferSizePanel>(L"panelBufferSize");
    ASSERT_TRUE(bufferPanel);
    Apply(2, Int32(256));
    // The smallest and the largest size, with -1 for steps that double: 64, 128, 256, 512, 1024,
    // 2048 and 4096 make the seven sizes expected below. The 256 that came earlier is one of them
    // and can now be shown.
    Apply(3, List({Int32(64), Int32(4096), Int32(-1)}));
    EXPECT_EQ(bufferPanel->GetLadder().GetCount(), 7u);
    EXPECT_EQ(TextOf(Find(L"panelBufferSize/labelValue")), L"256")
        << "the pending size, once the ladder is there";
    Apply(2, Int32(1024));
    EXPECT_EQ(TextOf(Find(L"panelBufferSize/labelValue")), L"1024");
    // The smallest size lies above the largest, so the list is refused as a whole and the seven
    // earlier sizes stay.
    Apply(3, List({Int32(128), Int32(64), Int32(32)}));
    EXPECT_EQ(bufferPanel->GetLadder().GetCount(), 7u) << "a bad ladder is refused";

    const RCPtr<RateListener> listener(new RateListener());
    // Registered with the panel and not with the rate panel inside it: a rate from the device must
    // be announced by the panel itself, and just once.
    listener->Register(ConstRCPtr<LNotificationDistributor>(m_panel.Get()), L"NID_SAMPLE_RATE_CHANGED", 0);
    Apply(4, Double(48000.0));
    EXPECT_EQ(m_rates->GetSampleRate(), 48000.0);
    EXPECT_EQ(listener->rates, std::vector<double>{48000.0});
    listener->UnregisterAll();

    const RCPtr<LButton> b44100 = Find<LButton>(L"panelSampleRate/button44100");
    const RCPtr<LButton> b48000 = Find<LButton>(L"panelSampleRate/button48000");
    const struct
    {
        const char* name;
        Variant list;
        bool enabled44100, checked44100, enabled48000, checked48000;
    } cases[] = {
        // The second entry indexes the one usable rate: the controls are locked to it.
        {"one locked rate", List({Int32(0), Bool(false), Double(44100.0)}), true, true, false, false},
        {"two rates, the second chosen", List({Int32(1), Int32(-1), Double(44100.0), Double(48000.0)}), true,
         false, true, true},
        {"two elements change nothing", List({Int32(0), Int32(-1)}), true, false, true, true},
    };
    // Each case starts from the state the one before it left. The two-element list holds no rates
    // and is ignored, so its expected values are those of the second case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Apply(5, c.list);
        EXPECT_EQ(b44100->IsEnabled(0), c.enabled44100);
        EXPECT_EQ(b44100->IsChecked(), c.checked44100);
        EXPECT_EQ(b48000->IsEnabled(0), c.enabled48000);
        EXPECT_EQ(b48000->IsChecked(), c.checked48000);
    }
    EXPECT_TRUE(m_main->sent.empty());
}

TEST_F(DriverStandardPropertiesPanelTest, DetachingDisablesTheClockComboBoxAndTheRatePanel)
{
    Open();
    Apply(7, ClockList({0, kSpdif}));
    // Selects the internal clock, so that in this first half the device's attached state alone
    // decides whether the rate panel is enabled.
    Apply(6, Int32(0));
    m_panel->SetDeviceAttached(true);
    EXPECT_TRUE(m_clock->IsEnabled(0));
    EXPECT_TRUE(m_rates->IsEnabled(0));
    m_panel->SetDeviceAttached(false);
    EXPECT_FALSE(m_clock->IsEnabled(0));
    EXPECT_FALSE(m_rates->IsEnabled(0));

    // With an external clock the rate panel stays disabled when the device comes back.
    Apply(6, Int32(1));
    // The external clock was chosen while the device was detached. Attaching must take that mode
    // into account and not simply enable both controls.
    m_panel->SetDeviceAttached(true);
    EXPECT_TRUE(m_clock->IsEnabled(0));
    EXPECT_FALSE(m_rates->IsEnabled(0));
}

// Drawn through GDI+ in a headless window: the label of the clock state shows, the other clock label and the
// latency labels leave the panel's background.
TEST_F(DriverStandardPropertiesPanelTest, OnlyTheLabelOfTheClockStateIsDrawn)
{
    constexpr std::uint32_t Solid = 0xFF336699;
    Open();
    auto* shown = new OSWindow();
    ASSERT_TRUE(shown->CreateEx(0, L"VoskFrameworkWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320,
                                nullptr, nullptr));
    const HWND handle = shown->m_hWnd;
    ASSERT_EQ(shown->CreateRenderer(LRenderer::TypeGdiPlus), 0);
    ASSERT_EQ(shown->GetRootWindow()->CreateRootControl(L"mainControl"), 0);
    // The states below go to this window's own main control. The fixture's m_main belongs to the
    // window made by Open, and values given to it would not be what is drawn here.
    const RCPtr<LMainControl> main(
        dynamic_cast<LMainControl*>(shown->GetRootWindow()->GetRootControl().Get()));
    ASSERT_TRUE(main);
    tessel::um::RunUntilIdle();

    // The labels' right halves, clear of their texts, at 230 + 10 in the window and 24 pixels apart from 90.
    const auto pixelOf = [&](int row) { return tessel::um::ReadPixel(handle, 400, 90 + 24 * row + 10); };
    const std::uint32_t background = 0xFFEEEEEE;
    // This point lies below the last label, which ends at 90 + 24 * 8 + 20 = 302, and inside the
    // panel, which ends at 320. It shows that the background is painted, so that this colour in a
    // label's row means a hidden label.
    ASSERT_EQ(tessel::um::ReadPixel(handle, 400, 314), background);
    const struct
    {
        std::int32_t state;
        std::uint32_t absent;
        std::uint32_t mismatch;
    } cases[] = {{0, Solid, background}, {2, background, Solid}, {1, background, background}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        main->ApplyParamValue(Id(8), Int32(c.state));
        // The change has to be painted before the pixels are read, or they would still show the
        // previous state.
        tessel::um::RunUntilIdle();
        EXPECT_EQ(pixelOf(0), Solid) << "the buffer information";
        EXPECT_EQ(pixelOf(1), c.absent);
        EXPECT_EQ(pixelOf(2), c.mismatch);
        // The rows follow the order of the names in PanelChildren, where the six latency labels
        // take 3 to 8 after the buffer information and the two clock labels.
        for (int row = 3; row < 9; ++row)
        {
            EXPECT_EQ(pixelOf(row), background) << "latency row " << row;
        }
    }
    ::DestroyWindow(handle);
    tessel::um::RunUntilIdle();
}

TEST_F(DriverStandardPropertiesPanelTest, AnIdOutsideTheSevenIsALogicError)
{
    Open();
    // The valid ids run from 2 to 8, so 1 and 9 are the nearest ones outside, with the offsets -1
    // and 7.
    for (const std::int32_t id : {1, 9, -1})
    {
        SCOPED_TRACE(id);
        try
        {
            // Called on the panel directly, so that the test does not depend on how the main
            // control routes an id that belongs to no value of the panel.
            m_panel->SetParamValueLocal(Id(id), Int32(0), true);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::logic_error& error)
        {
            // The text is compared in full, including the number at its end, so any change to the
            // message fails here.
            EXPECT_STREQ(error.what(),
                         "Logic Error : Vosk::LDriverStandardPropertiesPanel::SetParamValueLocal : "
                         "UI\\Common\\DriverStandardPropertiesPanel : Line 320");
        }
    }
}

TEST_F(DriverStandardPropertiesPanelTest, APanelWithoutSomeSubControlsWorksWithThoseItFound)
{
    const struct
    {
        const char* missing;
        int line;
    } cases[] = {{"comboBoxClockSource", 41}, {"panelSampleRate", 47}, {"labelClockRateMismatch", 56}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.missing);
        // Capturing has to start before Open, because a missing sub-control is reported while the
        // panel initializes. The output is taken before capturing is switched off again.
        tessel::um::CaptureDebugOutput(true);
        Open(PanelChildren({c.missing}));
        const std::string log = tessel::um::TakeDebugOutput();
        tessel::um::CaptureDebugOutput(false);
        EXPECT_NE(
            log.find(std::string("Runtime Error : Null Pointer : LDriverStandardPropertiesPanel couldn't "
                                 "find ") +
                     c.missing +
                     " : Vosk::LDriverStandardPropertiesPanel::Initialize : "
                     "UI\\Common\\DriverStandardPropertiesPanel : Line " +
                     std::to_string(c.line)),
            std::string::npos)
            << log;
        EXPECT_FALSE(Shown(L"labelRoundTripLatency")) << "hidden all the same";

        // Every operation goes on with what was found.
        m_panel->SetDeviceAttached(true);
        // One value for each of the seven ids. The buffer size comes before its list and the clock
        // source before its own, so the pending paths are run as well with a sub-control missing.
        const std::pair<std::int32_t, Variant> values[] = {
            {2, Int32(256)},      {3, List({Int32(64), Int32(4096), Int32(-1)})},
            {4, Double(48000.0)}, {5, List({Int32(0), Int32(-1), Double(44100.0), Double(48000.0)})},
            {6, Int32(1)},        {7, ClockList({0, kSpdif})},
            {8, Int32(2)},
        };
        for (const auto& [id, value] : values)
        {
            Apply(id, value);
        }
        m_panel->SetDeviceAttached(false);
        EXPECT_TRUE(m_main->sent.empty());
        TearDown();
    }
}

} // namespace
} // namespace Vosk
