#include "streaming/AudioEngineSide.h"

#include "usb/UsbDeviceController.h"

bool EngineControllerLink::IsStreaming()
{
    return controller_->IsStreaming();
}

VOID EngineControllerLink::SetDeviceConfig(const DeviceConfigRecord& record)
{
    controller_->SetDeviceConfig(record);
}

NTSTATUS EngineControllerLink::SetSampleRate(ULONG configId, ULONG rateIndex)
{
    return controller_->SetSampleRate(configId, rateIndex);
}

VOID EngineControllerLink::SetStreaming(ULONG code)
{
    controller_->SetStreaming(code);
}

ULONG EngineControllerLink::GetFixedValue()
{
    return controller_->GetFixedValue();
}

LONG EngineControllerLink::GetCallbackDelay()
{
    return controller_->GetCallbackDelay();
}

NTSTATUS EngineControllerLink::GetBusPosition(ULONG* microframe, ULONG* packetMicroframes)
{
    UsbTransport& transport = controller_->Transport();
    *packetMicroframes = AudioEngine::MicroframesPerFrame / transport.PacketsPerFrame();
    return transport.GetCurrentMicroframe(microframe);
}

AudioEngineSide::AudioEngineSide(UsbDeviceController* controller)
    : controllerLink_(controller), engine_(&controllerLink_), router_(&engine_)
{
}

HRESULT AudioEngineSide::ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex)
{
    return engine_.ConfigureEngine(record, rateIndex);
}

ULONG AudioEngineSide::GetRateInfo(ULONG* configId, ULONG* rateIndex)
{
    return engine_.GetRateInfo(configId, rateIndex);
}

ULONG AudioEngineSide::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    return engine_.RequestSampleRate(configId, rateIndex);
}

void AudioEngineSide::OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate)
{
    engine_.OnSampleRateRefused(configId, rateIndex, runningRate);
}

void AudioEngineSide::GetConfig(DeviceConfigRecord* record)
{
    engine_.GetConfig(record);
}

void AudioEngineSide::SetStartupWindow(ULONG)
{
    // The engine's input processing has no start-up state to bound.
}

void AudioEngineSide::ResetStreamState(bool restart)
{
    engine_.ResetStreamState(restart);
}

void AudioEngineSide::ResetRings()
{
    engine_.ResetRings();
}

void AudioEngineSide::NotifyRouter(ULONG code, ULONG rate, ULONG maxFramesPerMillisecond)
{
    router_.Notify(code, rate, maxFramesPerMillisecond);
}

bool AudioEngineSide::IsRouterRunning()
{
    return router_.IsRunning();
}

LONG AudioEngineSide::LargestCallbackDelay(ULONG framesPerMillisecond)
{
    // A writer a period ahead of the write-ahead needs the period and the safety frames free before the
    // read point, and the packets the device is reading vary by up to a millisecond of frames either way.
    DeviceConfigRecord config;
    engine_.GetConfig(&config);
    const ULONG reserved = 2 * config.SafetyFrames + 2 * framesPerMillisecond;
    const ULONG length = engine_.RingLength();
    if (framesPerMillisecond == 0 || length <= reserved)
    {
        return 0;
    }
    return static_cast<LONG>((length - reserved) / framesPerMillisecond);
}

LONG AudioEngineSide::ProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                                   ULONG consumedFrames, ULONG lead)
{
    return engine_.EngineProcessInput(frameNumber, inputBuffers, inputFrames, flags, consumedFrames, lead);
}

void AudioEngineSide::ProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup, PVOID* packet,
                                    ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames)
{
    engine_.EngineProcessOutput(frameNumber, packetFrames, outputGroup, packet, forceCopy, previousStartFrame,
                                previousFrames);
}

void AudioEngineSide::ReleaseOutputBuffer(ULONG, ULONG, ULONG channelPair, PVOID buffer)
{
    engine_.ReleaseOutputBuffer(channelPair, buffer);
}

bool AudioEngineSide::CopyMatrixRow(ULONG row, ULONG firstColumn, ULONG columnCount, ULONGLONG* values,
                                    bool write)
{
    auto* gains = reinterpret_cast<LONG64*>(values);
    const HRESULT status = write ? engine_.WriteMatrixWindow(row, firstColumn, columnCount, gains)
                                 : engine_.ReadMatrixWindow(row, firstColumn, columnCount, gains);
    return status >= 0;
}

void AudioEngineSide::ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries)
{
    engine_.ReadMeters(table, peaks, maxEntries);
}

bool AudioEngineSide::GetEngineSwitch()
{
    return engine_.GetEngineSwitch();
}

HRESULT AudioEngineSide::SetEngineSwitch(bool on)
{
    return engine_.SetEngineSwitch(on);
}

void AudioEngineSide::Teardown()
{
    delete this;
}
