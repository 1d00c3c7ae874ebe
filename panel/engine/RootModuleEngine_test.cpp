// The engine against the scripted client library, in virtual time: start-up with and without a library and a
// device, parameter changes, the polling loop's searches and scans, and its stop.
#include "RootModuleEngine.h"
#include "testing/NotificationRecorder.h"
#include "testing/ScriptedLibrary.h"
#include "testing/ParamLiterals.h"

#include <app/TestApplication.h>
#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>

#include <WaitFor.h>

#include <gtest/gtest.h>

namespace
{

using tessel::core::Clock;
using Vosk::ParamDescriptor;
using Vosk::RCPtr;
using Vosk::Variant;

// Calls and Answer take the bare function name or, as here, the name with an argument after a
// colon, so a test can count and script the waiting queries (0) apart from the scans (1).
constexpr char kWaits[] = "ZDCI_FindRemoteDevices:0";
constexpr char kScans[] = "ZDCI_FindRemoteDevices:1";

// The value comes first here, while MakeElement wants the id first and the value last. The
// qualifier stays empty, so the element addresses the whole parameter.
Variant Element(const Variant& value, std::int32_t id)
{
    return Vosk::ParamValues::MakeElement(id, Variant(), value);
}

class EngineTest : public ::testing::Test
{
protected:
    // The device 7 is there, and the library keeps it connected once asked to.
    void PlugDevice()
    {
        // Three answers have to agree before the device counts as there: the list a search finds,
        // the ready flag, and 0 from the connection query. Tests that change just some of them
        // show which one the engine goes by.
        m_library.SetList(List({Int32(7)}));
        m_library.SetDeviceReady(true);
        m_library.Answer("ZDCI_IsDeviceConnected", 0);
    }
    void UnplugDevice()
    {
        m_library.SetList(Variant());
        m_library.SetDeviceReady(false);
        // A negative answer stands for no connection, where PlugDevice scripts 0.
        m_library.Answer("ZDCI_IsDeviceConnected", -1);
    }

    void TearDown() override
    {
        // The engine goes first, so that its loop ends while the scripted library, the
        // application's notification center and the virtual clock it uses are still there.
        m_engine = RCPtr<LRootModuleEngine>();
        m_notifications = RCPtr<NotificationRecorder>();
    }

    // Waits until the polling loop waits on the clock (or has ended).
    void Settle()
    {
        // The loop runs on a thread of its own, so this waits in real time for it to reach its
        // next wait on the virtual clock. The second condition covers a loop that has ended, which
        // would never have a due time again. A failed ASSERT here returns from Settle alone, not
        // from the calling test.
        ASSERT_TRUE(
            tessel::WaitFor([&] { return Clock::Get().NextDue().has_value() || !m_engine->IsPolling(); }));
    }
    // Lets the loop run to its next wait: the milliseconds the clock moved.
    std::int64_t Step()
    {
        // The loop may still be in the middle of a pass. Reading the due time before it waits
        // would miss the wait that this step is meant to end.
        Settle();
        const std::optional<tessel::core::Time> due = Clock::Get().NextDue();
        // Nothing waits once the loop has ended. The 0 lets callers tell that from a real step,
        // which moves the clock by 250 or 1500 ms in these tests.
        if (!due)
            return 0;
        const tessel::core::Time before = Clock::Get().Now();
        Clock::Get().AdvanceTo(*due);
        // Settling again lets the woken pass finish, so the caller can compare call counts and
        // change the script while the loop stands still.
        Settle();
        return (*due - before) / tessel::core::kTimePerMillisecond;
    }

