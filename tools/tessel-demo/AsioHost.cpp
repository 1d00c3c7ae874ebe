/*
 * Runs an ASIO driver as a small host that plays test signals on two outputs while recording two
 * inputs. The order is Load, Prepare, Start, Stop, Unload, and the facts and latencies are asked
 * in between. The driver's callbacks carry no context, so they find the host through one
 * process-wide pointer, which limits streaming to one host at a time. The driver's thread does the
 * audio work in Process and publishes a switch count, on which the controlling thread waits and
 * from which it works out how much recording is complete.
 */
#include "AsioHost.h"

#include <objbase.h>
#include <windows.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tessel::demo
{

namespace
{

// The driver's own diagnostics selectors of `future`.
constexpr AsioLong kSelectorStatusReads = 0x44673031;    // "Dg01": status reads since the last ask
constexpr AsioLong kSelectorDevicePosition = 0x44673033; // "Dg03": positions from the device
constexpr AsioLong kSelectorStatusMessages = 0x50543035; // "PT05": report status flags as messages

// Reads a CPU-time clock, of the process or of the calling thread, in nanoseconds; readings serve
// as differences, and thread readings compare only within one thread.
int64_t CpuNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Codes without a name here, ASE_SUCCESS among them, come out as their number.
std::string AsioErrorText(AsioError error)
{
    switch (error)
    {
    case ASE_OK:
        return "ASE_OK";
    case ASE_NotPresent:
        return "ASE_NotPresent";
    case ASE_HWMalfunction:
        return "ASE_HWMalfunction";
    case ASE_InvalidParameter:
        return "ASE_InvalidParameter";
    case ASE_InvalidMode:
        return "ASE_InvalidMode";
    case ASE_NoClock:
        return "ASE_NoClock";
    case ASE_NoMemory:
        return "ASE_NoMemory";
    default:
        return std::to_string(error);
    }
}

} // namespace

// Claimed in Prepare and given up in Unload, both by compare-and-exchange, so one host cannot take
// or clear another's claim.
std::atomic<AsioHost*> AsioHost::active_{nullptr};

// createBuffers receives the address of this table, so the host must stay in place until its
// buffers are disposed of.
AsioHost::AsioHost()
{
    callbacks_.bufferSwitch = &AsioHost::OnBufferSwitch;
    callbacks_.sampleRateDidChange = &AsioHost::OnSampleRateDidChange;
    callbacks_.asioMessage = &AsioHost::OnAsioMessage;
    callbacks_.bufferSwitchTimeInfo = &AsioHost::OnBufferSwitchTimeInfo;
}

AsioHost::~AsioHost()
{
    Unload();
}

// A failure may leave COM initialised or a driver object held; Unload, which the destructor also
// calls, releases whatever was reached.
bool AsioHost::Load(const std::string& name, std::string& error)
{
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize; a failed call must not get one, hence the flag.
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!comInitialised_)
    {
        error = "COM could not be initialised";
        return false;
    }

    // The ASIO driver list: HKLM\SOFTWARE\ASIO\<driver> with the driver's class identifier.
    const std::string key = "SOFTWARE\\ASIO\\" + name;
    HKEY entry = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS)
    {
        error = "no ASIO driver \"" + name + "\" is registered";
        return false;
    }
    char text[64] = {};
    // One byte less than the array, because a registry string may be stored without its
    // terminator; the zeroed last byte then ends it.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LSTATUS read =
        RegQueryValueExA(entry, "CLSID", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(entry);
    WCHAR wide[64] = {};
    // Widening character by character is enough for a class identifier's ASCII text, and the
    // zeroed array supplies the terminator.
    for (size_t i = 0; i < sizeof text && text[i] != 0; ++i)
        wide[i] = static_cast<WCHAR>(text[i]);
    CLSID clsid{};
    // The conversion is tried last, once the value is known to have been read and to be a string.
    if (read != ERROR_SUCCESS || type != REG_SZ || CLSIDFromString(wide, &clsid) != S_OK)
    {
        error = "the ASIO driver list entry of \"" + name + "\" holds no class identifier";
        return false;
    }

    // ASIO hosts ask for the class identifier as the interface identifier.
    const HRESULT created =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver_));
    if (FAILED(created) || driver_ == nullptr)
    {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(created));
        error = std::string("the ASIO driver could not be created (") + code + ")";
        driver_ = nullptr;
        return false;
    }
    // The object is kept when init fails: its error message is still needed here, and Unload
    // releases it later.
    if (driver_->init(nullptr) == 0)
    {
        char message[128] = {};
        driver_->getErrorMessage(message);
        error = std::string("the ASIO driver did not initialise: ") + message;
        return false;
    }
    return true;
}

