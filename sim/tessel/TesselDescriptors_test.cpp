/*
 * Checks the built descriptors by parsing them back the way a host would. Walk cuts a
 * configuration into spans by following bLength, and Streaming and Find pick the spans a test
 * wants; field values are then read from the original bytes at the span's offset. The tests cover
 * the default device, the optional variants and each deliberate defect. Many expectations depend
 * on the order in which descriptors are written, so moving one in the builder can break them.
 */
#include "TesselDescriptors.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessel::sim
{
namespace
{

// Holds a position and a copy of the first three bytes, so it is of use only together with the
// configuration it was cut from.
struct Span
{
    size_t offset;
    uint8_t length;
    uint8_t type;
    uint8_t subtype;
};

// Every descriptor of a configuration in order, stopping at bLength 0 or at the end of wTotalLength.
std::vector<Span> Walk(const std::vector<uint8_t>& c)
{
    std::vector<Span> out;
    // Read from bytes 2 and 3, low byte first, so the input must hold at least four bytes.
    size_t total = c[2] | c[3] << 8;
    // Checking against both the announced total and the real size keeps a wrong total from leading
    // the walk outside the vector.
    for (size_t at = 0; at + 2 <= total && at + 2 <= c.size(); at += c[at])
    {
        // The span is stored before the zero check, so a descriptor of length 0 is the last entry;
        // the defect test looks for it there. The subtype is 0 if there is no third byte.
        out.push_back({at, c[at], c[at + 1], at + 2 < c.size() ? c[at + 2] : uint8_t(0)});
        if (c[at] == 0)
            break;
    }
    return out;
}

// The class-specific descriptors of the two audio streaming interfaces.
std::vector<Span> Streaming(const std::vector<uint8_t>& c)
{
    std::vector<Span> out;
    bool inside = false;
    for (const auto& s : Walk(c))
    {
        // Each interface descriptor switches the flag anew, so the class-specific descriptors of
        // the control and MIDI interfaces are left out. Class-specific endpoint descriptors have
        // type 0x25 and are skipped too.
        if (s.type == USB_INTERFACE_DESCRIPTOR_TYPE)
            inside = c[s.offset + 5] == 1 && c[s.offset + 6] == 2;
        else if (inside && s.type == 0x24)
            out.push_back(s);
    }
    return out;
}

// The result points into the vector passed in, which must outlive it; callers that use the
// pointers keep the walk in a named variable.
std::vector<const Span*> Find(const std::vector<Span>& all, uint8_t type)
{
    std::vector<const Span*> out;
    for (const auto& s : all)
        if (s.type == type)
            out.push_back(&s);
    return out;
}

TEST(TesselDescriptors, DefaultDeviceIsAHighSpeedAudioClass2DeviceWithMidi)
{
    TesselDescriptorSet set = BuildTesselDescriptors({});
    const auto& d = set.device;
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], USB_DEVICE_DESCRIPTOR_TYPE);
    EXPECT_EQ(d[2] | d[3] << 8, 0x0200);
    EXPECT_EQ(d[8] | d[9] << 8, kTesselVendorId);
    EXPECT_EQ(d[10] | d[11] << 8, kTesselProductId);
    EXPECT_EQ(d[12] | d[13] << 8, 0x1234);
    EXPECT_EQ(d[17], 1);

    const auto& c = set.configuration;
    EXPECT_EQ(size_t(c[2] | c[3] << 8), c.size());
    EXPECT_EQ(c[4], 4); // interfaces
    auto all = Walk(c);
    // The last span ends exactly at the end of the data, so the lengths add up and the walk did
    // not stop early. It is an ASSERT because the rest reads at these offsets.
    ASSERT_EQ(all.back().offset + all.back().length, c.size());

    auto interfaces = Find(all, USB_INTERFACE_DESCRIPTOR_TYPE);
    // Four interfaces, two of which have a second alternate setting, give six descriptors.
    ASSERT_EQ(interfaces.size(), 6u);
    struct Expected
    {
        uint8_t number, alternate, endpoints, cls, subclass, protocol;
    } expected[] = {{0, 0, 0, 1, 1, 0x20}, {1, 0, 0, 1, 2, 0x20}, {1, 1, 1, 1, 2, 0x20},
                    {2, 0, 0, 1, 2, 0x20}, {2, 1, 1, 1, 2, 0x20}, {3, 0, 2, 1, 3, 0}};
    for (size_t i = 0; i < interfaces.size(); ++i)
    {
        const uint8_t* p = &c[interfaces[i]->offset];
        SCOPED_TRACE(i);
        EXPECT_EQ(p[2], expected[i].number);
        EXPECT_EQ(p[3], expected[i].alternate);
        EXPECT_EQ(p[4], expected[i].endpoints);
        EXPECT_EQ(p[5], expected[i].cls);
        EXPECT_EQ(p[6], expected[i].subclass);
        EXPECT_EQ(p[7], expected[i].protocol);
    }

    // The audio control interface is followed by its header; the clock source is entity 0x29, internal and
    // programmable.
    EXPECT_EQ(c[interfaces[0]->offset + 9 + 1], 0x24);
    // The 9 skips the interface descriptor itself; 1 and 2 are then the type and subtype of the
    // next one.
    EXPECT_EQ(c[interfaces[0]->offset + 9 + 2], 0x01);
    bool clock = false;
    for (const auto& s : all)
    {
        if (s.type == 0x24 && s.subtype == 0x0A)
        {
            clock = true;
            EXPECT_EQ(c[s.offset + 3], kClockSourceId);
            EXPECT_EQ(c[s.offset + 4] & 3, 3);
        }
    }
    EXPECT_TRUE(clock);

    // Streaming formats: AS_GENERAL of 16 bytes with 2 channels, FORMAT_TYPE I with 4-byte subslots of 24
    // bits.
    int generals = 0, formats = 0;
    for (const auto& s : Streaming(c))
    {
        if (s.subtype == 1)
        {
            ++generals;
            EXPECT_EQ(s.length, 16);
            // Offset 10 is the channel count in the class 2.0 form, the byte that the ZeroChannels
            // defect clears.
            EXPECT_EQ(c[s.offset + 10], 2);
        }
        if (s.subtype == 2)
        {
            ++formats;
            EXPECT_EQ(s.length, 6);
            EXPECT_EQ(c[s.offset + 3], 1);
            EXPECT_EQ(c[s.offset + 4], 4);
            EXPECT_EQ(c[s.offset + 5], 24);
        }
    }
    EXPECT_EQ(generals, 2);
    EXPECT_EQ(formats, 2);

    auto endpoints = Find(all, USB_ENDPOINT_DESCRIPTOR_TYPE);
    ASSERT_EQ(endpoints.size(), 4u);
    struct Ep
    {
        uint8_t address, attributes;
        // A 0 here means no exact size is expected, and the loop checks a lower limit instead.
        uint16_t maxPacket;
    } eps[] = {{0x01, 0x05, 0}, {0x81, 0x25, 0}, {0x02, 0x02, 64}, {0x82, 0x02, 64}};
    for (size_t i = 0; i < endpoints.size(); ++i)
    {
        const uint8_t* p = &c[endpoints[i]->offset];
        SCOPED_TRACE(i);
        EXPECT_EQ(p[2], eps[i].address);
        EXPECT_EQ(p[3], eps[i].attributes);
        uint16_t maxPacket = p[4] | p[5] << 8;
        if (eps[i].maxPacket)
        {
            EXPECT_EQ(maxPacket, eps[i].maxPacket);
        }
        else
        {
            // A microframe at 192 kHz running fast holds 25 frames of 8 bytes.
            EXPECT_GE(maxPacket, 25 * 8);
            EXPECT_EQ(p[6], 1);
        }
    }

    ASSERT_EQ(set.strings.size(), 4u);
    // Byte 15 of the device descriptor is the product string's index, so this also checks that the
    // strings are in the order the device names them.
    const auto& product = set.strings[d[15]];
    std::u16string name;
    // Starts at 2 to skip length and type, then joins two bytes per character, low byte first.
    for (size_t i = 2; i < product.size(); i += 2)
        name += char16_t(product[i] | product[i + 1] << 8);
    EXPECT_EQ(name, u"Corvid Tessel");
}

