// The ASIO driver with devices: loaded through COM by a test host, it finds simulated Tessels through the
// device-control client library and works them through their control filters. As a host does, it defines the
// driver's class identifier it creates the driver by.
#include <initguid.h>

#include <objbase.h>
#include <windows.h>

#include <AsioDriverInterface.h>
#include <foundation/ParamRecords.h>
#include <tessel/um/Control.h>

#include "AsioFutureRecords.h"
#include "AsioTestHost.h"
#include "ControlFilterDevices.h"
#include "testing/TesselMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using tessel::asio_test::FourCc;
using tessel::asio_test::WriteSetting;
using tessel::devicecontrol_test::DeviceRequestFault;
using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;

namespace
{

constexpr WCHAR kServerName[] = L"AsioBridge.dll";

// What the host's callbacks saw. The callbacks have no context, so the log is the test's one global.
struct HostLog
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<AsioLong> switches;
    // While set, the host's buffer switch waits for it to clear: a host too slow for the device.
    bool stall = false;
    std::vector<AsioLong> messages;
    std::vector<double> rateChanges;
    AsioLong supportsTimeInfo = 0;
    AsioLong bufferSizeChangeAnswer = 1;

    void Reset()
    {
        std::lock_guard guard(lock);
        switches.clear();
        messages.clear();
        rateChanges.clear();
        supportsTimeInfo = 0;
        bufferSizeChangeAnswer = 1;
        stall = false;
    }
    std::size_t SwitchCount()
    {
        std::lock_guard guard(lock);
        return switches.size();
    }
    std::vector<AsioLong> Switches()
    {
        std::lock_guard guard(lock);
        return switches;
    }
    void SetStall(bool on)
    {
        std::lock_guard guard(lock);
        stall = on;
        changed.notify_all();
    }
    // Waits in real time for the buffer-switch thread to deliver more than `seen` switches.
    void WaitBeyond(std::size_t seen, std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return switches.size() > seen; });
    }
    std::vector<AsioLong> Messages()
    {
        std::lock_guard guard(lock);
        return messages;
    }
    std::vector<double> RateChanges()
    {
        std::lock_guard guard(lock);
        return rateChanges;
    }
};
HostLog g_host;

void RecordSwitch(AsioLong index)
{
    std::unique_lock guard(g_host.lock);
    g_host.switches.push_back(index);
    g_host.changed.notify_all();
    g_host.changed.wait(guard, [] { return !g_host.stall; });
}

void OnBufferSwitch(AsioLong index, AsioBool)
{
    RecordSwitch(index);
}

void OnSampleRateDidChange(AsioSampleRate rate)
{
    std::lock_guard guard(g_host.lock);
    g_host.rateChanges.push_back(rate);
}

AsioLong OnAsioMessage(AsioLong selector, AsioLong value, void*, double*)
{
    std::lock_guard guard(g_host.lock);
    if (selector == kAsioSupportsTimeInfo)
        return g_host.supportsTimeInfo;
    g_host.messages.push_back(selector);
    if (selector == kAsioBufferSizeChange)
    {
        g_host.messages.push_back(value);
        return g_host.bufferSizeChangeAnswer;
    }
    return 1;
}

std::atomic<std::uint64_t> g_lastTimeInfoPosition{0};

AsioTime* OnBufferSwitchTimeInfo(AsioTime* time, AsioLong index, AsioBool)
{
    g_lastTimeInfoPosition = (static_cast<std::uint64_t>(time->timeInfo.samplePosition.hi) << 32) |
                             time->timeInfo.samplePosition.lo;
    RecordSwitch(index);
    return time;
}

AsioCallbacks g_callbacks = {OnBufferSwitch, OnSampleRateDidChange, OnAsioMessage, OnBufferSwitchTimeInfo};

// The library as the test reads the parameters the driver set through it.
class LibraryView
{
public:
    LibraryView() : module_(LoadLibraryA("DeviceControlClient.dll")) {}
    ~LibraryView() { FreeLibrary(module_); }
    LibraryView(const LibraryView&) = delete;
    LibraryView& operator=(const LibraryView&) = delete;

