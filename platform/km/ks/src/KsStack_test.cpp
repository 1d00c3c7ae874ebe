// The kernel-streaming stack end to end: a test minidriver loaded by the Plug and Play manager for a device
// of a test bus, reached from user mode through SetupDi, CreateFile, DeviceIoControl and KsCreatePin.
#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <ntstatus.h>
#include <setupapi.h>
#include <winioctl.h>

#include "../test/KsClient.h"
#include "../test/TestBus.h"
#include "../test/TestMinidriver.h"

#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>
#include <WaitFor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Guards both vectors below, which grow and are emptied together: entry i of one belongs to entry
// i of the other. The driver's events can come from threads other than the test's.
std::mutex g_logLock;
std::vector<std::string> g_log;
std::vector<std::thread::id> g_logThreads; // the thread each event of g_log happened on

// Empties the log as it returns it, so a call yields only the events since the last one. The tests
// compare exact sequences this way, and also call it just to discard what came before the step
// they look at.
std::vector<std::string> TakeLog()
{
    std::lock_guard guard(g_logLock);
    g_logThreads.clear();
    return std::exchange(g_log, {});
}

// The thread the first logged event of the name happened on (a default id when there is none).
std::thread::id ThreadOf(const std::string& event)
{
    std::lock_guard guard(g_logLock);
    auto it = std::find(g_log.begin(), g_log.end(), event);
    // The distance from the start of g_log is the index that both vectors share.
    return it == g_log.end() ? std::thread::id() : g_logThreads[it - g_log.begin()];
}

// Leaves the log as it is, so WaitFor can poll it while the driver still adds events.
bool LogHas(const std::string& event)
{
    std::lock_guard guard(g_logLock);
    return std::find(g_log.begin(), g_log.end(), event) != g_log.end();
}

using tessel::WaitFor;

} // namespace

// The unmangled name and default visibility let a module loaded at run time find this function,
// which is why it stands outside the unnamed namespace. Both vectors grow under one hold of the
// lock, so a reader never sees an event without its thread.
extern "C" __attribute__((visibility("default"))) void KsTestDriverLog(const char* event)
{
    std::lock_guard guard(g_logLock);
    g_log.emplace_back(event);
    g_logThreads.push_back(std::this_thread::get_id());
}

namespace
{

// Returns the paths of a category's interfaces. With DIGCF_PRESENT only the enabled ones are
// listed; without it disabled ones appear too, and `interfaceFlags`, filled in step with the
// paths, tells them apart.
std::vector<std::wstring> InterfacePaths(const GUID& category, DWORD flags,
                                         std::vector<DWORD>* interfaceFlags = nullptr)
{
    std::vector<std::wstring> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&category, nullptr, nullptr, flags | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &category, i, &data); ++i)
    {
        DWORD size = 0;
        // The first call passes no buffer and must fail: it serves only to learn how many bytes
        // the variable-length path needs.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<unsigned char> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        // SetupDi expects the size of the fixed structure here, not that of the allocated buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr));
        paths.emplace_back(detail->DevicePath);
        if (interfaceFlags != nullptr)
            interfaceFlags->push_back(data.Flags);
    }
    // Read before the set is destroyed, since that call may change the last error. The code proves
    // that the loop ended because the list ran out and not because a call failed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

using kstest::SetState;

