// The device-control client library as its callers load it: found devices, their information blocks and the
// registry's LastPath, connection notifications from the library's own thread, and parameters.
#include <windows.h>

#include <foundation/ParamRecords.h>

#include "testing/TesselMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;

namespace
{

using FindDevicesFunction = std::int32_t (*)(const GUID*, std::int32_t, Vosk::Variant*);
using Callback = void (*)(void*, const Vosk::Variant*, const Vosk::Variant*);
using ConnectFunction = std::int32_t (*)(const Vosk::Variant*, Callback, void*);
using DeviceFunction = std::int32_t (*)(const Vosk::Variant*);
using InfoFunction = std::int32_t (*)(const Vosk::Variant*, std::uint8_t*);
using ParamFunction = std::int32_t (*)(const Vosk::Variant*, const Vosk::ParamDescriptor*, Vosk::Variant*);
using ReleaseFunction = void (*)();
using ListFunction = std::int32_t (*)(const Vosk::Variant*, const Vosk::Variant*, Vosk::Variant*);
using RequestFunction = std::int32_t (*)(const Vosk::Variant*, const Vosk::Variant*);

// The library loaded by name, as its callers load it.
class Library
{
public:
    // A failed load leaves the module null, which the first test checks for.
    Library() : module_(LoadLibraryA("DeviceControlClient.dll")) {}
    ~Library()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // F has to match the export's real signature, as nothing checks it. The step through a plain
    // function pointer type keeps compilers from warning about a cast between unrelated
    // signatures, and a name that is not exported comes back as null.
    template <typename F> F Get(const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

    // Searches without naming any device class and unpacks the answer into one identity per
    // present device, in the library's order, which the tests rely on when they index the result.
    std::vector<Vosk::Variant> Find()
    {
        Vosk::Variant list;
        EXPECT_GE(Get<FindDevicesFunction>("ZDCI_FindDevices")(nullptr, 0, &list), 0);
        std::vector<Vosk::Variant> devices(list.GetListCount());
        for (std::int32_t i = 0; i < list.GetListCount(); ++i)
            EXPECT_EQ(list.GetListItem(i, devices[i]), 0);
        return devices;
    }

    HMODULE module_;
};

// Connection notifications as the callback sees them: (present, parameter id) per item.
struct Notifications
{
    // One element of a delivered list. `present` and `number` are two readings of the same value:
    // the first serves true/false parameters, the second numeric ones such as the rate.
    struct Item
    {
        std::string device;
        bool present;
        double number;
        std::int32_t id;
        Vosk::VariantTypeCode qualifierType;
    };
    using Condition = std::function<bool(const std::vector<Item>&)>;

    // Runs on the library's thread. A delivery may hold several elements, and each becomes an item
    // of its own; the lock is held over the whole list, so a waiting test never sees half a
    // delivery. The device text is copied, as the Variants are lent for the call only.
    static void OnResults(void* context, const Vosk::Variant* device, const Vosk::Variant* results)
    {
        auto* self = static_cast<Notifications*>(context);
        std::lock_guard guard(self->lock);
        for (std::int32_t i = 0; i < results->GetListCount(); ++i)
        {
            Vosk::Variant value;
            Vosk::Variant qualifier;
            std::int32_t id = 0;
            if (results->GetListItemTriple(i, value, id, qualifier) == 0)
                self->seen.push_back(
                    {device->GetString(), value.ToBool(), value.ToDouble(), id, qualifier.GetType()});
        }
        self->changed.notify_all();
    }

    // Waits in real time for at least `count` items.
    bool WaitFor(std::size_t count)
    {
        // The condition is tested before the first wait, so items that came earlier count as well.
        // False means that five seconds went by without enough of them.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] { return seen.size() >= count; });
    }

