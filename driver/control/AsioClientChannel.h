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
    void SetClientMode() { InterlockedExchange(&clientMode_, 1); }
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
        return InterlockedCompareExchangePointer(&ownerFile_, nullptr, nullptr) != nullptr;
    }

    AsioChannelDevice* const device_;
    KMUTEX setupMutex_{};
    KSPIN_LOCK periodLock_{};

    // Set-up state: changed under the set-up mutex.
    StreamRouter* router_{};
    ClientNode* node_{};
    ULONG state_{};
    PVOID volatile ownerFile_{};
    volatile LONG clientMode_{};
    Direction input_{};
    Direction output_{};
    PKEVENT events_[2]{};
    ULONGLONG eventHandles_[2]{};

    // Period state: under the period lock.
    bool running_{};
    bool nodeExists_{};
    ULONG framesPerHalf_{};
    PVOID inputMapped_[2][AsioMaxChannels]{};
    PVOID outputMapped_[2][AsioMaxChannels]{};
    PKEVENT signalledEvents_[2]{};
    ULONG inputHalf_{};
    ULONG outputHalf_{};
    ULONG halfDone_[2]{};
    ULONG halfState_[2]{};
    ULONGLONG samplePosition_{};
    bool restartRequested_{};
    bool startPending_{};
    DeviceConfigRecord config_{};
    ULONG negotiatedSize_{};
    ULONG periodsPerHalf_{1};
    ULONG inputPeriodIndex_{};
    ULONG outputPeriodIndex_{};
    ULONG pendingOutputPeriods_{};
    // One entry per device channel the engine may read or write (only the first 20 can be mapped).
    PVOID inputAddresses_[MAX_CHANNEL_GROUPS]{};
    PVOID outputAddresses_[MAX_CHANNEL_GROUPS]{};

    volatile LONG status_{};

    LIST_ENTRY waitQueue_{};
    KSPIN_LOCK waitLock_{};
};