    std::vector<Vosk::Variant> Devices()
    {
        using Find = std::int32_t (*)(const GUID*, std::int32_t, Vosk::Variant*);
        Vosk::Variant list;
        reinterpret_cast<Find>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "ZDCI_FindDevices")))(
            nullptr, 0, &list);
        std::vector<Vosk::Variant> devices(list.GetListCount());
        for (std::int32_t i = 0; i < list.GetListCount(); ++i)
            list.GetListItem(i, devices[i]);
        return devices;
    }
    Vosk::Variant Param(const Vosk::Variant& device, std::int32_t id)
    {
        using Get = std::int32_t (*)(const Vosk::Variant*, const Vosk::ParamDescriptor*, Vosk::Variant*);
        Vosk::ParamDescriptor descriptor;
        descriptor.id = id;
        Vosk::Variant value;
        reinterpret_cast<Get>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "ZDCI_GetParamValue")))(
            &device, &descriptor, &value);
        return value;
    }

private:
    HMODULE module_;
};

class AsioDevice : public tessel::asio_test::AsioHost
{
protected:
    explicit AsioDevice(MachineTime time = MachineTime::Virtual) : machine_(DRIVER_IMAGE_PATH, time) {}

    void SetUp() override
    {
        g_host.Reset();
        ASSERT_NO_FATAL_FAILURE(AsioHost::SetUp());
        WriteSetting("SoftwarePath", tessel::asio_test::WindowsPath(tessel::um::SystemDirectory()), 0);
        WriteSetting("DeviceInterfaceLib", "DeviceControlClient.dll", 0);
        WriteSetting("DriverName", "Corvid Tessel", KEY_WOW64_32KEY);
    }
    void TearDown() override
    {
        Release();
        AsioHost::TearDown();
        EXPECT_EQ(GetModuleHandleW(kServerName), nullptr) << "the server unloads: no thread of it is left";
    }

    // Lets the driver go and its server unload.
    void Release()
    {
        ReleaseDriver();
        CoFreeUnusedLibraries();
    }

    // Moves the device's time on in 1 ms steps (in real time it runs on its own), giving the buffer-switch
    // thread real time to keep up, until the host has seen `count` switches in all; false when they do not
    // come.
    bool StreamUntil(std::size_t count)
    {
        for (int step = 0; step < 20000; ++step)
        {
            const std::size_t seen = g_host.SwitchCount();
            if (seen >= count)
                return true;
            machine_.AdvanceMilliseconds(1);
            g_host.WaitBeyond(seen, std::chrono::milliseconds(2));
        }
        return false;
    }

    // Lets the device's time run until the driver's removal watch has closed the devices and let go of the
    // reference it holds meanwhile (the host's own reference is then the only one).
    bool WaitForClosedDevices(IAsio* driver)
    {
        AsioLong input = 0;
        AsioLong output = 0;
        for (int step = 0; step < 5000; ++step)
        {
            const bool closed = driver->getLatencies(&input, &output) == ASE_HWMalfunction;
            const ULONG references = driver->AddRef();
            driver->Release();
            if (closed && references == 2)
                return true;
            machine_.AdvanceMilliseconds(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A driver that streams 2 inputs and 2 outputs at 256 frames from a device plugged for it, once the host
    // has seen `switches` buffer switches; nullptr, with the failure recorded, when it does not come to that.
    IAsio* StreamFromPluggedDevice(std::size_t switches)
    {
        if (!machine_.Plug(1))
        {
            ADD_FAILURE() << "the device does not start";
            return nullptr;
        }
        IAsio* driver = Create();
        if (driver == nullptr || driver->init(nullptr) != 1)
        {
            ADD_FAILURE() << "the driver does not open the device";
            return nullptr;
        }
        if (driver->createBuffers(buffers_, 4, 256, &g_callbacks) != ASE_OK || driver->start() != ASE_OK)
        {
            ADD_FAILURE() << "the driver does not start streaming";
            return nullptr;
        }
        if (!StreamUntil(switches))
        {
            ADD_FAILURE() << "the host does not see " << switches << " buffer switches";
            return nullptr;
        }
        return driver;
    }

    TesselMachine machine_;
    AsioBufferInfo buffers_[4] = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}, {0, 1, {}}};
};

TEST_F(AsioDevice, WithoutADeviceInitFails)
{
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->init(nullptr), 0);
    AsioLong inputs = -1;
    AsioLong outputs = -1;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    EXPECT_EQ(driver->canSampleRate(44100.0), ASE_NoClock);
}

