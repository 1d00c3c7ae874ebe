/*
 * Builds the device, configuration and string descriptors as raw bytes. A DescriptorWriter only
 * appends, so lengths and totals that are not known yet go in as 0 and are filled in once the
 * content behind them is written. BuildTesselDescriptors calls the Write functions in the order
 * the descriptors have on the wire, and they note positions in a shared Offsets. Most defects are
 * then applied to the finished bytes through those positions, after the total length has been set.
 */
#include "TesselDescriptors.h"

#include <algorithm>

namespace tessel::sim
{
namespace
{

constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kCsEndpoint = 0x25;
constexpr uint8_t kAudioClass = 0x01;
constexpr uint8_t kSubclassControl = 0x01;
constexpr uint8_t kSubclassStreaming = 0x02;
constexpr uint8_t kSubclassMidi = 0x03;
constexpr uint8_t kProtocolUac2 = 0x20;
// Entity IDs, not terminal types. Terminals name each other by these values, so they must differ
// from one another and from kClockSourceId.
constexpr uint8_t kInputTerminalUsb = 0x01;
constexpr uint8_t kOutputTerminalLine = 0x02;
constexpr uint8_t kInputTerminalLine = 0x03;
constexpr uint8_t kOutputTerminalUsb = 0x04;

// Appends descriptors and remembers where each starts, so that defects can be applied afterwards.
class DescriptorWriter
{
public:
    size_t Begin() { return bytes_.size(); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    // Multi-byte fields go out low byte first, as USB wants them, and the wider writers build on
    // this one: U24(48000), which is 0xBB80, appends 80 BB 00.
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U24(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U8(static_cast<uint8_t>(v >> 16));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    // Sets bLength of the descriptor started at start to the bytes written since.
    void End(size_t start) { bytes_[start] = static_cast<uint8_t>(bytes_.size() - start); }
    // Overwrites two bytes that were already appended; the vector does not grow, so positions
    // taken earlier stay valid.
    void PatchU16(size_t at, uint16_t v)
    {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

    size_t Interface(uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls, uint8_t subclass,
                     uint8_t protocol)
    {
        size_t at = Begin();
        U8(9);
        U8(USB_INTERFACE_DESCRIPTOR_TYPE);
        U8(number);
        U8(alternate);
        U8(endpoints);
        U8(cls);
        U8(subclass);
        U8(protocol);
        // String index 0, so the interface has no name. The length is fixed at 9, which is why no
        // End call follows.
        U8(0);
        return at;
    }

    size_t Endpoint(uint8_t address, uint8_t attributes, uint16_t maxPacket, uint8_t interval)
    {
        size_t at = Begin();
        U8(7);
        U8(USB_ENDPOINT_DESCRIPTOR_TYPE);
        U8(address);
        U8(attributes);
        U16(maxPacket);
        U8(interval);
        return at;
    }

private:
    std::vector<uint8_t> bytes_;
};

// Byte positions within the configuration descriptor, collected while it is written. They point at
// the bLength of a descriptor, so a field is reached by adding its own offset.
struct Offsets
{
    size_t afterClockSource = 0;
    size_t playbackGeneral = 0;
    size_t playbackFormat = 0;
    size_t captureFormat = 0;
    size_t midiOut = 0;
    size_t midiIn = 0;
    size_t last = 0;
};

std::vector<uint8_t> StringDescriptor(const std::u16string& text)
{
    std::vector<uint8_t> d;
    // The length is a single byte, so the text may have at most 126 UTF-16 units. Six letters give
    // 2 + 2 * 6 = 14; no terminator is stored.
    d.push_back(static_cast<uint8_t>(2 + 2 * text.size()));
    d.push_back(USB_STRING_DESCRIPTOR_TYPE);
    for (char16_t c : text)
    {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(c >> 8));
    }
    return d;
}

void WriteAudioControl(DescriptorWriter& w, Offsets& at)
{
    w.Interface(kAudioControlInterface, 0, 0, kAudioClass, kSubclassControl, kProtocolUac2);
    size_t header = w.Begin();
    w.U8(9);
    w.U8(kCsInterface);
    w.U8(0x01); // HEADER
    w.U16(0x0200);
    w.U8(0x0A); // category: pro audio
    // Remembers where the header's total length sits. It is patched at the end of this function,
    // when all units and terminals have been written.
    size_t total = w.Size();
    w.U16(0);
    w.U8(0);

    size_t clock = w.Begin();
    w.U8(0);
    w.U8(kCsInterface);
    w.U8(0x0A); // CLOCK_SOURCE
    w.U8(kClockSourceId);
    w.U8(0x03); // internal programmable clock
    w.U8(0x07); // frequency read/write, validity read
    w.U8(0);
    w.U8(0);
    w.End(clock);
    // This is the start of the USB input terminal, the next descriptor written; the zero-length
    // defect strikes there.
    at.afterClockSource = w.Size();

    auto inputTerminal = [&](uint8_t id, uint16_t type)
    {
        size_t d = w.Begin();
        w.U8(0);
        w.U8(kCsInterface);
        w.U8(0x02); // INPUT_TERMINAL
        w.U8(id);
        w.U16(type);
        w.U8(0);
        w.U8(kClockSourceId);
        w.U8(kChannels);
        w.U32(0x3); // front left, front right
        w.U8(0);
        w.U16(0);
        w.U8(0);
        w.End(d);
    };
    auto outputTerminal = [&](uint8_t id, uint16_t type, uint8_t source)
    {
        size_t d = w.Begin();
        w.U8(0);
        w.U8(kCsInterface);
        w.U8(0x03); // OUTPUT_TERMINAL
        w.U8(id);
        w.U16(type);
        w.U8(0);
        w.U8(source);
        w.U8(kClockSourceId);
        w.U16(0);
        w.U8(0);
        w.End(d);
    };
    // Two separate paths: USB terminal to line output for playback, line input to USB terminal for
    // capture. The third argument of an output terminal names its source and ties each pair
    // together.
    inputTerminal(kInputTerminalUsb, 0x0101);
    outputTerminal(kOutputTerminalLine, 0x0603, kInputTerminalUsb);
    inputTerminal(kInputTerminalLine, 0x0603);
    outputTerminal(kOutputTerminalUsb, 0x0101, kInputTerminalLine);
    // Counts from the header, without the interface descriptor before it: 9 for the header, 8 for
    // the clock, 2 * 17 for the inputs and 2 * 12 for the outputs make 75.
    w.PatchU16(total, static_cast<uint16_t>(w.Size() - header));
}

// One audio streaming interface: alternate setting 0 without endpoints, alternate setting 1 with the stream.
void WriteStreaming(DescriptorWriter& w, const TesselDescriptorOptions& o, uint16_t packetBytes,
                    bool playback, Offsets& at)
{
    uint8_t number = playback ? kPlaybackInterface : kCaptureInterface;
    uint8_t protocol = o.audioClass1Streaming ? 0x00 : kProtocolUac2;
    w.Interface(number, 0, 0, kAudioClass, kSubclassStreaming, protocol);
    // Has to match the endpoint descriptors written below, where only playback can get a second
    // one for feedback.
    uint8_t endpoints = (playback && o.explicitFeedback) ? 2 : 1;
    w.Interface(number, 1, endpoints, kAudioClass, kSubclassStreaming, protocol);

    uint8_t terminal = playback ? kInputTerminalUsb : kOutputTerminalUsb;
    size_t general = w.Begin();
    w.U8(0);
    w.U8(kCsInterface);
    w.U8(0x01); // AS_GENERAL
    w.U8(terminal);
    // The class 1.0 option changes the streaming interfaces alone; the audio control interface
    // keeps its class 2.0 form.
    if (o.audioClass1Streaming)
    {
        w.U8(1);       // bDelay
        w.U16(0x0001); // PCM
    }
    else
    {
        w.U8(0);         // bmControls
        w.U8(1);         // FORMAT_TYPE_I
        w.U32(0x1);      // PCM
        w.U8(kChannels); // bNrChannels
        w.U32(0x3);
        w.U8(0);
    }
    w.End(general);
    if (playback)
        at.playbackGeneral = general;

    // The two forms place their fields differently: the subslot size is at offset 5 in class 1.0,
    // after the channel count, and at offset 4 in class 2.0. The defect code depends on both.
    size_t format = w.Begin();
    w.U8(0);
    w.U8(kCsInterface);
    w.U8(0x02); // FORMAT_TYPE
    w.U8(1);    // FORMAT_TYPE_I
    if (o.audioClass1Streaming)
    {
        w.U8(kChannels);
        w.U8(kSubslotBytes);
        w.U8(kBitResolution);
        // The count and the loop use the same bound, so the count equals the number of 3-byte
        // rates that follow. High speed lists all six rates, full speed the four up to 96000. The
        // class 2.0 form carries no rates.
        uint32_t top = MaxSampleRate(o.speed);
        auto count = static_cast<uint8_t>(std::count_if(std::begin(kTesselRates), std::end(kTesselRates),
                                                        [&](uint32_t r) { return r <= top; }));
        w.U8(count);
        for (uint32_t r : kTesselRates)
            if (r <= top)
                w.U24(r);
    }
    else
    {
        w.U8(kSubslotBytes);
        w.U8(kBitResolution);
    }
    w.End(format);
    (playback ? at.playbackFormat : at.captureFormat) = format;

    uint8_t address = playback ? kPlaybackEndpoint : kCaptureEndpoint;
    // Isochronous, asynchronous; the capture endpoint doubles as implicit feedback for playback.
    uint8_t attributes = playback ? 0x05 : 0x25;
    w.Endpoint(address, attributes, packetBytes, 1);
    size_t cs = w.Begin();
    w.U8(0);
    w.U8(kCsEndpoint);
    w.U8(0x01); // EP_GENERAL
    w.U8(0);
    if (o.audioClass1Streaming)
    {
        w.U8(0);
        w.U16(0);
    }
    else
    {
        w.U8(0);
        w.U8(0);
        w.U16(0);
    }
    w.End(cs);
    // Both interval values mean one millisecond: at high speed 4 stands for 2^3 = 8 microframes,
    // at full speed 1 stands for one frame.
    if (playback && o.explicitFeedback)
        w.Endpoint(kFeedbackEndpoint, 0x11, 4, o.speed == usb::UsbSpeed::High ? 4 : 1);
}

void WriteMidi(DescriptorWriter& w, uint16_t packetBytes, Offsets& at)
{
    w.Interface(kMidiInterface, 0, 2, kAudioClass, kSubclassMidi, 0);
    size_t header = w.Begin();
    w.U8(7);
    w.U8(kCsInterface);
    w.U8(0x01); // MS_HEADER
    w.U16(0x0100);
    // Unlike the audio control total, this one also takes in the endpoint descriptors, because it
    // is patched after the last of them: 61 bytes in all.
    size_t total = w.Size();
    w.U16(0);
    auto inJack = [&](uint8_t type, uint8_t id)
    {
        w.U8(6);
        w.U8(kCsInterface);
        w.U8(0x02);
        w.U8(type);
        w.U8(id);
        w.U8(0);
    };
    auto outJack = [&](uint8_t type, uint8_t id, uint8_t source)
    {
        w.U8(9);
        w.U8(kCsInterface);
        w.U8(0x03);
        w.U8(type);
        w.U8(id);
        w.U8(1);
        w.U8(source);
        w.U8(1);
        w.U8(0);
    };
    // The jacks are wired crosswise by the source argument: external OUT 4 takes from embedded IN
    // 1, and embedded OUT 3 from external IN 2.
    inJack(1, 1);     // embedded IN jack: host to device
    inJack(2, 2);     // external IN jack: the MIDI IN socket
    outJack(1, 3, 2); // embedded OUT jack: device to host
    outJack(2, 4, 1); // external OUT jack: the MIDI OUT socket
    at.midiOut = w.Endpoint(kMidiOutEndpoint, 0x02, packetBytes, 0);
    w.U8(5);
    w.U8(kCsEndpoint);
    w.U8(0x01);
    w.U8(1);
    w.U8(1);
    at.midiIn = w.Endpoint(kMidiInEndpoint, 0x02, packetBytes, 0);
    // Marks the end of the configuration as long as no vendor interface follows; WriteVendor moves
    // the mark to its own last endpoint.
    at.last = w.Begin();
    w.U8(5);
    w.U8(kCsEndpoint);
    w.U8(0x01);
    w.U8(1);
    w.U8(3);
    w.PatchU16(total, static_cast<uint16_t>(w.Size() - header));
}

void WriteVendor(DescriptorWriter& w, unsigned endpoints, Offsets& at)
{
    w.Interface(kVendorInterface, 0, static_cast<uint8_t>(endpoints), 0xFF, 0, 0);
    for (unsigned i = 0; i < endpoints; ++i)
    {
        // Addresses 3 to 15 in both directions, repeated when more are asked for.
        uint8_t number = static_cast<uint8_t>(3 + (i / 2) % 13);
        // Even indexes are OUT and odd ones IN: 0 gives 0x03, 1 gives 0x83, 25 gives 0x8F, and 26
        // starts again at 0x03.
        uint8_t address = static_cast<uint8_t>((i % 2) ? (0x80 | number) : number);
        at.last = w.Endpoint(address, 0x02, 64, 0);
    }
}

} // namespace

uint32_t MaxSampleRate(usb::UsbSpeed speed)
{
    return speed == usb::UsbSpeed::High ? 192000 : 96000;
}

TesselDescriptorSet BuildTesselDescriptors(const TesselDescriptorOptions& o)
{
    TesselDescriptorSet set;
    bool high = o.speed == usb::UsbSpeed::High;
    // Room for the largest packet at the top rate with the clock running fast, plus one frame.
    uint32_t framesPerPacket = MaxSampleRate(o.speed) / (high ? 8000 : 1000) + 2;
    // At high speed this is (24 + 2) * 8 = 208 bytes, at full speed (96 + 2) * 8 = 784. The same
    // sum for 192000 at full speed would be 1552, above the 1023 bytes a packet may have.
    set.audioPacketBytes = static_cast<uint16_t>(framesPerPacket * kChannels * kSubslotBytes);
    // This defect is built in from the start, so the set reports the same small size that the
    // endpoint descriptors carry.
    set.midiPacketBytes = o.defect == DescriptorDefect::MidiPacketTooSmall ? 2 : 64;

    DescriptorWriter dev;
    dev.U8(18);
    dev.U8(USB_DEVICE_DESCRIPTOR_TYPE);
    dev.U16(high ? 0x0200 : 0x0110);
    dev.U8(0xEF); // miscellaneous: interface association
    dev.U8(0x02);
    dev.U8(0x01);
    dev.U8(64);
    dev.U16(kTesselVendorId);
    dev.U16(kTesselProductId);
    dev.U16(o.firmwareVersion);
    // Indexes of the manufacturer, product and serial strings. They must agree with the order in
    // which the strings are pushed at the end.
    dev.U8(1);
    dev.U8(2);
    dev.U8(3);
    dev.U8(1);
    set.device = std::move(dev.Bytes());

    Offsets at;
    DescriptorWriter w;
    w.U8(9);
    w.U8(o.defect == DescriptorDefect::WrongDescriptorType ? 0x07 : USB_CONFIGURATION_DESCRIPTOR_TYPE);
    // Total length, patched at offset 2 once everything is written.
    w.U16(0);
    // Alternate settings do not count as interfaces, so the two streaming interfaces add one each.
    w.U8(static_cast<uint8_t>(o.vendorEndpoints ? 5 : 4));
    w.U8(1);
    w.U8(0);
    w.U8(0x80);
    w.U8(250);
    // Interface association: audio control and the two streaming interfaces form one function.
    w.U8(8);
    w.U8(0x0B);
    w.U8(kAudioControlInterface);
    // The association covers three consecutive numbers from the audio control interface on, so the
    // streaming interfaces must stay 1 and 2.
    w.U8(3);
    w.U8(kAudioClass);
    w.U8(0x00);
    w.U8(kProtocolUac2);
    w.U8(0);
    WriteAudioControl(w, at);
    WriteStreaming(w, o, set.audioPacketBytes, true, at);
    WriteStreaming(w, o, set.audioPacketBytes, false, at);
    WriteMidi(w, set.midiPacketBytes, at);
    if (o.vendorEndpoints)
        WriteVendor(w, o.vendorEndpoints, at);
    // Must come after the last Write call and before the defects, which rely on a correct total to
    // contradict.
    w.PatchU16(2, static_cast<uint16_t>(w.Size()));

    std::vector<uint8_t>& c = w.Bytes();
    switch (o.defect)
    {
    case DescriptorDefect::ZeroLengthDescriptor:
        c[at.afterClockSource] = 0;
        break;
    case DescriptorDefect::PastTotalLength:
        // Only bLength grows, by 16, while the total stays; without a vendor interface the last
        // descriptor goes from 5 to 21.
        c[at.last] = static_cast<uint8_t>(c[at.last] + 16);
        break;
    case DescriptorDefect::ZeroChannels:
        // Class 2.0 names the channels in AS_GENERAL, class 1.0 in the format descriptor.
        c[o.audioClass1Streaming ? at.playbackFormat + 4 : at.playbackGeneral + 10] = 0;
        break;
    case DescriptorDefect::ZeroSubslot:
        c[at.captureFormat + (o.audioClass1Streaming ? 5 : 4)] = 0;
        break;
    // The remaining defects were already written in above.
    default:
        break;
    }
    set.configuration = std::move(c);

    set.strings.push_back({4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04});
    set.strings.push_back(StringDescriptor(u"Veltra"));
    set.strings.push_back(StringDescriptor(u"Corvid Tessel"));
    set.strings.push_back(StringDescriptor(o.serialNumber));
    return set;
}

} // namespace tessel::sim