    // Members are built in this order and destroyed in reverse. Virtual time, the registry and the
    // scripted library are therefore in place before the engine is created, and they outlive it.
    tessel::core::VirtualTimeScope m_time;
    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
    RCPtr<Vosk::TestApplication> m_app = Vosk::TestApplication::Create();
    RCPtr<NotificationRecorder> m_notifications =
        NotificationRecorder::Create(m_app->GetMainNotificationCenter());
    RCPtr<LRootModuleEngine> m_engine = LRootModuleEngine::Create();
};

TEST_F(EngineTest, WithoutALibraryItPostsTheDefaultsAndStaysWithoutDevice)
{
    // The library's absence is not an error for Initialize: it still returns 0 and the engine
    // works from its defaults.
    m_library.NameLibraryFile(L"Missing.dll");
    ASSERT_EQ(m_engine->Initialize(0), 0);
    m_notifications->Deliver();
    // The two entries are the single value for id -2 and the batch of defaults. A third one would
    // be a state change, and the state has been NoDevice from the start.
    ASSERT_EQ(m_notifications->entries.size(), 2u) << "one batch, no state change";
    ASSERT_EQ(m_notifications->Values().size(), 1u);
    EXPECT_EQ(m_notifications->Values()[0].id, -2);
    EXPECT_TRUE(m_notifications->Values()[0].value.Equals(Bool(false))) << "no device is attached";
    const std::vector<Vosk::ParamValues> batches = m_notifications->Batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].GetListCount(), 11);
    Variant rate;
    ASSERT_EQ(batches[0].Find(Id(4), rate), 0);
    EXPECT_TRUE(rate.Equals(Double(44100.0)));
    Variant clocks;
    ASSERT_EQ(batches[0].Find(Id(7), clocks), 0);
    EXPECT_TRUE(clocks.Equals(List({List({Int32(0), Int32(0x73706466)})})));

    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::NoDevice);
    EXPECT_EQ(m_engine->SetParamValue(Id(4), Double(48000.0)), Vosk::VOSK_E_FAIL);
    Variant value;
    EXPECT_EQ(m_engine->GetParamValue(Id(4), value), 0);
    // The refused 48000.0 has left no trace: the default is still the value in effect.
    EXPECT_TRUE(value.Equals(Double(44100.0)));
    EXPECT_LT(m_engine->SetRemoteDiscovery(true), 0) << "the failed first search";
    EXPECT_FALSE(m_engine->IsPolling());
    Vosk::Array<Variant> devices;
    EXPECT_EQ(m_engine->GetDeviceList(devices), Vosk::VOSK_E_FAIL);
    EXPECT_EQ(m_library.Calls("ZDCI_FindDevices"), 0);
}

TEST_F(EngineTest, WithoutADeviceNothingReachesTheLibraryAndTheValueInEffectIsPostedBack)
{
    ASSERT_EQ(m_engine->Initialize(0), 0);
    // The search at start runs once and finds an empty list, so no connection is tried.
    EXPECT_EQ(m_library.Calls("ZDCI_FindDevices"), 1);
    EXPECT_EQ(m_library.Calls("ZDCI_ConnectDevice"), 0);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::NoDevice);
    m_notifications->Deliver();
    const std::vector<Vosk::ParamValue> start = m_notifications->Values();
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].id, -2);
    EXPECT_TRUE(start[0].value.Equals(Bool(false))) << "the attached state, which no device reports";

    // The view that asked shows the refused value: it gets the one in effect back, whichever it is.
    const struct
    {
        // Each asked value has to differ from the default in effect, such as 48000.0 against
        // 44100.0. Otherwise the last check in the loop could not tell the value posted back from
        // the one refused.
        std::int32_t id;
        Variant asked;
    } refused[] = {{2, Int32(512)}, {4, Double(48000.0)}, {6, Int32(1)}};
    for (const auto& c : refused)
    {
        m_notifications->entries.clear();
        EXPECT_EQ(m_engine->SetParamValue(Id(c.id), c.asked), Vosk::VOSK_E_FAIL) << c.id;
        Variant inEffect;
        // Read after the refusal, so the comparison holds for whatever default the parameter has.
        ASSERT_EQ(m_engine->GetParamValue(Id(c.id), inEffect), 0);
        m_notifications->Deliver();
        const std::vector<Vosk::ParamValue> back = m_notifications->Values();
        // One value, not two: without a device the asked value is never posted, just the one in
        // effect. A refusal by a connected device posts both, as
        // ADeviceFoundAtStartIsConnectedAndKeptInStep shows.
        ASSERT_EQ(back.size(), 1u) << c.id;
        EXPECT_EQ(back[0].id, c.id);
        EXPECT_TRUE(back[0].value.Equals(inEffect)) << c.id;
        EXPECT_FALSE(back[0].value.Equals(c.asked)) << c.id;
    }
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 0);
    EXPECT_FALSE(m_engine->IsPolling());
}

