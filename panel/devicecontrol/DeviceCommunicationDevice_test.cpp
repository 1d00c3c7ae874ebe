// The communication interface with the real client library, the driver image and a simulated Tessel: what
// the panel reads and changes reaches the driver through the control filter, and what changes comes back.
#include "LDeviceCommunicationInterface.h"
#include "testing/RecordingReceiver.h"

#include <ControlFilterDevices.h>
#include <ControlFilterHandle.h>
#include <ControlPropertyRecords.h>
#include <ControlPropertySets.h>
#include <testing/TesselMachine.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace
{

using tessel::devicecontrol::ControlFilterHandle;
using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;
using Vosk::ParamDescriptor;
using Vosk::Variant;

// WriteSetting opens this path under HKEY_LOCAL_MACHINE with KEY_WOW64_32KEY, so the values land
// in the 32-bit view of the registry, matching the 32-bit flag the fixture sets.
constexpr wchar_t kSettingsKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

// Sets the id alone and leaves the other fields as ParamDescriptor constructs them; the tests use
// it both to look values up in an answer and to address a parameter.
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

Variant Int32(std::int32_t number)
{
    Variant value;
    value.SetInt32(number);
    return value;
}

// The ASSERT macros return from this helper only: a failure is recorded, but the calling
// constructor carries on. They need a function returning void, which is why this cannot stand
// directly in the constructor.
void WriteSetting(const wchar_t* name, const std::wstring& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is counted in bytes and includes the closing null: "DeviceControlClient.dll" has
    // 23 characters, so with a two-byte WCHAR (23 + 1) * 2 = 48 bytes are written.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A control-filter handle of the test's own, to see the driver's state independently of the library.
class DriverView
{
public:
    // Takes the first control filter present, so a Tessel has to be plugged in before a view is
    // created.
    DriverView() : m_handle(tessel::devicecontrol::PresentControlFilters().at(0).path, false) {}

    // A failed read is recorded by EXPECT and does not stop the test; the value starts at zero, so
    // the comparison that follows never sees an uninitialised number.
    ULONG Get(DeviceProperty id)
    {
        ULONG value = 0;
        EXPECT_TRUE(m_handle.Get(DevicePropertySetGuid, static_cast<ULONG>(id), &value, sizeof value));
        return value;
    }
    LatenciesRecord Latencies()
    {
        LatenciesRecord record{};
        EXPECT_TRUE(m_handle.Get(AsioStreamPropertySetGuid, static_cast<ULONG>(AsioStreamProperty::Latencies),
                                 &record, sizeof record));
        return record;
    }

private:
    // Stays open as long as the view lives, so a test has to drop the view before it finishes the
    // machine.
    ControlFilterHandle m_handle;
};

// Each test plugs in a Tessel, then calls Connect, and works through m_interface while m_receiver
// collects what is delivered. Members are built before the constructor body runs, so the machine
// already exists when the settings are written.
class DeviceCommunicationWithTessel : public ::testing::Test
{
protected:
    DeviceCommunicationWithTessel()
    {
        tessel::um::SetProcessIs32Bit(true);
        // Forward slashes become backslashes and each char is widened by itself, so "/a/b" turns
        // into "\a\b". This holds for plain ASCII paths, not for multi-byte characters.
        std::wstring folder;
        for (char c : tessel::um::SystemDirectory())
            folder += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        WriteSetting(L"SoftwarePath", folder);
        WriteSetting(L"DeviceInterfaceLib", L"DeviceControlClient.dll");
    }
    // The flag belongs to the process, not to the fixture, so it is put back for the tests that
    // run after this one. This body runs before the members are destroyed.
    ~DeviceCommunicationWithTessel() override { tessel::um::SetProcessIs32Bit(false); }

    // Creates the interface, finds the one Tessel and connects it; the first result is [-2 true].
    void Connect()
    {
        // The ASSERT macros leave only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test when connecting fails.
        m_interface = LDeviceCommunicationInterface::Create();
        ASSERT_EQ(m_interface->Initialize(), 0);
        // The receiver is set and delivery switched on before ConnectDevice, so that the connected
        // message, the first result, has somewhere to go.
        m_interface->SetReceiver(&m_receiver);
        m_interface->SetDeliveryEnabled(true);
        Vosk::Array<Variant> devices;
        ASSERT_EQ(m_interface->FindDevices(Vosk::Array<GUID>(), devices), 0);
        ASSERT_EQ(devices.GetCount(), 1);
        ASSERT_EQ(m_interface->ConnectDevice(devices.GetAt(0)), 0);
        // Results come on the interface's worker thread, so the test has to wait for one before it
        // reads index 0.
        ASSERT_TRUE(m_receiver.WaitFor(1));
        Variant connected;
        ASSERT_EQ(Vosk::ParamValues(m_receiver.Received()[0]).Find(Id(PseudoParamConnected), connected), 0);
        EXPECT_EQ(connected.GetType(), Vosk::VariantBool);
        EXPECT_TRUE(connected.ToBool());
        EXPECT_TRUE(m_interface->IsDeviceConnected());
    }

    // Releases the interface (and with it the library) and checks that nothing arrives afterwards.
    void Release()
    {
        // Delivery goes off first and the reference is dropped after it, so results that come up
        // during the teardown are not meant for the receiver any more.
        m_interface->SetDeliveryEnabled(false);
        m_interface = Vosk::RCPtr<LDeviceCommunicationInterface>();
    }

    // The order of these three members matters: they are destroyed from the last to the first, so
    // the interface goes before the receiver it points to, and the machine goes last.
    TesselMachine m_machine{DRIVER_IMAGE_PATH, MachineTime::Virtual};
    RecordingReceiver m_receiver;
    Vosk::RCPtr<LDeviceCommunicationInterface> m_interface;
};

TEST_F(DeviceCommunicationWithTessel, ReadsTheElevenParametersAndChangesTheDriversRateAndBufferSize)
{
    ASSERT_TRUE(m_machine.Plug(1));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Held by pointer so that the handle can be closed in the middle of the test, before the
    // machine finishes; the reference only shortens the calls and must not be used after the
    // reset.
    auto view = std::make_unique<DriverView>();
    DriverView& driver = *view;

    // Covers ids 0 to 10, the eleven values checked below.
    Vosk::ParamRange range{0, 11};
    Vosk::ParamRanges ranges;
    ranges.SetFromArray(&range, 1);
    ASSERT_EQ(m_interface->RequestParamRanges(ranges), 0);
    // Index 0 holds the connected message from Connect, so the answer to this request is the
    // second result, at index 1.
    ASSERT_TRUE(m_receiver.WaitFor(2));
    const Vosk::ParamValues answer(m_receiver.Received()[1]);
    ASSERT_EQ(answer.GetListCount(), 11);
    // Indexed by parameter id: types[4] is the double of the sample rate, types[5] the list that
    // describes the rates.
    const Vosk::VariantTypeCode types[] = {
        Vosk::VariantNarrowString, Vosk::VariantNarrowString, Vosk::VariantInt32, Vosk::VariantList,
        Vosk::VariantDouble,       Vosk::VariantList,         Vosk::VariantInt32, Vosk::VariantList,
        Vosk::VariantInt32,        Vosk::VariantBool,         Vosk::VariantBool};
    Variant values[11];
    for (std::int32_t id = 0; id < 11; ++id)
    {
        // Fatal, because the checks after the loop read values[id] and would otherwise compare an
        // empty variant.
        ASSERT_EQ(answer.Find(Id(id), values[id]), 0) << id;
        EXPECT_EQ(values[id].GetType(), types[id]) << id;
    }
    EXPECT_STREQ(values[0].GetString(), "7.0.0.3513");
    EXPECT_EQ(values[2].ToInt32(), static_cast<std::int32_t>(driver.Get(DeviceProperty::BufferSize)));
    // The first two items are the smallest and the largest buffer size, which the test uses
    // further down.
    EXPECT_EQ(values[3].GetListCount(), 3);
    EXPECT_EQ(values[4].ToDouble(), static_cast<double>(driver.Get(DeviceProperty::SampleRate)));
    // [current index, locked index (-1: free), the six rates].
    ASSERT_EQ(values[5].GetListCount(), 2 + 6);
    Variant part;
    values[5].GetListItem(1, part);
    EXPECT_TRUE(part.Equals(Int32(-1)));
    values[5].GetListItem(2, part);
    EXPECT_TRUE(part.Equals(Double(44100.0)));
    // The internal clock alone: [[0, 0]].
    const Variant zeroes[] = {Int32(0), Int32(0)};
    // Built from the inside out: the pair becomes one list, and that list is the single item of
    // the outer one.
    Variant internal;
    internal.SetList(zeroes, 2);
    Variant clocks;
    clocks.SetList(&internal, 1);
    EXPECT_TRUE(values[7].Equals(clocks));
    EXPECT_FALSE(values[9].ToBool());
    EXPECT_FALSE(values[10].ToBool());

    // A rate the driver lists: it takes it, and the library pushes the new rate.
    const double other = values[4].ToDouble() == 48000.0 ? 96000.0 : 48000.0;
    // The new rate always differs from the current one: 48000 leads to 96000, anything else to
    // 48000. The count is taken before the change, so that the wait looks only at results from
    // then on and cannot be satisfied by an earlier value of parameter 4.
    const std::size_t before = m_receiver.Count();
    EXPECT_EQ(m_interface->SetParamValue(Id(4), Double(other)), 0);
    EXPECT_EQ(driver.Get(DeviceProperty::SampleRate), static_cast<ULONG>(other));
    Variant pushed;
    ASSERT_TRUE(m_receiver.WaitForValue(before, 4, pushed));
    EXPECT_TRUE(pushed.Equals(Double(other)));

    // A rate it does not list, and a fraction of a hertz, are refused; the driver keeps its rate.
    EXPECT_LT(m_interface->SetParamValue(Id(4), Double(32000.0)), 0);
    EXPECT_LT(m_interface->SetParamValue(Id(4), Double(44100.5)), 0);
    EXPECT_EQ(driver.Get(DeviceProperty::SampleRate), static_cast<ULONG>(other));
    // Read-only parameters are refused too.
    EXPECT_LT(m_interface->SetParamValue(Id(9), Double(1.0)), 0);

    // The preferred buffer size reaches the driver.
    Variant minimum;
    values[3].GetListItem(0, minimum);
    Variant maximum;
    values[3].GetListItem(1, maximum);
    // Picks the limit the driver is not using: at the minimum it sets the maximum, otherwise the
    // minimum. Setting the size already in force would prove nothing.
    const std::int32_t size = driver.Get(DeviceProperty::BufferSize) == static_cast<ULONG>(minimum.ToInt32())
                                  ? maximum.ToInt32()
                                  : minimum.ToInt32();
    EXPECT_EQ(m_interface->SetParamValue(Id(2), Int32(size)), 0);
    EXPECT_EQ(driver.Get(DeviceProperty::BufferSize), static_cast<ULONG>(size));

    // The latencies are the driver's, input then output.
    Variant latency;
    ASSERT_EQ(m_interface->GetParamValue(Id(LatencyParam), latency), 0);
    ASSERT_EQ(latency.GetType(), Vosk::VariantOwnedBytes);
    std::size_t length = 0;
    const auto* frames = static_cast<const std::uint32_t*>(latency.GetData(length));
    // Two 32-bit frame counts make 2 * 4 = 8 bytes; the check is fatal because frames[1] would
    // otherwise be read past the end of a shorter block.
    ASSERT_EQ(length, 8u);
    const LatenciesRecord expected = driver.Latencies();
    EXPECT_EQ(frames[0], expected.InputFrames);
    EXPECT_EQ(frames[1], expected.OutputFrames);

    // The test's own handle is closed before the interface is released and the machine finishes,
    // so that no handle of the test is left on the driver.
    view.reset();
    Release();
    EXPECT_EQ(m_machine.Finish(), "");
}

TEST_F(DeviceCommunicationWithTessel, AnUnplugIsPushedAndCompletesWhileConnectedAndNothingFollowsTheRelease)
{
    ASSERT_TRUE(m_machine.Plug(1));
    // Switched on before Connect, so that the log also holds the line about ZDCI_ConnectDevice
    // that is looked for at the end.
    tessel::um::CaptureDebugOutput(true);
    ASSERT_NO_FATAL_FAILURE(Connect());

    // The connected message of Connect has the same id, so the search starts behind it; otherwise
    // the old true could be taken for the answer to the unplug.
    const std::size_t before = m_receiver.Count();
    m_machine.Unplug(1);
    Variant connected;
    ASSERT_TRUE(m_receiver.WaitForValue(before, PseudoParamConnected, connected));
    EXPECT_FALSE(connected.ToBool());
    EXPECT_FALSE(m_interface->IsDeviceConnected());
    // The library closed its handle on the removal: the driver unloads with the interface still alive.
    EXPECT_EQ(m_machine.Finish(), "");

    // Taken after the unplug has been delivered and before the release, as the number that must
    // not grow any more.
    const std::size_t count = m_receiver.Count();
    Release();
    ASSERT_TRUE(m_machine.Plug(1));
    // That nothing arrives cannot be waited for as an event, so the test gives a late result 200
    // ms of real time to show up after the device is plugged in again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_receiver.Count(), count) << "nothing after the release";

    // The text is taken before capturing is switched off, and both searches print the whole log
    // when they fail.
    const std::string log = tessel::um::TakeDebugOutput();
    tessel::um::CaptureDebugOutput(false);
    EXPECT_NE(log.find("DeviceControlClient: ZDCI_ConnectDevice -> 0"), std::string::npos) << log;
    EXPECT_NE(log.find("DeviceControlClient: ZDCI_ReleaseAll -> 0"), std::string::npos) << log;
}

} // namespace
