// The driver object: one per CreateInstance, implementing the ASIO driver interface for the host.
#pragma once

#include "ComUnknownBase.h"

#include <AsioDriverInterface.h>

#include <atomic>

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
    explicit AsioComObject(IUnknown* outer);
    ~AsioComObject() override;

    static constexpr int kErrorTextBytes = 128;

    void SetErrorText(const char* text);

    // 1 when the constructor opened at least one device, else 0.
    int openDeviceResult_ = 0;
    char errorText_[kErrorTextBytes] = {};
    std::atomic<bool> initialised_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> timeInfoMode_{false};
    std::atomic<bool> hardwarePosition_{false};
    std::atomic<bool> privateSelectors_{false};
    std::atomic<AsioLong> privateValue_{0};
    std::atomic<AsioLong> statusPollCount_{0};
};

} // namespace tessel::asio