TEST_F(EngineTest, ADeviceFoundAtStartIsConnectedAndKeptInStep)
{
    // The device has to be in the list before Initialize, because the search that finds it runs
    // inside that call.
    PlugDevice();
    ASSERT_EQ(m_engine->Initialize(0), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_ConnectDevice"), 1);
    EXPECT_EQ(m_library.Calls("ZDCI_RequestParamRanges"), 1);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected);
    EXPECT_TRUE(m_engine->IsPolling()) << "a ready device starts the loop";
    m_notifications->Deliver();
    EXPECT_EQ(m_notifications->States(), std::vector{LRootModuleEngine::DeviceConnected});

    // The device answers: one notification per changed value, more than two in one batch.
    m_notifications->entries.clear();
    ASSERT_TRUE(m_library.Deliver(List({Element(Bool(true), -2)})));
    // Two elements in one delivery are still posted one by one. A third would turn them into a
    // batch, and Values() would no longer reach three.
    ASSERT_TRUE(m_library.Deliver(List({Element(Int32(128), 2), Element(Double(48000.0), 4)})));
    // Values from the library arrive through another thread, so the recorder is drained repeatedly
    // until all three are in. SetParamValue, further down, posts before it returns and needs one
    // Deliver.
    ASSERT_TRUE(tessel::WaitFor(
        [&]
        {
            m_notifications->Deliver();
            return m_notifications->Values().size() == 3;
        }));
    const std::vector<Vosk::ParamValue> values = m_notifications->Values();
    EXPECT_EQ(values[0].id, -2);
    EXPECT_EQ(values[1].id, 2);
    EXPECT_EQ(values[2].id, 4);
    EXPECT_TRUE(values[2].value.Equals(Double(48000.0)));

    // A change the device takes comes back as one value; one it refuses is undone.
    m_notifications->entries.clear();
    EXPECT_EQ(m_engine->SetParamValue(Id(4), Double(96000.0)), 0);
    m_library.Answer("ZDCI_SetParamValue", -6);
    EXPECT_EQ(m_engine->SetParamValue(Id(4), Double(32000.0)), -6);
    m_notifications->Deliver();
    const std::vector<Vosk::ParamValue> changes = m_notifications->Values();
    // The values are 96000.0, then the 32000.0 that was posted before the device answered, then
    // 96000.0 again once the answer was -6. A view therefore sees the refused rate briefly and
    // ends on the right one.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[0].value.Equals(Double(96000.0)));
    EXPECT_TRUE(changes[1].value.Equals(Double(32000.0)));
    EXPECT_TRUE(changes[2].value.Equals(Double(96000.0)));
    Variant rate;
    m_engine->GetParamValue(Id(4), rate);
    EXPECT_TRUE(rate.Equals(Double(96000.0)));
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected) << "still connected";

    // A change request posted to the main center takes the same road.
    m_library.Answer("ZDCI_SetParamValue", 0);
    m_app->GetMainNotificationCenter()->Post(Vosk::LNotification::Create(
        L"NID_PARAM_MODULE_CHANGE_REQ",
        RCPtr<Vosk::LRefCountedObject>(new Vosk::LParamDescriptorValuePair(Id(2), Int32(512)))));
    m_notifications->Deliver();
    // The count includes the accepted 96000.0 and the refused 32000.0. The posted request is the
    // third call.
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 3);
}

TEST_F(EngineTest, TheStateIsTakenAfreshForEveryChangeAndInEveryPass)
{
    PlugDevice();
    ASSERT_EQ(m_engine->Initialize(0), 0);
    // The loop finishes its first pass before the script changes, so that pass cannot pick up the
    // unplugged state halfway.
    Settle();

    // Gone: a change fails, and the engine has no device.
    UnplugDevice();
    ASSERT_TRUE(m_library.Deliver(List({Element(Bool(false), -2)})));
    m_library.Answer("ZDCI_SetParamValue", -6);
    EXPECT_LT(m_engine->SetParamValue(Id(2), Int32(512)), 0);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::NoDevice);

    // Back, and a change is made before the loop has looked again: it reaches the device, and the state
    // it was made in is the state posted.
    m_library.SetDeviceReady(true);
    // The device list stays empty here. The engine is connected again from the ready flag and this
    // answer alone.
    m_library.Answer("ZDCI_IsDeviceConnected", 0);
    m_library.Answer("ZDCI_SetParamValue", 0);
    // The count is taken as a baseline, so the check does not depend on whether the refused change
    // above reached the library.
    const std::int32_t sent = m_library.Calls("ZDCI_SetParamValue");
    // State changes posted by the steps above are delivered and thrown away, leaving the one that
    // the next change causes.
    m_notifications->Deliver();
    m_notifications->entries.clear();
    EXPECT_EQ(m_engine->SetParamValue(Id(4), Double(48000.0)), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), sent + 1);
    m_notifications->Deliver();
    EXPECT_EQ(m_notifications->States(), std::vector{LRootModuleEngine::DeviceConnected});

    // Gone again, with nothing changed: the loop's next pass notices.
    UnplugDevice();
    m_notifications->entries.clear();
    // With a ready device and no discovery the loop pauses 1500 ms between passes, so one step is
    // exactly one more look at the state.
    EXPECT_EQ(Step(), 1500);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::NoDevice);
    m_notifications->Deliver();
    EXPECT_EQ(m_notifications->States(), std::vector{LRootModuleEngine::NoDevice});
}