// Gives a test a started device of its own and the path of its one interface. SetUp leaves the
// four start events in the log, so a test that compares whole sequences has to take them first.
class KsStackTest : public ::testing::Test
{
protected:
    // The log is global and may still hold events of an earlier test, so it is emptied first. The
    // driver must be installed before the plug, which loads and starts it; only then does the
    // interface exist. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        TakeLog();
        kstest::InstallTestDriver(KS_TEST_DRIVER_PATH);
        ASSERT_EQ(bus_.Plug(), STATUS_SUCCESS);
        const auto paths = InterfacePaths(kTestCategory, DIGCF_PRESENT);
        ASSERT_EQ(paths.size(), 1u);
        path_ = paths[0];
    }

    // The caller closes the handle. The share mode is 0, yet tests hold two filter handles at once
    // and expect both opens to succeed.
    HANDLE OpenFilter()
    {
        HANDLE handle = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle;
    }

    // Sends a property request; returns the Win32 error (ERROR_SUCCESS on success).
    static DWORD Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* value, DWORD size,
                          DWORD* returned = nullptr)
    {
        KSPROPERTY request{set, id, flags};
        return kstest::Property(handle, &request, sizeof(request), value, size, returned);
    }

    // Besides storing a value, the tests use this to give the driver commands at a chosen moment:
    // TestPropertyRaise, TestPropertyRelease and TestPropertyCompleteFrames make it act on events,
    // requests and frames it holds.
    static DWORD SetUlong(HANDLE handle, ULONG id, ULONG value)
    {
        return Property(handle, kTestPropertySet, id, KSPROPERTY_TYPE_SET, &value, sizeof(value));
    }

    // The default subformat is one the test pins accept; the tests pass KSDATAFORMAT_SUBTYPE_PCM
    // to get a refusal. A failure gives null, not INVALID_HANDLE_VALUE, and leaves the reason in
    // the last error.
    static HANDLE CreatePin(HANDLE filter, ULONG pinId, const GUID& subFormat = KSDATAFORMAT_SUBTYPE_ANALOG)
    {
        return kstest::CreatePin(filter, pinId, KSDATAFORMAT_TYPE_AUDIO, subFormat);
    }

    // The order of these members matters: the registry is made before the bus and destroyed after
    // it.
    tessel::registry::TemporaryRegistry registry_;
    kstest::TestBus bus_;
    std::wstring path_;
};

TEST_F(KsStackTest, DeviceStartsAndIsRemovedInOrderAndTheDriverUnloadsClean)
{
    // These events come from the plug in SetUp.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"DriverEntry", "Add", "Start", "PostStart"}));
    // One interface per category of the filter, named by the filter's reference string.
    EXPECT_NE(path_.find(L"{5B0E2D61-7C1A-4E39-9A41-0C6E2F8B11D3}"), std::wstring::npos);
    EXPECT_EQ(InterfacePaths(KSCATEGORY_TOPOLOGY, DIGCF_PRESENT).size(), 1u);

    // No handle is open, so the whole removal, down to the unload, is done by the time Unplug
    // returns. With an open handle it would stop after "Stop", as the surprise removal test shows.
    bus_.Unplug();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"SurpriseRemoval", "Stop", "Remove", "FreeContext", "Unload"}));
    EXPECT_TRUE(InterfacePaths(kTestCategory, DIGCF_PRESENT).empty());
    EXPECT_FALSE(kstest::AnyDriverLoaded());
    EXPECT_EQ(kstest::TestDriverLeakReport(), "");
}

TEST(KsUsbStackTest, DriverFollowsADeviceOnTheUsbBus)
{
    // In virtual time the bus, the Plug and Play manager's work and the driver all run on this thread.
    tessel::core::VirtualTimeScope virtualTime;
    tessel::registry::TemporaryRegistry registry;
    kstest::InstallTestDriver(KS_TEST_DRIVER_PATH, L"USB\\VID_3E6D&PID_5C1B");
    // Taken after the install and before the plug, so that the next comparison sees only what the
    // plug caused.
    TakeLog();
    kstest::UsbPort port;
    port.Plug();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"DriverEntry", "Add", "Start", "PostStart"}));
    const auto paths = InterfacePaths(kTestCategory, DIGCF_PRESENT);
    ASSERT_EQ(paths.size(), 1u);
    // A search from the end that may start only at position 0 is a prefix test: the path has to
    // begin with the device's USB hardware ID, with # in place of the backslashes.
    EXPECT_EQ(paths[0].rfind(L"\\\\?\\USB#VID_3E6D&PID_5C1B#", 0), 0u);
    port.Unplug();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"SurpriseRemoval", "Stop", "Remove", "FreeContext", "Unload"}));
    EXPECT_TRUE(InterfacePaths(kTestCategory, DIGCF_PRESENT).empty());
}

