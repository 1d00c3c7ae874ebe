// A recording streaming side for the lifecycle tests: the engine keeps the configuration and the
// rate the way the driver's engine does and records what the controller asks of it; the transfers
// select and deselect the real streaming interfaces but move no audio.
#pragma once

#include "usb/StreamingLinks.h"
#include "usb/UsbTransport.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// Only pointers to it are used here, so a declaration is enough.
class UsbDeviceController;

// The mutex guards the configuration, the rate and the router codes. The public counters are
// atomic instead, so a test can read them while the controller is working. The audio calls move no
// data and give fixed answers.
class TestEngine final : public AudioEngineLink
{
public:
    explicit TestEngine(UsbDeviceController* controller) : m_controller(controller) {}

    HRESULT ConfigureEngine(const DeviceConfigRecord& record, ULONG rateIndex) override;
    ULONG GetRateInfo(ULONG* configId, ULONG* rateIndex) override;
    ULONG RequestSampleRate(ULONG* configId, ULONG rateIndex) override;
    void OnSampleRateRefused(ULONG configId, ULONG rateIndex, ULONG runningRate) override;
    void GetConfig(DeviceConfigRecord* record) override;
    void SetStartupWindow(ULONG milliseconds) override { startupWindow = milliseconds; }
    void ResetStreamState(bool) override { ++streamStateResets; }
    // ConfigureEngine calls this too, so the count includes one reset for each accepted
    // configuration.
    void ResetRings() override { ++ringResets; }
    void NotifyRouter(ULONG code, ULONG, ULONG) override;
    bool IsRouterRunning() override { return false; }
    LONG LargestCallbackDelay(ULONG) override { return 0x7FFFFFFF; } // no rings to outgrow
    LONG ProcessInput(ULONG, PVOID*, ULONG, ULONG, ULONG, ULONG) override { return 1; }
    void ProcessOutput(ULONG, ULONG, ULONG, PVOID*, ULONG, ULONG, ULONG) override {}
    void ReleaseOutputBuffer(ULONG, ULONG, ULONG, PVOID) override {}
    bool CopyMatrixRow(ULONG, ULONG, ULONG, ULONGLONG*, bool) override { return false; }
    void ReadMeters(ULONG, ULONG*, ULONG) override {}
    bool GetEngineSwitch() override { return false; }
    HRESULT SetEngineSwitch(bool) override { return E_FAIL; }
    // The object must come from new and must not be touched after this call.
    void Teardown() override { delete this; }

    std::vector<ULONG> RouterCodes();

    std::atomic<ULONG> startupWindow{0};
    std::atomic<int> streamStateResets{0};
    std::atomic<int> ringResets{0};
    std::atomic<int> configurations{0};

private:
    // Not owned; it must stay alive for as long as the engine may call it.
    UsbDeviceController* m_controller;
    std::mutex m_lock;
    DeviceConfigRecord m_config{};
    // Index and rate change together under the lock; the rate stays 0 until a configuration with
    // rates arrives.
    ULONG m_rateIndex = 0;
    ULONG m_rate = 0;
    std::vector<ULONG> m_routerCodes;
};

// Starting and stopping transfers reaches the transport. The MIDI pipe calls just change the
// fields below, so a test can see what was requested without any MIDI transfer taking place.
class TestStreaming final : public UsbStreamingLink
{
public:
    explicit TestStreaming(UsbTransport* transport) : m_transport(transport) {}

