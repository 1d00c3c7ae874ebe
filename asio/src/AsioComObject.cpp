/*
 * Opens the devices in the constructor, answers the host's queries and settings through their
 * property sets, and takes everything down in a fixed order in the destructor. init opens nothing:
 * it checks what the constructor left open and resets the host state. Latencies, buffer sizes,
 * clocks and position come from the main slot, while rate checks and changes go through the open
 * slots in turn. A changed rate or clock source leaves a bit in pendingTimeFlags_ for the next
 * switch. The channel totals and maps are read under devicesLock_, since devices can arrive or
 * vanish on other threads.
 */
#include "AsioComObject.h"

#include "BoundedText.h"
#include "DriverPropertyClient.h"
#include "DriverSettings.h"

#include <cmath>
#include <cstring>
#include <new>

namespace tessel::asio
{

namespace
{

constexpr char kNoHardware[] = "No hardware was found.";
// getSampleRate asks again while the rate changes under it, but not for ever.
constexpr int kSampleRateAttempts = 16;
constexpr char kControlPanelWindowClass[] = "{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}_ControlPanel";

// Whole hertz of a rate a device can be asked for, or 0 for a rate that is not finite or not in range.
std::uint32_t WholeHertz(AsioSampleRate rate)
{
    // A NaN would pass both comparisons, hence the finite test first. The upper bound is 2^32,
    // which keeps the cast in range; fractions are cut off, so 44100.9 gives 44100.
    if (!std::isfinite(rate) || rate < 1.0 || rate >= 4294967296.0)
        return 0;
    return static_cast<std::uint32_t>(rate);
}

} // namespace

IUnknown* AsioComObject::CreateInstance(IUnknown* outer)
{
    auto* object = new (std::nothrow) AsioComObject(outer);
    return object != nullptr ? object->NonDelegatingUnknown() : nullptr;
}

AsioComObject::AsioComObject(IUnknown* outer) : ComUnknownBase(outer)
{
    for (DeviceSlot& slot : slots_)
        slot.client = std::make_unique<Vosk::DeviceControlClientInterface>(GetDeviceInterfaceLibPath());
    // The notification thread of the library may call in while devices open.
    {
        CriticalSectionLock lock(devicesLock_);
        openDeviceResult_ = OpenDevices();
    }
    // Finding devices is not enough: the removal watch must start and the driver version must
    // pass. A failure here does not fail the construction; the zero set below makes init answer 0
    // and lets the destructor skip the stream teardown.
    if (openDeviceResult_ != 0 && (!StartRemovalWatch() || !CheckDriverVersion()))
    {
        openDeviceResult_ = 0;
        CloseAllDevices();
    }
}

AsioComObject::~AsioComObject()
{
    // From here on the library's notifications change nothing.
    {
        CriticalSectionLock lock(devicesLock_);
        closing_ = true;
    }
    // Monitoring is switched off and the buffers are taken back while the devices are still open;
    // CloseAllDevices releases the handles these steps use.
    if (openDeviceResult_ != 0)
    {
        SetMonitorParamB(false, true);
        SetMonitorParamA(false);
        stop();
        DisposeBuffersImpl();
        CloseAllDevices();
    }
    // These two run even when no device opened. Queued calls are given this object as their
    // context, so the queue stops before the slots go.
    JoinRemovalWatch(true);
    callQueue_.Stop();
    for (int i = kMaxDeviceSlots - 1; i >= 0; --i)
    {
        // ZDCI_ReleaseAll waits for the library's thread, then the library is freed.
        slots_[i].client.reset();
        slots_[i].identity.Clear();
        slots_[i].handle.Release();
    }
}

HRESULT AsioComObject::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (object != nullptr && IsEqualGUID(riid, CLSID_TesselAsioDriver))
    {
        *object = static_cast<IAsio*>(this);
        // Counts on the outer unknown: under COM aggregation only the inner IUnknown keeps the
        // object's own count.
        AddRef();
        return S_OK;
    }
    return ComUnknownBase::NonDelegatingQueryInterface(riid, object);
}

void AsioComObject::SetErrorText(const char* text)
{
    CopyText(errorText_, sizeof errorText_, text);
}

void AsioComObject::CloseAllDevices()
{
    {
        CriticalSectionLock lock(devicesLock_);
        StopRemovalWatch();
        for (DeviceSlot& slot : slots_)
        {
            // Methods that walk the slots skip one that is not open. init recognises a removal by
            // these flags, as openDeviceResult_ keeps its value here.
            slot.open = false;
            slot.handle.Release();
        }
        initialised_ = false;
    }
    // Outside the lock: the watch thread may be waiting for it.
    JoinRemovalWatch();
}