TEST_F(KsStackTest, RestartAndPowerTransitionsReachTheDevice)
{
    TakeLog();
    EXPECT_EQ(bus_.Stop(), STATUS_SUCCESS);
    EXPECT_EQ(bus_.Start(), STATUS_SUCCESS);
    // The argument is the number of the device power state, and the log gives the new state before
    // the old one: 3 is logged as "D3<-D0", and the return to 0 as "D0<-D3".
    EXPECT_EQ(bus_.SetPower(3), STATUS_SUCCESS);
    EXPECT_EQ(bus_.SetPower(0), STATUS_SUCCESS);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"QueryStop", "Stop", "Start", "PostStart",
                                                   "SetPower D3<-D0", "SetPower D0<-D3"}));
}

TEST_F(KsStackTest, InterfaceStateIsWhatSetupDiAndCreateFileSee)
{
    HANDLE filter = OpenFilter();
    // The driver switches its own interface off through a handle that is already open. That handle
    // keeps working, which is what allows the same route to switch the interface on again below.
    EXPECT_EQ(SetUlong(filter, TestPropertyInterfaces, 0), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(InterfacePaths(kTestCategory, DIGCF_PRESENT).empty());
    std::vector<DWORD> flags;
    // Without DIGCF_PRESENT the disabled interface is still listed under the same path, with flags
    // of 0. It stays registered; only its state has changed.
    EXPECT_EQ(InterfacePaths(kTestCategory, 0, &flags), std::vector<std::wstring>{path_});
    EXPECT_EQ(flags, std::vector<DWORD>{0});
    EXPECT_EQ(CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // To an opener, a disabled interface looks the same as a path that does not exist.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(SetUlong(filter, TestPropertyInterfaces, 1), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(InterfacePaths(kTestCategory, DIGCF_PRESENT), std::vector<std::wstring>{path_});
    HANDLE second = OpenFilter();
    CloseHandle(second);
    CloseHandle(filter);
}

TEST_F(KsStackTest, PropertyRequestsFollowTheBufferRules)
{
    HANDLE filter = OpenFilter();
    EXPECT_TRUE(LogHas("FilterCreate"));

    ULONG value = 0x5150;
    EXPECT_EQ(SetUlong(filter, TestPropertyValue, value), static_cast<DWORD>(ERROR_SUCCESS));
    ULONG read = 0;
    DWORD bytes = 0;
    EXPECT_EQ(Property(filter, kTestPropertySet, TestPropertyValue, KSPROPERTY_TYPE_GET, &read, sizeof(read),
                       &bytes),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(read, value);
    EXPECT_EQ(bytes, sizeof(ULONG));

    // A short value buffer is refused before the driver sees it; an empty one asks for the size.
    EXPECT_EQ(Property(filter, kTestPropertySet, TestPropertyValue, KSPROPERTY_TYPE_GET, &read, 2),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Property(filter, kTestPropertySet, TestPropertyValue, KSPROPERTY_TYPE_SET, &read, 2),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Property(filter, kTestPropertySet, TestPropertyValue, KSPROPERTY_TYPE_GET, nullptr, 0, &bytes),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(bytes, sizeof(ULONG));
    // An unknown ID in a known set and, below, a set that has no properties give the same error.
    EXPECT_EQ(Property(filter, kTestPropertySet, 99, KSPROPERTY_TYPE_GET, &read, sizeof(read)),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(Property(filter, kTestEventSet, 0, KSPROPERTY_TYPE_GET, &read, sizeof(read)),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    // The request record itself must be whole.
    KSPROPERTY request{};
    request.Set = kTestPropertySet;
    request.Flags = KSPROPERTY_TYPE_GET;
    // 20 bytes cover the set and the ID but not the flags: KSPROPERTY is 24 bytes long. The error
    // differs from the one for a short value, since here the request cannot be read at all.
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, 20, &read, sizeof(read), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

    // The class driver answers for the filter's pins.
    ULONG pinCount = 0;
    EXPECT_EQ(Property(filter, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, &pinCount,
                       sizeof(pinCount)),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The two pin types are the render pin and the capture pin.
    EXPECT_EQ(pinCount, 2u);
    CloseHandle(filter);
    EXPECT_TRUE(LogHas("FilterClose"));
}

TEST_F(KsStackTest, BuffersTheCallerCannotReachAreRefusedWithNoAccess)
{
    HANDLE filter = OpenFilter();
    void* const unmapped = reinterpret_cast<void*>(0x1000); // the first 64 KB are never mapped
    KSPROPERTY get{};
    get.Set = kTestPropertySet;
    get.Id = TestPropertyValue;
    get.Flags = KSPROPERTY_TYPE_GET;
    KSPROPERTY set = get;
    set.Flags = KSPROPERTY_TYPE_SET;
    KSEVENT enable{};
    enable.Set = kTestEventSet;
    enable.Flags = KSEVENT_TYPE_ENABLE;
    // The KS codes use METHOD_NEITHER, which hands the caller's pointers on as they are. This code
    // uses METHOD_BUFFERED, where the I/O manager copies the data, so the last two cases cover
    // that path as well.
    const DWORD buffered = CTL_CODE(FILE_DEVICE_KS, 0x7FF, METHOD_BUFFERED, FILE_ANY_ACCESS);
    ULONG value = 0;
    struct Case
    {
        const char* name;
        DWORD code;
        void* input;
        DWORD inputLength;
        void* output;
        DWORD outputLength;
    };
    // A property's value travels in the output buffer for SET as well as for GET, and so does the
    // event data of an enable. That is why the bad pointer is in the output column for all three.
    const Case cases[] = {
        {"an unmapped property request", IOCTL_KS_PROPERTY, unmapped, sizeof(KSPROPERTY), &value,
         sizeof(value)},
        {"an unmapped value to GET", IOCTL_KS_PROPERTY, &get, sizeof(get), unmapped, sizeof(ULONG)},
        {"an unmapped value to SET", IOCTL_KS_PROPERTY, &set, sizeof(set), unmapped, sizeof(ULONG)},
        {"unmapped event data", IOCTL_KS_ENABLE_EVENT, &enable, sizeof(enable), unmapped,
         sizeof(KSEVENTDATA)},
        {"a null buffered input with a length", buffered, nullptr, 16, nullptr, 0},
        {"an unmapped buffered output", buffered, &value, sizeof(value), unmapped, 16},
    };
    for (const Case& c : cases)
    {
        // Starts at a value other than zero, so that the check for 0 below proves that the failed
        // call wrote the count.
        DWORD bytes = 7;
        EXPECT_FALSE(DeviceIoControl(filter, c.code, c.input, c.inputLength, c.output, c.outputLength, &bytes,
                                     nullptr))
            << c.name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS)) << c.name;
        EXPECT_EQ(bytes, 0u) << c.name;
    }
    // The filter goes on answering.
    EXPECT_EQ(SetUlong(filter, TestPropertyValue, 5), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(filter);
}

TEST_F(KsStackTest, NodeRequestsReachTheNodesTable)
{
    // The request is cleared, so NodeId is 0 and names the filter's first node. The topology flag
    // makes Filter::TablesFor read the node ID and add that node's table, which is where the value
    // 100 comes from.
    HANDLE filter = OpenFilter();
    KSNODEPROPERTY request{};
    request.Property.Set = kTestNodePropertySet;
    request.Property.Id = 0;
    request.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
    ULONG value = 0;
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value),
                                &bytes, nullptr));
    EXPECT_EQ(value, 100u);
    // A node the filter does not have, and a request without the topology flag, find no such property.
    request.NodeId = 5;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value),
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    // The node ID is valid again, so that the missing flag alone is to blame for the failure.
    // Without the flag the node ID is not looked at, and the filter's own tables do not know the
    // node's set.
    request.NodeId = 0;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value),
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    CloseHandle(filter);
}

TEST_F(KsStackTest, DriverWritesTheInterfaceKeyThatUserModeReads)
{
    // The interface key lies below DeviceClasses, named from the interface path.
    std::wstring name = path_.substr(4);
    // The path ends in a backslash and the reference string, so the last backslash separates the
    // two. A path \\?\X#{category}\{reference} loses its first four characters and becomes the key
    // ##?#X#{category}\#{reference}, with Device Parameters below it.
    const size_t reference = name.rfind(L'\\');
    std::wstring key =
        L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{5B0E2D62-7C1A-4E39-9A41-0C6E2F8B11D3}\\##?#" +
        name.substr(0, reference) + L"\\#" + name.substr(reference + 1) + L"\\Device Parameters";
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle), ERROR_SUCCESS);
    WCHAR text[32] = {};
    // The size is in bytes, 64 for the 32 characters. The array starts zeroed, so the shorter name
    // read into it ends in a null character even if the registry value was stored without one.
    DWORD size = sizeof(text);
    DWORD type = 0;
    EXPECT_EQ(
        RegQueryValueExW(handle, L"FriendlyName", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(text), L"Test Filter");
    RegCloseKey(handle);
}