    // Waits in real time for the condition on the items, moving the machine's clock on between looks.
    bool WaitFor(TesselMachine& machine, const Condition& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::unique_lock guard(lock);
        while (!condition(seen))
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The lock is let go while the machine's clock moves, because the library's thread
            // needs it to record what the step brings about. The short wait that follows gives
            // that thread real time to run.
            guard.unlock();
            machine.AdvanceMilliseconds(10);
            guard.lock();
            changed.wait_for(guard, std::chrono::milliseconds(10));
        }
        return true;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Item> seen;
};

// The connection notification has come `count` times.
Notifications::Condition Presences(std::size_t count)
{
    // The count is captured by value because the function outlives this call. Arrivals and
    // departures both carry the id -2, so plugged, unplugged and plugged again makes 3.
    return [=](const std::vector<Notifications::Item>& seen)
    {
        return static_cast<std::size_t>(std::count_if(
                   seen.begin(), seen.end(), [](const auto& item) { return item.id == -2; })) >= count;
    };
}

// The parameter's value has come after the `presences`-th connection notification.
Notifications::Condition ValueAfter(std::size_t presences, std::int32_t id, double value)
{
    return [=](const std::vector<Notifications::Item>& seen)
    {
        // Walks the items in the order they came, so a value delivered too early does not count.
        // With `presences` 3, a rate that arrived between the second and third connection
        // notifications is passed over, and only one after the third is accepted. The exact
        // comparison suits values such as 48000 that a double holds exactly.
        std::size_t counted = 0;
        for (const Notifications::Item& item : seen)
        {
            if (item.id == -2)
                ++counted;
            else if (counted >= presences && item.id == id && item.number == value)
                return true;
        }
        return false;
    };
}

// Rebuilds the registry key from the information block alone: the 16 bytes at 0 name the model and
// the 16 at 152 the instance, each written as 32 upper-case hex digits. The result is empty when
// the key or the value is not there.
std::string ReadLastPath(const std::uint8_t* block)
{
    std::string key = "Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}\\";
    // Two digits and the terminator: a byte of 10 becomes "0A".
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02X", block[i]);
        key += digits;
    }
    key += "\\Instances\\";
    for (int i = 152; i < 168; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02X", block[i]);
        key += digits;
    }
    HKEY instance = nullptr;
    // Asks for the 32-bit view of the registry, so that a 64-bit test looks in the same place as a
    // 32-bit one.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &instance) !=
        ERROR_SUCCESS)
        return {};
    char path[260] = {};
    // The last byte is held back and stays zero, so the text is terminated even if the stored
    // value is not.
    DWORD size = sizeof path - 1;
    const LSTATUS status =
        RegQueryValueExA(instance, "LastPath", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(instance);
    return status == ERROR_SUCCESS ? std::string(path) : std::string();
}

// The machine is declared before the library and so is destroyed after it: the library is unloaded
// while the simulated machine still exists.
class DeviceControlClient : public ::testing::Test
{
protected:
    TesselMachine machine_{DRIVER_IMAGE_PATH, MachineTime::Virtual};
    Library library_;
};

TEST_F(DeviceControlClient, FindsEveryPluggedDeviceAndRecordsItsControlFilterPath)
{
    ASSERT_NE(library_.module_, nullptr);
    // With nothing plugged in, the search succeeds and gives an empty list rather than an error.
    EXPECT_TRUE(library_.Find().empty());

    ASSERT_TRUE(machine_.Plug(1));
    ASSERT_TRUE(machine_.Plug(2));
    ASSERT_TRUE(machine_.Plug(4));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 3u);

    auto getInfo = library_.Get<InfoFunction>("ZDCI_GetDeviceInfo");
    std::vector<std::string> paths;
    std::vector<std::string> instanceKeys;
    for (const Vosk::Variant& device : devices)
    {
        std::uint8_t block[256];
        // The filler makes a byte that the library forgot to write stand out, since it would read
        // as neither 0 nor 1.
        std::memset(block, 0xCD, sizeof block);
        ASSERT_EQ(getInfo(&device, block), 0);
        EXPECT_EQ(block[252], 1) << "present and ready";
        // The path was written to the registry by the search above, not by the information call.
        const std::string path = ReadLastPath(block);
        EXPECT_NE(path.find("{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}"), std::string::npos) << path;
        // The path opens the device's control filter.
        HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        paths.push_back(path);
        // The key is raw bytes that may include zeros, so its length is passed explicitly.
        instanceKeys.emplace_back(reinterpret_cast<const char*>(block + 152), 16);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(instanceKeys[0], instanceKeys[1]);
    EXPECT_NE(instanceKeys[1], instanceKeys[2]);

    // A device that left is still described, but not as ready; bad arguments are refused.
    machine_.Unplug(2);
    // Two of the three are left. The check on devices[1] below takes it to be the one from port 2,
    // so it depends on the search listing devices in port order.
    EXPECT_EQ(library_.Find().size(), 2u);
    std::uint8_t block[256];
    ASSERT_EQ(getInfo(&devices[1], block), 0);
    EXPECT_EQ(block[252], 0);
    EXPECT_LT(getInfo(&devices[0], nullptr), 0);
    Vosk::Variant notAnIdentity;
    // An identity is a narrow string; a number is turned into an empty identity and refused.
    notAnIdentity.SetInt32(7);
    EXPECT_LT(getInfo(&notAnIdentity, block), 0);
    EXPECT_LT(library_.Get<FindDevicesFunction>("ZDCI_FindDevices")(nullptr, 0, nullptr), 0);

    // Unplugging the others lets the driver unload with nothing left behind.
    EXPECT_EQ(machine_.Finish(), "");
}

TEST_F(DeviceControlClient, ConnectedCallersHearOfTheirDeviceFromTheLibrarysThread)
{
    ASSERT_TRUE(machine_.Plug(1));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 1u);
    Notifications notifications;
    auto connect = library_.Get<ConnectFunction>("ZDCI_ConnectDevice");
    auto isConnected = library_.Get<DeviceFunction>("ZDCI_IsDeviceConnected");
    // Being plugged in is not enough: the answer also requires a connection made through this
    // library.
    EXPECT_NE(isConnected(&devices[0]), 0);
    ASSERT_EQ(connect(&devices[0], &Notifications::OnResults, &notifications), 0);
    // True at once, even if the library's thread has not opened the device yet, because the answer
    // rests on the registered connection and the list of present devices.
    EXPECT_EQ(isConnected(&devices[0]), 0);