AsioBool AsioComObject::init(void* /*sysHandle*/)
{
    // Set first and cleared only on success, so getErrorMessage has a reason to give after init
    // answers 0.
    SetErrorText(kNoHardware);
    bool anyOpen = false;
    for (DeviceSlot& slot : slots_)
        anyOpen = anyOpen || slot.open;
    // After a removal every device is closed: the driver object has nothing to work with any more.
    if (openDeviceResult_ == 0 || !anyOpen)
        return 0;
    // A host that initialises the streaming driver again keeps its stream: it is initialised already.
    if (running_)
    {
        SetErrorText("");
        return 1;
    }
    initialised_ = false;
    running_ = false;
    timeInfoMode_ = false;
    bufferSize_ = static_cast<AsioLong>(deviceBufferSize_);
    SetErrorText("");
    initialised_ = true;
    return 1;
}

void AsioComObject::getDriverName(char* name)
{
    if (name == nullptr)
        return;
    char displayName[32];
    GetDriverDisplayName(displayName);
    // All 32 bytes are copied whatever the name's length, so the host's buffer must have room for
    // them.
    std::memcpy(name, displayName, sizeof displayName);
}

AsioLong AsioComObject::getDriverVersion()
{
    VersionRecord version;
    return PropGetVersion(MainSlot().handle, version) ? static_cast<AsioLong>(version.DriverVersion[3]) : 0;
}

void AsioComObject::getErrorMessage(char* string)
{
    if (string != nullptr)
        std::memcpy(string, errorText_, kErrorTextBytes);
}

AsioError AsioComObject::getChannels(AsioLong* numInputChannels, AsioLong* numOutputChannels)
{
    if (numInputChannels == nullptr || numOutputChannels == nullptr)
        return ASE_InvalidParameter;
    CriticalSectionLock lock(devicesLock_);
    *numInputChannels = static_cast<AsioLong>(inputTotal_);
    *numOutputChannels = static_cast<AsioLong>(outputTotal_);
    return ASE_OK;
}

AsioError AsioComObject::getLatencies(AsioLong* inputLatency, AsioLong* outputLatency)
{
    if (inputLatency == nullptr || outputLatency == nullptr)
        return ASE_InvalidParameter;
    if (!MainOpen())
        return ASE_HWMalfunction;
    LatenciesRecord latencies;
    if (PropGetLatencies(MainSlot().handle, latencies))
    {
        *inputLatency = static_cast<AsioLong>(latencies.InputFrames);
        *outputLatency = static_cast<AsioLong>(latencies.OutputFrames);
        reportedLatencies_ = PackLatencies(latencies);
    }
    return ASE_OK;
}

AsioError AsioComObject::getBufferSize(AsioLong* minSize, AsioLong* maxSize, AsioLong* preferredSize,
                                       AsioLong* granularity)
{
    if (minSize == nullptr || maxSize == nullptr || preferredSize == nullptr || granularity == nullptr)
        return ASE_InvalidParameter;
    if (!MainOpen())
        return ASE_HWMalfunction;
    BufferSizeRangeRecord range;
    if (PropGetBufferSizeRange(MainSlot().handle, range))
    {
        *minSize = static_cast<AsioLong>(range.Minimum);
        *maxSize = static_cast<AsioLong>(range.Maximum);
        *preferredSize = static_cast<AsioLong>(range.Preferred);
        *granularity = static_cast<AsioLong>(range.Granularity);
    }
    return ASE_OK;
}

AsioError AsioComObject::canSampleRate(AsioSampleRate sampleRate)
{
    const std::uint32_t hertz = WholeHertz(sampleRate);
    if (hertz == 0)
        return ASE_NoClock;
    // Without this flag, a loop that found no open device would look like one in which all agreed.
    // With two devices open, a rate that the second refuses gives ASE_NoClock although the first
    // accepted it.
    bool asked = false;
    for (DeviceSlot& slot : slots_)
    {
        if (!slot.open)
            continue;
        if (!PropCheckSampleRate(slot.handle, hertz))
            return ASE_NoClock;
        asked = true;
    }
    return asked ? ASE_OK : ASE_NoClock;
}