DriverFacts AsioHost::Facts(const std::vector<uint32_t>& rates)
{
    DriverFacts facts;
    char name[32] = {};
    driver_->getDriverName(name);
    facts.name = name;
    facts.version = driver_->getDriverVersion();
    driver_->getChannels(&facts.inputs, &facts.outputs);
    // Inputs first, then outputs, each in channel order, so a name's place in its list is its
    // channel number.
    for (AsioBool input : {1, 0})
    {
        const AsioLong count = input ? facts.inputs : facts.outputs;
        for (AsioLong channel = 0; channel < count; ++channel)
        {
            AsioChannelInfo info{};
            info.channel = channel;
            info.isInput = input;
            // The placeholder keeps later names in their places when one channel gives no
            // information.
            std::string channelName = "?";
            // strnlen bounds the name in case it fills its array without a terminator.
            if (driver_->getChannelInfo(&info) == ASE_OK)
                channelName.assign(info.name, strnlen(info.name, sizeof info.name));
            (input ? facts.inputNames : facts.outputNames).push_back(channelName);
        }
    }
    driver_->getBufferSize(&facts.minSize, &facts.maxSize, &facts.preferredSize, &facts.granularity);
    driver_->getSampleRate(&facts.currentRate);
    // Asks about each rate without switching the driver to it.
    for (uint32_t rate : rates)
        facts.rates.emplace_back(rate, driver_->canSampleRate(rate) == ASE_OK);
    return facts;
}

bool AsioHost::Prepare(uint32_t rate, uint32_t bufferFrames, uint64_t recordFrames, std::string& error)
{
    AsioSampleRate current = 0;
    // The rate is set only when it differs or cannot be read, so a driver already at the right
    // rate is left undisturbed.
    if (driver_->getSampleRate(&current) != ASE_OK || current != rate)
    {
        const AsioError set = driver_->setSampleRate(rate);
        if (set != ASE_OK)
        {
            error = "the driver refused " + std::to_string(rate) + " Hz (" + AsioErrorText(set) + ")";
            return false;
        }
    }
    rate_ = rate;
    bufferFrames_ = bufferFrames;

    // The first two calls switch a feature on. The third discards its count, which shows that the
    // selector works and starts the count afresh for Stop. The driver's future call reports
    // success as ASE_SUCCESS, not ASE_OK.
    AsioLong on = 1;
    AsioLong count = 0;
    if (driver_->future(kSelectorStatusMessages, &on) != ASE_SUCCESS ||
        driver_->future(kSelectorDevicePosition, &on) != ASE_SUCCESS ||
        driver_->future(kSelectorStatusReads, &count) != ASE_SUCCESS)
    {
        error = "the driver does not offer its status messages and device positions";
        return false;
    }

    impulses_ = ImpulseTrain(ImpulsePeriodFor(rate, bufferFrames));
    sine_.emplace(kSineHz, rate, kSineLevel);
    // Recording space is allocated and zeroed here because the callback must not allocate.
    recordFrames_ = recordFrames;
    for (std::vector<int32_t>& channel : recorded_)
        channel.assign(recordFrames, 0);
    // Process relies on this order: entries 0 and 1 are the inputs, entry 2 the output with the
    // impulses and entry 3 the output with the sine.
    buffers_ = {AsioBufferInfo{1, 0, {}}, AsioBufferInfo{1, 1, {}}, AsioBufferInfo{0, 0, {}},
                AsioBufferInfo{0, 1, {}}};

    // The claim comes before createBuffers because a driver may already send messages from inside
    // that call. It succeeds only on an empty slot, so preparing this host again also needs an
    // Unload first.
    AsioHost* expected = nullptr;
    if (!active_.compare_exchange_strong(expected, this))
    {
        error = "another host is streaming in this process";
        return false;
    }
    const AsioError created = driver_->createBuffers(buffers_.data(), AsioLong(buffers_.size()),
                                                     AsioLong(bufferFrames), &callbacks_);
    if (created != ASE_OK)
    {
        // Gives the claim back, so that another attempt, by this host or another, can succeed.
        active_ = nullptr;
        error = "the driver refused buffers of " + std::to_string(bufferFrames) + " frames (" +
                AsioErrorText(created) + ")";
        return false;
    }
    buffersCreated_ = true;
    return true;
}

