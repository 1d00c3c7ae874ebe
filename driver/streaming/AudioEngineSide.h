// The audio engine of a device with its stream router, as the USB device controller sees them: the
// engine's link to the controller, and the controller's link to the engine. The wave and ASIO sides
// reach the router and the engine of a device through this object.
#pragma once

#include "midi/MidiDeviceSide.h"
#include "usb/StreamingLinks.h"
#include "router/StreamRouter.h"

class UsbDeviceController;

// The controller operations the engine calls, forwarded to the device's controller.
class EngineControllerLink final : public AudioEngineController
{
public:
    explicit EngineControllerLink(UsbDeviceController* controller) : m_controller(controller) {}

    bool IsStreaming() override;
    VOID SetDeviceConfig(const DeviceConfigRecord& record) override;
    NTSTATUS SetSampleRate(ULONG configId, ULONG rateIndex) override;
    VOID SetStreaming(ULONG code) override;
    ULONG GetFixedValue() override;
    LONG GetCallbackDelay() override;
    NTSTATUS GetBusPosition(ULONG* microframe, ULONG* packetMicroframes) override;

private:
    UsbDeviceController* m_controller;
};

class AudioEngineSide final : public AudioEngineLink, public RouterPoolObject
{
public:
    explicit AudioEngineSide(UsbDeviceController* controller);
    AudioEngineSide(const AudioEngineSide&) = delete;
    AudioEngineSide& operator=(const AudioEngineSide&) = delete;

    // The engine link of a device whose streaming side CreateStreamingParts built.
    static AudioEngineSide* FromLink(AudioEngineLink* link) { return static_cast<AudioEngineSide*>(link); }

    AudioEngine& Engine() { return m_engine; }
    StreamRouter& Router() { return m_router; }

    // AudioEngineLink
    HRESULT ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex) override;
    ULONG GetRateInfo(ULONG* configId, ULONG* rateIndex) override;
    ULONG RequestSampleRate(ULONG* configId, ULONG rateIndex) override;
    void OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate) override;
    void GetConfig(DeviceConfigRecord* record) override;
    void SetStartupWindow(ULONG milliseconds) override;
    void ResetStreamState(bool restart) override;
    void ResetRings() override;
    void NotifyRouter(ULONG code, ULONG rate, ULONG maxFramesPerMillisecond) override;
    bool IsRouterRunning() override;
    LONG LargestCallbackDelay(ULONG framesPerMillisecond) override;
    LONG ProcessInput(ULONG frameNumber, PVOID* inputBuffers, ULONG inputFrames, ULONG flags,
                      ULONG consumedFrames, ULONG lead) override;
    void ProcessOutput(ULONG frameNumber, ULONG packetFrames, ULONG outputGroup, PVOID* packet,
                       ULONG forceCopy, ULONG previousStartFrame, ULONG previousFrames) override;
    void ReleaseOutputBuffer(ULONG frameNumber, ULONG frames, ULONG channelPair, PVOID buffer) override;
    bool CopyMatrixRow(ULONG row, ULONG firstColumn, ULONG columnCount, ULONGLONG* values,
                       bool write) override;
    void ReadMeters(ULONG table, ULONG* peaks, ULONG maxEntries) override;
    bool GetEngineSwitch() override;
    HRESULT SetEngineSwitch(bool on) override;
    void Teardown() override;

private:
    ~AudioEngineSide() = default;

    EngineControllerLink m_controllerLink;
    AudioEngine m_engine;
    StreamRouter m_router;
};