AsioError AsioComObject::getSampleRate(AsioSampleRate* sampleRate)
{
    if (sampleRate == nullptr)
        return ASE_InvalidParameter;
    if (!MainOpen())
        return ASE_HWMalfunction;
    // The state names the index of the current rate and the entry gives the rate at that index.
    // Equal ConfigurationId values show that the index still means the same rate; after sixteen
    // mismatches in a row the answer is ASE_NoClock.
    for (int attempt = 0; attempt < kSampleRateAttempts; ++attempt)
    {
        SampleRateStateRecord state;
        SampleRateEntryRecord entry;
        if (!PropGetSampleRateState(MainSlot().handle, state) ||
            !PropGetSampleRateEntry(MainSlot().handle, state.CurrentIndex, entry))
            return ASE_NoClock;
        // The configuration changed between the two answers: ask again.
        if (entry.ConfigurationId == state.ConfigurationId)
        {
            *sampleRate = static_cast<AsioSampleRate>(entry.RateHz);
            return ASE_OK;
        }
    }
    return ASE_NoClock;
}

AsioError AsioComObject::setSampleRate(AsioSampleRate sampleRate)
{
    // All open devices must accept the rate before the stream is touched, so a refused rate leaves
    // a running stream alone.
    if (canSampleRate(sampleRate) != ASE_OK)
        return ASE_NoClock;
    if (!MainOpen())
        return ASE_HWMalfunction;
    const std::uint32_t hertz = WholeHertz(sampleRate);
    AsioError result = ASE_OK;
    PropStop(MainSlot().handle);
    for (DeviceSlot& slot : slots_)
    {
        if (slot.open && !PropSetSampleRate(slot.handle, hertz))
        {
            result = ASE_NoClock;
            break;
        }
    }
    // A stream the device cannot start again is not running: the host hears of it, as no switch will come.
    const bool restartFailed = running_ && !PropStart(MainSlot().handle);
    // createBuffers refuses while running_ is set, so it must be clear before the host acts on the
    // reset request.
    if (restartFailed)
        running_ = false;
    pendingTimeFlags_.fetch_or(kSampleRateChanged);
    sampleRate_ = sampleRate;
    // One load serves both the test and the call, so a change of callbacks_ in between cannot make
    // the call go through null.
    if (AsioCallbacks* callbacks = callbacks_.load();
        callbacks != nullptr && callbacks->sampleRateDidChange != nullptr)
        callbacks->sampleRateDidChange(sampleRate);
    if (restartFailed)
        HostMessage(kAsioResetRequest, 0);
    return result;
}

AsioError AsioComObject::getClockSources(AsioClockSource* clocks, AsioLong* numSources)
{
    if (clocks == nullptr || numSources == nullptr || *numSources < 0)
        return ASE_InvalidParameter;
    // On entry numSources is the room in the host's array, on return the number of sources there
    // are. A host with room for 2 that meets 3 gets the first two entries and a count of 3.
    const AsioLong requested = *numSources;
    ClockSourceList list;
    if (!PropGetClockSources(MainSlot().handle, list))
    {
        if (requested > 0)
        {
            clocks[0] = AsioClockSource{0, -1, -1, 1, {}};
            CopyText(clocks[0].name, sizeof clocks[0].name, "See Control Panel");
        }
        *numSources = 1;
        return ASE_OK;
    }
    // The list has room for twelve sources, whatever count the device reports.
    list.Count = std::min<std::uint32_t>(list.Count, MaxClockSources);
    clockSources_ = list;
    const AsioLong reported = static_cast<AsioLong>(list.Count);
    for (AsioLong i = 0; i < reported; ++i)
    {
        const ClockSourceEntry& entry = list.Entries[i];
        if (entry.IsCurrent != 0)
            currentClock_ = i;
        if (i < requested)
        {
            clocks[i] =
                AsioClockSource{entry.Index, entry.Channel, entry.Group, entry.IsCurrent != 0 ? 1 : 0, {}};
            CopyText(clocks[i].name, sizeof clocks[i].name, entry.Name);
        }
    }
    *numSources = reported;
    return ASE_OK;
}

AsioError AsioComObject::setClockSource(AsioLong reference)
{
    // The reference is checked against the list that getClockSources last stored. Its count starts
    // at 0, so references are refused until a list has been read.
    if (reference < 0 || static_cast<std::uint32_t>(reference) >= clockSources_.Count)
        return ASE_NotPresent;
    if (PropSetClockSource(MainSlot().handle, reference))
    {
        pendingTimeFlags_.fetch_or(kClockSourceChanged);
        currentClock_ = reference;
        return ASE_OK;
    }
    if (reference != 0)
        return ASE_NotPresent;
    pendingTimeFlags_.fetch_or(kClockSourceChanged);
    return ASE_OK;
}

