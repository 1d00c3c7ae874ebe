// The driver object: one per CreateInstance, implementing the ASIO driver interface for the host on top of
// the kernel driver's private property sets. It owns up to four devices, the buffer-switch, removal-watch and
// call-queue threads and the host's buffers.
#pragma once

#include "AsyncCallQueue.h"
#include "ComUnknownBase.h"
#include "DeviceSlot.h"
#include "Win32Objects.h"

#include <AsioDriverInterface.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessel::asio
{

class AsioComObject final : public IAsio, public ComUnknownBase
{
public:
    // Answers the new object's non-delegating unknown, or null when out of memory.
    static IUnknown* CreateInstance(IUnknown* outer);

    // IUnknown: forwarded to the outer unknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        return OuterUnknown()->QueryInterface(riid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return OuterUnknown()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return OuterUnknown()->Release(); }

    // The driver interface answers to the class identifier, as ASIO hosts ask for it.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

    AsioBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    AsioLong getDriverVersion() override;
    void getErrorMessage(char* string) override;
    AsioError start() override;
    AsioError stop() override;
    AsioError getChannels(AsioLong* numInputChannels, AsioLong* numOutputChannels) override;
    AsioError getLatencies(AsioLong* inputLatency, AsioLong* outputLatency) override;
    AsioError getBufferSize(AsioLong* minSize, AsioLong* maxSize, AsioLong* preferredSize,
                            AsioLong* granularity) override;
    AsioError canSampleRate(AsioSampleRate sampleRate) override;
    AsioError getSampleRate(AsioSampleRate* sampleRate) override;
    AsioError setSampleRate(AsioSampleRate sampleRate) override;
    AsioError getClockSources(AsioClockSource* clocks, AsioLong* numSources) override;
    AsioError setClockSource(AsioLong reference) override;
    AsioError getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp) override;
    AsioError getChannelInfo(AsioChannelInfo* info) override;
    AsioError createBuffers(AsioBufferInfo* bufferInfos, AsioLong numChannels, AsioLong bufferSize,
                            AsioCallbacks* callbacks) override;
    AsioError disposeBuffers() override;
    AsioError controlPanel() override;
    AsioError future(AsioLong selector, void* opt) override;
    AsioError outputReady() override;

private:
    static constexpr int kErrorTextBytes = 128;
    // Channels of all devices together, per direction.
    static constexpr int kMaxChannels = 80;

    // A host channel in global numbering: its device and its number there.
    struct ChannelMapEntry
    {
        int slot;
        std::uint32_t deviceChannel;
    };

    // The channels of one direction that have buffers, in creation order.
    struct BufferedChannels
    {
        int count = 0;
        AsioLong channel[kMaxChannels] = {};
        std::unique_ptr<AsioLong[]> block[kMaxChannels];

        void Clear();
        bool Contains(AsioLong hostChannel) const;
    };

    explicit AsioComObject(IUnknown* outer);
    ~AsioComObject() override;

    void SetErrorText(const char* text);
    DeviceSlot& MainSlot() { return slots_[mainSlot_.load(std::memory_order_acquire)]; }
    bool MainOpen() { return MainSlot().handle.IsOpen(); }

    // Device discovery and opening (the constructor's work), late devices and the library's notifications.
    int OpenDevices();
    int FindDevices();
    bool OpenLateDevice(int slot);
    void BuildChannelMaps();
    // Gives the slot's channels the next global numbers of each direction.
    void AppendChannels(int slot);
    bool CheckDriverVersion();
    static void OnDeviceNotification(void* context, const Vosk::Variant* device,
                                     const Vosk::Variant* results);
    void HandleDeviceNotification(const Vosk::Variant& device, const Vosk::Variant& results);
    void CloseAllDevices();

    // Buffers.
    void DisposeBuffersImpl();
    AsioError MapBuffers();

    // Streaming: the buffer-switch thread and the status poll.
    void StopBufferSwitchThread();
    static DWORD WINAPI BufferSwitchThreadMain(LPVOID self);
    void RunBufferSwitchThread();
    void DeliverBufferSwitch(AsioLong index, std::uint64_t hardwarePosition, std::int64_t counter);
    void PollDeviceStatus(AsioLong index);
    // After a restart of the device's stream: kAsioLatenciesChanged when the device's latencies are no longer
    // those the host was told.
    void ReportLatencyChange();
    static std::uint64_t PackLatencies(const LatenciesRecord& latencies)
    {
        return (std::uint64_t{latencies.InputFrames} << 32) | latencies.OutputFrames;
    }
    AsioLong HostMessage(AsioLong selector, AsioLong value);

    // The removal watch.
    bool StartRemovalWatch();
    void StopRemovalWatch();
    // Waits for the watch thread and closes its handles; `final` (the destructor) also lets go of them on the
    // watch thread itself.
    void JoinRemovalWatch(bool final = false);
    static DWORD WINAPI RemovalWatchThreadMain(LPVOID self);
    void RunRemovalWatch();

    // Device parameters through the device-control client library.
    AsioError SetMonitorParamA(bool on, bool force = false);
    AsioError SetMonitorParamB(bool on, bool direct, bool force = false);
    void SendMonitorParam(std::int32_t id, bool on);
    static void SendMonitorParamBQueued(void* self, ULONG_PTR on);
    AsioError SendMonitorGain(double leftDb, double rightDb, AsioLong hostInputChannel);
    AsioError SetInputMonitor(const AsioInputMonitor& monitor);
    AsioLong InputListChannel(AsioLong position);
    AsioError DeviceInfoReply(void* parameter);
    AsioError ChannelNameReply(void* parameter);

    // Devices.
    DeviceSlot slots_[kMaxDeviceSlots];
    int deviceCount_ = 0;
    std::atomic<int> mainSlot_{0};
    // Guards the slots' open state, the channel maps and totals against the library's notification thread and
    // the removal watch.
    CriticalSection devicesLock_;
    bool closing_ = false;        // under devicesLock_: the destructor has begun
    bool removalHandled_ = false; // under devicesLock_: the devices were closed after a removal
    int openDeviceResult_ = 0;
    std::uint32_t deviceBufferSize_ = 0;
    std::uint32_t inputTotal_ = 0;
    std::uint32_t outputTotal_ = 0;
    int inputMapCount_ = 0;
    int outputMapCount_ = 0;
    ChannelMapEntry inputMap_[kMaxChannels] = {};
    ChannelMapEntry outputMap_[kMaxChannels] = {};
    // The device-information record of selector PT01, owned by this object.
    DeviceInfoRecord deviceInfoReply_ = {};

    AsyncCallQueue callQueue_;
    char errorText_[kErrorTextBytes] = {};

    // Host state.
    std::atomic<bool> initialised_{false};
    std::atomic<bool> running_{false};
    std::atomic<AsioCallbacks*> callbacks_{nullptr};
    std::atomic<AsioLong> bufferSize_{0};
    BufferedChannels inputBuffers_;
    BufferedChannels outputBuffers_;
    bool everCreatedBuffers_ = false;
    std::atomic<double> sampleRate_{0.0};
    ClockSourceList clockSources_ = {};
    AsioLong currentClock_ = 0;
    std::atomic<bool> timeInfoMode_{false};
    std::atomic<bool> outputReadyMode_{false};
    std::atomic<bool> hardwarePosition_{false};
    std::atomic<bool> privateSelectors_{false};
    std::atomic<AsioLong> privateValue_{0};
    // Time-info flags kAsioSampleRateChanged and kAsioClockSourceChanged waiting for the next switch.
    std::atomic<AsioULong> pendingTimeFlags_{0};
    std::atomic<bool> monitorA_{false};
    std::atomic<bool> monitorB_{false};
    // The last monitor-B state requested (sent or still queued): requests compare with it.
    std::atomic<bool> requestedMonitorB_{false};

    // Buffer switching. start and stop (also from the removal watch) are serialised by streamLock_.
    CriticalSection streamLock_;
    UniqueHandle bufferEvents_[2];
    UniqueHandle bufferThread_;
    DWORD bufferThreadId_ = 0;
    UniqueHandle bufferThreadReady_;
    std::atomic<bool> stopRequest_{false};
    std::atomic<AsioLong> lastBufferIndex_{0};
    std::atomic<std::uint64_t> softwareFrames_{0};
    std::atomic<std::uint64_t> lastSwitchNs_{0};
    std::atomic<std::uint32_t> lastStatusFlags_{0};
    std::atomic<AsioLong> statusPollCount_{0};
    // The latencies last answered to the host (input in the upper word), 0 before the first answer.
    std::atomic<std::uint64_t> reportedLatencies_{0};
    AsioTime timeRecord_ = {}; // the buffer-switch thread's own

    // The removal watch.
    UniqueHandle removalEvent_;
    UniqueHandle removalThread_;
    DWORD removalThreadId_ = 0;
    std::atomic<bool> removalStop_{false};
};

} // namespace tessel::asio
