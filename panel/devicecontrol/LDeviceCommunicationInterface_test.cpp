// The communication interface against the scripted client library (named in the driver's settings key) or
// none: its local answers, the parameters it refuses, the local echo, and the queue between the library's
// thread and the receiver.
#include "LDeviceCommunicationInterface.h"

#include "testing/RecordingReceiver.h"

#include <ScriptedClientLibrary.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using Vosk::ParamDescriptor;
using Vosk::Variant;

// WriteSetting creates this key under HKEY_LOCAL_MACHINE. The interface has to find its library
// settings here, so a different path would make UseScriptedLibrary initialize without the scripted
// library.
constexpr wchar_t kSettingsKey[] =
    L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";

Variant Narrow(const char* text)
{
    Variant value;
    value.SetNarrowString(text);
    return value;
}

// Builds a parameter list with a single entry and returns it as a plain Variant, the form in which
// RecordingReceiver stores what arrives, so a test can compare the two with Equals.
Variant OneValue(std::int32_t id, std::int32_t value)
{
    Variant content;
    content.SetInt32(value);
    ParamDescriptor descriptor;
    descriptor.id = id;
    Vosk::ParamValues values;
    values.SetSingle(descriptor, content);
    return values;
}

ParamDescriptor Id(std::int32_t id)
{
    ParamDescriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

// Gives each test a fresh interface, not yet initialized, and a receiver that is not yet attached.
// A test that needs the library calls UseScriptedLibrary first and then Attach; leaving either out
// is how the tests reach the local answers and the missing-receiver case.
class DeviceCommunication : public ::testing::Test
{
protected:
    DeviceCommunication()
    {
        // Set before the interface is created, because WriteSetting puts the settings in the
        // 32-bit registry view and the code under test has to look there as well.
        tessel::um::SetProcessIs32Bit(true);
        // The fixture keeps its own reference to the library, so the script's exports stay
        // callable after the interface has gone. The last test depends on this when it reads the
        // ZDCI_ReleaseAll count.
        m_scripted = LoadLibraryA(kScriptedLibraryFile);
        // Tests compare absolute call counts, such as 0 calls of ZDCI_SetParamValue, so nothing
        // may carry over from the test before.
        Script<ScriptedResetFunction>("Scripted_Reset")();
        m_interface = LDeviceCommunicationInterface::Create();
    }
    ~DeviceCommunication() override
    {
        // Waits for a delivery in progress, so the worker is out of m_receiver before the teardown
        // goes on. The pointer is null when a test has already released the interface itself.
        if (m_interface)
            m_interface->SetDeliveryEnabled(false);
        // Released by hand, because the members are destroyed only after this body, which would be
        // too late: the library reference and the process settings below must outlast the
        // interface.
        m_interface = Vosk::RCPtr<LDeviceCommunicationInterface>();
        FreeLibrary(m_scripted);
        tessel::um::SetLibraryAbsent(L"DeviceControlClient.dll", false);
        tessel::um::SetProcessIs32Bit(false);
    }

    // The driver's settings key in the 32-bit view, as the installer writes it.
    void WriteSetting(const wchar_t* name, const std::wstring& text)
    {
        HKEY key = nullptr;
        // Opens the key if it exists, so the two values written by UseScriptedLibrary end up side
        // by side. A failed ASSERT leaves only this helper; the calling test continues.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminating null: the 8 characters of "\nowhere"
        // give (8 + 1) * 2 = 18.
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Initializes the interface with the scripted library named in the settings key.
    void UseScriptedLibrary()
    {
        std::wstring folder;
        for (char c : tessel::um::SystemDirectory())
            folder += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        WriteSetting(L"SoftwarePath", folder);
        const std::string file = kScriptedLibraryFile;
        WriteSetting(L"DeviceInterfaceLib", std::wstring(file.begin(), file.end()));
        // Both settings must be in place before this call. The first call answers 0 and a repeated
        // one 1, so a test must not initialize again and expect 0.
        ASSERT_EQ(m_interface->Initialize(), 0);
        EXPECT_EQ(m_interface->Initialize(), 1);
    }

    // Needed by tests that expect deliveries. The receiver is set before delivery is switched on,
    // so there is a target by the time results may flow.
    void Attach()
    {
        m_interface->SetReceiver(&m_receiver);
        m_interface->SetDeliveryEnabled(true);
        m_interface->OnReceiverAttached();
    }

    // Nothing checks that F matches the export's real signature, and a misspelt name gives a null
    // pointer that the caller then calls. The step through void (*)() avoids a direct cast between
    // unrelated function types.
    template <typename F> F Script(const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_scripted, name)));
    }
    std::int32_t Calls(const char* name) { return Script<ScriptedCallsFunction>("Scripted_Calls")(name); }
    void Answer(const char* name, std::int32_t answer)
    {
        Script<ScriptedSetAnswerFunction>("Scripted_SetAnswer")(name, answer);
    }
    // Hands a result to the interface on the calling thread. It returns without waiting for the
    // receiver, which is why tests can go on delivering while the receiver is held.
    bool Deliver(const Variant& values)
    {
        return Script<ScriptedDeliverFunction>("Scripted_Deliver")(&values);
    }

    tessel::registry::TemporaryRegistry m_registry;
    HMODULE m_scripted = nullptr;
    RecordingReceiver m_receiver;
    Vosk::RCPtr<LDeviceCommunicationInterface> m_interface;
};