TEST_F(AsioDevice, OneDeviceOpensWithItsChannelsAndFacts)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->init(nullptr), 1);
    char message[128];
    driver->getErrorMessage(message);
    EXPECT_STREQ(message, "");
    char name[32];
    driver->getDriverName(name);
    EXPECT_STREQ(name, "Corvid Tessel ASIO");
    EXPECT_EQ(driver->getDriverVersion(), 3513);

    AsioLong inputs = 0;
    AsioLong outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(driver->getChannels(nullptr, &outputs), ASE_InvalidParameter);

    AsioChannelInfo info = {};
    info.channel = 1;
    info.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, "In 2");
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    EXPECT_EQ(info.isActive, 0);
    info.channel = 0;
    info.isInput = 0;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, "Out 1");
    for (AsioLong bad : {-1, 2})
    {
        info.channel = bad;
        EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter) << bad;
    }
    EXPECT_EQ(driver->getChannelInfo(nullptr), ASE_InvalidParameter);

    AsioLong minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    EXPECT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_GT(minimum, 0);
    EXPECT_GE(maximum, preferred);
    EXPECT_GE(preferred, minimum);
    AsioLong inputLatency = -1, outputLatency = -1;
    EXPECT_EQ(driver->getLatencies(&inputLatency, &outputLatency), ASE_OK);
    EXPECT_GE(inputLatency, 0);
    EXPECT_GE(outputLatency, 0);
}

TEST_F(AsioDevice, SeveralDevicesAddTheirChannelsInSlotOrder)
{
    ASSERT_TRUE(machine_.Plug(1));
    ASSERT_TRUE(machine_.Plug(2));
    ASSERT_TRUE(machine_.Plug(3));
    IAsio* driver = Create();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->init(nullptr), 1);
    AsioLong inputs = 0;
    AsioLong outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 6);
    EXPECT_EQ(outputs, 6);
    AsioChannelInfo info = {};
    info.channel = 5;
    info.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_STREQ(info.name, "In 2") << "the third device's second input";
}

TEST_F(AsioDevice, ALateDeviceKeepsTheChannelNumbersTheHostAlreadyHas)
{
    ASSERT_TRUE(machine_.Plug(1));
    ASSERT_TRUE(machine_.Plug(2));
    LibraryView library;
    const std::vector<Vosk::Variant> devices = library.Devices();
    ASSERT_EQ(devices.size(), 2u);
    // The first device cannot be opened with the driver object: it opens when the library reports it.
    machine_.RefuseNextControlFilterOpen();
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    AsioLong inputs = 0;
    AsioLong outputs = 0;
    for (int step = 0; step < 5000 && inputs < 4; ++step)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    }
    ASSERT_EQ(inputs, 4) << "the first device connects late";
    EXPECT_EQ(outputs, 4);

    // Input 0 is still the second device's first input, and the late device's inputs follow.
    struct Case
    {
        AsioLong hostChannel;
        std::size_t device;
        std::int32_t deviceChannel;
    };
    for (const Case c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{2, 0, 0}, Case{3, 0, 1}})
    {
        tessel::asio::MonitorGainRequest gain = {c.hostChannel, 8192, 8192};
        ASSERT_EQ(driver->future(FourCc("Gd01"), &gain), ASE_SUCCESS) << c.hostChannel;
        const Vosk::Variant sent = library.Param(devices[c.device], -242);
        std::size_t length = 0;
        const auto* bytes = static_cast<const unsigned char*>(sent.GetData(length));
        ASSERT_EQ(length, 24u) << "host input " << c.hostChannel << " is on device " << c.device;
        std::int32_t channel = -1;
        std::memcpy(&channel, bytes + 16, 4);
        EXPECT_EQ(channel, c.deviceChannel) << "host input " << c.hostChannel;
    }
}