    // The connection notification: [true, -2, empty].
    ASSERT_TRUE(notifications.WaitFor(1));
    {
        // The library's thread may add items at any moment, so the list is read under its lock.
        std::lock_guard guard(notifications.lock);
        EXPECT_EQ(notifications.seen[0].device, devices[0].GetString());
        EXPECT_TRUE(notifications.seen[0].present);
        EXPECT_EQ(notifications.seen[0].id, -2);
        EXPECT_EQ(notifications.seen[0].qualifierType, Vosk::VariantEmpty);
    }

    // The device leaves and comes back on its port.
    machine_.Unplug(1);
    // Counts items of every kind. The indexes used below therefore hold only while no parameter
    // values are delivered in between, which the final count of 3 confirms.
    ASSERT_TRUE(notifications.WaitFor(2));
    ASSERT_TRUE(machine_.Plug(1));
    ASSERT_TRUE(notifications.WaitFor(3));
    {
        std::lock_guard guard(notifications.lock);
        EXPECT_FALSE(notifications.seen[1].present);
        EXPECT_TRUE(notifications.seen[2].present);
        EXPECT_EQ(notifications.seen[2].device, devices[0].GetString());
    }

    // After ReleaseAll the thread is gone and nothing more is delivered.
    library_.Get<ReleaseFunction>("ZDCI_ReleaseAll")();
    // The device is still plugged in at this point; it is the connection that is gone.
    EXPECT_NE(isConnected(&devices[0]), 0);
    machine_.Unplug(1);
    // Four times the library's 50 ms polling period, so a thread still running would have had time
    // to notice the unplug and report it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard guard(notifications.lock);
    EXPECT_EQ(notifications.seen.size(), 3u);
}

TEST_F(DeviceControlClient, ADeviceThatComesBackIsReportedWithTheValuesItCameBackWith)
{
    ASSERT_TRUE(machine_.Plug(1));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 1u);
    Notifications notifications;
    ASSERT_EQ(library_.Get<ConnectFunction>("ZDCI_ConnectDevice")(&devices[0], &Notifications::OnResults,
                                                                  &notifications),
              0);
    ASSERT_TRUE(notifications.WaitFor(1));
    auto set = library_.Get<ParamFunction>("ZDCI_SetParamValue");
    auto get = library_.Get<ParamFunction>("ZDCI_GetParamValue");
    Vosk::ParamDescriptor rate;
    rate.id = 4;
    Vosk::Variant started;
    ASSERT_EQ(get(&devices[0], &rate, &started), 0);
    Vosk::Variant chosen;
    // The new rate has to differ from the current one, as an unchanged value is not pushed: a
    // device that started at 48000 is set to 96000, any other to 48000.
    chosen.SetDouble(started.ToDouble() == 48000.0 ? 96000.0 : 48000.0);
    ASSERT_EQ(set(&devices[0], &rate, &chosen), 0);
    // The set call delivers nothing itself. It asks the notification thread to read the device
    // again, and the new rate shows up there as a change.
    ASSERT_TRUE(notifications.WaitFor(machine_, ValueAfter(1, 4, chosen.ToDouble())));

    // The driver unloads with its only device and starts afresh when it comes back: the rate the caller was
    // told last is no longer the device's, and the caller hears the device's own after the connection.
    machine_.Unplug(1);
    ASSERT_TRUE(notifications.WaitFor(machine_, Presences(2)));
    ASSERT_TRUE(machine_.Plug(1));
    // The third notification is the return: the first was the connection and the second the
    // departure.
    ASSERT_TRUE(notifications.WaitFor(machine_, Presences(3)));
    Vosk::Variant back;
    ASSERT_EQ(get(&devices[0], &rate, &back), 0);
    // Only a rate that differs from the last one reported leads to a push, so the wait below would
    // have nothing to wait for if the device had kept its rate.
    ASSERT_FALSE(back.Equals(chosen)) << "the device came back at the rate it left with";
    EXPECT_TRUE(notifications.WaitFor(machine_, ValueAfter(3, 4, back.ToDouble())));

    // Comes before Finish because the library's open handle would hold up the driver's unloading.
    // It also ends the thread that writes to `notifications`, a local of this test.
    library_.Get<ReleaseFunction>("ZDCI_ReleaseAll")();
    EXPECT_EQ(machine_.Finish(), "");
}

