#include "testing/TestStreamingParts.h"

#include "usb/UsbDeviceController.h"

TestStreamingSide LastTestStreamingSide;

HRESULT TestEngine::ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex)
{
    if (controller_->IsStreaming())
    {
        return E_FAIL;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        ULONG index = 0;
        if (rateIndex == 0xFFFFFFFF)
        {
            for (ULONG i = 0; i < record.SampleRateCount; ++i)
            {
                if (record.SampleRates[i] == rate_)
                {
                    index = i;
                }
            }
        }
        else if (rateIndex < record.SampleRateCount)
        {
            index = rateIndex;
        }
        config_ = record;
        rateIndex_ = index;
        rate_ = record.SampleRateCount ? record.SampleRates[index] : 0;
    }
    ++configurations;
    ResetRings();
    controller_->SetDeviceConfig(record);
    return S_OK;
}

ULONG TestEngine::GetRateInfo(ULONG* configId, ULONG* rateIndex)
{
    std::lock_guard<std::mutex> hold(lock_);
    *configId = config_.ConfigId;
    *rateIndex = rateIndex_;
    return rate_;
}

ULONG TestEngine::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    ULONG current;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (*configId != config_.ConfigId || rateIndex >= config_.SampleRateCount || rateIndex == rateIndex_)
        {
            *configId = config_.ConfigId;
            return rate_;
        }
        current = rate_;
    }
    if (NT_SUCCESS(controller_->SetSampleRate(*configId, rateIndex)))
    {
        std::lock_guard<std::mutex> hold(lock_);
        rateIndex_ = rateIndex;
        rate_ = config_.SampleRates[rateIndex];
        current = rate_;
    }
    return current;
}

void TestEngine::OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (configId != config_.ConfigId || rateIndex != rateIndex_)
    {
        return;
    }
    for (ULONG i = 0; i < config_.SampleRateCount; ++i)
    {
        if (config_.SampleRates[i] == runningRate)
        {
            rateIndex_ = i;
            rate_ = runningRate;
        }
    }
}

void TestEngine::GetConfig(DeviceConfigRecord* record)
{
    std::lock_guard<std::mutex> hold(lock_);
    *record = config_;
}

void TestEngine::NotifyRouter(ULONG code, ULONG, ULONG)
{
    std::lock_guard<std::mutex> hold(lock_);
    routerCodes_.push_back(code);
}

std::vector<ULONG> TestEngine::RouterCodes()
{
    std::lock_guard<std::mutex> hold(lock_);
    return routerCodes_;
}

NTSTATUS TestStreaming::StartTransfers(const UsbStreamCallbacks&, ULONG holdBack)
{
    const NTSTATUS status = transport_->SelectStreamingInterfaces(true);
    lastSelectStatus = status;
    lastHoldBack = holdBack;
    ++starts;
    running = NT_SUCCESS(status);
    return status;
}

NTSTATUS TestStreaming::StopTransfers()
{
    if (running)
    {
        ++stops;
        transport_->SelectStreamingInterfaces(false);
        running = false;
    }
    return STATUS_SUCCESS;
}

HRESULT TestMidiSide::ApplyMidiConfig(const MidiConfigRecord& record)
{
    config_ = record;
    return S_OK;
}

NTSTATUS CreateTestStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                  StreamingParts* parts)
{
    auto* engine = new TestEngine(controller);
    auto* streaming = new TestStreaming(transport);
    auto* midi = new TestMidiSide();
    *parts = StreamingParts{.Engine = engine, .Streaming = streaming, .Midi = midi};
    LastTestStreamingSide = TestStreamingSide{engine, streaming, midi};
    return STATUS_SUCCESS;
}
