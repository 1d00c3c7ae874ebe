/*
 * Answers the host's transfers for the simulated device and hands the work to the audio and MIDI
 * models. A control request is tried against the armed faults, then the standard requests, then
 * the clock source, and what is left goes to the responder. Isochronous data flows once the host
 * has set a configuration and then alternate setting 1 on the streaming interface; bulk MIDI needs
 * the configuration alone. The public entry points take lock_, which is not recursive, so the
 * private helpers rely on their caller holding it and must not call a public getter.
 */
#include "TesselDevice.h"

#include <algorithm>
#include <cstring>

namespace tessel::sim
{
namespace
{

constexpr uint8_t kRequestCur = 0x01;
// The high byte of wValue selects the control and the low byte the channel, so 0x0100 is control 1
// on channel 0.
constexpr uint16_t kControlSamplingFrequency = 0x0100;
constexpr uint16_t kControlClockValid = 0x0200;

// Reads little-endian; the caller checks that four bytes are there. Each byte is widened before
// its shift, or a top byte of 0x80 and above would shift into the sign bit of an int. Bytes 80 BB
// 00 00 give 0xBB80, 48000.
uint32_t ReadU32(std::span<const uint8_t> d)
{
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

} // namespace

// The later initialisers read options_, not the parameter, which has been moved from by then.
// Members are built in declaration order, so options_ must stay declared ahead of descriptors_ and
// audio_.
TesselDevice::TesselDevice(TesselDescriptorOptions options)
    : options_(std::move(options)), descriptors_(BuildTesselDescriptors(options_)), audio_(options_.speed)
{
}

void TesselDevice::BusReset()
{
    std::lock_guard guard(lock_);
    // Only what the host negotiated goes back to its start. The rate change count, armed faults,
    // responder and rewriter outlive a reset.
    configuration_ = 0;
    std::fill(std::begin(alternate_), std::end(alternate_), 0);
    audio_.PlaybackActive(false);
    audio_.CaptureActive(false);
}

// StandardRequest indexes alternate_ with an interface number only after this has accepted it, so
// an interface added here needs a number below the array's size of 8.
bool TesselDevice::HasAlternate(uint8_t interfaceNumber, uint8_t alternate) const
{
    switch (interfaceNumber)
    {
    case kAudioControlInterface:
    case kMidiInterface:
        return alternate == 0;
    case kPlaybackInterface:
    case kCaptureInterface:
        return alternate <= 1;
    case kVendorInterface:
        return options_.vendorEndpoints && alternate == 0;
    default:
        return false;
    }
}

// The address includes the direction bit, so 0x81 and 0x01 are different endpoints.
bool TesselDevice::HasEndpoint(uint8_t address) const
{
    switch (address)
    {
    case kPlaybackEndpoint:
    case kCaptureEndpoint:
    case kMidiOutEndpoint:
    case kMidiInEndpoint:
        return true;
    case kFeedbackEndpoint:
        return options_.explicitFeedback;
    default:
        return false;
    }
}

// Indexes alternate_ without a range check; callers pass the interface constants.
bool TesselDevice::Streaming(uint8_t interfaceNumber) const
{
    return configuration_ != 0 && alternate_[interfaceNumber] == 1;
}

usb::TransferResult TesselDevice::Control(const usb::SetupPacket& setup, std::span<uint8_t> data)
{
    // Copies taken under the lock and used after it is released: a callable stays alive even if
    // another thread replaces the member while it runs.
    ClassRequestResponder responder;
    ClockAnswerRewriter rewriter;
    usb::TransferResult clockAnswer{};
    {
        std::lock_guard guard(lock_);
        // Faults come before all normal handling, so a faulted request changes no device state.
        // The first match in insertion order wins, an unset field matches any value, and wIndex is
        // not compared.
        for (auto it = controlFaults_.begin(); it != controlFaults_.end(); ++it)
        {
            if (it->bRequest != setup.bRequest ||
                (it->bmRequestType && *it->bmRequestType != setup.bmRequestType) ||
                (it->wValue && *it->wValue != setup.wValue))
                continue;
            // Copied out first because erase destroys the fault that it points to.
            usb::Handshake handshake = it->handshake;
            // Only a positive count runs down: 1 drops to 0 and the fault is removed, while -1 is
            // left alone and keeps matching.
            if (it->remaining > 0 && --it->remaining == 0)
                controlFaults_.erase(it);
            return {handshake, 0};
        }
        if (setup.Type() == usb::kRequestTypeStandard)
            return StandardRequest(setup, data);
        if (setup.Type() == usb::kRequestTypeClass && setup.Recipient() == usb::kRecipientInterface &&
            (setup.wIndex >> 8) == kClockSourceId)
        {
            // The request takes effect before the rewriter sees it, so a rate can be set even when
            // the rewriter then tells the host it stalled.
            clockAnswer = ClockRequest(setup, data);
            if (!clockRewriter_)
                return clockAnswer;
            rewriter = clockRewriter_;
        }
        else
        {
            responder = responder_;
        }
    }
    // The rewriter and the responder run unlocked so that they may call back into the device.
    if (rewriter)
    {
        usb::TransferResult answer = rewriter(setup, data, clockAnswer);
        // The rewriter may report any length; the host must not be told of more bytes than the
        // buffer holds.
        answer.length = std::min(answer.length, data.size());
        return answer;
    }
    if (!responder)
        return usb::TransferResult::Stall();
    return responder(setup, data);
}

usb::TransferResult TesselDevice::Descriptor(const usb::SetupPacket& setup, std::span<uint8_t> data)
{
    // wValue 0x0302 asks for type 3, string, at index 2.
    uint8_t type = setup.wValue >> 8;
    uint8_t index = setup.wValue & 0xFF;
    const std::vector<uint8_t>* source = nullptr;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0)
        source = &descriptors_.device;
    else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0)
        source = &descriptors_.configuration;
    else if (type == USB_STRING_DESCRIPTOR_TYPE && !stringsFail_ && index < descriptors_.strings.size())
        source = &descriptors_.strings[index];
    if (!source)
        return usb::TransferResult::Stall();
    // A short read is a normal success: a host that asks for the first 9 bytes of the
    // configuration gets just those, and learns the full length from them.
    size_t n = std::min({source->size(), data.size(), size_t(setup.wLength)});
    std::memcpy(data.data(), source->data(), n);
    // A wrong answer is used up only when the type byte at offset 1 was really sent. Flipping bit
    // 4 turns type 0x01 into 0x11 in the reply, and the stored descriptor stays intact.
    if (wrongTypeAnswers_ && n >= 2)
    {
        --wrongTypeAnswers_;
        data[1] = static_cast<uint8_t>(data[1] ^ 0x10);
    }
    return usb::TransferResult::Ack(n);
}