    NTSTATUS StartTransfers(const UsbStreamCallbacks& callbacks, ULONG holdBack) override;
    NTSTATUS StopTransfers() override;
    bool IsRunning() override { return running; }
    ULONGLONG FramesTransferred() override { return 0; }
    LONG GetCallbackDelay() override { return delay; }
    void SetCallbackDelay(LONG value) override { delay = value; }
    // Routine and context are kept as a pair so that a test can feed MIDI input by calling the
    // routine itself; no pipe is read here.
    void SetMidiInputCallback(void (*routine)(PVOID, PVOID, ULONG), PVOID context) override
    {
        midiInput = routine;
        midiInputContext = context;
    }
    // The count adds up over starts and a stop does not clear it: two starts of 4 leave 8.
    NTSTATUS StartMidiReads(UsbPipe*, ULONG count) override
    {
        midiReads += static_cast<int>(count);
        midiPipesStarted = true;
        return STATUS_SUCCESS;
    }
    NTSTATUS StopMidiPipes() override
    {
        midiPipesStarted = false;
        return STATUS_SUCCESS;
    }
    bool MidiPipesStarted() override { return midiPipesStarted; }
    LONG QueueMidiOutPacket(const UCHAR*, ULONG) override { return 0; }
    NTSTATUS FlushMidiOut() override
    {
        ++flushes;
        return STATUS_SUCCESS;
    }
    // No output packet is held, so no pipe is pending and none has transfers in flight.
    UsbPipe* PendingMidiOutPipe() override { return nullptr; }
    ULONG MidiOutTransfersInFlight(UsbPipe*) override { return 0; }
    void Teardown() override { delete this; }

    std::atomic<bool> running{false};
    std::atomic<LONG> delay{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<ULONG> lastHoldBack{0};
    // Starts out equal to STATUS_SUCCESS, so it says something only once starts is above 0.
    std::atomic<NTSTATUS> lastSelectStatus{0};
    std::atomic<int> midiReads{0};
    std::atomic<int> flushes{0};
    std::atomic<bool> midiPipesStarted{false};
    // What the controller installed for MIDI input.
    void (*midiInput)(PVOID context, PVOID data, ULONG bytes) = nullptr;
    PVOID midiInputContext = nullptr;

private:
    UsbTransport* m_transport;
};

// Has nothing to send and only logs its input. The lock covers the appends to the two public
// vectors, but a test reads them directly and so must do that while no controller call can append.
class TestMidiSide final : public MidiDeviceSideLink
{
public:
    HRESULT ApplyMidiConfig(const MidiConfigRecord& record) override;
    void GetMidiConfig(MidiConfigRecord* record) override { *record = m_config; }
    ULONG OutputStreamCount() override { return outputStreams; }
    bool IsSinkActive() override { return true; }
    // Logs the request and reports that there is no packet, without writing the packet or the
    // flag, so the caller must go by the status.
    NTSTATUS NextOutputPacket(ULONG port, LONGLONG deadline, UCHAR*, bool*) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        portsAsked.push_back({deadline, port});
        return STATUS_NO_MORE_ENTRIES;
    }
    // Four bytes must be readable at packet, whatever the event's own length. Cable 1 with bytes
    // 9, 144, 60, 100 is logged as {1, 9, 144, 60, 100}.
    LONG DeliverInput(LONGLONG, ULONG cable, const UCHAR* packet) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        inputPackets.push_back({cable, packet[0], packet[1], packet[2], packet[3]});
        return 0;
    }
    void Reset() override {}
    void Teardown() override { delete this; }

    // Every input event delivered: {cable, code index number, three bytes}.
    std::vector<std::array<ULONG, 5>> inputPackets;
    // The output streams the side holds, and every port asked for a packet with the deadline of the
    // controller's pass (one deadline per pass of the timer).
    std::atomic<ULONG> outputStreams{1};
    std::vector<std::pair<LONGLONG, ULONG>> portsAsked;

private:
    std::mutex m_lock;
    MidiConfigRecord m_config{};
};

// The last parts created, for the test to inspect.
struct TestStreamingSide
{
    // These pointers do not own the parts and dangle once Teardown has run.
    TestEngine* Engine;
    TestStreaming* Streaming;
    TestMidiSide* Midi;
};
extern TestStreamingSide LastTestStreamingSide;

// Ownership passes to the caller through parts; each part is released by its own Teardown.
NTSTATUS CreateTestStreamingParts(UsbDeviceController* controller, UsbTransport* transport,
                                  StreamingParts* parts);
