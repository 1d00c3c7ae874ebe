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
    void SetClockOffsetPpm(int32_t ppm);
    void SetInputSignal(InputSignal signal);
    void SetSineFrequency(double hz);
    void SetImpulsePeriod(uint32_t frames);
    void SetLoopbackDelay(uint32_t frames);
    void SetOutDriftTolerance(int64_t frames);
    void SetOutRecordLimit(size_t frames);
    uint32_t FramesInInterval(usb::Microframe when) const;
    std::vector<int32_t> RecordedOutput() const;
    std::vector<uint32_t> OutPacketFrames() const;
    std::vector<OutAnomaly> OutAnomalies() const;
    uint64_t OutAnomalyCount() const;

    // MIDI.
    void QueueMidiIn(std::span<const MidiEventPacket> packets);
    void QueueMidiInRaw(std::vector<uint8_t> bytes);
    void SetMidiLoopback(bool on);
    void SetEndlessSysEx(bool on);
    void SetMidiOutNak(bool on);
    std::vector<MidiOutRecord> MidiOutRecords() const;
    size_t QueuedMidiInPackets() const;

    // Faults.
    void AddControlFault(ControlFault fault);
    void SetStringRequestsFail(bool fail);
    // The next n descriptor answers carry a wrong bDescriptorType.
    void SetWrongDescriptorTypeAnswers(unsigned n);
    // The next count capture packets fail with the status (or arrive empty when the status is success).
    void InjectCapturePacketErrors(unsigned count, USBD_STATUS status);
    // Class and vendor requests the device does not handle itself go here; without a responder they STALL.
    void SetClassRequestResponder(ClassRequestResponder responder);

private:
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
};

} // namespace tessel::sim
