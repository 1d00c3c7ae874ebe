// The driver's future selectors (the published ones and the private Dg, Gd and PT groups) and the monitor
// parameters they send to the devices through the device-control client library.
#include "AsioComObject.h"

#include "AsioFutureRecords.h"
#include "DriverPropertyClient.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace tessel::asio
{

namespace
{

// Four-character selectors of future, first character in the most significant byte.
constexpr AsioLong FourCc(char a, char b, char c, char d)
{
    return static_cast<AsioLong>((static_cast<AsioULong>(a) << 24) | (static_cast<AsioULong>(b) << 16) |
                                 (static_cast<AsioULong>(c) << 8) | static_cast<AsioULong>(d));
}

constexpr AsioLong kSelectorDg01 = FourCc('D', 'g', '0', '1'); // read and reset the status-poll count
constexpr AsioLong kSelectorDg02 = FourCc('D', 'g', '0', '2'); // rates, clock source and lock
constexpr AsioLong kSelectorDg03 = FourCc('D', 'g', '0', '3'); // positions from the hardware
constexpr AsioLong kSelectorGd01 = FourCc('G', 'd', '0', '1'); // monitor gain of one input
constexpr AsioLong kSelectorGd02 = FourCc('G', 'd', '0', '2'); // monitor parameter B
constexpr AsioLong kSelectorPT01 = FourCc('P', 'T', '0', '1'); // device information
constexpr AsioLong kSelectorPT02 = FourCc('P', 'T', '0', '2');
constexpr AsioLong kSelectorPT03 = FourCc('P', 'T', '0', '3');
constexpr AsioLong kSelectorPT04 = FourCc('P', 'T', '0', '4');
constexpr AsioLong kSelectorPT05 = FourCc('P', 'T', '0', '5'); // set the private value
constexpr AsioLong kSelectorPT06 = FourCc('P', 'T', '0', '6'); // read the private value
constexpr AsioLong kSelectorPT07 = FourCc('P', 'T', '0', '7');
constexpr AsioLong kSelectorPT08 = FourCc('P', 'T', '0', '8'); // a channel's name
constexpr AsioLong kSelectorPT09 = FourCc('P', 'T', '0', '9'); // monitor parameter A

constexpr std::int32_t kMonitorParamA = -240;
constexpr std::int32_t kMonitorParamB = -241;
constexpr std::int32_t kMonitorGainParam = -242;
constexpr double kSilentDb = -200.0;
// Gains of selector Gd01 are in units of 1/8192; kAsioSetInputMonitor's gain is 0 dB at 0x20000000.
constexpr double kGd01Unity = 8192.0;
constexpr double kInputMonitorUnity = 536870912.0;

// The value of parameter -242, lent to the library for the call.
struct MonitorGainValue
{
    double leftDb;
    double rightDb;
    std::int32_t deviceChannel;
    std::int32_t padding;
};
static_assert(sizeof(MonitorGainValue) == 24);

} // namespace

AsioError AsioComObject::future(AsioLong selector, void* opt)
{
    auto* words = static_cast<std::int32_t*>(opt);
    switch (selector)
    {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
        return ASE_SUCCESS;
    case kAsioSetInputMonitor:
        if (opt == nullptr)
            return ASE_InvalidParameter;
        return SetInputMonitor(*static_cast<const AsioInputMonitor*>(opt));
    case kSelectorDg01:
        if (words == nullptr)
            return ASE_InvalidParameter;
        words[0] = statusPollCount_.exchange(0);
        return ASE_SUCCESS;
    case kSelectorDg02:
    {
        if (words == nullptr)
            return ASE_InvalidParameter;
        const double rate = sampleRate_;
        std::uint32_t deviceRate = 0;
        std::uint32_t lockState = 0;
        words[0] = static_cast<std::int32_t>(rate);
        words[1] = PropGetSampleRate(MainSlot().handle, deviceRate) ? static_cast<std::int32_t>(deviceRate)
                                                                    : static_cast<std::int32_t>(rate);
        words[2] = currentClock_;
        const bool lockRead = PropGetClockLockState(MainSlot().handle, lockState);
        words[3] = lockRead && (lockState == 0 || lockState == 2) ? 0 : 1;
        return ASE_SUCCESS;
    }
    case kSelectorDg03:
        hardwarePosition_ = true;
        return ASE_SUCCESS;
    case kSelectorGd01:
    {
        privateSelectors_ = true;
        if (opt == nullptr)
            return ASE_InvalidParameter;
        MonitorGainRequest request;
        std::memcpy(&request, opt, sizeof request);
        return SendMonitorGain(20.0 * std::log10(request.leftGain / kGd01Unity),
                               20.0 * std::log10(request.rightGain / kGd01Unity),
                               InputListChannel(request.hostChannel));
    }
    case kSelectorGd02:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        return SetMonitorParamB(words[0] != 0, false);
    case kSelectorPT01:
        privateSelectors_ = true;
        return DeviceInfoReply(opt);
    case kSelectorPT02:
        privateSelectors_ = true;
        return ASE_SUCCESS;
    case kSelectorPT03:
    case kSelectorPT04:
    case kSelectorPT07:
        privateSelectors_ = true;
        return ASE_InvalidParameter;
    case kSelectorPT05:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        privateValue_ = words[0];
        return ASE_SUCCESS;
    case kSelectorPT06:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        words[0] = privateValue_;
        return ASE_SUCCESS;
    case kSelectorPT08:
        privateSelectors_ = true;
        return ChannelNameReply(opt);
    case kSelectorPT09:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        return SetMonitorParamA(words[0] != 0);
    default:
        return ASE_NotPresent;
    }
}

AsioError AsioComObject::DeviceInfoReply(void* parameter)
{
    if (parameter == nullptr)
        return ASE_InvalidParameter;
    auto* request = static_cast<DeviceInfoRequest*>(parameter);
    if (!PropGetDeviceInfo(MainSlot().handle, deviceInfoReply_))
        return ASE_NotPresent;
    request->result = deviceInfoReply_.InfoWord3;
    if (request->buffer == nullptr)
        return ASE_InvalidParameter;
    if (request->capacity < sizeof(DeviceInfoReplyRecord))
        return ASE_NoMemory;
    DeviceInfoReplyRecord reply = {};
    reply.word3 = deviceInfoReply_.InfoWord3;
    reply.word4 = deviceInfoReply_.InfoValueA;
    reply.name = deviceInfoReply_.ProductName;
    // The host reads the tags as 32-bit words; the driver's record holds them as ULONGs, which are 32 bits
    // but a type of their own (unsigned long) on Windows.
    static_assert(sizeof(ULONG) == sizeof(std::uint32_t));
    reply.inputTags = reinterpret_cast<const std::uint32_t*>(deviceInfoReply_.InputGroupTags);
    reply.outputTags = reinterpret_cast<const std::uint32_t*>(deviceInfoReply_.OutputGroupTags);
    reply.lastWord = deviceInfoReply_.InfoValueB;
    std::memcpy(request->buffer, &reply, sizeof reply);
    return ASE_SUCCESS;
}

AsioError AsioComObject::ChannelNameReply(void* parameter)
{
    if (parameter == nullptr)
        return ASE_InvalidParameter;
    auto* request = static_cast<ChannelNameRequest*>(parameter);
    AsioChannelInfo info = {};
    info.channel = request->channel;
    info.isInput = request->isInput;
    if (getChannelInfo(&info) != ASE_OK)
        return ASE_InvalidParameter;
    const std::uint32_t needed = static_cast<std::uint32_t>(std::strlen(info.name)) + 1;
    if (request->capacity >= needed && request->buffer != nullptr)
    {
        std::memcpy(request->buffer, info.name, needed);
        return ASE_SUCCESS;
    }
    if (request->capacity < needed && (request->buffer == nullptr || request->capacity != 0))
    {
        request->capacity = needed;
        return ASE_NoMemory;
    }
    return ASE_InvalidParameter;
}

AsioError AsioComObject::SetInputMonitor(const AsioInputMonitor& monitor)
{
    SetMonitorParamA(true);
    SetMonitorParamB(true, true);
    double left = kSilentDb;
    double right = kSilentDb;
    if (monitor.state == 1)
    {
        const double angle = monitor.pan / 2147483647.0 * (std::numbers::pi / 2);
        const double gain = monitor.gain / kInputMonitorUnity;
        left = 20.0 * std::log10(std::cos(angle) * gain);
        right = 20.0 * std::log10(std::sin(angle) * gain);
    }
    return SendMonitorGain(left, right, InputListChannel(monitor.input));
}

AsioLong AsioComObject::InputListChannel(AsioLong position)
{
    if (position >= 0 && position < inputBuffers_.count)
        return inputBuffers_.channel[position];
    return position;
}

AsioError AsioComObject::SendMonitorGain(double leftDb, double rightDb, AsioLong hostInputChannel)
{
    CriticalSectionLock lock(devicesLock_);
    const bool known = hostInputChannel >= 0 && hostInputChannel < inputMapCount_;
    const ChannelMapEntry entry = known ? inputMap_[hostInputChannel] : ChannelMapEntry{};
    lock.Unlock();
    if (!known)
        return ASE_InvalidParameter;
    MonitorGainValue gain = {leftDb, rightDb, static_cast<std::int32_t>(entry.deviceChannel), 0};
    Vosk::ParamDescriptor descriptor;
    descriptor.id = kMonitorGainParam;
    Vosk::Variant value;
    value.SetBorrowedBytes(&gain, sizeof gain);
    DeviceSlot& slot = slots_[entry.slot];
    slot.client->SetParamValue(&slot.identity, &descriptor, &value);
    return ASE_SUCCESS;
}

void AsioComObject::SendMonitorParam(std::int32_t id, bool on)
{
    Vosk::ParamDescriptor descriptor;
    descriptor.id = id;
    Vosk::Variant value;
    value.SetBool(on);
    // Every device found, open or not; what the library writes back is not needed.
    for (int i = 0; i < deviceCount_; ++i)
        slots_[i].client->SetParamValue(&slots_[i].identity, &descriptor, &value);
}

AsioError AsioComObject::SetMonitorParamA(bool on, bool force)
{
    if (!force && on == monitorA_)
        return ASE_SUCCESS;
    SendMonitorParam(kMonitorParamA, on);
    monitorA_ = on;
    return ASE_SUCCESS;
}

AsioError AsioComObject::SetMonitorParamB(bool on, bool direct, bool force)
{
    // A direct send comes after every queued one, so the device ends with the state asked for last.
    if (direct)
        callQueue_.Drain();
    // Requests compare with the state last asked for, queued or not, so that no request is lost behind one
    // still waiting in the queue.
    if (!force && requestedMonitorB_.exchange(on) == on)
        return ASE_SUCCESS;
    requestedMonitorB_ = on;
    if (direct)
    {
        SendMonitorParam(kMonitorParamB, on);
        monitorB_ = on;
    }
    else if (callQueue_.Post(&AsioComObject::SendMonitorParamBQueued, this, on ? 1 : 0) != 0)
    {
        // The worker is not running: the request is dropped.
        requestedMonitorB_ = monitorB_.load();
    }
    return ASE_SUCCESS;
}

void AsioComObject::SendMonitorParamBQueued(void* self, ULONG_PTR on)
{
    auto* object = static_cast<AsioComObject*>(self);
    object->SendMonitorParam(kMonitorParamB, on != 0);
    object->monitorB_ = on != 0;
}

} // namespace tessel::asio