// Initialize is deliberately not called, so the answers below come from the interface itself. An
// ordinary id fails with VOSK_E_FAIL, while the device property and the device calls report
// NoClient.
TEST_F(DeviceCommunication, AnswersLocallyWithoutAClient)
{
    m_interface->SetReceiver(&m_receiver);
    const struct
    {
        std::int32_t id;
        std::int32_t answer;
        Variant value;
    } cases[] = {
        {PseudoParamMakerName, 0, Narrow("Veltra")},
        {PseudoParamProductName, 0, Narrow("Corvid Tessel")},
        {PseudoParamConnected, 0,
         []
         {
             Variant yes;
             yes.SetBool(true);
             return yes;
         }()},
        {5, Vosk::VOSK_E_FAIL, Variant()},
        {PseudoParamDeviceProperty, NoClient, Variant()},
    };
    for (const auto& c : cases)
    {
        // A fresh Variant for each row, so the refused ids also prove that the output stays empty
        // rather than keeping the previous row's text.
        Variant value;
        EXPECT_EQ(m_interface->GetParamValue(Id(c.id), value), c.answer) << c.id;
        EXPECT_TRUE(value.Equals(c.value)) << c.id;
    }
    EXPECT_EQ(m_interface->SetParamValue(Id(PseudoParamDeviceProperty), Narrow("x")), NoClient);
    EXPECT_EQ(m_interface->SetParamValue(Id(4), Narrow("x")), Vosk::VOSK_E_FAIL);
    EXPECT_FALSE(m_interface->IsDeviceConnected());
    Variant device;
    EXPECT_EQ(m_interface->GetConnectedDevice(device), NoClient);
    Vosk::Array<Variant> devices;
    EXPECT_EQ(m_interface->FindDevices(Vosk::Array<GUID>(), devices), NoClient);
}

TEST_F(DeviceCommunication, WithoutTheLibraryValueTheLibraryBesideTheProgramIsUsed)
{
    // Only the folder is set, and DeviceInterfaceLib is left out. The single device found below
    // therefore shows that another library was loaded in spite of the useless folder.
    WriteSetting(L"SoftwarePath", L"\\nowhere");
    ASSERT_EQ(m_interface->Initialize(), 0);
    Vosk::Array<Variant> devices;
    EXPECT_EQ(m_interface->FindDevices(Vosk::Array<GUID>(), devices), 0) << "the find-only library beside us";
    EXPECT_EQ(devices.GetCount(), 1);
}

TEST_F(DeviceCommunication, WithNoLibraryAtAllTheLibraryCallsFail)
{
    // Must precede Initialize, or the library beside the program would be found as in the previous
    // test. The destructor takes the setting back.
    tessel::um::SetLibraryAbsent(L"DeviceControlClient.dll", true);
    ASSERT_EQ(m_interface->Initialize(), 0);
    Vosk::Array<Variant> devices;
    // Starts with two entries so that the count of 0 afterwards proves a failed search empties the
    // caller's array.
    devices.SetCount(2);
    EXPECT_EQ(m_interface->FindDevices(Vosk::Array<GUID>(), devices), Vosk::VOSK_E_FAIL);
    EXPECT_EQ(devices.GetCount(), 0);
    EXPECT_FALSE(m_interface->IsDeviceConnected());
    Variant value;
    // Before Initialize this id is answered locally with 0 and a text; after it the question goes
    // to the library, even when none could be loaded.
    EXPECT_EQ(m_interface->GetParamValue(Id(PseudoParamMakerName), value), -1) << "asks the missing library";
}