TEST_F(AsioDevice, SampleRatesAreCheckedReadAndSet)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        EXPECT_EQ(driver->canSampleRate(rate), ASE_OK) << rate;
    for (double rate : {32000.0, 0.0, -48000.0, std::nan(""), HUGE_VAL, 1e12})
        EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock) << rate;

    AsioSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(driver->canSampleRate(rate), ASE_OK) << rate;
    EXPECT_EQ(driver->getSampleRate(nullptr), ASE_InvalidParameter);

    AsioBufferInfo buffers[1] = {{1, 0, {}}};
    ASSERT_EQ(driver->createBuffers(buffers, 1, 256, &g_callbacks), ASE_OK);
    const AsioSampleRate other = rate == 96000.0 ? 88200.0 : 96000.0;
    EXPECT_EQ(driver->setSampleRate(other), ASE_OK);
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, other);
    EXPECT_EQ(driver->setSampleRate(32000.0), ASE_NoClock);
    std::lock_guard guard(g_host.lock);
    EXPECT_EQ(g_host.rateChanges, std::vector<double>{other}) << "a refused rate is never set";
}

TEST_F(AsioDevice, ClockSourcesComeFromTheDevice)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    AsioClockSource clocks[16];
    AsioLong count = 16;
    ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 12);
    EXPECT_EQ(clocks[0].isCurrentSource, 1);
    EXPECT_NE(clocks[0].name[0], '\0');
    // Only as many entries as asked for are written.
    AsioClockSource one[2];
    std::memset(one, 0x5A, sizeof one);
    AsioLong asked = 1;
    EXPECT_EQ(driver->getClockSources(one, &asked), ASE_OK);
    EXPECT_EQ(asked, count);
    EXPECT_EQ(one[1].index, 0x5A5A5A5A);
    EXPECT_EQ(driver->getClockSources(nullptr, &asked), ASE_InvalidParameter);

    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver->setClockSource(count), ASE_NotPresent);
    EXPECT_EQ(driver->setClockSource(-1), ASE_NotPresent);
}

TEST_F(AsioDevice, CreateBuffersValidatesAndDisposesWhatItMade)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    AsioBufferInfo buffers[4] = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}, {0, 1, {}}};

    EXPECT_EQ(driver->createBuffers(nullptr, 4, 256, &g_callbacks), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(buffers, 4, 256, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(buffers, 0, 256, &g_callbacks), ASE_InvalidParameter);
    EXPECT_EQ(driver->createBuffers(buffers, 4, -256, &g_callbacks), ASE_InvalidParameter);
    // A size the device does not take as it is (it would answer 96) allocates nothing.
    EXPECT_EQ(driver->createBuffers(buffers, 4, 100, &g_callbacks), ASE_InvalidParameter);
    EXPECT_EQ(buffers[0].buffers[0], nullptr);

    // An input channel equal to the input total leaves no buffers.
    AsioBufferInfo tooFar[2] = {{1, 0, {}}, {1, 2, {}}};
    EXPECT_EQ(driver->createBuffers(tooFar, 2, 256, &g_callbacks), ASE_InvalidParameter);
    AsioChannelInfo info = {};
    info.channel = 0;
    info.isInput = 1;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, 0);
    AsioBufferInfo twice[2] = {{0, 1, {}}, {0, 1, {}}};
    EXPECT_EQ(driver->createBuffers(twice, 2, 256, &g_callbacks), ASE_InvalidParameter);

    ASSERT_EQ(driver->createBuffers(buffers, 4, 256, &g_callbacks), ASE_OK);
    for (const AsioBufferInfo& buffer : buffers)
    {
        ASSERT_NE(buffer.buffers[0], nullptr);
        EXPECT_EQ(static_cast<char*>(buffer.buffers[1]) - static_cast<char*>(buffer.buffers[0]), 256 * 4);
        const auto* samples = static_cast<const AsioLong*>(buffer.buffers[0]);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(samples[i], 0);
    }
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, 1);
    // Creating again replaces the first set; the device takes the new tables.
    ASSERT_EQ(driver->createBuffers(buffers, 4, 512, &g_callbacks), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, 0);
}

