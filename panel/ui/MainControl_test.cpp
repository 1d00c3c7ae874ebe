// The main control as the root of the views' tree: values from the engine go down by id in list order, the
// connection becomes the device view's attached state, an empty one checks the hardware, and changes go back
// to the engine unless they repeat the value being applied.
#include "panel/ui/testing/ViewsWindow.h"

#include "testing/ParamLiterals.h"
#include "testing/ScriptedLibrary.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::TextOf;
using Testing::ViewsWindow;

// The single-value form of the notification parameter, which the control unpacks without a loop.
RCPtr<LRefCountedObject> Pair(std::int32_t id, const Variant& value)
{
    return RCPtr<LRefCountedObject>(new LParamDescriptorValuePair(Id(id), value));
}

// The list form of the parameter. Records keep the order of the braces, which the order checks
// rely on, and their qualifiers stay at the default.
RCPtr<LRefCountedObject> Values(std::initializer_list<std::pair<std::int32_t, Variant>> values)
{
    std::vector<ParamValue> records;
    for (const auto& [id, value] : values)
    {
        ParamValue record;
        record.id = id;
        record.value = value;
        records.push_back(record);
    }
    ParamValues list;
    list.SetFromArray(records.data(), records.size());
    return RCPtr<LRefCountedObject>(new LWrapper<ParamValues, LRefCountedObject>(list));
}

// A device view that records what reaches it and, as a view reacting to a value would, sends the value back
// and changes another parameter.
class EchoingDeviceView : public LDeviceView
{
public:
    using LDeviceView::LDeviceView;

    std::int32_t SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override
    {
        auto* main = dynamic_cast<LMainControl*>(GetTopControl().Get());
        // Stores the incoming id beside the applied one; equal numbers show that the descriptor
        // was set before the value went down.
        seen.emplace_back(descriptor.id, main->GetAppliedDescriptor().id);
        // Same id and qualifier as the applied value, so this one must be dropped, while the id 4
        // below must get through.
        main->SendParamValue(descriptor, value);
        main->SendParamValue(Id(4), Double(48000.0));
        return LDeviceView::SetParamValueChild(descriptor, value);
    }

    // Static because the factory creates the view and the test holds no pointer to it. It outlives
    // a single window, so a test clears it before counting.
    static inline std::vector<std::pair<std::int32_t, std::int32_t>> seen;
};

// The members outlive the window, which each test creates as a local, so the library and registry
// are still there while the views are torn down.
class MainControlTest : public ::testing::Test
{
protected:
    tessel::core::VirtualTimeScope m_time;
    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
};

TEST_F(MainControlTest, ValuesGoDownInListOrderAndOnlyChangesOtherThanTheAppliedOneReachTheEngine)
{
    // The device is scripted before the window is created, so that the engine is already connected
    // when the test posts its values.
    m_library.SetList(List({Int32(7)}));
    m_library.SetDeviceReady(true);
    EchoingDeviceView::seen.clear();
    ViewsWindow views(Testing::FullDeviceView(),
                      [](LControlFactory& factory) {
                          factory.RegisterControlClass(L"ControlPanel.View.Device",
                                                       &LControl::CreateFunction<EchoingDeviceView>);
                      });
    ASSERT_TRUE(views.main);
    ASSERT_EQ(views.app->GetRootModuleEngine()->GetConnectionState(), LRootModuleEngine::DeviceConnected);
    views.Deliver();
    // Drops what the connection itself sent down, so only the three posted values are compared.
    EchoingDeviceView::seen.clear();
    // Connecting may already have set values, so the checks below count from this base.
    const std::int32_t setsBefore = m_library.Calls("ZDCI_SetParamValue");

    Variant version;
    version.SetNarrowString("1.2.0");
    views.Post(Values({{0, version}, {9, Bool(true)}, {10, Bool(false)}}));
    EXPECT_EQ(EchoingDeviceView::seen,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {9, 9}, {10, 10}}))
        << "each value is the applied one while it goes down";
    EXPECT_EQ(views.main->GetAppliedDescriptor().id, -1);
    EXPECT_EQ(views.main->GetAppliedDescriptor().qualifier.GetType(), VariantEmpty);
    // Three values with two sends each make six calls; the three echoes are dropped and the three
    // changes to id 4 remain.
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue") - setsBefore, 3)
        << "the echoes are dropped, id 4 is sent";
    EXPECT_EQ(TextOf(views.Find(L"viewDevice/labelStreamingStatus")), L"Streaming");

    // Outside an applied value every change goes to the engine.
    views.main->SendParamValue(Id(9), Bool(false));
    // Id 9 was dropped as an echo above, but now the applied id is -1 and nothing matches, so the
    // count goes from 3 to 4.
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue") - setsBefore, 4);
}

