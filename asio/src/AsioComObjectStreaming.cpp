// Streaming: start and stop, the buffer-switch thread that wakes on the driver's half events and calls the
// host, the status poll that turns the device's status into host messages, and the removal watch.
#include "AsioComObject.h"

#include "BufferHalfWait.h"
#include "ComModule.h"
#include "DriverPropertyClient.h"
#include "ProAudioThreadScope.h"

#include <windows.h>

#include <mmsystem.h>

namespace tessel::asio
{

namespace
{

// directProcess of every buffer switch.
constexpr AsioBool kDirectProcess = 1;

AsioSamples SplitWords(std::uint64_t value)
{
    return AsioSamples{static_cast<AsioULong>(value >> 32), static_cast<AsioULong>(value)};
}

// Keeps the module loaded while one of its threads runs.
class ModuleThreadScope
{
public:
    ModuleThreadScope() { CountModuleThread(); }
    ~ModuleThreadScope() { UncountModuleThread(); }
    ModuleThreadScope(const ModuleThreadScope&) = delete;
    ModuleThreadScope& operator=(const ModuleThreadScope&) = delete;
};

} // namespace

AsioLong AsioComObject::HostMessage(AsioLong selector, AsioLong value)
{
    AsioCallbacks* callbacks = callbacks_.load();
    if (callbacks == nullptr || callbacks->asioMessage == nullptr)
        return 0;
    return callbacks->asioMessage(selector, value, nullptr, nullptr);
}

AsioError AsioComObject::start()
{
    CriticalSectionLock lock(streamLock_);
    softwareFrames_ = 0;
    statusPollCount_ = 0;
    AsioError result = ASE_OK;
    if (!MainOpen())
        result = ASE_HWMalfunction;
    else if (callbacks_.load() == nullptr)
        result = ASE_NotPresent;
    if (result != ASE_OK)
        return result;
    // A second start replaces the thread and events of the first instead of leaking them.
    StopBufferSwitchThread();
    running_ = false;
    stopRequest_ = false;
    bufferEvents_[0].Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    bufferEvents_[1].Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    bufferThreadReady_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!bufferEvents_[0] || !bufferEvents_[1] || !bufferThreadReady_)
    {
        StopBufferSwitchThread();
        return ASE_HWMalfunction;
    }
    PropSetBufferEvents(MainSlot().handle, bufferEvents_[0].Get(), bufferEvents_[1].Get());
    bufferThread_.Reset(
        CreateThread(nullptr, 0, &AsioComObject::BufferSwitchThreadMain, this, 0, &bufferThreadId_));
    if (!bufferThread_)
    {
        StopBufferSwitchThread();
        return ASE_HWMalfunction;
    }
    // The thread reports ready once it has its priority and has read the position once.
    const HANDLE readyOrGone[] = {bufferThreadReady_.Get(), bufferThread_.Get()};
    WaitForMultipleObjects(2, readyOrGone, FALSE, INFINITE);
    running_ = true;
    lastStatusFlags_ = 0;
    if (!PropStart(MainSlot().handle))
    {
        running_ = false;
        result = ASE_HWMalfunction;
    }
    lock.Unlock();
    // The device could not start its stream: no buffer switch will come, and the host sets up again.
    if (result != ASE_OK)
        HostMessage(kAsioResetRequest, 0);
    return result;
}

AsioError AsioComObject::stop()
{
    CriticalSectionLock lock(streamLock_);
    running_ = false;
    const bool mainOpen = MainOpen();
    if (mainOpen)
        PropStop(MainSlot().handle);
    // The thread and the events go whether or not the device can still be reached.
    StopBufferSwitchThread();
    return mainOpen ? ASE_OK : ASE_HWMalfunction;
}

