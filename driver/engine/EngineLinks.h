// The two neighbours of the audio engine: the USB device controller that streams for it, and the stream
// router that hands every period to the clients. The engine sees each through the operations it calls.
#pragma once

#include "engine/EngineResult.h"
#include "model/DeviceConfig.h"

// The USB device controller's operations that the engine calls.
class AudioEngineController
{
public:
    virtual bool IsStreaming() = 0;
    virtual VOID SetDeviceConfig(const DeviceConfigRecord& record) = 0;
    virtual NTSTATUS SetSampleRate(ULONG configId, ULONG rateIndex) = 0;
    // 0 stop, 1 start, 2 restart.
    virtual VOID SetStreaming(ULONG code) = 0;
    // Guard frames of the engine's rings.
    virtual ULONG GetFixedValue() = 0;
    // PortCallbackDelay in milliseconds.
    virtual LONG GetCallbackDelay() = 0;
    // Where the bus is in its schedule: its current microframe (eight to a USB frame, as the USBDI bus
    // interface's QueryBusTimeEx reports it) and the microframes one output packet spans (1 at high speed,
    // where the bus reads a frame's eight packets one microframe at a time; 8 at full speed, one packet per
    // frame). Called at DISPATCH_LEVEL. A controller without a bus clock fails it, and the engine then judges
    // lateness by its rings alone.
    virtual NTSTATUS GetBusPosition(ULONG* microframe, ULONG* packetMicroframes)
    {
        UNREFERENCED_PARAMETER(microframe);
        UNREFERENCED_PARAMETER(packetMicroframes);
        return STATUS_NOT_SUPPORTED;
    }

protected:
    ~AudioEngineController() = default;
};

// Discontinuity flag of a period: streaming restarted since the previous one.
constexpr ULONG PERIOD_FLAG_DISCONTINUITY = 0x100;

// The stream router's primary interface, in slot order.
class EngineRouter
{
public:
    virtual VOID OnConfigurationChange(const DeviceConfigRecord& record) = 0;
    // Hands one input period to the clients; frames until the next client needs service (at least 1), or
    // -1 when nothing is attached or the configuration is stale.
    virtual LONG DistributePeriod(ULONG configId, PVOID* inputBuffers, ULONG frames, ULONG position,
                                  ULONG flags) = 0;
    virtual VOID NotifySampleRateApplied(ULONG configId, ULONG rate) = 0;
    virtual bool IsRunning() = 0;
    // 2 streaming started (rate, largest frames per millisecond), 1 stopped keeping state, 0 stopped, 3 the
    // start that 2 announced failed: the device does not stream.
    virtual VOID Notify(ULONG code, ULONG value1, ULONG value2) = 0;

protected:
    ~EngineRouter() = default;
};