AsioError AsioComObject::getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp)
{
    if (sPos == nullptr || tStamp == nullptr)
        return ASE_InvalidParameter;
    if (hardwarePosition_)
    {
        if (!MainOpen())
            return ASE_HWMalfunction;
        SamplePositionRecord position;
        if (PropGetSamplePosition(MainSlot().handle, position))
        {
            *sPos = AsioSamples{static_cast<AsioULong>(position.SamplePosition >> 32),
                                static_cast<AsioULong>(position.SamplePosition)};
            *tStamp = AsioTimeStamp{static_cast<AsioULong>(position.SystemTimeNs >> 32),
                                    static_cast<AsioULong>(position.SystemTimeNs)};
            return ASE_OK;
        }
    }
    // Reached when the hardware position is switched off or the device does not answer. Each
    // 64-bit value is split into two words: 4294967297 frames, which is 2^32 + 1, become hi 1 and
    // lo 1.
    const std::uint64_t frames = softwareFrames_;
    const std::uint64_t nanoseconds = lastSwitchNs_;
    *sPos = AsioSamples{static_cast<AsioULong>(frames >> 32), static_cast<AsioULong>(frames)};
    *tStamp = AsioTimeStamp{static_cast<AsioULong>(nanoseconds >> 32), static_cast<AsioULong>(nanoseconds)};
    return ASE_OK;
}

AsioError AsioComObject::getChannelInfo(AsioChannelInfo* info)
{
    if (info == nullptr)
        return ASE_InvalidParameter;
    CriticalSectionLock lock(devicesLock_);
    const std::uint32_t total = info->isInput != 0 ? inputTotal_ : outputTotal_;
    const int mapped = info->isInput != 0 ? inputMapCount_ : outputMapCount_;
    // The first bound is the total that getChannels reports, the second the number of map entries;
    // a channel must be below both, so the lookup stays within the entries in use.
    if (info->channel < 0 || static_cast<std::uint32_t>(info->channel) >= total || info->channel >= mapped)
        return ASE_InvalidParameter;
    // Copied while the lock is held, because the maps may change once it is released. The device
    // is then asked without holding up the threads that need the lock.
    const ChannelMapEntry entry = info->isInput != 0 ? inputMap_[info->channel] : outputMap_[info->channel];
    lock.Unlock();

    info->type = ASIOSTInt32LSB;
    info->isActive = (info->isInput != 0 ? inputBuffers_ : outputBuffers_).Contains(info->channel) ? 1 : 0;
    info->channelGroup = 0;
    info->name[0] = '\0';
    ChannelInfoRecord record;
    DeviceHandle& device = slots_[entry.slot].handle;
    const bool read = info->isInput != 0 ? PropGetInputChannelInfo(device, entry.deviceChannel, record)
                                         : PropGetOutputChannelInfo(device, entry.deviceChannel, record);
    if (read)
    {
        info->channelGroup = static_cast<AsioLong>(record.Group);
        // Narrowed unit by unit: the low byte of each UTF-16 unit.
        std::size_t length = 0;
        // Stops after 31 characters to leave room for the terminator. Units above 0xFF lose their
        // high byte, so U+0142 becomes 0x42, the letter B.
        while (length < sizeof info->name - 1 && length < 64 && record.Name[length] != u'\0')
        {
            info->name[length] = static_cast<char>(record.Name[length] & 0xFF);
            ++length;
        }
        info->name[length] = '\0';
    }
    return ASE_OK;
}

AsioError AsioComObject::controlPanel()
{
    HWND window = FindWindowA(kControlPanelWindowClass, nullptr);
    if (window != nullptr)
    {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        return ASE_OK;
    }
    const char* program = GetControlPanelAppPath();
    if (program == nullptr)
        return ASE_OK;
    // The program is started as a file, never through a command interpreter; its command line is its own
    // quoted name.
    char commandLine[kSettingsValueBytes + 3];
    commandLine[0] = '"';
    CopyText(commandLine + 1, kSettingsValueBytes, program);
    // The length includes the opening quote, so the closing one lands on the old terminator. A
    // path of 10 characters gives length 11, the quote at index 11 and the new terminator at 12.
    const std::size_t length = std::strlen(commandLine);
    commandLine[length] = '"';
    commandLine[length + 1] = '\0';
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return ASE_OK;
}

AsioError AsioComObject::outputReady()
{
    // The call itself marks the host as one that signals finished output. The status poll needs a
    // running stream and callbacks in place. ASE_OK tells an ASIO host to go on calling this after
    // each switch.
    outputReadyMode_ = true;
    if (running_ && callbacks_.load() != nullptr)
        PollDeviceStatus(lastBufferIndex_);
    return ASE_OK;
}

} // namespace tessel::asio
