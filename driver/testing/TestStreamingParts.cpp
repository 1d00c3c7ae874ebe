/*
 * Records what the controller asks for while keeping enough state to answer it. Creation builds
 * the three parts and publishes them in LastTestStreamingSide; configuration and rate changes then
 * pass through TestEngine to the controller, while TestStreaming switches the transport's
 * interfaces. The engine's lock covers its own fields and is released around controller calls, so
 * a call back into the engine does not deadlock.
 */
#include "testing/TestStreamingParts.h"

#include "usb/UsbDeviceController.h"

TestStreamingSide LastTestStreamingSide;

HRESULT TestEngine::ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex)
{
    if (m_controller->IsStreaming())
    {
        return E_FAIL;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ULONG index = 0;
        // 0xFFFFFFFF keeps the present rate: at 48000 with a new list of 44100, 48000 the index
        // becomes 1. A rate absent from the list, or an index beyond it, falls back to entry 0.
        if (rateIndex == 0xFFFFFFFF)
        {
            for (ULONG i = 0; i < record.SampleRateCount; ++i)
            {
                if (record.SampleRates[i] == m_rate)
                {
                    index = i;
                }
            }
        }
        else if (rateIndex < record.SampleRateCount)
        {
            index = rateIndex;
        }
        // The arrays the record points to are not copied and must outlive its use here.
        m_config = record;
        m_rateIndex = index;
        m_rate = record.SampleRateCount ? record.SampleRates[index] : 0;
    }
    ++configurations;
    ResetRings();
    m_controller->SetDeviceConfig(record);
    return S_OK;
}

ULONG TestEngine::GetRateInfo(ULONG* configId, ULONG* rateIndex)
{
    std::lock_guard<std::mutex> hold(m_lock);
    *configId = m_config.ConfigId;
    *rateIndex = m_rateIndex;
    return m_rate;
}

ULONG TestEngine::RequestSampleRate(ULONG* configId, ULONG rateIndex)
{
    ULONG current;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An outdated configuration, an index out of range or the rate already selected leads to
        // no device request; the caller gets the current configuration ID and rate back.
        if (*configId != m_config.ConfigId || rateIndex >= m_config.SampleRateCount ||
            rateIndex == m_rateIndex)
        {
            *configId = m_config.ConfigId;
            return m_rate;
        }
        current = m_rate;
    }
    if (NT_SUCCESS(m_controller->SetSampleRate(*configId, rateIndex)))
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_rateIndex = rateIndex;
        m_rate = m_config.SampleRates[rateIndex];
        current = m_rate;
    }
    return current;
}

void TestEngine::OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A refusal of a choice that has since been replaced must not undo the newer one.
    if (configId != m_config.ConfigId || rateIndex != m_rateIndex)
    {
        return;
    }
    for (ULONG i = 0; i < m_config.SampleRateCount; ++i)
    {
        if (m_config.SampleRates[i] == runningRate)
        {
            m_rateIndex = i;
            m_rate = runningRate;
        }
    }
}

void TestEngine::GetConfig(DeviceConfigRecord* record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    *record = m_config;
}

void TestEngine::NotifyRouter(ULONG code, ULONG, ULONG)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_routerCodes.push_back(code);
}

std::vector<ULONG> TestEngine::RouterCodes()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_routerCodes;
}

NTSTATUS TestStreaming::StartTransfers(const UsbStreamCallbacks&, ULONG holdBack)
{
    const NTSTATUS status = m_transport->SelectStreamingInterfaces(true);
    lastSelectStatus = status;
    lastHoldBack = holdBack;
    // Failed starts count too; only running depends on the status.
    ++starts;
    running = NT_SUCCESS(status);
    return status;
}

NTSTATUS TestStreaming::StopTransfers()
{
    // A repeated stop, or one after a failed start, neither counts nor touches the transport.
    if (running)
    {
        ++stops;
        m_transport->SelectStreamingInterfaces(false);
        running = false;
    }
    return STATUS_SUCCESS;
}

HRESULT TestMidiSide::ApplyMidiConfig(const MidiConfigRecord& record)
{
    m_config = record;
    return S_OK;
}

NTSTATUS CreateTestStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                  StreamingParts* parts)
{
    auto* engine = new TestEngine(controller);
    auto* streaming = new TestStreaming(transport);
    auto* midi = new TestMidiSide();
    *parts = StreamingParts{.Engine = engine, .Streaming = streaming, .Midi = midi};
    // The pointers stay usable until each part's Teardown deletes it; the next creation replaces
    // them.
    LastTestStreamingSide = TestStreamingSide{engine, streaming, midi};
    return STATUS_SUCCESS;
}
