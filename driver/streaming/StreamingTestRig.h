// The streaming side of a device on the simulated Tessel, with a client of its stream router that plays a
// counting signal into the output and follows it in the captured input; the device loops its playback
// back to its capture after a fixed delay.
#pragma once

#include "streaming/AudioEngineSide.h"
#include "testing/DeviceRig.h"
#include "streaming/StreamingParts.h"
#include "streaming/UsbStreaming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tessel::driver_test
{

constexpr ULONG LoopbackBufferFrames = 256;
constexpr uint32_t LoopbackDelayFrames = 100;

// Frame k of the counting signal: channel c carries ((2k + c) mod 2^24) in its upper 24 bits, as the
// device's own counter does.
inline LONG CounterSample(uint64_t frame, ULONG channel)
{
    return static_cast<LONG>(static_cast<ULONG>((2 * frame + channel) & 0xFFFFFF) << 8);
}

// The counter frame whose left sample this is.
inline uint64_t CounterFrame(LONG left)
{
    return (static_cast<ULONG>(left) >> 8) / 2;
}

// Plays the counter one period at a time and checks that it comes back whole. Runs in the completions.
class LoopbackClient final : public ClientNodeOwner
{
public:
    LoopbackClient(StreamRouter& router, AudioEngine& engine);

    VOID OnPeriodComplete(ClientNode* node) override;
    VOID OnConfigurationChanged(ClientNode*, ULONG) override {}
    // After a restart of the stream the signal is followed afresh.
    VOID OnNotify(ClientNode*, ULONG flags) override;

    bool Locked() const { return m_locked; }
    // Since the stream last (re)started.
    uint64_t CheckedFrames() const { return m_checked; }
    uint64_t TotalCheckedFrames() const { return m_totalChecked; }
    uint64_t Mismatches() const { return m_mismatches; }
    int64_t Latency() const { return m_latency; }

private:
    void Play();
    void Check(const std::vector<LONG>& captured);

    StreamRouter& m_router;
    AudioEngine& m_engine;
    std::vector<LONG> m_halves[2];
    std::vector<LONG> m_played;
    ULONG m_half = 0;
    bool m_handed = false;
    LONG m_position = -1;
    uint64_t m_playedFrames = 0;
    uint64_t m_capturedFrames = 0;
    std::atomic<bool> m_relock{false};
    std::atomic<bool> m_locked{false};
    uint64_t m_expected = 0;
    std::atomic<int64_t> m_latency{0};
    std::atomic<uint64_t> m_checked{0};
    std::atomic<uint64_t> m_totalChecked{0};
    std::atomic<uint64_t> m_mismatches{0};
};

// A started device built with the driver's streaming side.
class StreamingRig
{
public:
    explicit StreamingRig(sim::TesselDescriptorOptions options = {});
    ~StreamingRig();

    DeviceRig& Rig() { return *m_rig; }
    AudioEngineSide& Side() { return *m_side; }
    IsochronousTransfers& Transfers() { return m_streaming->Transfers(); }

    void SelectRate(ULONG rate);
    // Attaches the loopback client, which starts streaming.
    LoopbackClient& Attach();
    void Detach();

private:
    std::unique_ptr<DeviceRig> m_rig;
    AudioEngineSide* m_side = nullptr;
    UsbStreaming* m_streaming = nullptr;
    std::unique_ptr<LoopbackClient> m_client;
    ClientNode* m_node = nullptr;
};

} // namespace tessel::driver_test
