// The simulated Corvid Tessel: a USB Audio Class 2.0 device with a USB-MIDI port, on the bus's device
// interface. Tests configure it, feed it, read what it received and inject faults; every call is thread-safe.
#pragma once

#include "TesselAudio.h"
#include "TesselDescriptors.h"
#include "TesselMidi.h"

#include <UsbDevice.h>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

namespace tessel::sim
{

// A control request the device answers with a fault instead of its normal answer.
struct ControlFault
{
    uint8_t bRequest;
    std::optional<uint8_t> bmRequestType;
    std::optional<uint16_t> wValue;
    usb::Handshake handshake = usb::Handshake::Stall; // Stall or NoResponse
    int remaining = -1;                               // how many matching requests it hits; -1 every one
};

using ClassRequestResponder = std::function<usb::TransferResult(const usb::SetupPacket&, std::span<uint8_t>)>;
// Sees the device's answer to a clock request and returns the answer the host gets: it may change the
// handshake, the length and the bytes.
using ClockAnswerRewriter =
    std::function<usb::TransferResult(const usb::SetupPacket&, std::span<uint8_t>, usb::TransferResult)>;

class TesselDevice : public usb::UsbDevice
{
public:
    explicit TesselDevice(TesselDescriptorOptions options = {});

    // usb::UsbDevice
    usb::UsbSpeed Speed() const override { return options_.speed; }
    void BusReset() override;
    usb::TransferResult Control(const usb::SetupPacket& setup, std::span<uint8_t> data) override;
    usb::IsochInResult IsochIn(uint8_t endpoint, usb::Microframe when, std::span<uint8_t> packet) override;
    void IsochOut(uint8_t endpoint, usb::Microframe when, std::span<const uint8_t> packet) override;
    usb::TransferResult BulkIn(uint8_t endpoint, usb::Microframe when, std::span<uint8_t> buffer) override;
    usb::TransferResult BulkOut(uint8_t endpoint, usb::Microframe when,
                                std::span<const uint8_t> data) override;

    const TesselDescriptorSet& Descriptors() const { return descriptors_; }
    const TesselDescriptorOptions& Options() const { return options_; }

    // Device state as the host left it.
    uint8_t Configuration() const;
    uint8_t AlternateSetting(uint8_t interfaceNumber) const;
    uint32_t SampleRate() const;
    uint32_t RateChanges() const;

    // Audio.
    void SetClockOffsetPpm(int32_t ppm) { Call(audio_, &TesselAudio::SetClockOffsetPpm, ppm); }
    void SetInputSignal(InputSignal signal) { Call(audio_, &TesselAudio::SetInputSignal, signal); }
    void SetSineFrequency(double hz) { Call(audio_, &TesselAudio::SetSineFrequency, hz); }
    void SetImpulsePeriod(uint32_t frames) { Call(audio_, &TesselAudio::SetImpulsePeriod, frames); }
    void SetLoopbackDelay(uint32_t frames) { Call(audio_, &TesselAudio::SetLoopbackDelay, frames); }
    void SetOutRecordLimit(size_t frames) { Call(audio_, &TesselAudio::SetOutRecordLimit, frames); }
    uint32_t FramesInInterval(usb::Microframe when) const
    {
        return Call(audio_, &TesselAudio::FramesInInterval, when);
    }
    std::vector<int32_t> RecordedOutput() const { return Call(audio_, &TesselAudio::RecordedOutput); }
    std::vector<uint32_t> OutPacketFrames() const { return Call(audio_, &TesselAudio::OutPacketFrames); }
    std::vector<OutAnomaly> OutAnomalies() const { return Call(audio_, &TesselAudio::OutAnomalies); }
    uint64_t OutAnomalyCount() const { return Call(audio_, &TesselAudio::OutAnomalyCount); }

    // MIDI.
    void QueueMidiIn(std::span<const MidiEventPacket> packets)
    {
        Call(midi_, &TesselMidi::QueuePackets, packets);
    }
    void QueueMidiInRaw(std::vector<uint8_t> bytes) { Call(midi_, &TesselMidi::QueueRaw, std::move(bytes)); }
    void SetMidiLoopback(bool on) { Call(midi_, &TesselMidi::SetLoopback, on); }
    void SetEndlessSysEx(bool on) { Call(midi_, &TesselMidi::SetEndlessSysEx, on); }
    void SetMidiOutNak(bool on) { Call(midi_, &TesselMidi::SetOutNak, on); }
    std::vector<MidiOutRecord> MidiOutRecords() const { return Call(midi_, &TesselMidi::OutRecords); }
    size_t QueuedMidiInPackets() const { return Call(midi_, &TesselMidi::QueuedPackets); }

    // Faults.
    void AddControlFault(ControlFault fault);
    void SetStringRequestsFail(bool fail);
    // The next n descriptor answers carry a wrong bDescriptorType.
    void SetWrongDescriptorTypeAnswers(unsigned n);
    // The next count capture packets fail with the status (or arrive empty when the status is success).
    void InjectCapturePacketErrors(unsigned count, USBD_STATUS status);
    // Class and vendor requests the device does not handle itself go here; without a responder they STALL.
    void SetClassRequestResponder(ClassRequestResponder responder);
    // Answers to the clock's requests pass through the rewriter while one is set.
    void SetClockAnswerRewriter(ClockAnswerRewriter rewriter);

private:
    // Calls a member of the audio or MIDI model under the device lock; a result is copied before the lock
    // goes.
    template <typename Model, typename Member, typename... Args>
    auto Call(Model& model, Member member, Args&&... args) const
        -> std::decay_t<std::invoke_result_t<Member, Model&, Args&&...>>
    {
        std::lock_guard guard(lock_);
        return (model.*member)(std::forward<Args>(args)...);
    }

    usb::TransferResult StandardRequest(const usb::SetupPacket& setup, std::span<uint8_t> data);
    usb::TransferResult ClockRequest(const usb::SetupPacket& setup, std::span<uint8_t> data);
    usb::TransferResult Descriptor(const usb::SetupPacket& setup, std::span<uint8_t> data);
    bool HasAlternate(uint8_t interfaceNumber, uint8_t alternate) const;
    bool HasEndpoint(uint8_t address) const;
    bool Streaming(uint8_t interfaceNumber) const;

    const TesselDescriptorOptions options_;
    const TesselDescriptorSet descriptors_;

    mutable std::mutex lock_;
    uint8_t configuration_ = 0;
    uint8_t alternate_[8] = {};
    uint32_t rateChanges_ = 0;
    TesselAudio audio_;
    TesselMidi midi_;
    std::vector<ControlFault> controlFaults_;
    bool stringsFail_ = false;
    unsigned wrongTypeAnswers_ = 0;
    unsigned captureErrors_ = 0;
    USBD_STATUS captureErrorStatus_ = USBD_STATUS_SUCCESS;
    ClassRequestResponder responder_;
    ClockAnswerRewriter clockRewriter_;
};

} // namespace tessel::sim