// The negative starting values expose a driver that answers ASE_OK without filling in both
// numbers.
std::optional<std::pair<AsioLong, AsioLong>> AsioHost::Latencies()
{
    AsioLong input = -1;
    AsioLong output = -1;
    if (driver_->getLatencies(&input, &output) != ASE_OK || input < 0 || output < 0)
        return std::nullopt;
    return std::pair{input, output};
}

// Everything the callback touches is reset before the driver starts, since the first switch can
// arrive before start returns. Index -1 matches neither half, so the first switch is not counted
// as out of order, and CPU mark -1 says that no callback has ended yet.
bool AsioHost::Start(std::string& error)
{
    frame_ = 0;
    lastIndex_ = -1;
    outOfOrder_ = 0;
    lastThreadCpuNs_ = -1;
    threadCpuNs_ = threadCpuMaxNs_ = 0;
    threadCpuSamples_ = 0;
    switches_ = 0;
    {
        std::lock_guard guard(messageLock_);
        messages_.clear();
        messageLog_.clear();
    }
    processCpuAtStartNs_ = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const AsioError started = driver_->start();
    if (started != ASE_OK)
    {
        error = "the driver did not start (" + AsioErrorText(started) + ")";
        return false;
    }
    running_ = true;
    return true;
}

std::optional<uint64_t> AsioHost::DevicePosition()
{
    AsioSamples position{};
    AsioTimeStamp stamp{};
    if (driver_->getSamplePosition(&position, &stamp) != ASE_OK)
        return std::nullopt;
    // Joins two 32-bit halves: hi 1 and lo 5 give 4294967301.
    return (uint64_t(position.hi) << 32) | position.lo;
}

std::optional<uint64_t> AsioHost::DeviceHalves()
{
    const std::optional<uint64_t> position = DevicePosition();
    if (!position)
        return std::nullopt;
    // Rounds up, so a half that has been begun counts: with 512 frames, position 1024 gives 2 and
    // 1025 gives 3. Prepare must have set a buffer size other than zero.
    return (*position + bufferFrames_ - 1) / bufferFrames_;
}

// The count is the total since Start, not a number of further switches; false means the timeout
// passed first.
bool AsioHost::WaitForSwitches(uint64_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock guard(switchLock_);
    return switched_.wait_for(guard, timeout, [&] { return Switches() >= count; });
}

uint64_t AsioHost::Messages()
{
    std::lock_guard guard(messageLock_);
    uint64_t count = 0;
    for (const auto& entry : messages_)
        count += entry.second;
    return count;
}