TEST_F(EngineTest, DiscoverySearchesEightTimesThenScansAndRepeatsScansWhileAsked)
{
    ASSERT_EQ(m_engine->Initialize(0), 0);
    m_library.Answer(kWaits, 0);
    m_library.Answer(kScans, 1);
    // The first search runs inside the call and its result is returned: 1 when the list stayed the
    // same, 0 when it found something, as in ReleaseStopsTheLoopAndTheLibrary.
    EXPECT_EQ(m_engine->SetRemoteDiscovery(true), 1) << "the first search: nothing changed";
    ASSERT_TRUE(m_engine->IsPolling());
    Settle();
    EXPECT_EQ(m_library.Calls(kWaits), 2) << "the first search and the loop's first query";

    // Eight waiting searches of seven queries 250 ms apart.
    for (int step = 0; step < 8 * 6; ++step)
        ASSERT_EQ(Step(), 250) << step;
    EXPECT_EQ(m_library.Calls(kWaits), 1 + 8 * 7);
    EXPECT_EQ(m_library.Calls(kScans), 1) << "then a scan and a pause";
    EXPECT_EQ(Step(), 1500);
    EXPECT_EQ(m_library.Calls(kScans), 2) << "it answered 1: another scan";
    // An answer of 0 ends the repeated scans: the next scan is the last before the loop goes back
    // to searching.
    m_library.Answer(kScans, 0);
    EXPECT_EQ(Step(), 1500);
    EXPECT_EQ(m_library.Calls(kScans), 3);
    EXPECT_EQ(Step(), 1500) << "the pause after the last scan";
    EXPECT_EQ(Step(), 250) << "searching again";
    EXPECT_EQ(m_library.Calls(kScans), 3);
    // The two extra queries are the one made right after the pause and the one 250 ms later.
    EXPECT_EQ(m_library.Calls(kWaits), 1 + 8 * 7 + 2);

    m_notifications->Deliver();
    EXPECT_TRUE(m_notifications->DeviceCounts().empty()) << "the list never changed";

    // Switching on again answers the first search without searching.
    const std::int32_t waits = m_library.Calls(kWaits);
    // The loop is standing in a wait and the clock does not move, so any new query counted here
    // would have come from this call.
    EXPECT_EQ(m_engine->SetRemoteDiscovery(true), 1);
    EXPECT_EQ(m_library.Calls(kWaits), waits);
}

TEST_F(EngineTest, ADeviceFoundAfterTheStartIsConnectedAndAChangedListIsPosted)
{
    ASSERT_EQ(m_engine->Initialize(0), 0);
    ASSERT_EQ(m_engine->SetRemoteDiscovery(true), 1);
    Step();
    EXPECT_EQ(m_library.Calls("ZDCI_ConnectDevice"), 0);
    // Step left the loop waiting, so the device appears between two queries and not during one.
    PlugDevice();
    // Within one search.
    for (int step = 0; step < 7 && m_library.Calls("ZDCI_ConnectDevice") == 0; ++step)
        Step();
    EXPECT_EQ(m_library.Calls("ZDCI_ConnectDevice"), 1) << "connected as at the start";
    EXPECT_EQ(m_library.Calls("ZDCI_RequestParamRanges"), 1);
    EXPECT_EQ(m_engine->GetConnectionState(), LRootModuleEngine::DeviceConnected);
    Step();
    EXPECT_EQ(m_library.Calls("ZDCI_ConnectDevice"), 1) << "once";
    // The list alone is emptied, and the ready flag stays set. That is why a count of 0 is posted
    // below but no second state change.
    m_library.SetList(Variant());
    Step();
    m_notifications->Deliver();
    EXPECT_EQ(m_notifications->States(), std::vector{LRootModuleEngine::DeviceConnected});
    EXPECT_EQ(m_notifications->DeviceCounts(), (std::vector<unsigned int>{1, 0}));

    // A scan that finds a different list posts it too.
    m_library.SetList(List({Int32(7), Int32(8)}));
    m_library.Answer(kWaits, 0);
    m_library.Answer("ZDCI_FindRemoteDevices", 1);
    m_library.Answer(kScans, 0);
    while (m_library.Calls(kScans) == 0)
        ASSERT_GT(Step(), 0);
    m_notifications->Deliver();
    EXPECT_EQ(m_notifications->DeviceCounts().back(), 2u);
    Vosk::Array<Variant> devices;
    EXPECT_EQ(m_engine->GetDeviceList(devices), 0);
    EXPECT_EQ(devices.GetCount(), 2);
}

