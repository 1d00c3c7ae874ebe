// The ASIO client channel of one control client: locks the host's double buffers (up to 20 input and
// 20 output channels, two halves each) into system space, negotiates the buffer size, attaches an
// engine client node to the stream router and, once per engine period, moves one period of samples
// between the host's buffers and the engine. At every half switch it signals the host's event of the
// new half. It keeps the sample position and the status word the host reads.
//
// Set-up operations run at PASSIVE_LEVEL under the channel's set-up mutex. The router's callbacks run at
// DISPATCH_LEVEL with the router's locks held and take only the channel's period lock (in-stack queued,
// innermost but for the engine's and the model's own locks). The period lock is never held while the
// node or the router is called.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "control/ControlRecords.h"
#include "router/StreamRouter.h"
#include "engine/QueuedSpinLock.h"

// What the channel asks of its device.
class AsioChannelDevice
{
public:
    // The device is Started and its hardware open.
    virtual bool IsOpen() = 0;
    virtual StreamRouter* Router() = 0;
    // The configuration in effect with the rate index of the same configuration id, and the buffer
    // granularity at that rate; false without a model.
    virtual bool ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity) = 0;
    // DeviceModel::UpdateClockState: 0 no valid clock, 1 valid, 2 valid at another rate.
    virtual ULONG UpdateClockState() = 0;
    // DeviceChangeEvent on every open control client.
    virtual void RaiseDeviceChange() = 0;
    // Sets AsioStatusFlags::BufferSizeChanged on every open client's channel.
    virtual void MarkBufferSizeChanged() = 0;
    // PASSIVE_LEVEL, after the channel asked for the device's stream: success once it runs, a failure when
    // the device could not start it.
    virtual NTSTATUS AwaitDeviceStream() = 0;

protected:
    ~AsioChannelDevice() = default;
};

// Driver-wide values shared by all devices and clients.
extern InterlockedValue CurrentAsioBufferSize;
extern InterlockedValue CurrentSampleRate;

// What a buffer-size change still asks of the caller once it may walk the client list again.
namespace AsioFollowUp
{
constexpr ULONG None = 0;
constexpr ULONG RaiseDeviceChange = 1;
constexpr ULONG MarkBufferSizeChanged = 2;
} // namespace AsioFollowUp

class AsioClientChannel final : public ClientNodeOwner
{
public:
    static constexpr ULONG BytesPerSample = 4;
    static constexpr ULONG SampleFormat = 0x80000003; // 32-bit little-endian

    explicit AsioClientChannel(AsioChannelDevice* device);
    AsioClientChannel(const AsioClientChannel&) = delete;
    AsioClientChannel& operator=(const AsioClientChannel&) = delete;

    // The frames the device gives a host that asks for frames (0 while the device is closed).
    ULONG NegotiateBufferSize(ULONG frames);
    // STATUS_UNSUCCESSFUL for a size that is not allowed; nothing changes then.
    NTSTATUS SetBufferSize(ULONG frames);
    // What DeviceProperty::BufferSize answers: the negotiated size once set-up has begun, else the
    // driver-wide size.
    ULONG ReportedBufferSize();
    // Records the rate as CurrentSampleRate and keeps the negotiated size an allowed one. Runs inside
    // walks of the client list (DISPATCH_LEVEL), so it raises nothing itself and answers the
    // AsioFollowUp actions the caller performs afterwards.
    ULONG OnSampleRateRequest(ULONG rate);

    NTSTATUS MapInputBuffers(const BufferTableRecord& table);
    NTSTATUS MapOutputBuffers(const BufferTableRecord& table);
    void UnmapInputBuffers();
    void UnmapOutputBuffers();
    NTSTATUS SetEvents(HANDLE half0, HANDLE half1);
    void ReleaseEvents();

    NTSTATUS Start();
    NTSTATUS Stop();
    // The host has finished the half. STATUS_UNSUCCESSFUL also when the half was taken but a status bit
    // is pending.
    NTSTATUS BufferDone(ULONG half);