// Returns a copy made under the lock, as the driver may add messages meanwhile.
std::vector<std::pair<AsioLong, uint64_t>> AsioHost::MessageLog()
{
    std::lock_guard guard(messageLock_);
    return messageLog_;
}

// While held, the driver's thread blocks at the top of Process and gets no half back; the
// notification on release wakes it to check the flag again.
void AsioHost::HoldSwitches(bool hold)
{
    {
        std::lock_guard guard(holdLock_);
        hold_ = hold;
    }
    holdChanged_.notify_all();
}

StreamStats AsioHost::Stop()
{
    StreamStats stats;
    if (running_)
    {
        // ASIO allows no buffer switch after stop returns, so the counters below have settled.
        driver_->stop();
        running_ = false;
    }
    stats.switches = Switches();
    stats.outOfOrder = outOfOrder_;
    {
        std::lock_guard guard(messageLock_);
        stats.messages = messages_;
    }
    // The count runs from the previous ask, which for the first Stop is the one in Prepare.
    driver_->future(kSelectorStatusReads, &stats.statusReads);
    // There is one sample fewer than switches, as the first has no earlier mark. With 3,000,000 ns
    // over 200 samples the mean is 15 microseconds.
    if (threadCpuSamples_ > 0)
    {
        stats.threadCpuPerSwitchUs = threadCpuNs_ / 1000.0 / double(threadCpuSamples_);
        stats.threadCpuMaxUs = threadCpuMaxNs_ / 1000.0;
    }
    if (stats.switches > 0)
    {
        // Covers every thread of the process from just before the driver's start until now, the
        // host's own signal work included.
        stats.processCpuPerSwitchUs =
            (CpuNs(CLOCK_PROCESS_CPUTIME_ID) - processCpuAtStartNs_) / 1000.0 / double(stats.switches);
    }
    return stats;
}

// Works from any stage and can be repeated, since each step checks and then clears its own state.
// Order matters: streaming stops before the buffers go, and the driver is released before COM is
// shut down.
void AsioHost::Unload()
{
    if (driver_ != nullptr)
    {
        if (running_)
            driver_->stop();
        running_ = false;
        if (buffersCreated_)
            driver_->disposeBuffers();
        buffersCreated_ = false;
        driver_->Release();
        driver_ = nullptr;
    }
    AsioHost* self = this;
    // Clears the slot only if this host holds it, so unloading a host that never prepared leaves a
    // streaming one connected.
    active_.compare_exchange_strong(self, nullptr);
    if (comInitialised_)
        CoUninitialize();
    comInitialised_ = false;
}

// With room for 1000 frames and buffers of 256, at most 3 buffers or 768 frames are shown; after 2
// switches it is 512. The span points into the recording, so the next Prepare can invalidate it.
// Channel is 0 or 1.
std::span<const int32_t> AsioHost::Recorded(int channel) const
{
    // Whole buffers are recorded while they fit.
    const uint64_t frames = std::min<uint64_t>(recordFrames_ / bufferFrames_, Switches()) * bufferFrames_;
    return std::span<const int32_t>(recorded_[size_t(channel)].data(), size_t(frames));
}

void AsioHost::OnBufferSwitch(AsioLong index, AsioBool)
{
    if (AsioHost* host = active_.load(std::memory_order_acquire))
        host->Process(index);
}

// Drivers that use time information call this instead of the plain switch; both lead to the same
// work, and the time structure goes back untouched.
AsioTime* AsioHost::OnBufferSwitchTimeInfo(AsioTime* time, AsioLong index, AsioBool)
{
    if (AsioHost* host = active_.load(std::memory_order_acquire))
        host->Process(index);
    return time;
}

// The callback table needs an entry here, but a rate change has no effect on the signals or the
// recording.
void AsioHost::OnSampleRateDidChange(AsioSampleRate) {}