TEST_F(KsStackTest, DataIntersectionAnswersSizeQueriesAndFormats)
{
    HANDLE filter = OpenFilter();
    // The three records must follow one another without a gap, since the receiver finds the list
    // right behind the pin request. Their sizes of 32, 8 and 64 bytes are multiples of 8, so no
    // padding comes between them and the request is 104 bytes long.
    struct
    {
        KSP_PIN pin;
        KSMULTIPLE_ITEM list;
        KSDATARANGE range;
    } request{};
    request.pin.Property.Set = KSPROPSETID_Pin;
    request.pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    request.pin.Property.Flags = KSPROPERTY_TYPE_GET;
    request.pin.PinId = TestPinRender;
    // The size counts the list's own header as well as its items: 8 + 64 = 72 for one range.
    request.list.Size = sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE);
    request.list.Count = 1;
    request.range.FormatSize = sizeof(KSDATARANGE);
    request.range.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    // The wildcard leaves the subformat to the pin, so the major format decides whether the range
    // matches.
    request.range.SubFormat = KSDATAFORMAT_TYPE_WILDCARD;
    request.range.Specifier = KSDATAFORMAT_SPECIFIER_NONE;

    DWORD bytes = 0;
    // With no output buffer the call fails, but it reports the 64 bytes that a format needs. The
    // same request is then repeated with a buffer of that size.
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(bytes, sizeof(KSDATAFORMAT));

    KSDATAFORMAT format{};
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &format, sizeof(format),
                                &bytes, nullptr));
    EXPECT_EQ(bytes, sizeof(KSDATAFORMAT));
    EXPECT_EQ(format.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);

    // Only the major format changes. The request is still well formed, so the error says that no
    // range of the pin fits and not that the request is bad.
    request.range.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &format,
                                 sizeof(format), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MATCH));
    CloseHandle(filter);
}