    // The file object of the request that began or changed the buffer set-up.
    void SetOwnerFile(PFILE_OBJECT file);
    void SetClientMode() { InterlockedExchange(&m_clientMode, 1); }
    // Attached to the router and running.
    bool IsRunning();
    ULONG TakeStatusFlags();
    void AddStatusFlags(ULONG flags);
    // Frames since start; 0 (and reset) while not running.
    ULONGLONG SamplePosition();

    // AsioStreamProperty::WaitEvent: the request is held until CompleteWait or Close (STATUS_PENDING).
    NTSTATUS HoldWait(PIRP irp);
    void CompleteWait();

    // The control client closes: held waits end, the stream stops, buffers and events go.
    void Close();

    // ClientNodeOwner (DISPATCH_LEVEL, router's locks held).
    VOID OnPeriodComplete(ClientNode* node) override;
    VOID OnConfigurationChanged(ClientNode* node, ULONG configId) override;
    VOID OnNotify(ClientNode* node, ULONG flags) override;

private:
    enum : ULONG
    {
        StateInputMapped = 1,
        StateOutputMapped = 2,
        StateEventsHeld = 4,
    };

    struct Direction
    {
        PMDL Mdls[AsioMaxChannels][2];
        PVOID Mapped[2][AsioMaxChannels]; // [half][channel]
        ULONG ChannelMask;
    };

    NTSTATUS MapBuffers(Direction& direction, const BufferTableRecord& table, ULONG stateBit);
    void UnmapBuffers(Direction& direction, ULONG stateBit);
    bool HoldsMdls(const Direction& direction) const;
    void ReleaseNode();
    // position: the sample position the stream starts from (0, or where a restart of the stream left it).
    NTSTATUS StartLocked(ULONGLONG position);
    NTSTATUS StopLocked();
    ULONG SetBufferSizeLocked(ULONG frames, NTSTATUS* status);
    ULONG NegotiateWith(ULONG frames, const DeviceConfigRecord& record, ULONG rateIndex, ULONG granularity);
    ULONG Negotiate(ULONG frames);
    void RecomputePeriodsLocked();
    ULONG FramesPerPeriodLocked() const;
    void ComputeInputAddressesLocked();
    void ComputeOutputAddressesLocked();
    // overdue: the periods before this one that the input completed and the output has not yet written.
    void PushOutputPeriod(ULONG overdue);
    void HandInputBuffers(PVOID const* addresses);
    void SignalHalf(ULONG half);
    bool HasOwnerFile()
    {
        return InterlockedCompareExchangePointer(&m_ownerFile, nullptr, nullptr) != nullptr;
    }

    AsioChannelDevice* const m_device;
    KMUTEX m_setupMutex{};
    KSPIN_LOCK m_periodLock{};

    // Set-up state: changed under the set-up mutex.
    StreamRouter* m_router{};
    ClientNode* m_node{};
    ULONG m_state{};
    PVOID volatile m_ownerFile{};
    volatile LONG m_clientMode{};
    Direction m_input{};
    Direction m_output{};
    PKEVENT m_events[2]{};
    ULONGLONG m_eventHandles[2]{};

    // Period state: under the period lock.
    bool m_running{};
    bool m_nodeExists{};
    ULONG m_framesPerHalf{};
    PVOID m_inputMapped[2][AsioMaxChannels]{};
    PVOID m_outputMapped[2][AsioMaxChannels]{};
    PKEVENT m_signalledEvents[2]{};
    ULONG m_inputHalf{};
    ULONG m_outputHalf{};
    ULONG m_halfDone[2]{};
    ULONG m_halfState[2]{};
    ULONGLONG m_samplePosition{};
    bool m_restartRequested{};
    bool m_startPending{};
    DeviceConfigRecord m_config{};
    ULONG m_negotiatedSize{};
    ULONG m_periodsPerHalf{1};
    ULONG m_inputPeriodIndex{};
    ULONG m_outputPeriodIndex{};
    ULONG m_pendingOutputPeriods{};
    // One entry per device channel the engine may read or write (only the first 20 can be mapped).
    PVOID m_inputAddresses[MAX_CHANNEL_GROUPS]{};
    PVOID m_outputAddresses[MAX_CHANNEL_GROUPS]{};

    volatile LONG m_status{};

    LIST_ENTRY m_waitQueue{};
    KSPIN_LOCK m_waitLock{};
};