TEST(TesselDescriptors, Variants)
{
    // The walk is a temporary here, which is fine because only the number of pointers is used
    // before it goes away.
    auto endpointCount = [](const TesselDescriptorSet& set)
    { return Find(Walk(set.configuration), USB_ENDPOINT_DESCRIPTOR_TYPE).size(); };

    TesselDescriptorOptions feedback;
    feedback.explicitFeedback = true;
    auto f = BuildTesselDescriptors(feedback);
    auto all = Walk(f.configuration);
    auto eps = Find(all, USB_ENDPOINT_DESCRIPTOR_TYPE);
    ASSERT_EQ(eps.size(), 5u);
    // Index 1, because the feedback endpoint follows the playback endpoint inside the same
    // alternate setting, ahead of capture.
    EXPECT_EQ(f.configuration[eps[1]->offset + 2], kFeedbackEndpoint);
    EXPECT_EQ(f.configuration[eps[1]->offset + 3] & 0x11, 0x11);

    TesselDescriptorOptions full;
    full.speed = usb::UsbSpeed::Full;
    auto fs = BuildTesselDescriptors(full);
    EXPECT_EQ(fs.device[2] | fs.device[3] << 8, 0x0110);
    EXPECT_LE(fs.audioPacketBytes, 1023);
    // One frame above the nominal 96 gives 776 bytes as the least that will do; the builder
    // reserves 784.
    EXPECT_GE(fs.audioPacketBytes, (96000 / 1000 + 1) * 8);

    TesselDescriptorOptions class1;
    class1.audioClass1Streaming = true;
    auto c1 = BuildTesselDescriptors(class1);
    int formats = 0;
    for (const auto& s : Streaming(c1.configuration))
    {
        if (s.subtype == 2)
        {
            ++formats;
            // Eight bytes up to and including the rate count, then three per rate: 26. All six are
            // listed because the speed is left at high.
            EXPECT_EQ(s.length, 8 + 3 * 6); // six discrete rates
            EXPECT_EQ(c1.configuration[s.offset + 7], 6);
        }
    }
    EXPECT_EQ(formats, 2);

    TesselDescriptorOptions many;
    // More than the 26 distinct addresses the vendor interface has, so the last three repeat. The
    // builder must still write all 29, on top of the four audio and MIDI endpoints.
    many.vendorEndpoints = 29;
    auto m = BuildTesselDescriptors(many);
    EXPECT_EQ(m.configuration[4], 5);
    EXPECT_EQ(endpointCount(m), 4u + 29u);
}