AsioLong AsioHost::OnAsioMessage(AsioLong selector, AsioLong value, void*, double*)
{
    AsioHost* host = active_.load(std::memory_order_acquire);
    // With no host claimed, 0 tells the driver that the message is not supported.
    return host != nullptr ? host->Message(selector, value) : 0;
}

// The buffer switch: keep the input half, fill the output half. No allocation, no waiting.
void AsioHost::Process(AsioLong index)
{
    // Each buffer has two halves, so any other index would read past the pointer pair.
    if (index != 0 && index != 1)
        return;
    {
        std::unique_lock guard(holdLock_);
        holdChanged_.wait(guard, [&] { return !hold_; });
    }
    // Since the last callback returned, this thread has run only the driver.
    if (lastThreadCpuNs_ >= 0)
    {
        // A thread's CPU clock stands still while it is blocked, so a hold above adds no waiting
        // time. The sum relies on the driver making its callbacks on one thread.
        const int64_t used = CpuNs(CLOCK_THREAD_CPUTIME_ID) - lastThreadCpuNs_;
        threadCpuNs_ += used;
        threadCpuMaxNs_ = std::max(threadCpuMaxNs_, used);
        ++threadCpuSamples_;
    }
    // The halves must alternate: 0, 1, 1, 0 counts one fault.
    if (index == lastIndex_)
        ++outOfOrder_;
    lastIndex_ = index;

    const uint32_t frames = bufferFrames_;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto* input = static_cast<const int32_t*>(buffers_[channel].buffers[index]);
        // A buffer that would not fit whole is skipped, which matches the limit in Recorded: with
        // 1000 frames of room, the one at frame 768 would end at 1024.
        if (input != nullptr && frame_ + frames <= recordFrames_)
            std::memcpy(recorded_[channel].data() + frame_, input, frames * sizeof(int32_t));
    }
    auto* impulses = static_cast<int32_t*>(buffers_[2].buffers[index]);
    auto* sine = static_cast<int32_t*>(buffers_[3].buffers[index]);
    // Samples depend on the absolute frame, which is also the index into the recording, so an
    // impulse's shift between the two is the round trip in frames.
    for (uint32_t i = 0; i < frames; ++i)
    {
        if (impulses != nullptr)
            impulses[i] = impulses_.Sample(frame_ + i);
        if (sine != nullptr)
            sine[i] = sine_->Sample(frame_ + i);
    }
    frame_ += frames;
    // The outputs are ready: the driver may take this half now instead of after the callback. Counting the
    // switch afterwards means a counted switch has been handed back to the driver in full.
    driver_->outputReady();
    // Marked after outputReady, so driver work done inside that call is not part of the next
    // sample.
    lastThreadCpuNs_ = CpuNs(CLOCK_THREAD_CPUTIME_ID);

    // Release order lets a reader that acquires the count also see the frames recorded before it.
    switches_.fetch_add(1, std::memory_order_release);
    {
        std::lock_guard guard(switchLock_); // so that a waiter between its check and its sleep is not missed
    }
    switched_.notify_all();
}

AsioLong AsioHost::Message(AsioLong selector, AsioLong value)
{
    // Questions about the host's abilities are answered at once and left out of the log; other
    // messages are counted and logged below.
    switch (selector)
    {
    case kAsioSelectorSupported:
        return value == kAsioResetRequest || value == kAsioBufferSizeChange || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    // Saying yes here is what leads a driver to use the switch callback with time information.
    case kAsioSupportsTimeInfo:
        return 1;
    case kAsioSupportsTimeCode:
        return 0;
    default:
        break;
    }
    std::lock_guard guard(messageLock_);
    ++messages_[selector];
    // Places the message in the stream by completed buffers: after 3 switches of 256 frames it is
    // logged at frame 768.
    messageLog_.emplace_back(selector, Switches() * bufferFrames_);
    // The demo keeps its buffers: a size change becomes the driver's reset request.
    return selector == kAsioBufferSizeChange ? 0 : 1;
}

} // namespace tessel::demo
