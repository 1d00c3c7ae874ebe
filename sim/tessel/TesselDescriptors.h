// The Corvid Tessel's USB descriptors, built from options so that tests can also serve variants and broken
// forms.
#pragma once

#include <UsbDevice.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::sim
{

inline constexpr uint16_t kTesselVendorId = 0x3E6D;
inline constexpr uint16_t kTesselProductId = 0x5C1B;
inline constexpr uint16_t kTesselDefaultFirmware = 0x1234;
inline constexpr uint8_t kClockSourceId = 0x29;
inline constexpr uint8_t kPlaybackEndpoint = 0x01;
inline constexpr uint8_t kCaptureEndpoint = 0x81;
inline constexpr uint8_t kMidiOutEndpoint = 0x02;
inline constexpr uint8_t kMidiInEndpoint = 0x82;
inline constexpr uint8_t kFeedbackEndpoint = 0x83;
inline constexpr uint8_t kAudioControlInterface = 0;
inline constexpr uint8_t kPlaybackInterface = 1;
inline constexpr uint8_t kCaptureInterface = 2;
inline constexpr uint8_t kMidiInterface = 3;
inline constexpr uint8_t kVendorInterface = 4;
inline constexpr uint32_t kChannels = 2;
inline constexpr uint32_t kSubslotBytes = 4;
inline constexpr uint32_t kBitResolution = 24;
inline constexpr uint32_t kTesselRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// Descriptor faults a test can ask for; each leaves the rest of the set as a good device would send it.
enum class DescriptorDefect
{
    None,
    ZeroLengthDescriptor, // a class-specific descriptor of the audio control interface has bLength 0
    PastTotalLength,      // the last descriptor runs past wTotalLength
    ZeroChannels,         // the playback AS_GENERAL announces 0 channels
    ZeroSubslot,          // the capture format announces a subslot size of 0
    MidiPacketTooSmall,   // the MIDI endpoints have wMaxPacketSize 2
    WrongDescriptorType,  // the configuration descriptor carries bDescriptorType 7
};

struct TesselDescriptorOptions
{
    usb::UsbSpeed speed = usb::UsbSpeed::High;
    uint16_t firmwareVersion = kTesselDefaultFirmware; // bcdDevice
    std::u16string serialNumber = u"CT0000001";
    bool explicitFeedback = false;     // the playback alternate setting also has a feedback IN endpoint
    bool audioClass1Streaming = false; // the streaming interfaces use the class-1.0 AS descriptor forms
    unsigned vendorEndpoints = 0; // a vendor interface with this many bulk endpoints at alternate setting 0
    DescriptorDefect defect = DescriptorDefect::None;
};

struct TesselDescriptorSet
{
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;
    std::vector<std::vector<uint8_t>> strings; // by index; index 0 holds the language list

    uint16_t audioPacketBytes = 0; // wMaxPacketSize of the audio endpoints
    uint16_t midiPacketBytes = 0;
};

// Largest sample rate the device accepts at a bus speed (a full-speed packet carries at most 1023 bytes).
uint32_t MaxSampleRate(usb::UsbSpeed speed);

TesselDescriptorSet BuildTesselDescriptors(const TesselDescriptorOptions& options);

} // namespace tessel::sim