TEST(TesselDescriptors, DefectsAreServedAsBuilt)
{
    struct Case
    {
        // The class flag is part of the case because some fields move between the two streaming
        // forms, and the defect has to follow them.
        DescriptorDefect defect;
        bool class1;
        std::function<void(const TesselDescriptorSet&)> check;
    } cases[] = {
        {DescriptorDefect::ZeroLengthDescriptor, false,
         [](const TesselDescriptorSet& s)
         {
             auto all = Walk(s.configuration);
             // Walk ends at the first zero length, so finding it at the back shows that a parser
             // would get stuck at that point.
             EXPECT_EQ(all.back().length, 0);
             EXPECT_LT(all.back().offset, s.configuration.size());
         }},
        {DescriptorDefect::PastTotalLength, false,
         [](const TesselDescriptorSet& s)
         {
             auto all = Walk(s.configuration);
             // The last span claims more bytes than exist, while the total length still gives the
             // true size.
             EXPECT_GT(all.back().offset + all.back().length, s.configuration.size());
         }},
        {DescriptorDefect::ZeroChannels, false,
         [](const TesselDescriptorSet& s)
         {
             for (const auto& d : Streaming(s.configuration))
             {
                 // Offset 3 is the terminal the interface is linked to; 1 is the USB input
                 // terminal, which singles out playback.
                 if (d.subtype == 1 && s.configuration[d.offset + 3] == 1)
                 {
                     EXPECT_EQ(s.configuration[d.offset + 10], 0);
                 }
             }
         }},
        {DescriptorDefect::ZeroChannels, true,
         [](const TesselDescriptorSet& s)
         {
             // Counting instead of checking one descriptor also shows that the capture format
             // keeps its channels.
             int zero = 0;
             for (const auto& d : Streaming(s.configuration))
                 if (d.subtype == 2)
                     zero += s.configuration[d.offset + 4] == 0;
             EXPECT_EQ(zero, 1);
         }},
        {DescriptorDefect::ZeroSubslot, false,
         [](const TesselDescriptorSet& s)
         {
             std::vector<int> subslots;
             for (const auto& d : Streaming(s.configuration))
                 if (d.subtype == 2)
                     subslots.push_back(s.configuration[d.offset + 4]);
             // Playback is written first, so the untouched 4 precedes the capture format's 0.
             EXPECT_EQ(subslots, (std::vector<int>{4, 0}));
         }},
        {DescriptorDefect::MidiPacketTooSmall, false,
         [](const TesselDescriptorSet& s)
         {
             auto all = Walk(s.configuration);
             auto eps = Find(all, USB_ENDPOINT_DESCRIPTOR_TYPE);
             // Endpoints 0 and 1 are audio, 2 and 3 MIDI. Offset 4 is the low byte of the packet
             // size.
             EXPECT_EQ(s.configuration[eps[2]->offset + 4], 2);
             EXPECT_EQ(s.configuration[eps[3]->offset + 4], 2);
         }},
        {DescriptorDefect::WrongDescriptorType, false,
         [](const TesselDescriptorSet& s) { EXPECT_EQ(s.configuration[1], 7); }},
    };
    for (const auto& c : cases)
    {
        // Failures inside the lambdas are labelled with the defect's number, as all cases share
        // this loop; ZeroChannels occurs twice under the same label.
        SCOPED_TRACE(static_cast<int>(c.defect));
        TesselDescriptorOptions o;
        o.defect = c.defect;
        o.audioClass1Streaming = c.class1;
        c.check(BuildTesselDescriptors(o));
    }
}

} // namespace
} // namespace tessel::sim