TEST_F(AsioDevice, ARefusedCreateBuffersLeavesNoBuffers)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    AsioBufferInfo outOfRange[2] = {{1, 0, {}}, {1, 2, {}}};
    AsioBufferInfo twice[2] = {{1, 0, {}}, {1, 0, {}}};
    struct Refusal
    {
        const char* name;
        AsioBufferInfo* infos;
        AsioLong count;
        AsioLong size;
        AsioCallbacks* callbacks;
    };
    for (const Refusal& r : {Refusal{"no buffer infos", nullptr, 4, 256, &g_callbacks},
                             Refusal{"no channels", buffers_, 0, 256, &g_callbacks},
                             Refusal{"a negative size", buffers_, 4, -256, &g_callbacks},
                             Refusal{"no callbacks", buffers_, 4, 256, nullptr},
                             Refusal{"a size the device does not take", buffers_, 4, 100, &g_callbacks},
                             Refusal{"a channel out of range", outOfRange, 2, 256, &g_callbacks},
                             Refusal{"a channel asked for twice", twice, 2, 256, &g_callbacks}})
    {
        ASSERT_EQ(driver->createBuffers(buffers_, 4, 256, &g_callbacks), ASE_OK) << r.name;
        EXPECT_EQ(driver->createBuffers(r.infos, r.count, r.size, r.callbacks), ASE_InvalidParameter)
            << r.name;
        AsioChannelInfo info = {};
        info.channel = 1;
        info.isInput = 1;
        ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.isActive, 0) << r.name << ": the earlier buffers are gone";
    }
}

TEST_F(AsioDevice, CreateBuffersOrInitWhileRunningKeepTheStream)
{
    IAsio* driver = StreamFromPluggedDevice(4);
    ASSERT_NE(driver, nullptr);
    void* const firstBuffer = buffers_[0].buffers[0];
    AsioBufferInfo others[2] = {{1, 0, {}}, {0, 0, {}}};
    EXPECT_EQ(driver->createBuffers(others, 2, 512, &g_callbacks), ASE_InvalidMode);
    EXPECT_EQ(others[0].buffers[0], nullptr);
    EXPECT_TRUE(StreamUntil(g_host.SwitchCount() + 4)) << "createBuffers stopped the stream";
    EXPECT_EQ(driver->init(nullptr), 1);
    EXPECT_TRUE(StreamUntil(g_host.SwitchCount() + 4)) << "init stopped the stream";
    AsioChannelInfo info = {};
    info.channel = 0;
    info.isInput = 1;
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, 1);
    EXPECT_EQ(buffers_[0].buffers[0], firstBuffer);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(AsioDevice, StartNeedsBuffersAndStopAlwaysEndsTheThread)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    EXPECT_EQ(driver->start(), ASE_NotPresent) << "no callbacks before createBuffers";
    AsioBufferInfo buffers[2] = {{1, 0, {}}, {0, 0, {}}};
    ASSERT_EQ(driver->createBuffers(buffers, 2, 256, &g_callbacks), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK);
    // A second start replaces the first thread and events.
    EXPECT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(AsioDevice, FutureSelectorsWithTheirParameters)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);

    // Every selector that reads or writes its parameter refuses a null one.
    for (const char* selector : {"Dg01", "Dg02", "Gd01", "Gd02", "PT01", "PT05", "PT06", "PT08", "PT09"})
    {
        const char(&name)[5] = *reinterpret_cast<const char(*)[5]>(selector);
        EXPECT_EQ(driver->future(FourCc(name), nullptr), ASE_InvalidParameter) << selector;
    }
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, nullptr), ASE_InvalidParameter);

    AsioSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    AsioLong dg02[4] = {};
    EXPECT_EQ(driver->future(FourCc("Dg02"), dg02), ASE_SUCCESS);
    EXPECT_EQ(dg02[0], static_cast<AsioLong>(rate));
    EXPECT_EQ(dg02[1], static_cast<AsioLong>(rate));
    EXPECT_EQ(dg02[3], 1) << "the clock is locked";

    // PT08: the name's length + 1 when the capacity is too small; the name when it fits.
    tessel::asio::ChannelNameRequest nameRequest = {0, 1, nullptr, 0};
    EXPECT_EQ(driver->future(FourCc("PT08"), &nameRequest), ASE_NoMemory);
    EXPECT_EQ(nameRequest.capacity, 5u);
    char name[8] = {};
    nameRequest.buffer = name;
    EXPECT_EQ(driver->future(FourCc("PT08"), &nameRequest), ASE_SUCCESS);
    EXPECT_STREQ(name, "In 1");
    nameRequest.channel = 9;
    EXPECT_EQ(driver->future(FourCc("PT08"), &nameRequest), ASE_InvalidParameter);

    // PT01: the device facts through this object's own copy of the record.
    tessel::asio::DeviceInfoRequest infoRequest = {0, nullptr, 0, 0};
    EXPECT_EQ(driver->future(FourCc("PT01"), &infoRequest), ASE_InvalidParameter);
    EXPECT_EQ(infoRequest.result, 1u);
    tessel::asio::DeviceInfoReplyRecord reply = {};
    infoRequest.buffer = &reply;
    infoRequest.capacity = sizeof reply - 1;
    EXPECT_EQ(driver->future(FourCc("PT01"), &infoRequest), ASE_NoMemory);
    infoRequest.capacity = sizeof reply;
    EXPECT_EQ(driver->future(FourCc("PT01"), &infoRequest), ASE_SUCCESS);
    EXPECT_EQ(reply.word4, 512u);
    EXPECT_EQ(reply.lastWord, 96u);
    ASSERT_NE(reply.name, nullptr);

    // Gd01 for a channel the driver does not have.
    tessel::asio::MonitorGainRequest gain = {7, 8192, 8192};
    EXPECT_EQ(driver->future(FourCc("Gd01"), &gain), ASE_InvalidParameter);
}

