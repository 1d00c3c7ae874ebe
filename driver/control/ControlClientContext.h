// One open handle of the control filter: its removal-watch event, its ASIO client channel and its MIDI
// port client, and the view of its device that they work through.
#pragma once

#include <wdm.h>
#include <ks.h>

#include "control/AsioClientChannel.h"
#include "device/DeviceContext.h"
#include "control/MidiPortClient.h"

// The view of the device context that the channel and the port client work through: its state, router,
// model and MIDI engine, and the other clients.
class ControlClientDevice final : public AsioChannelDevice, public MidiPortDevice
{
public:
    explicit ControlClientDevice(DeviceContext* device) : m_device(device) {}

    bool IsOpen() override;
    StreamRouter* Router() override;
    bool ReadRateConfig(DeviceConfigRecord* record, ULONG* rateIndex, ULONG* granularity) override;
    ULONG UpdateClockState() override;
    void RaiseDeviceChange() override;
    void MarkBufferSizeChanged() override;
    NTSTATUS AwaitDeviceStream() override;
    EngineObject* MidiEngine() override;

private:
    DeviceContext* const m_device;
};

// The channel as the device's busy checks see it.
class ControlAsioLink final : public AsioClientLink
{
public:
    explicit ControlAsioLink(AsioClientChannel* channel) : m_channel(channel) {}
    bool IsRunning() override { return m_channel->IsRunning(); }

private:
    AsioClientChannel* const m_channel;
};

// One per open handle (non-paged pool, tag "PcNw"); owned by the filter's object bag.
struct ControlClientContext
{
    ControlClientContext(PKSFILTER filter, DeviceContext* device);
    ~ControlClientContext();
    ControlClientContext(const ControlClientContext&) = delete;
    ControlClientContext& operator=(const ControlClientContext&) = delete;

    PKSFILTER const Filter;
    // The removal-watch event: the caller's handle, the referenced event, the file object that set it.
    ULONGLONG RemovalEventHandle{};
    PKEVENT RemovalEvent{};
    PFILE_OBJECT RemovalEventFile{};
    DeviceContext* const Device;
    ControlClientDevice DeviceView;
    AsioClientChannel Channel;
    ControlAsioLink AsioLink;
    // Holds the MIDI data event.
    MidiPortClient Midi;
    // This client's node of the device's control-client list.
    ControlClientNode* Node{};
};

// The client context of a listed client (the list lock held).
inline ControlClientContext* ClientOf(ControlClientNode* node)
{
    return static_cast<ControlClientContext*>(node->Filter->Context);
}