usb::TransferResult TesselDevice::StandardRequest(const usb::SetupPacket& setup, std::span<uint8_t> data)
{
    switch (setup.bRequest)
    {
    case usb::kRequestGetDescriptor:
        return Descriptor(setup, data);
    case usb::kRequestSetConfiguration:
        // 0 unconfigures the device and 1 is its single configuration.
        if (setup.wValue > 1)
            return usb::TransferResult::Stall();
        configuration_ = static_cast<uint8_t>(setup.wValue);
        // Selecting a configuration, even the current one again, puts the interfaces back to
        // alternate 0, so the streams have to be stopped with them.
        std::fill(std::begin(alternate_), std::end(alternate_), 0);
        audio_.PlaybackActive(false);
        audio_.CaptureActive(false);
        return usb::TransferResult::Ack(0);
    case usb::kRequestGetConfiguration:
        if (data.empty())
            return usb::TransferResult::Stall();
        data[0] = configuration_;
        return usb::TransferResult::Ack(1);
    case usb::kRequestSetInterface:
    {
        auto number = static_cast<uint8_t>(setup.wIndex);
        auto alternate = static_cast<uint8_t>(setup.wValue);
        // Must come before the write below, since it also bounds the index.
        if (configuration_ == 0 || !HasAlternate(number, alternate))
            return usb::TransferResult::Stall();
        alternate_[number] = alternate;
        if (number == kPlaybackInterface)
            audio_.PlaybackActive(alternate == 1);
        if (number == kCaptureInterface)
            audio_.CaptureActive(alternate == 1);
        return usb::TransferResult::Ack(0);
    }
    case usb::kRequestGetInterface:
    {
        auto number = static_cast<uint8_t>(setup.wIndex);
        // Alternate 0 exists on each interface the device has, so this asks whether the interface
        // exists.
        if (configuration_ == 0 || !HasAlternate(number, 0) || data.empty())
            return usb::TransferResult::Stall();
        data[0] = alternate_[number];
        return usb::TransferResult::Ack(1);
    }
    case usb::kRequestClearFeature:
        // No halt state is kept, so clearing a halt only checks that the endpoint exists.
        if (setup.Recipient() == usb::kRecipientEndpoint && setup.wValue == usb::kFeatureEndpointHalt &&
            HasEndpoint(static_cast<uint8_t>(setup.wIndex)))
            return usb::TransferResult::Ack(0);
        return usb::TransferResult::Stall();
    default:
        return usb::TransferResult::Stall();
    }
}