TEST_F(AsioDevice, MonitorRequestsReachTheDeviceAndAreSwitchedOffAtTheEnd)
{
    ASSERT_TRUE(machine_.Plug(1));
    LibraryView library;
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    const std::vector<Vosk::Variant> devices = library.Devices();
    ASSERT_EQ(devices.size(), 1u);

    // Input monitoring at 0 dB, panned to the middle: about -3.01 dB on both sides of input 1.
    AsioInputMonitor monitor = {1, 0, 0x20000000, 1, 1073741824};
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    EXPECT_TRUE(library.Param(devices[0], -240).ToBool());
    EXPECT_TRUE(library.Param(devices[0], -241).ToBool());
    const Vosk::Variant gain = library.Param(devices[0], -242);
    std::size_t length = 0;
    const auto* bytes = static_cast<const unsigned char*>(gain.GetData(length));
    ASSERT_EQ(length, 24u);
    double left = 0;
    double right = 0;
    std::int32_t channel = -1;
    std::memcpy(&left, bytes, 8);
    std::memcpy(&right, bytes + 8, 8);
    std::memcpy(&channel, bytes + 16, 4);
    EXPECT_NEAR(left, -3.0103, 1e-3);
    EXPECT_NEAR(right, -3.0103, 1e-3);
    EXPECT_EQ(channel, 1);

    // Queued requests for B, then the release: the final direct sends leave both off.
    std::int32_t on = 1;
    std::int32_t off = 0;
    EXPECT_EQ(driver->future(FourCc("Gd02"), &off), ASE_SUCCESS);
    EXPECT_EQ(driver->future(FourCc("Gd02"), &on), ASE_SUCCESS);
    Release();
    EXPECT_FALSE(library.Param(devices[0], -240).ToBool());
    EXPECT_FALSE(library.Param(devices[0], -241).ToBool());
}

TEST_F(AsioDevice, SurpriseRemovalAsksForAResetAndClosesTheDevices)
{
    ASSERT_TRUE(machine_.Plug(1));
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    EXPECT_EQ(driver->future(FourCc("PT02"), nullptr), ASE_SUCCESS);
    AsioBufferInfo buffers[2] = {{1, 0, {}}, {0, 0, {}}};
    ASSERT_EQ(driver->createBuffers(buffers, 2, 256, &g_callbacks), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);

    machine_.Unplug(1);
    // The removal watch asks for a reset, stops and closes every device.
    ASSERT_TRUE(WaitForClosedDevices(driver));
    EXPECT_EQ(driver->stop(), ASE_HWMalfunction);
    EXPECT_EQ(driver->init(nullptr), 0);
    const std::vector<AsioLong> messages = g_host.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], kAsioResetRequest);
    EXPECT_EQ(messages[1], 207);
    // The device coming back does not reopen it: the host resets.
    ASSERT_TRUE(machine_.Plug(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(driver->init(nullptr), 0);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(AsioDevice, BufferSwitchesAlternateFromBufferZeroAndCountFrames)
{
    IAsio* driver = StreamFromPluggedDevice(8);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->stop(), ASE_OK);
    const std::vector<AsioLong> switches = g_host.Switches();
    ASSERT_GE(switches.size(), 8u);
    // The driver signals half 1 first: the host gets buffer 0, then the halves alternate.
    for (std::size_t i = 0; i < switches.size(); ++i)
        EXPECT_EQ(switches[i], static_cast<AsioLong>(i % 2)) << i;
    AsioSamples position{};
    AsioTimeStamp stamp{};
    EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.lo, 256u * switches.size());
    EXPECT_EQ(driver->getSamplePosition(nullptr, &stamp), ASE_InvalidParameter);

    // Positions from the hardware once asked for.
    EXPECT_EQ(driver->future(FourCc("Dg03"), nullptr), ASE_SUCCESS);
    EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(AsioDevice, AHostTooSlowForTheDeviceKeepsTheHalvesInTurn)
{
    g_host.supportsTimeInfo = 1;
    IAsio* driver = StreamFromPluggedDevice(4);
    ASSERT_NE(driver, nullptr);
    // The host sits in its buffer switch while the device completes both halves.
    g_host.SetStall(true);
    ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 1));
    machine_.AdvanceMilliseconds(12);
    g_host.SetStall(false);
    ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 6));
    EXPECT_EQ(driver->stop(), ASE_OK);
    const std::vector<AsioLong> switches = g_host.Switches();
    for (std::size_t i = 1; i < switches.size(); ++i)
        EXPECT_NE(switches[i], switches[i - 1]) << "switch " << i << " repeats its half";
    EXPECT_EQ(g_lastTimeInfoPosition.load(), 256u * switches.size())
        << "bufferSwitchTimeInfo carries the position";
}

