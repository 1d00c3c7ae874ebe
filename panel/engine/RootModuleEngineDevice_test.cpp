// The engine with the real client library, the driver image and one simulated Tessel: it connects at start,
// posts the driver's values, changes the driver's rate, follows an unplug and leaves nothing running.
#include "RootModuleEngine.h"
#include "testing/NotificationRecorder.h"

#include <app/TestApplication.h>
#include <ControlFilterDevices.h>
#include <ControlFilterHandle.h>
#include <ControlPropertySets.h>
#include <testing/TesselMachine.h>
#include <tessel/um/Control.h>

#include <WaitFor.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;
using Vosk::ParamDescriptor;
using Vosk::RCPtr;
using Vosk::Variant;

ParamDescriptor Id(std::int32_t id)
{
    ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

Variant Double(double number)
{
    Variant value;
    value.SetDouble(number);
    return value;
}

void WriteSetting(const wchar_t* name, const std::wstring& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}", 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class EngineWithTessel : public ::testing::Test
{
protected:
    EngineWithTessel()
    {
        tessel::um::SetProcessIs32Bit(true);
        std::wstring folder;
        for (char c : tessel::um::SystemDirectory())
            folder += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        WriteSetting(L"SoftwarePath", folder);
        WriteSetting(L"DeviceInterfaceLib", L"DeviceControlClient.dll");
    }
    ~EngineWithTessel() override { tessel::um::SetProcessIs32Bit(false); }

    // The driver's current rate, through a control-filter handle of the test's own.
    static ULONG DriverSampleRate()
    {
        tessel::devicecontrol::ControlFilterHandle handle(
            tessel::devicecontrol::PresentControlFilters().at(0).path, false);
        ULONG rate = 0;
        EXPECT_TRUE(handle.Get(DevicePropertySetGuid, static_cast<ULONG>(DeviceProperty::SampleRate), &rate,
                               sizeof rate));
        return rate;
    }

    // Delivers the posted notifications, with the clock moving on (the driver and the library need it), until
    // the last value posted for the id satisfies the condition.
    template <class Condition> bool AwaitValue(std::int32_t id, Condition condition)
    {
        return tessel::WaitFor(
            [&]
            {
                m_machine.AdvanceMilliseconds(1);
                m_notifications->Deliver();
                const std::vector<Vosk::ParamValue> values = m_notifications->Values();
                for (auto it = values.rbegin(); it != values.rend(); ++it)
                    if (it->id == id)
                        return condition(it->value);
                return false;
            });
    }
    std::vector<Vosk::ParamValue> ValuesOf(std::int32_t id)
    {
        std::vector<Vosk::ParamValue> values;
        for (const Vosk::ParamValue& value : m_notifications->Values())
            if (value.id == id)
                values.push_back(value);
        return values;
    }

    TesselMachine m_machine{DRIVER_IMAGE_PATH, MachineTime::Virtual};
    RCPtr<Vosk::TestApplication> m_app = Vosk::TestApplication::Create();
    RCPtr<NotificationRecorder> m_notifications =
        NotificationRecorder::Create(m_app->GetMainNotificationCenter());
    RCPtr<LRootModuleEngine> m_engine = LRootModuleEngine::Create();
};

TEST_F(EngineWithTessel, KeepsTheTesselsParametersInStepThroughTheDriver)
{
    ASSERT_TRUE(m_machine.Plug(1));
    tessel::um::CaptureDebugOutput(true);
    ASSERT_EQ(m_engine->Initialize(0), 0);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected);
    EXPECT_TRUE(m_engine->IsPolling());

    // The driver's values replace the defaults: its rate list, buffer range and clock sources.
    ASSERT_TRUE(AwaitValue(5, [](const Variant& rates) { return rates.GetListCount() == 2 + 6; }));
    ASSERT_TRUE(AwaitValue(3, [](const Variant&) { return true; }));
    ASSERT_TRUE(AwaitValue(0, [](const Variant&) { return true; }));
    EXPECT_EQ(m_notifications->States(), std::vector{LRootModuleEngine::DeviceConnected});
    ASSERT_EQ(m_notifications->Batches().size(), 1u) << "the defaults at start";
    Variant value;
    ASSERT_EQ(m_engine->GetParamValue(Id(0), value), 0);
    EXPECT_STREQ(value.GetString(), "7.0.0.3513");
    ASSERT_EQ(m_engine->GetParamValue(Id(3), value), 0);
    Variant minimum;
    value.GetListItem(0, minimum);
    EXPECT_NE(minimum.ToInt32(), 64) << "the driver's range, not the default";
    ASSERT_EQ(m_engine->GetParamValue(Id(7), value), 0);
    Variant internal;
    value.GetListItem(0, internal);
    Variant code;
    internal.GetListItem(1, code);
    EXPECT_EQ(code.ToInt32(), 0) << "the driver's internal clock entry [0, 0]";
    ASSERT_EQ(m_engine->GetParamValue(Id(4), value), 0);
    EXPECT_EQ(value.ToDouble(), static_cast<double>(DriverSampleRate()));

    // A rate the driver lists: it runs at it, and the views hear of it once.
    const double other = value.ToDouble() == 96000.0 ? 48000.0 : 96000.0;
    m_notifications->entries.clear();
    EXPECT_EQ(m_engine->SetParamValue(Id(4), Double(other)), 0);
    EXPECT_EQ(DriverSampleRate(), static_cast<ULONG>(other));
    ASSERT_TRUE(AwaitValue(5, [&](const Variant&) { return true; })) << "the rate state follows";
    ASSERT_EQ(ValuesOf(4).size(), 1u);
    EXPECT_TRUE(ValuesOf(4)[0].value.Equals(Double(other)));

    // A rate it refuses: the cache and the views stay at the driver's rate.
    m_notifications->entries.clear();
    EXPECT_LT(m_engine->SetParamValue(Id(4), Double(32000.0)), 0);
    EXPECT_EQ(DriverSampleRate(), static_cast<ULONG>(other));
    m_notifications->Deliver();
    ASSERT_FALSE(ValuesOf(4).empty());
    EXPECT_TRUE(ValuesOf(4).back().value.Equals(Double(other)));
    ASSERT_EQ(m_engine->GetParamValue(Id(4), value), 0);
    EXPECT_TRUE(value.Equals(Double(other)));
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected);

    // Unplugged: the library reports it, and the driver can unload with the engine still alive.
    m_machine.Unplug(1);
    ASSERT_TRUE(AwaitValue(-2, [](const Variant& connected) { return !connected.ToBool(); }));
    EXPECT_EQ(m_machine.Finish(), "");
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected)
        << "the loop looks at the state only while the device is ready";

    m_engine = RCPtr<LRootModuleEngine>();
    const std::string log = tessel::um::TakeDebugOutput();
    tessel::um::CaptureDebugOutput(false);
    EXPECT_NE(log.find("DeviceControlClient: ZDCI_ReleaseAll -> 0"), std::string::npos) << log;
}

} // namespace
