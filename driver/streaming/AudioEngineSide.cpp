/*
 * Passes calls both ways between a device's USB controller and its audio engine and stream router.
 * The controller calls in through AudioEngineSide, which hands the call on to the engine or the
 * router; the engine calls back out through EngineControllerLink. Most methods only forward, while
 * a few work out a packet length, a delay limit or a success flag on the way. Link, engine and
 * router are members of one object, so they share one lifetime, which ends in Teardown.
 */
#include "streaming/AudioEngineSide.h"

#include "usb/UsbDeviceController.h"

// The link does not own m_controller, so the controller has to outlive it.
bool EngineControllerLink::IsStreaming()
{
    return m_controller->IsStreaming();
}

VOID EngineControllerLink::SetDeviceConfig(const DeviceConfigRecord& record)
{
    m_controller->SetDeviceConfig(record);
}

NTSTATUS EngineControllerLink::SetSampleRate(ULONG configId, ULONG rateIndex)
{
    return m_controller->SetSampleRate(configId, rateIndex);
}

VOID EngineControllerLink::SetStreaming(ULONG code)
{
    m_controller->SetStreaming(code);
}

ULONG EngineControllerLink::GetFixedValue()
{
    return m_controller->GetFixedValue();
}

LONG EngineControllerLink::GetCallbackDelay()
{
    return m_controller->GetCallbackDelay();
}

// The packet length is stored before the transport is asked for the microframe, so it is set even
// when the returned status is a failure. With 8 microframes to a frame, 8 packets per frame give 1
// and a single packet gives 8.
NTSTATUS EngineControllerLink::GetBusPosition(ULONG* microframe, ULONG* packetMicroframes)
{
    UsbTransport& transport = m_controller->Transport();
    *packetMicroframes = AudioEngine::MicroframesPerFrame / transport.PacketsPerFrame();
    return transport.GetCurrentMicroframe(microframe);
}

// Members are built in the order the class declares them, so the link exists before the engine
// takes its address, and the engine before the router does. Destruction runs the other way. Keep
// the declaration order when adding members.
AudioEngineSide::AudioEngineSide(UsbDeviceController* controller)
    : m_controllerLink(controller), m_engine(&m_controllerLink), m_router(&m_engine)
{
}

HRESULT AudioEngineSide::ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex)
{
    return m_engine.ConfigureEngine(record, rateIndex);
}

ULONG AudioEngineSide::GetRateInfo(ULONG* configId, ULONG* rateIndex)
{
    return m_engine.GetRateInfo(configId, rateIndex);
}

ULONG AudioEngineSide::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    return m_engine.RequestSampleRate(configId, rateIndex);
}

void AudioEngineSide::OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate)
{
    m_engine.OnSampleRateRefused(configId, rateIndex, runningRate);
}

void AudioEngineSide::GetConfig(DeviceConfigRecord* record)
{
    m_engine.GetConfig(record);
}

void AudioEngineSide::SetStartupWindow(ULONG)
{
    // The engine's input processing has no start-up state to bound.
}

void AudioEngineSide::ResetStreamState(bool restart)
{
    m_engine.ResetStreamState(restart);
}

void AudioEngineSide::ResetRings()
{
    m_engine.ResetRings();
}

void AudioEngineSide::NotifyRouter(ULONG code, ULONG rate, ULONG maxFramesPerMillisecond)
{
    m_router.Notify(code, rate, maxFramesPerMillisecond);
}

bool AudioEngineSide::IsRouterRunning()
{
    return m_router.IsRunning();
}

// The result is in whole milliseconds, rounded down. With 48 frames per millisecond, a ring of
// 2112 frames and, say, 32 safety frames, 64 + 96 = 160 frames are reserved and (2112 - 160) / 48
// gives 40.
LONG AudioEngineSide::LargestCallbackDelay(ULONG framesPerMillisecond)
{
    // A writer a period ahead of the write-ahead needs the period and the safety frames free before the
    // read point, and the packets the device is reading vary by up to a millisecond of frames either way.
    DeviceConfigRecord config;
    m_engine.GetConfig(&config);
    const ULONG reserved = 2 * config.SafetyFrames + 2 * framesPerMillisecond;
    const ULONG length = m_engine.RingLength();
    // A rate of 0 would divide by zero, and a ring shorter than the reserve would wrap the
    // unsigned subtraction to a huge delay.
    if (framesPerMillisecond == 0 || length <= reserved)
    {
        return 0;
    }
    return static_cast<LONG>((length - reserved) / framesPerMillisecond);
}

LONG AudioEngineSide::ProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                                   ULONG consumedFrames, ULONG lead)
{
    return m_engine.EngineProcessInput(frameNumber, inputBuffers, inputFrames, flags, consumedFrames, lead);
}

void AudioEngineSide::ProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup, PVOID* packet,
                                    ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames)
{
    m_engine.EngineProcessOutput(frameNumber, packetFrames, outputGroup, packet, forceCopy,
                                 previousStartFrame, previousFrames);
}

// The engine finds the buffer by channel pair and address, so the frame arguments are dropped.
void AudioEngineSide::ReleaseOutputBuffer(ULONG, ULONG, ULONG channelPair, PVOID buffer)
{
    m_engine.ReleaseOutputBuffer(channelPair, buffer);
}

// One entry serves both directions: values is the source when write is set and the destination
// otherwise. The cast changes only the signedness of the 64-bit entries, so negative gains keep
// their bits.
bool AudioEngineSide::CopyMatrixRow(ULONG row, ULONG firstColumn, ULONG columnCount, ULONGLONG* values,
                                    bool write)
{
    auto* gains = reinterpret_cast<LONG64*>(values);
    const HRESULT status = write ? m_engine.WriteMatrixWindow(row, firstColumn, columnCount, gains)
                                 : m_engine.ReadMatrixWindow(row, firstColumn, columnCount, gains);
    // Any non-negative HRESULT counts as success; the caller does not learn which code it was.
    return status >= 0;
}

void AudioEngineSide::ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries)
{
    m_engine.ReadMeters(table, peaks, maxEntries);
}

bool AudioEngineSide::GetEngineSwitch()
{
    return m_engine.GetEngineSwitch();
}

HRESULT AudioEngineSide::SetEngineSwitch(bool on)
{
    return m_engine.SetEngineSwitch(on);
}

// The destructor is private, so owners end the object here. It must have been allocated with new,
// and neither it nor a reference from Engine() or Router() may be used afterwards.
void AudioEngineSide::Teardown()
{
    delete this;
}