void AsioComObject::StopBufferSwitchThread()
{
    stopRequest_ = true;
    if (bufferEvents_[0] && bufferEvents_[1])
    {
        if (MainOpen())
            PropReleaseBufferEvents(MainSlot().handle);
        SetEvent(bufferEvents_[0].Get());
        SetEvent(bufferEvents_[1].Get());
    }
    if (bufferThread_)
    {
        // A host that stops from inside its buffer switch cannot wait for its own thread; the thread leaves
        // its loop on the stop request when the switch returns.
        if (GetCurrentThreadId() != bufferThreadId_)
            WaitForSingleObject(bufferThread_.Get(), INFINITE);
        bufferThread_.Reset();
        bufferThreadId_ = 0;
    }
    bufferEvents_[0].Reset();
    bufferEvents_[1].Reset();
    bufferThreadReady_.Reset();
}

DWORD WINAPI AsioComObject::BufferSwitchThreadMain(LPVOID self)
{
    ModuleThreadScope module;
    static_cast<AsioComObject*>(self)->RunBufferSwitchThread();
    return 0;
}

void AsioComObject::RunBufferSwitchThread()
{
    ProAudioThreadScope scheduling;
    // The thread's copies: stop closes the events only after this thread has ended.
    const HANDLE events[2] = {bufferEvents_[0].Get(), bufferEvents_[1].Get()};
    SamplePositionRecord position;
    PropGetSamplePosition(MainSlot().handle, position);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    SetEvent(bufferThreadReady_.Get());

    int expectedHalf = 1;
    while (!stopRequest_)
    {
        const int half = WaitForBufferHalf(events, expectedHalf);
        if (half < 0 || stopRequest_)
            break;
        if (!running_)
            continue;
        expectedHalf = 1 - half;
        PropGetSamplePosition(MainSlot().handle, position);
        QueryPerformanceCounter(&counter);
        // The driver signals the half it moved to: the host processes the other one.
        DeliverBufferSwitch(1 - half, position.SamplePosition, counter.QuadPart);
    }
}

void AsioComObject::DeliverBufferSwitch(AsioLong index, std::uint64_t hardwarePosition, std::int64_t counter)
{
    AsioCallbacks* callbacks = callbacks_.load();
    if (!running_ || callbacks == nullptr)
        return;
    lastBufferIndex_ = index;
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(timeGetTime()) * 1000000u;
    lastSwitchNs_ = nanoseconds;
    const std::uint64_t frames = softwareFrames_ += static_cast<std::uint64_t>(bufferSize_.load());

    if (timeInfoMode_)
    {
        AsioTimeInfo& info = timeRecord_.timeInfo;
        const std::uint64_t samples = hardwarePosition_ ? hardwarePosition : frames;
        info.systemTime = SplitWords(hardwarePosition_ ? static_cast<std::uint64_t>(counter) : nanoseconds);
        info.samplePosition = SplitWords(samples);
        info.sampleRate = sampleRate_;
        timeRecord_.timeCode.timeCodeSamples = SplitWords(samples);
        const AsioULong changes = pendingTimeFlags_.exchange(0);
        info.flags = (info.flags & ~(kSampleRateChanged | kClockSourceChanged)) | changes;
        if (callbacks->bufferSwitchTimeInfo != nullptr)
            callbacks->bufferSwitchTimeInfo(&timeRecord_, index, kDirectProcess);
        info.flags &= ~(kSampleRateChanged | kClockSourceChanged);
    }
    else if (callbacks->bufferSwitch != nullptr)
    {
        callbacks->bufferSwitch(index, kDirectProcess);
    }
    if (!outputReadyMode_ && running_)
        PollDeviceStatus(index);
}

