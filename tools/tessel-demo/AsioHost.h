// The demo's ASIO host: finds the ASIO driver in the registry's ASIO driver list, creates it through COM,
// reads what it offers, and streams two inputs and two outputs: an impulse train and a sine go out, the
// inputs are recorded.
//
// ASIO callbacks carry no context, so a process has one active host at a time, as every ASIO host does.
#pragma once

#include "TestSignals.h"

#include <AsioDriverInterface.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessel::demo
{

struct DriverFacts
{
    std::string registeredName; // the driver's key in the ASIO driver list
    std::string name;           // as the driver reports it
    AsioLong version = 0;
    AsioLong inputs = 0;
    AsioLong outputs = 0;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    AsioLong minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    double currentRate = 0;
    std::vector<std::pair<uint32_t, bool>> rates; // rate, accepted
};

// What the host saw while streaming.
struct StreamStats
{
    uint64_t switches = 0;   // buffer switches delivered
    uint64_t missed = 0;     // buffer halves the device began that the host never got
    uint64_t outOfOrder = 0; // a half delivered twice in a row
    std::map<AsioLong, uint64_t>
        messages;             // asioMessage selectors the driver sent while streaming, and how often
    AsioLong statusReads = 0; // times the driver had status news for the host
    double threadCpuPerSwitchUs =
        0;                     // CPU time of the buffer-switch thread per switch, outside the host's work
    double threadCpuMaxUs = 0; // the largest of them
    double processCpuPerSwitchUs = 0; // CPU time of the whole process per switch
};

class AsioHost
{
public:
    AsioHost();
    ~AsioHost();
    AsioHost(const AsioHost&) = delete;
    AsioHost& operator=(const AsioHost&) = delete;

    // Finds `name` in the ASIO driver list, creates the driver and initialises it. False with `error` set
    // when any step fails.
    bool Load(const std::string& name, std::string& error);
    DriverFacts Facts(const std::vector<uint32_t>& rates);

    // Sets the rate, asks for status messages and the device's sample position, and creates buffers for two
    // inputs and two outputs. `recordFrames` is how much input is kept.
    bool Prepare(uint32_t rate, uint32_t bufferFrames, uint64_t recordFrames, std::string& error);
    std::optional<std::pair<AsioLong, AsioLong>> Latencies();
    bool Start(std::string& error);
    // The device's sample position (frames since start), read from the driver.
    std::optional<uint64_t> DevicePosition();
    // Buffer halves the device has begun since start: its position in whole or partly filled buffers.
    std::optional<uint64_t> DeviceHalves();
    uint64_t Switches() const { return switches_.load(std::memory_order_acquire); }
    // Waits until `count` switches have been delivered; false when `timeout` passes first.
    bool WaitForSwitches(uint64_t count, std::chrono::milliseconds timeout);
    // asioMessage calls since start.
    uint64_t Messages();
    // The asioMessage selectors since start in the order they came, each with the frames of the buffer
    // switches completed by then.
    std::vector<std::pair<AsioLong, uint64_t>> MessageLog();
    // While held, the host sits in its buffer switch, as a host too slow for the device would; the driver
    // goes on.
    void HoldSwitches(bool hold);
    // Stops streaming; answers what streaming looked like (the caller judges what was missed).
    StreamStats Stop();
    // Frees the buffers and releases the driver.
    void Unload();

    uint32_t BufferFrames() const { return bufferFrames_; }
    uint32_t Rate() const { return rate_; }
    const ImpulseTrain& Impulses() const { return impulses_; }
    // The recorded inputs, `Switches() x BufferFrames()` frames at most (read after Stop).
    std::span<const int32_t> Recorded(int channel) const;

private:
    static void OnBufferSwitch(AsioLong index, AsioBool directProcess);
    static AsioTime* OnBufferSwitchTimeInfo(AsioTime* time, AsioLong index, AsioBool directProcess);
    static void OnSampleRateDidChange(AsioSampleRate rate);
    static AsioLong OnAsioMessage(AsioLong selector, AsioLong value, void* message, double* opt);
    void Process(AsioLong index);
    AsioLong Message(AsioLong selector, AsioLong value);

    static std::atomic<AsioHost*> active_;

    IAsio* driver_ = nullptr;
    bool comInitialised_ = false;
    bool buffersCreated_ = false;
    bool running_ = false;
    AsioCallbacks callbacks_{};
    std::array<AsioBufferInfo, 4> buffers_{}; // inputs 0 and 1, outputs 0 and 1
    uint32_t rate_ = 0;
    uint32_t bufferFrames_ = 0;
    ImpulseTrain impulses_{1};
    std::optional<SineWave> sine_;

    // Written by the buffer-switch thread; published to others by `switches_`.
    std::array<std::vector<int32_t>, 2> recorded_;
    uint64_t recordFrames_ = 0;
    uint64_t frame_ = 0;
    AsioLong lastIndex_ = -1;
    uint64_t outOfOrder_ = 0;
    int64_t lastThreadCpuNs_ = -1;
    int64_t threadCpuNs_ = 0;
    int64_t threadCpuMaxNs_ = 0;
    uint64_t threadCpuSamples_ = 0;
    std::atomic<uint64_t> switches_{0};
    std::mutex switchLock_;
    std::condition_variable switched_;

    std::mutex holdLock_;
    std::condition_variable holdChanged_;
    bool hold_ = false;

    std::mutex messageLock_;
    std::map<AsioLong, uint64_t> messages_;
    std::vector<std::pair<AsioLong, uint64_t>> messageLog_;
    int64_t processCpuAtStartNs_ = 0;
};

} // namespace tessel::demo