TEST_F(KsStackTest, EventsEnabledFromUserModeFireAtDispatchLevel)
{
    HANDLE filter = OpenFilter();
    // The second argument makes the event auto-reset and the third leaves it unsignaled, so one
    // successful wait consumes one raise.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    KSEVENT request{};
    request.Set = kTestEventSet;
    request.Id = 0;
    request.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event;
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data),
                                &bytes, nullptr));

    EXPECT_EQ(SetUlong(filter, TestPropertyRaise, 0), static_cast<DWORD>(ERROR_SUCCESS));
    // A timeout of zero does not wait: the event has to be signaled by the time the raising
    // request returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // auto-reset

    // The disable passes the same KSEVENTDATA variable that the enable passed. The class driver
    // finds the entry by this address together with the file object, so a copy of the record would
    // not do, and `data` must not move while the event is enabled.
    ASSERT_TRUE(
        DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(SetUlong(filter, TestPropertyRaise, 0), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A property set is no event set, so the enable finds nothing.
    request.Set = kTestPropertySet;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data,
                                 sizeof(data), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    CloseHandle(filter);
    CloseHandle(event);
}

TEST_F(KsStackTest, HeldRequestCompletesLaterOrIsCancelledByClosingTheHandle)
{
    HANDLE filter = OpenFilter();
    // DeviceIoControl blocks until the driver completes the request, so it runs on its own thread
    // while this one goes on to release it.
    auto held = std::async(std::launch::async,
                           [filter]
                           {
                               ULONG value = 0;
                               DWORD bytes = 0;
                               const DWORD error =
                                   Property(filter, kTestPropertySet, TestPropertyHold, KSPROPERTY_TYPE_GET,
                                            &value, sizeof(value), &bytes);
                               return std::make_tuple(error, value, bytes);
                           });
    ASSERT_TRUE(WaitFor([] { return LogHas("Held"); }));
    // The "Held" event shows that the driver has the request, and this short wait that it has not
    // been answered. Only the release below completes it, with the released value 77 as its
    // result.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(SetUlong(filter, TestPropertyRelease, 77), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(held.get(),
              std::make_tuple(static_cast<DWORD>(ERROR_SUCCESS), 77u, static_cast<DWORD>(sizeof(ULONG))));

    // Removes the first "Held"; otherwise the next wait for it would succeed before the second
    // request had arrived.
    TakeLog();
    auto cancelled = std::async(std::launch::async,
                                [filter]
                                {
                                    ULONG value = 0;
                                    return Property(filter, kTestPropertySet, TestPropertyHold,
                                                    KSPROPERTY_TYPE_GET, &value, sizeof(value));
                                });
    ASSERT_TRUE(WaitFor([] { return LogHas("Held"); }));
    // Closing the handle with the request still held is the only thing that ends it: nothing is
    // released this time.
    CloseHandle(filter);
    EXPECT_EQ(cancelled.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The close is waited for here, because a request was under way on another thread when the
    // handle was closed and "FilterClose" may be logged a little later.
    EXPECT_TRUE(WaitFor([] { return LogHas("FilterClose"); }));
}

TEST_F(KsStackTest, FramesStreamThroughPins)
{
    HANDLE filter = OpenFilter();
    EXPECT_EQ(CreatePin(filter, TestPinRender, KSDATAFORMAT_SUBTYPE_PCM), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MATCH));
    HANDLE render = CreatePin(filter, TestPinRender);
    ASSERT_NE(render, nullptr);
    // The first render pin is still open, so the second one is refused even though its format is
    // right.
    EXPECT_EQ(CreatePin(filter, TestPinRender), nullptr); // one instance possible

    unsigned char data[24];
    for (unsigned i = 0; i < sizeof(data); ++i)
        data[i] = static_cast<unsigned char>(i + 1);
    KSSTREAM_HEADER headers[2]{};
    // The two frames split the 24 bytes into 16 and 8. For a write, DataUsed says how much of the
    // frame is filled, so here it equals FrameExtent.
    headers[0] = {sizeof(KSSTREAM_HEADER), 0, {}, 0, 16, 16, data, 0, 0};
    headers[1] = {sizeof(KSSTREAM_HEADER), 0, {}, 0, 8, 8, data + 16, 0, 0};
    DWORD bytes = 0;
    // A stopped pin takes no frames.
    EXPECT_FALSE(DeviceIoControl(render, IOCTL_KS_WRITE_STREAM, nullptr, 0, headers, sizeof(headers), &bytes,
                                 nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_COMMAND));

    TakeLog();
    ASSERT_EQ(SetState(render, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    // The pin is asked only for RUN, but the driver sees every state on the way: stop, acquire,
    // pause and run are 0 to 3.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Pin0 0->1", "Pin0 1->2", "Pin0 2->3"}));

    // The write returns only when the driver gives the frames back, so it needs a thread of its
    // own. It uses `headers` and `data` by reference, and `write.get()` below ends that use before
    // the headers are sent again.
    auto write = std::async(std::launch::async,
                            [&]
                            {
                                DWORD written = 0;
                                const BOOL ok = DeviceIoControl(render, IOCTL_KS_WRITE_STREAM, nullptr, 0,
                                                                headers, sizeof(headers), &written, nullptr);
                                return std::make_pair(ok, written);
                            });
    // The first element is the number of bytes the driver has received and the second is their
    // sum. The values are polled through the filter's handle, as the pin's write is still blocked.
    ULONG received[2] = {};
    ASSERT_TRUE(WaitFor(
        [&]
        {
            Property(filter, kTestPropertySet, TestPropertyReceived, KSPROPERTY_TYPE_GET, received,
                     sizeof(received));
            return received[0] == 24;
        }));
    EXPECT_EQ(received[1], 300u); // 1 + 2 + ... + 24
    // The frames stay with the device while it holds them.
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(SetUlong(filter, TestPropertyCompleteFrames, 0), static_cast<DWORD>(ERROR_SUCCESS));
    // The count returned is the size of the headers, 2 * 56 = 112 bytes, and not the 24 bytes of
    // sound data.
    EXPECT_EQ(write.get(), std::make_pair(TRUE, static_cast<DWORD>(sizeof(headers))));

    HANDLE capture = CreatePin(filter, TestPinCapture);
    ASSERT_NE(capture, nullptr);
    ASSERT_EQ(SetState(capture, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    unsigned char in[32] = {};
    // For a read, FrameExtent offers 32 bytes and DataUsed starts at 0; the driver fills in how
    // much it delivered.
    KSSTREAM_HEADER readHeader{sizeof(KSSTREAM_HEADER), 0, {}, 0, sizeof(in), 0, in, 0, 0};
    ASSERT_TRUE(DeviceIoControl(capture, IOCTL_KS_READ_STREAM, nullptr, 0, &readHeader, sizeof(readHeader),
                                &bytes, nullptr));
    EXPECT_EQ(readHeader.DataUsed, sizeof(in));
    EXPECT_EQ(readHeader.Data, in);
    EXPECT_EQ(in[0], 0xA0);
    // The captured bytes count up from 0xA0, so the last of the 32 shows that the whole frame was
    // filled and in order.
    EXPECT_EQ(in[31], 0xA0 + 31);
    // Reading a pin that takes data in is refused.
    EXPECT_FALSE(DeviceIoControl(render, IOCTL_KS_READ_STREAM, nullptr, 0, &readHeader, sizeof(readHeader),
                                 &bytes, nullptr));

    // Closing a pin with a request still held stops the pin, which gives the request back.
    auto abandoned = std::async(std::launch::async,
                                [&]
                                {
                                    DWORD written = 0;
                                    DeviceIoControl(render, IOCTL_KS_WRITE_STREAM, nullptr, 0, headers,
                                                    sizeof(headers), &written, nullptr);
                                    // The last error belongs to the thread that made the call, so
                                    // it is read here and handed over through the future.
                                    return GetLastError();
                                });
    ASSERT_TRUE(WaitFor(
        [&]
        {
            Property(filter, kTestPropertySet, TestPropertyReceived, KSPROPERTY_TYPE_GET, received,
                     sizeof(received));
            // The driver's count runs on from the first write: 24 + 24 = 48 shows that it holds
            // the second pair of frames.
            return received[0] == 48;
        }));
    TakeLog();
    CloseHandle(render);
    // The request was never completed by a command; closing the pin gave it back as aborted.
    // Waiting for it first makes sure that the pin's way down to 0 is in the log.
    EXPECT_EQ(abandoned.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Pin0 3->2", "Pin0 2->1", "Pin0 1->0"}));

    CloseHandle(capture);
    CloseHandle(filter);
    // The capture pin was never stopped explicitly, so its close takes it from run to stop in
    // single steps, ahead of the filter's own close.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Pin1 3->2", "Pin1 2->1", "Pin1 1->0", "FilterClose"}));
}

TEST_F(KsStackTest, SurpriseRemovalWithAnOpenHandleRemovesAfterTheLastClose)
{
    HANDLE filter = OpenFilter();
    TakeLog();
    bus_.Unplug();
    // "Remove" is missing because the filter's handle is still open.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"SurpriseRemoval", "Stop"}));
    EXPECT_TRUE(InterfacePaths(kTestCategory, DIGCF_PRESENT).empty());
    // The open filter still reaches its driver.
    EXPECT_EQ(SetUlong(filter, TestPropertyValue, 3), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(filter);
    // The removal runs on the Plug and Play manager's worker, not inside the last CloseHandle: a closer
    // holding a lock of its own must not wait there for the driver's removal.
    kstest::WaitForPlugAndPlay();
    // Has to come before TakeLog, which also clears the recorded threads.
    const std::thread::id removalThread = ThreadOf("Remove");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"FilterClose", "Remove", "FreeContext", "Unload"}));
    EXPECT_NE(removalThread, std::this_thread::get_id());
    EXPECT_FALSE(kstest::AnyDriverLoaded());
    EXPECT_EQ(kstest::TestDriverLeakReport(), "");
}

TEST_F(KsStackTest, OpensOnASurpriseRemovedDeviceAreRefusedBeforeTheyReachTheDriver)
{
    HANDLE filter = OpenFilter();
    bus_.Unplug();
    // The driver enables its interface again after the surprise removal: the path names it, but the device
    // is on its way out, and neither a new filter nor a pin on the open one is created.
    ASSERT_EQ(SetUlong(filter, TestPropertyInterfaces, 1), static_cast<DWORD>(ERROR_SUCCESS));
    // Makes sure that the path is enabled again. Otherwise the open below would fail with
    // ERROR_FILE_NOT_FOUND and say nothing about the state of the device.
    ASSERT_EQ(InterfacePaths(kTestCategory, DIGCF_PRESENT), std::vector<std::wstring>{path_});
    TakeLog();
    EXPECT_EQ(CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreatePin(filter, TestPinRender), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The empty log proves that neither attempt got as far as the driver's create handling.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});

    CloseHandle(filter);
    kstest::WaitForPlugAndPlay();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"FilterClose", "Remove", "FreeContext", "Unload"}));
    // A path of a device that is gone finds nothing.
    EXPECT_EQ(CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(KsStackTest, AFailedCreateLeavesNoCountThatHoldsTheRemovalBack)
{
    HANDLE filter = OpenFilter();
    // A create that fails halfway has to give back whatever it counted on the device.
    EXPECT_EQ(CreatePin(filter, TestPinRender, KSDATAFORMAT_SUBTYPE_PCM), nullptr)
        << "the pin refuses the format";
    CloseHandle(filter);
    TakeLog();
    bus_.Unplug();
    // The complete sequence right after Unplug is the proof: a count left over from the failed pin
    // would hold back "Remove" and all that follows, as an open handle does.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"SurpriseRemoval", "Stop", "Remove", "FreeContext", "Unload"}));
}

TEST_F(KsStackTest, TheUnloadReportChargesTheDriverOnlyWithItsOwnBlocks)
{
    // Another bus's device object, made while the driver is loaded and still there when it unloads, is not
    // the driver's; the block the driver itself never freed is.
    kstest::TestBus other;
    HANDLE filter = OpenFilter();
    // The value is the number of bytes the driver allocates and never frees; the report below
    // gives it back with the block's tag and pool type.
    EXPECT_EQ(SetUlong(filter, TestPropertyLeak, 40), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(filter);
    bus_.Unplug();
    EXPECT_FALSE(kstest::AnyDriverLoaded());
    EXPECT_EQ(kstest::TestDriverLeakReport(), "'Leak' 40 bytes (NonPagedPoolNx)\n");
}

TEST_F(KsStackTest, RequestsThroughAHandleOfA32BitProcessAreMarked)
{
    HANDLE native = OpenFilter();
    // The flag is set only while the second handle is opened. Both requests are sent after it is
    // cleared again, so the different answers can come only from what each handle recorded at its
    // open.
    tessel::um::SetProcessIs32Bit(true);
    HANDLE wow = OpenFilter();
    tessel::um::SetProcessIs32Bit(false);
    // Starts as neither 0 nor 1, so that the check shows the driver wrote the answer.
    ULONG is32 = 7;
    EXPECT_EQ(
        Property(native, kTestPropertySet, TestPropertyIs32Bit, KSPROPERTY_TYPE_GET, &is32, sizeof(is32)),
        static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(is32, 0u);
    EXPECT_EQ(Property(wow, kTestPropertySet, TestPropertyIs32Bit, KSPROPERTY_TYPE_GET, &is32, sizeof(is32)),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(is32, 1u);
    CloseHandle(wow);
    CloseHandle(native);
}

} // namespace