// The parameter used here is kept in the library's own memory under the device's identity, so a
// value set for one device must not show up for another.
TEST_F(DeviceControlClient, ParametersAreKeptPerDevice)
{
    ASSERT_TRUE(machine_.Plug(1));
    ASSERT_TRUE(machine_.Plug(2));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 2u);
    auto set = library_.Get<ParamFunction>("ZDCI_SetParamValue");
    auto get = library_.Get<ParamFunction>("ZDCI_GetParamValue");

    Vosk::ParamDescriptor monitor;
    monitor.id = -240;
    Vosk::Variant on;
    on.SetBool(true);
    EXPECT_EQ(set(&devices[0], &monitor, &on), 0);
    Vosk::Variant value;
    EXPECT_EQ(get(&devices[0], &monitor, &value), 0);
    EXPECT_TRUE(value.Equals(on));
    // The answer 1 is neither success nor an error but "not found". `value` still holds true from
    // the read before, so the empty type also shows that the call cleared it.
    EXPECT_EQ(get(&devices[1], &monitor, &value), 1) << "never set on the other device";
    EXPECT_EQ(value.GetType(), Vosk::VariantEmpty);
    EXPECT_LT(set(&devices[0], nullptr, &on), 0);
}

// Four threads make 20 rounds each: 80 searches and 80 settings run against 20 connects of the
// same device from the first thread. Repeated connects reuse the one connection and replace its
// callback.
TEST_F(DeviceControlClient, ManyCallersAtOnce)
{
    ASSERT_TRUE(machine_.Plug(1));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 1u);
    Notifications notifications;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
    {
        callers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 20; ++i)
                {
                    EXPECT_EQ(library_.Find().size(), 1u);
                    if (t == 0)
                        library_.Get<ConnectFunction>("ZDCI_ConnectDevice")(
                            &devices[0], &Notifications::OnResults, &notifications);
                    Vosk::ParamDescriptor gain;
                    gain.id = -242;
                    Vosk::Variant level;
                    // Each round stores a level of its own: 0 to 19 from the first thread, 300 to
                    // 319 from the last.
                    level.SetInt32(t * 100 + i);
                    library_.Get<ParamFunction>("ZDCI_SetParamValue")(&devices[0], &gain, &level);
                }
            });
    }
    for (std::thread& caller : callers)
        caller.join();
    // Asks for a single item, because connects that follow each other quickly may be answered by
    // one notification.
    EXPECT_TRUE(notifications.WaitFor(1));
    // The thread has to be gone before `notifications` and `devices` leave scope.
    library_.Get<ReleaseFunction>("ZDCI_ReleaseAll")();
}