// Requests to the clock source entity. The entity is found by wIndex's high byte; like the firmware, the
// device does not check the interface number in the low byte.
usb::TransferResult TesselDevice::ClockRequest(const usb::SetupPacket& setup, std::span<uint8_t> data)
{
    // A refusal here still passes through the rewriter when one is set.
    if (setup.bRequest != kRequestCur)
        return usb::TransferResult::Stall();
    if (setup.wValue == kControlSamplingFrequency)
    {
        if (setup.DeviceToHost())
        {
            if (setup.wLength < 4 || data.size() < 4)
                return usb::TransferResult::Stall();
            uint32_t rate = audio_.Rate();
            for (int i = 0; i < 4; ++i)
                data[i] = static_cast<uint8_t>(rate >> (8 * i));
            return usb::TransferResult::Ack(4);
        }
        if (data.size() < 4)
            return usb::TransferResult::Stall();
        uint32_t rate = ReadU32(data);
        // A rate has to be in the table and also within the bus speed's limit: at full speed 96000
        // is accepted and 176400 stalls.
        bool known =
            std::find(std::begin(kTesselRates), std::end(kTesselRates), rate) != std::end(kTesselRates);
        if (!known || rate > MaxSampleRate(options_.speed))
            return usb::TransferResult::Stall();
        audio_.SetRate(rate);
        // Counts accepted requests, including one that sets the rate already in use.
        ++rateChanges_;
        return usb::TransferResult::Ack(4);
    }
    if (setup.wValue == kControlClockValid && setup.DeviceToHost() && setup.wLength >= 1 && !data.empty())
    {
        data[0] = 1;
        return usb::TransferResult::Ack(1);
    }
    return usb::TransferResult::Stall();
}

usb::IsochInResult TesselDevice::IsochIn(uint8_t endpoint, usb::Microframe when, std::span<uint8_t> packet)
{
    std::lock_guard guard(lock_);
    // Isochronous transfers have no handshake, so a stopped stream shows up as an empty packet
    // with a success status.
    if (endpoint != kCaptureEndpoint || !Streaming(kCaptureInterface))
        return {0, USBD_STATUS_SUCCESS};
    // Injected errors wait while the stream is stopped. An interval that fails never reaches the
    // audio model.
    if (captureErrors_)
    {
        --captureErrors_;
        return {0, captureErrorStatus_};
    }
    return {audio_.FillInPacket(when, packet), USBD_STATUS_SUCCESS};
}

void TesselDevice::IsochOut(uint8_t endpoint, usb::Microframe when, std::span<const uint8_t> packet)
{
    std::lock_guard guard(lock_);
    if (endpoint == kPlaybackEndpoint && Streaming(kPlaybackInterface))
        audio_.TakeOutPacket(when, packet);
}

usb::TransferResult TesselDevice::BulkIn(uint8_t endpoint, usb::Microframe, std::span<uint8_t> buffer)
{
    std::lock_guard guard(lock_);
    if (endpoint != kMidiInEndpoint || configuration_ == 0)
        return usb::TransferResult::Stall();
    return midi_.In(buffer);
}

usb::TransferResult TesselDevice::BulkOut(uint8_t endpoint, usb::Microframe when,
                                          std::span<const uint8_t> data)
{
    std::lock_guard guard(lock_);
    if (endpoint != kMidiOutEndpoint || configuration_ == 0)
        return usb::TransferResult::Stall();
    return midi_.Out(when, data);
}

uint8_t TesselDevice::Configuration() const
{
    std::lock_guard guard(lock_);
    return configuration_;
}

uint8_t TesselDevice::AlternateSetting(uint8_t interfaceNumber) const
{
    std::lock_guard guard(lock_);
    // The number comes straight from the caller, so one past the array reads as 0.
    return interfaceNumber < std::size(alternate_) ? alternate_[interfaceNumber] : 0;
}

uint32_t TesselDevice::SampleRate() const
{
    std::lock_guard guard(lock_);
    return audio_.Rate();
}

uint32_t TesselDevice::RateChanges() const
{
    std::lock_guard guard(lock_);
    return rateChanges_;
}

void TesselDevice::AddControlFault(ControlFault fault)
{
    std::lock_guard guard(lock_);
    controlFaults_.push_back(fault);
}

void TesselDevice::SetStringRequestsFail(bool fail)
{
    std::lock_guard guard(lock_);
    stringsFail_ = fail;
}

void TesselDevice::SetWrongDescriptorTypeAnswers(unsigned n)
{
    std::lock_guard guard(lock_);
    wrongTypeAnswers_ = n;
}

void TesselDevice::InjectCapturePacketErrors(unsigned count, USBD_STATUS status)
{
    std::lock_guard guard(lock_);
    // Replaces what is left of an earlier injection; the counts do not add up.
    captureErrors_ = count;
    captureErrorStatus_ = status;
}

void TesselDevice::SetClassRequestResponder(ClassRequestResponder responder)
{
    std::lock_guard guard(lock_);
    responder_ = std::move(responder);
}

void TesselDevice::SetClockAnswerRewriter(ClockAnswerRewriter rewriter)
{
    std::lock_guard guard(lock_);
    // An empty function removes the rewriter, and clock answers go out unchanged again.
    clockRewriter_ = std::move(rewriter);
}

} // namespace tessel::sim