TEST_F(AsioDevice, ABufferSizeChangeOfAnotherClientBecomesHostMessages)
{
    g_host.bufferSizeChangeAnswer = 0;
    IAsio* driver = StreamFromPluggedDevice(4);
    ASSERT_NE(driver, nullptr);

    // Another client (the control panel) sets another driver-wide size: every client is told.
    AsioLong minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    const std::uint32_t newSize = preferred == 128 ? 192 : 128;
    const auto filters = tessel::devicecontrol::PresentControlFilters();
    ASSERT_EQ(filters.size(), 1u);
    HANDLE panel = CreateFileA(filters[0].path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(panel, INVALID_HANDLE_VALUE);
    struct
    {
        GUID set;
        std::uint32_t id;
        std::uint32_t flags;
    } request = {{0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}}, 5, 2};
    std::uint32_t frames = newSize;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(panel, 0x2F0003, &request, sizeof request, &frames, sizeof frames, &returned,
                                nullptr));
    CloseHandle(panel);

    ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 4));
    const std::vector<AsioLong> messages = g_host.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], kAsioBufferSizeChange);
    EXPECT_EQ(messages[1], static_cast<AsioLong>(newSize)) << "the preferred size";
    EXPECT_EQ(messages[2], kAsioResetRequest) << "the host refused the change";
    AsioLong polls = -1;
    EXPECT_EQ(driver->future(FourCc("Dg01"), &polls), ASE_SUCCESS);
    EXPECT_GE(polls, 1);
    EXPECT_EQ(driver->future(FourCc("Dg01"), &polls), ASE_SUCCESS);
    EXPECT_EQ(polls, 0);
}

// A removal while the device streams in real time: the client library's own thread ends the removal while
// the stream's completions still come in.
class AsioDeviceRemoval : public AsioDevice
{
protected:
    AsioDeviceRemoval() : AsioDevice(MachineTime::Real) {}
};

TEST_F(AsioDeviceRemoval, SurpriseRemovalWhileStreaming)
{
    IAsio* driver = StreamFromPluggedDevice(4);
    ASSERT_NE(driver, nullptr);
    machine_.Unplug(1);
    ASSERT_TRUE(WaitForClosedDevices(driver));
    const std::vector<AsioLong> messages = g_host.Messages();
    // On the real clock a resynchronisation may be asked for before the removal is seen.
    EXPECT_NE(std::find(messages.begin(), messages.end(), kAsioResetRequest), messages.end());
    // No more switches come, and nothing of the driver is left running once the host lets it go.
    const std::size_t seen = g_host.SwitchCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_host.SwitchCount(), seen);
    EXPECT_EQ(driver->init(nullptr), 0);
}

// Restarts of the stream a host makes in quick succession, on the virtual clock and in real time.
class AsioDeviceRestarts : public AsioDevice, public testing::WithParamInterface<MachineTime>
{
protected:
    AsioDeviceRestarts() : AsioDevice(GetParam()) {}
};