TEST_F(EngineTest, SwitchingDiscoveryOffWithoutADeviceStopsTheLoopWithinOnePass)
{
    ASSERT_EQ(m_engine->Initialize(0), 0);
    ASSERT_EQ(m_engine->SetRemoteDiscovery(true), 1);
    Step();
    Step();
    // The call returns while the loop is still waiting inside a search. The loop ends later, when
    // that search is through.
    EXPECT_EQ(m_engine->SetRemoteDiscovery(false), 0);
    int steps = 0;
    while (m_engine->IsPolling())
    {
        // At most six waits lie between the seven queries of one search, so a seventh step would
        // mean that another search had begun.
        ASSERT_LE(++steps, 6) << "the rest of one search";
        Step();
    }
    EXPECT_FALSE(Clock::Get().NextDue().has_value());

    // Off, the list is refreshed on request.
    m_library.SetList(List({Int32(7), Int32(8)}));
    const std::int32_t waits = m_library.Calls(kWaits);
    Vosk::Array<Variant> devices;
    EXPECT_EQ(m_engine->GetDeviceList(devices), 0);
    EXPECT_EQ(devices.GetCount(), 2);
    // With discovery off no loop keeps the list fresh, so the request makes one query itself, and
    // a failure of that query becomes the result.
    EXPECT_EQ(m_library.Calls(kWaits), waits + 1);
    m_library.Answer("ZDCI_FindRemoteDevices", -2);
    EXPECT_EQ(m_engine->GetDeviceList(devices), Vosk::VOSK_E_FAIL);
}

TEST_F(EngineTest, AFailedFirstSearchKeepsDiscoveryOff)
{
    ASSERT_EQ(m_engine->Initialize(0), 0);
    m_library.Answer("ZDCI_FindRemoteDevices", -2);
    EXPECT_EQ(m_engine->SetRemoteDiscovery(true), Vosk::VOSK_E_FAIL);
    EXPECT_FALSE(m_engine->IsPolling());
    // The library would now succeed, but the result of the first search is kept and returned
    // again. The count of 1 below shows that no second search was made.
    m_library.Answer("ZDCI_FindRemoteDevices", 0);
    EXPECT_EQ(m_engine->SetRemoteDiscovery(true), Vosk::VOSK_E_FAIL) << "the stored result";
    EXPECT_EQ(m_library.Calls(kWaits), 1);
    EXPECT_FALSE(m_engine->IsPolling());
}

TEST_F(EngineTest, ReleaseStopsTheLoopAndTheLibrary)
{
    PlugDevice();
    ASSERT_EQ(m_engine->Initialize(0), 0);
    ASSERT_EQ(m_engine->SetRemoteDiscovery(true), 0) << "the first search found the device";
    Step();
    m_engine = RCPtr<LRootModuleEngine>();
    EXPECT_EQ(m_library.Calls("ZDCI_ReleaseAll"), 1);
    EXPECT_FALSE(Clock::Get().NextDue().has_value()) << "no thread waits any more";
    const std::int32_t calls = m_library.Calls("ZDCI_FindRemoteDevices");
    // Ten seconds is well past the 250 ms and 1500 ms pauses, so a loop that had survived the
    // release would query again.
    Clock::Get().Advance(10 * tessel::core::kTimePerSecond);
    EXPECT_EQ(m_library.Calls("ZDCI_FindRemoteDevices"), calls);
}

} // namespace