TEST_F(MainControlTest, TheConnectionShowsAsAttachedStateAndOnlyAnEmptyOneChecksTheHardware)
{
    // Named before the window is created, so that the device list fails when the empty value asks
    // for it.
    m_library.NameLibraryFile(L"Missing.dll");
    ViewsWindow views(Testing::FullDeviceView());
    ASSERT_TRUE(views.main);
    const RCPtr<LControl> attached = views.Find(L"viewDevice/labelAttachedState");
    ASSERT_TRUE(attached);

    // False and empty show the same text and the same 0.0; only the number of boxes tells them
    // apart. The empty case must stay last, because it ends the program and the checks after the
    // loop read its box.
    const struct
    {
        Variant value;
        const wchar_t* text;
        double shown;
        std::size_t boxes;
    } cases[] = {
        {Bool(true), L"Hardware Connected", 1.0, 0},
        {Bool(false), L"Hardware Not Connected", 0.0, 0},
        {Variant(), L"Hardware Not Connected", 0.0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.value.GetType()));
        // Cleared for each case, so that the count belongs to this value alone.
        views.app->boxes.clear();
        views.Post(Pair(-2, c.value));
        EXPECT_EQ(TextOf(attached), c.text);
        EXPECT_EQ(attached->GetValue(), c.shown);
        // An assertion and not an expectation, since boxes[0] is read after the loop and must
        // exist.
        ASSERT_EQ(views.app->boxes.size(), c.boxes) << "the device list fails without the library";
    }
    EXPECT_EQ(views.app->boxes[0].text, L"Driver Interface missing");
    EXPECT_EQ(views.app->boxes[0].caption, L"Error");
    EXPECT_EQ(views.app->boxes[0].style, 0x10u);
    EXPECT_TRUE(views.app->IsExiting()) << "the exit request followed the box";
    MSG quit{};
    // Checks for the quit message and also takes it off the thread's queue, where it could
    // otherwise end the message loop of a later test.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(MainControlTest, AnEmptyConnectionWithADeviceListKeepsTheProgram)
{
    ViewsWindow views(Testing::FullDeviceView());
    ASSERT_TRUE(views.main);
    // The same empty value as in the test before, but here the library is present, so the check
    // gets its list and returns before the box and the exit request.
    views.Post(Pair(-2, Variant()));
    EXPECT_TRUE(views.app->boxes.empty());
    EXPECT_FALSE(views.app->IsExiting());
}

TEST_F(MainControlTest, WithoutADeviceViewValuesFindNoViewAndChangesNeedAConnectedEngine)
{
    // A skin with just one unrelated label, so the lookup of viewDevice fails during Initialize.
    ViewsWindow views(Testing::ViewSkin(Testing::Label("labelOther", 0)));
    ASSERT_TRUE(views.main) << "created although its device view is missing";
    EXPECT_FALSE(views.main->GetDevice());
    // Mixes the attached state with two ordinary ids; none has a view to go to, and the applied id
    // must still be idle afterwards.
    views.Post(Values({{-2, Bool(true)}, {4, Double(48000.0)}, {9, Bool(true)}}));
    EXPECT_EQ(views.main->GetAppliedDescriptor().id, -1);

    views.main->SendParamValue(Id(4), Double(48000.0));
    // Counted from zero without a base, since no device was scripted and nothing may have been set
    // before.
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 0) << "no device: the engine refuses";
}

} // namespace
} // namespace Vosk