TEST_F(DeviceControlClient, ListCallsReadAndSetThroughTheDriverAndRefuseMalformedLists)
{
    ASSERT_TRUE(machine_.Plug(1));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 1u);

    // [[0, 2], [-10, 1]]: the two versions and the product.
    const Vosk::ParamRange ranges[] = {{0, 2}, {-10, 1}};
    Vosk::ParamRanges rangeList;
    rangeList.SetFromArray(ranges, 2);
    Vosk::Variant values;
    ASSERT_EQ(library_.Get<ListFunction>("ZDCI_GetParamRanges")(&devices[0], &rangeList, &values), 0);
    const Vosk::ParamValues read(values);
    // The first range gives ids 0 and 1 and the second gives -10, so there are three values if all
    // of them can be read.
    EXPECT_EQ(read.GetListCount(), 3);
    Vosk::Variant value;
    Vosk::ParamDescriptor product;
    product.id = -10;
    ASSERT_EQ(read.Find(product, value), 0);
    EXPECT_STREQ(value.GetString(), "Corvid Tessel");

    // Several values at once: the first refusal ends the call; what came before it was set.
    Vosk::ParamValue settings[2];
    // Both elements name the rate. The driver takes 96000 and refuses 32000, so reading 96000
    // afterwards shows that the first was applied and not rolled back.
    settings[0].id = 4;
    settings[0].value.SetDouble(96000.0);
    settings[1].id = 4;
    settings[1].value.SetDouble(32000.0);
    Vosk::ParamValues settingList;
    settingList.SetFromArray(settings, 2);
    EXPECT_LT(library_.Get<RequestFunction>("ZDCI_SetParamValues")(&devices[0], &settingList), 0);
    Vosk::ParamDescriptor rate;
    rate.id = 4;
    ASSERT_EQ(library_.Get<ParamFunction>("ZDCI_GetParamValue")(&devices[0], &rate, &value), 0);
    EXPECT_EQ(value.ToDouble(), 96000.0);

    // Lists that are not lists, elements of the wrong shape, and a range too long to answer.
    Vosk::Variant notAList;
    notAList.SetInt32(3);
    Vosk::Variant wrongShape;
    // A list in itself, but its only element is a number where a pair or a triple is expected.
    wrongShape.SetList(&notAList, 1);
    // The count of 1,073,741,824 is far above the 1024 parameters that a request may name, and it
    // has to be refused before it is expanded.
    const Vosk::ParamRange huge{0, 1 << 30};
    Vosk::ParamRanges hugeList;
    hugeList.SetFromArray(&huge, 1);
    // The huge range is not tried with this call, because its pair of numbers also has the shape
    // of an id with a qualifier.
    EXPECT_LT(library_.Get<ListFunction>("ZDCI_GetParamValues")(&devices[0], &wrongShape, &values), 0);
    const Vosk::Variant* const malformed[] = {&notAList, &wrongShape, &hugeList};
    for (const Vosk::Variant* bad : malformed)
    {
        EXPECT_LT(library_.Get<ListFunction>("ZDCI_GetParamRanges")(&devices[0], bad, &values), 0);
        // For a set call the range list is malformed because of its shape: its elements are pairs,
        // where a value, an id and a qualifier are needed.
        EXPECT_LT(library_.Get<RequestFunction>("ZDCI_SetParamValues")(&devices[0], bad), 0);
    }
}

TEST_F(DeviceControlClient, RequestsAreAnsweredThroughTheCallbackAndADisconnectClosesTheHandle)
{
    ASSERT_TRUE(machine_.Plug(1));
    const std::vector<Vosk::Variant> devices = library_.Find();
    ASSERT_EQ(devices.size(), 1u);
    auto request = library_.Get<RequestFunction>("ZDCI_RequestParamValues");
    Vosk::ParamDescriptors descriptors;
    Vosk::ParamDescriptor streaming;
    streaming.id = 9;
    descriptors.SetFromArray(&streaming, 1);
    // Without a connection there is no callback to answer through, so the request is refused
    // instead of being kept for later.
    EXPECT_LT(request(&devices[0], &descriptors), 0) << "not connected";

    Notifications notifications;
    ASSERT_EQ(library_.Get<ConnectFunction>("ZDCI_ConnectDevice")(&devices[0], &Notifications::OnResults,
                                                                  &notifications),
              0);
    ASSERT_EQ(request(&devices[0], &descriptors), 0);
    // The order is certain even though the request may be queued before the device is opened: a
    // pass reports presence before it answers requests.
    ASSERT_TRUE(notifications.WaitFor(2));
    {
        std::lock_guard guard(notifications.lock);
        EXPECT_EQ(notifications.seen[0].id, -2);
        EXPECT_EQ(notifications.seen[1].id, 9);
        // For this item the field holds the parameter's own value read as true or false, not the
        // presence of the device.
        EXPECT_FALSE(notifications.seen[1].present) << "not streaming";
    }

    // With the library's handle closed the unplug completes and the driver unloads.
    EXPECT_EQ(library_.Get<DeviceFunction>("ZDCI_DisconnectDevice")(&devices[0]), 0);
    EXPECT_EQ(machine_.Finish(), "");
    // A disconnect leaves the notification thread running with nothing to serve; this ends it.
    library_.Get<ReleaseFunction>("ZDCI_ReleaseAll")();
}

} // namespace