TEST_P(AsioDeviceRestarts, AStartRightAfterAStopStreams)
{
    IAsio* driver = StreamFromPluggedDevice(4);
    ASSERT_NE(driver, nullptr);
    // Long enough that the device's stream may be stopped again.
    ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 40));
    AsioSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    for (int round = 0; round < 3; ++round)
    {
        // The rate it runs at: the driver stops the device's stream and starts it again at once.
        ASSERT_EQ(driver->setSampleRate(rate), ASE_OK);
        ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 8))
            << "setSampleRate ended the stream, round " << round;
        ASSERT_EQ(driver->stop(), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 8))
            << "stop and start ended the stream, round " << round;
    }
    // Another rate between the stop and the start: the stream starts again at it.
    const AsioSampleRate other = rate == 96000.0 ? 88200.0 : 96000.0;
    ASSERT_EQ(driver->stop(), ASE_OK);
    ASSERT_EQ(driver->setSampleRate(other), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(StreamUntil(g_host.SwitchCount() + 8)) << "no switches at the new rate";
    EXPECT_EQ(machine_.DeviceSampleRate(1), static_cast<std::uint32_t>(other));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(Clocks, AsioDeviceRestarts, testing::Values(MachineTime::Virtual, MachineTime::Real),
                         [](const testing::TestParamInfo<MachineTime>& info)
                         { return info.param == MachineTime::Virtual ? "Virtual" : "RealTime"; });

// A device that refuses what the start of its stream asks of it.
struct StartFault
{
    const char* name;
    DeviceRequestFault fault;
    bool beforePlug; // the device refuses from its arrival on
};

class AsioDeviceStartFaults : public AsioDevice, public testing::WithParamInterface<StartFault>
{
};

TEST_P(AsioDeviceStartFaults, AFailedStartReachesTheHost)
{
    const StartFault& c = GetParam();
    if (c.beforePlug)
        machine_.FailDeviceRequests(1, c.fault);
    ASSERT_TRUE(machine_.Plug(1));
    if (!c.beforePlug)
        machine_.FailDeviceRequests(1, c.fault);
    IAsio* driver = Create();
    ASSERT_EQ(driver->init(nullptr), 1);
    ASSERT_EQ(driver->createBuffers(buffers_, 4, 256, &g_callbacks), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    const std::vector<AsioLong> messages = g_host.Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), kAsioResetRequest), messages.end())
        << "the host is asked to set up again";
    machine_.AdvanceMilliseconds(100);
    EXPECT_EQ(g_host.SwitchCount(), 0u);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// The device refuses a new rate: the host hears the refusal and of no change, the rate reported is the one
// the device runs, and the stream starts again at it.
TEST_F(AsioDevice, ARateTheDeviceRefusesIsReportedAsRefused)
{
    IAsio* driver = StreamFromPluggedDevice(8);
    ASSERT_NE(driver, nullptr);
    AsioSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    ASSERT_EQ(machine_.DeviceSampleRate(1), static_cast<std::uint32_t>(rate));
    ASSERT_EQ(driver->stop(), ASE_OK);
    machine_.FailDeviceRequests(1, {0x01, 0x21, 0x0100, false});
    const AsioSampleRate other = rate == 48000.0 ? 96000.0 : 48000.0;
    EXPECT_EQ(driver->setSampleRate(other), ASE_NoClock);
    AsioSampleRate reported = 0;
    EXPECT_EQ(driver->getSampleRate(&reported), ASE_OK);
    EXPECT_EQ(reported, rate);
    EXPECT_EQ(machine_.DeviceSampleRate(1), static_cast<std::uint32_t>(rate));
    EXPECT_TRUE(g_host.RateChanges().empty());
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(StreamUntil(g_host.SwitchCount() + 8));
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AsioDeviceStartFaults,
    testing::Values(StartFault{"SelectAlternateSettingStalled", {0x0B, 0x01, 1, false}, false},
                    StartFault{"SelectAlternateSettingUnanswered", {0x0B, 0x01, 1, true}, false},
                    StartFault{"EverySampleRateSetRefused", {0x01, 0x21, 0x0100, false}, true}),
    [](const testing::TestParamInfo<StartFault>& info) { return info.param.name; });

} // namespace