TEST_F(DeviceCommunication, RefusesTheAsioDriversParametersBeforeTheLibrary)
{
    UseScriptedLibrary();
    Attach();
    const Variant device = Narrow("tessel");
    // A device is connected first, so the refusals below cannot be put down to a missing
    // connection.
    ASSERT_EQ(m_interface->ConnectDevice(device), 0);
    ASSERT_TRUE(m_interface->IsDeviceConnected());
    Variant on;
    on.SetBool(true);
    for (std::int32_t id : {-240, -241, -242})
        EXPECT_EQ(m_interface->SetParamValue(Id(id), on), Vosk::VOSK_E_FAIL) << id;
    // The return value alone could have come from the library; the count of 0 shows that the three
    // ids never reached it.
    EXPECT_EQ(Calls("ZDCI_SetParamValue"), 0);
    Answer("ZDCI_SetParamValue", -6);
    EXPECT_EQ(m_interface->SetParamValue(Id(4), on), -6) << "the library's refusal passes unchanged";
    EXPECT_EQ(Script<ScriptedLastIdFunction>("Scripted_LastId")(), 4);
}

TEST_F(DeviceCommunication, TheLocalEchoArrivesOnTheCallersThread)
{
    UseScriptedLibrary();
    Variant value;
    value.SetInt32(96000);
    EXPECT_EQ(m_interface->SetParamValue(Id(PseudoParamLocalEcho), value), Vosk::VOSK_E_FAIL)
        << "no receiver yet";
    Attach();
    EXPECT_EQ(m_interface->SetParamValue(Id(PseudoParamLocalEcho), value), 0);
    // No WaitFor is needed: the echo is delivered inside SetParamValue, so it is already recorded
    // when the call returns.
    ASSERT_EQ(m_receiver.Received().size(), 1u);
    EXPECT_EQ(m_receiver.ThreadOf(0), std::this_thread::get_id());

    // The echo is not the value as sent: the Int32 96000 comes back as a list of the Int64 96000
    // and the boolean true.
    Variant parts[2];
    parts[0].SetInt64(96000);
    parts[1].SetBool(true);
    Variant echoed;
    echoed.SetList(parts, 2);
    Vosk::ParamValues expected;
    expected.SetSingle(Id(PseudoParamLocalEcho), echoed);
    EXPECT_TRUE(m_receiver.Received()[0].Equals(expected));
    EXPECT_EQ(Calls("ZDCI_SetParamValue"), 0);
}

TEST_F(DeviceCommunication, TheConnectedDeviceIsCopiedOutAlsoWhenNotConnected)
{
    UseScriptedLibrary();
    const Variant device = Narrow("tessel");
    ASSERT_EQ(m_interface->ConnectDevice(device), 0);
    // The library answers 0 for connected, so 1 here means not connected. The device is still
    // copied out, and only the return value tells the two states apart.
    Answer("ZDCI_IsDeviceConnected", 1);
    Variant out;
    EXPECT_EQ(m_interface->GetConnectedDevice(out), DeviceNotConnected);
    EXPECT_TRUE(out.Equals(device));
    Answer("ZDCI_IsDeviceConnected", 0);
    EXPECT_EQ(m_interface->GetConnectedDevice(out), 0);
}

TEST_F(DeviceCommunication, SearchFailuresBecomeEFailAndATimeoutOfZeroAsksOnce)
{
    UseScriptedLibrary();
    Vosk::Array<Variant> devices;
    Answer("ZDCI_FindDevices", -3);
    EXPECT_EQ(m_interface->FindDevices(Vosk::Array<GUID>(), devices), Vosk::VOSK_E_FAIL);

    // Answer 1 means that no change was seen. With a timeout of 0 the library is still asked, but
    // exactly once.
    EXPECT_EQ(m_interface->WaitForRemoteDeviceChange(Vosk::Array<GUID>(), devices, 0), 1);
    EXPECT_EQ(Calls("ZDCI_FindRemoteDevices"), 1);

    Variant found = Narrow("remote");
    Variant list;
    // The script takes a list, so the one device is wrapped here; it comes back unwrapped as the
    // single element of the array.
    list.SetList(&found, 1);
    Script<ScriptedSetListFunction>("Scripted_SetList")(&list);
    EXPECT_EQ(m_interface->WaitForRemoteDeviceChange(Vosk::Array<GUID>(), devices, 1500), 0)
        << "a changed list";
    ASSERT_EQ(devices.GetCount(), 1);
    EXPECT_TRUE(devices.GetAt(0).Equals(found));

    Answer("ZDCI_FindRemoteDevices", -2);
    EXPECT_EQ(m_interface->WaitForRemoteDeviceChange(Vosk::Array<GUID>(), devices, 0), Vosk::VOSK_E_FAIL);
    // Unlike the wait, which turned -2 into VOSK_E_FAIL, the scan hands the library's own number
    // through.
    Answer("ZDCI_FindRemoteDevices", 1);
    EXPECT_EQ(m_interface->ScanRemoteDevices(Vosk::Array<GUID>(), devices), 1)
        << "the scan's answer unchanged";
}