void AsioComObject::PollDeviceStatus(AsioLong index)
{
    if (!MainOpen() || !running_)
        return;
    DeviceHandle& device = MainSlot().handle;
    if (PropBufferDone(device, index != 0 ? 1 : 0))
    {
        lastStatusFlags_ = 0;
        return;
    }
    std::uint32_t flags = 0;
    if (!PropGetStatusFlags(device, flags))
        flags = 0;
    ++statusPollCount_;
    if (flags == lastStatusFlags_.load())
        return;
    if ((flags & AsioStatusFlags::BufferSizeChanged) != 0)
    {
        BufferSizeRangeRecord range;
        const AsioLong preferred =
            PropGetBufferSizeRange(device, range) ? static_cast<AsioLong>(range.Preferred) : 0;
        if (HostMessage(kAsioBufferSizeChange, preferred) == 0)
            HostMessage(kAsioResetRequest, 0);
    }
    if ((flags & AsioStatusFlags::ResetRequest) != 0)
        HostMessage(kAsioResetRequest, 0);
    if ((flags & AsioStatusFlags::StreamRestarted) != 0)
    {
        // Samples were lost and the device's positions started afresh: the host realigns, with the new
        // latencies when the restart changed them.
        ReportLatencyChange();
        HostMessage(kAsioResyncRequest, 0);
    }
    if (privateSelectors_)
    {
        if ((flags & AsioStatusFlags::ClockOtherRate) != 0)
            HostMessage(kTesselMessageClockOtherRate, 0);
        if ((flags & AsioStatusFlags::NoClock) != 0)
            HostMessage(kTesselMessageNoClock, 0);
        if (privateValue_ != 0)
        {
            if ((flags & AsioStatusFlags::Private01) != 0)
                HostMessage(kTesselMessageStatus01, 0);
            if ((flags & AsioStatusFlags::InputDropped) != 0)
                HostMessage(kTesselMessageInputDropped, 0);
            if ((flags & AsioStatusFlags::OutputFailed) != 0)
                HostMessage(kTesselMessageOutputFailed, 0);
            if ((flags & AsioStatusFlags::InputFailed) != 0)
                HostMessage(kTesselMessageInputFailed, 0);
        }
    }
    lastStatusFlags_ = flags;
}

void AsioComObject::ReportLatencyChange()
{
    const std::uint64_t told = reportedLatencies_.load();
    LatenciesRecord latencies;
    if (told == 0 || !PropGetLatencies(MainSlot().handle, latencies) || PackLatencies(latencies) == told)
        return;
    reportedLatencies_ = PackLatencies(latencies);
    HostMessage(kAsioLatenciesChanged, 0);
}

bool AsioComObject::StartRemovalWatch()
{
    removalStop_ = false;
    removalEvent_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!removalEvent_)
        return false;
    removalThread_.Reset(
        CreateThread(nullptr, 0, &AsioComObject::RemovalWatchThreadMain, this, 0, &removalThreadId_));
    if (!removalThread_)
    {
        removalEvent_.Reset();
        return false;
    }
    for (int i = 0; i < deviceCount_; ++i)
        PropSetRemovalEvent(slots_[i].handle, removalEvent_.Get());
    return true;
}

void AsioComObject::StopRemovalWatch()
{
    removalStop_ = true;
    for (int i = 0; i < deviceCount_; ++i)
        PropReleaseRemovalEvent(slots_[i].handle);
    if (removalEvent_)
        SetEvent(removalEvent_.Get());
}

void AsioComObject::JoinRemovalWatch(bool final)
{
    if (!removalThread_)
        return;
    // The watch thread closing the devices does not wait for itself: the destructor joins it later, or, when
    // the last reference went on the watch thread itself, lets it end on its own (it touches nothing after).
    if (GetCurrentThreadId() == removalThreadId_)
    {
        if (!final)
            return;
    }
    else
    {
        WaitForSingleObject(removalThread_.Get(), INFINITE);
    }
    removalThread_.Reset();
    removalThreadId_ = 0;
    removalEvent_.Reset();
}

DWORD WINAPI AsioComObject::RemovalWatchThreadMain(LPVOID self)
{
    ModuleThreadScope module;
    static_cast<AsioComObject*>(self)->RunRemovalWatch();
    return 0;
}

void AsioComObject::RunRemovalWatch()
{
    if (WaitForSingleObject(removalEvent_.Get(), INFINITE) != WAIT_OBJECT_0 || removalStop_)
        return;
    // The host may release the driver in answer to the reset request: the object lives until this is done.
    NonDelegatingAddRef();
    if (initialised_)
    {
        HostMessage(kAsioResetRequest, 0);
        if (privateSelectors_)
            HostMessage(kTesselMessageRemoval, 0);
        if (running_)
            stop();
    }
    {
        CriticalSectionLock lock(devicesLock_);
        removalHandled_ = true;
    }
    CloseAllDevices();
    NonDelegatingRelease();
}

} // namespace tessel::asio