TEST_F(DeviceCommunication, ResultsQueuedWhileTheReceiverIsBusyAllArriveOldestFirst)
{
    UseScriptedLibrary();
    Attach();
    ASSERT_EQ(m_interface->ConnectDevice(Narrow("tessel")), 0);
    // Must come before the first Deliver; otherwise the worker could hand results over as they
    // arrive and no queue would build up.
    m_receiver.Hold();
    // The library's thread: the first result holds the worker inside the receiver, 300 more queue up.
    std::thread library(
        [&]
        {
            for (std::int32_t i = 0; i <= 300; ++i)
                Deliver(OneValue(7, i));
        });
    // The join succeeds while the receiver is still held, which shows that the library's thread is
    // not blocked by a busy receiver.
    library.join();
    ASSERT_TRUE(m_receiver.WaitFor(1));
    m_receiver.Release();
    // The loop runs from 0 to 300 inclusive, so 301 results are due: the one that was held and the
    // 300 queued behind it.
    ASSERT_TRUE(m_receiver.WaitFor(301));
    const std::vector<Variant> received = m_receiver.Received();
    for (std::int32_t i = 0; i <= 300; ++i)
        EXPECT_TRUE(received[i].Equals(OneValue(7, i))) << i;
    EXPECT_NE(m_receiver.ThreadOf(0), std::this_thread::get_id());
}

TEST_F(DeviceCommunication, SwitchingDeliveryOffWaitsForTheRunningDeliveryAndDropsWhatFollows)
{
    UseScriptedLibrary();
    Attach();
    ASSERT_EQ(m_interface->ConnectDevice(Narrow("tessel")), 0);
    m_receiver.Hold();
    ASSERT_TRUE(Deliver(OneValue(7, 1)));
    // Makes sure the worker is inside the receiver before the second result is delivered;
    // otherwise switching off could find no delivery to wait for.
    ASSERT_TRUE(m_receiver.WaitFor(1));
    ASSERT_TRUE(Deliver(OneValue(7, 2))); // queued behind the running delivery

    std::atomic<bool> returned{false};
    std::thread owner(
        [&]
        {
            m_interface->SetDeliveryEnabled(false);
            returned = true;
        });
    // The owner has had time to switch the flag and wait; it must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An EXPECT, not an ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which terminates the process.
    EXPECT_FALSE(returned.load());
    m_receiver.Release();
    owner.join();
    EXPECT_TRUE(returned.load());
    // Result 1 was recorded before the hold. Result 2 gets its turn only after the release, when
    // delivery is already off, so the count stays at 1.
    EXPECT_EQ(m_receiver.Received().size(), 1u) << "the result taken while delivery was off is dropped";
}

TEST_F(DeviceCommunication, TheLastReleaseDuringADeliveryEndsTheInterfaceOnTheReleasingThread)
{
    UseScriptedLibrary();
    Attach();
    ASSERT_EQ(m_interface->ConnectDevice(Narrow("tessel")), 0);
    m_receiver.Hold();
    ASSERT_TRUE(Deliver(OneValue(7, 1)));
    ASSERT_TRUE(m_receiver.WaitFor(1));

    // The owner lets go while the worker is inside the receiver: the release waits for the delivery and
    // then ends the interface (and the library) on the owner's thread, not later on the worker's.
    std::thread owner([&] { m_interface = Vosk::RCPtr<LDeviceCommunicationInterface>(); });
    // Gives the owner time to enter the release while the worker is still held, the overlap this
    // test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_receiver.Release();
    owner.join();
    // Read straight after the join: if the interface were ended later by the worker, the count
    // could still be 0 here.
    EXPECT_EQ(Calls("ZDCI_ReleaseAll"), 1);
}

} // namespace
