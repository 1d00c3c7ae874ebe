/*
 * Checks the descriptor parsers against configurations assembled byte by byte. ConfigBuilder
 * appends raw descriptors and fills in the total length at the end; TesselLike uses it for a
 * complete device that several tests share, while others build just the broken or unusual part
 * they need. ParseAt joins the two steps a caller takes, finding the interface and then parsing
 * one of its endpoints. Besides the expected values, the tests cover zero and overlong lengths,
 * missing fields and configurations cut at every byte.
 */
#include "usb/UsbDescriptors.h"

#include "GuardedBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
using Bytes = std::vector<UCHAR>;

// Builds a configuration descriptor from descriptors and fixes up wTotalLength.
class ConfigBuilder
{
public:
    // Starts with the 9-byte configuration header. Its total length, bytes 2 and 3, stays 0 until
    // Build knows the size.
    ConfigBuilder() { Add({9, 2, 0, 0, 4, 1, 0, 0x80, 50}); }
    ConfigBuilder& Add(std::initializer_list<UCHAR> d)
    {
        m_bytes.insert(m_bytes.end(), d);
        return *this;
    }
    // The endpoint count is only written into the descriptor; the caller has to add as many
    // Endpoint calls.
    ConfigBuilder& Interface(UCHAR number, UCHAR alternate, UCHAR endpoints, UCHAR cls, UCHAR sub,
                             UCHAR prot = 0)
    {
        return Add({9, 4, number, alternate, endpoints, cls, sub, prot, 0});
    }
    ConfigBuilder& Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacket = 64)
    {
        // The packet size goes in low byte first: 294 becomes 0x26, 0x01.
        return Add({7, 5, address, attributes, UCHAR(maxPacket & 0xFF), UCHAR(maxPacket >> 8), 1});
    }
    // Class 2.0 AS_GENERAL and FORMAT_TYPE_I.
    ConfigBuilder& Stream20(UCHAR channels, UCHAR subslot, UCHAR bits)
    {
        // The 16 bytes make the parser choose the class 2.0 layout, with terminal link 3 at byte 3
        // and the channels at byte 10. The 6-byte format descriptor after it works the same way.
        Add({16, 0x24, 1, 3, 0, 1, 1, 0, 0, 0, channels, 0, 0, 0, 0, 0});
        return Add({6, 0x24, 2, 1, subslot, bits});
    }
    // Works on a copy, so the builder itself keeps the unfinished header and can be extended and
    // built again.
    Bytes Build()
    {
        Bytes b = m_bytes;
        b[2] = UCHAR(b.size() & 0xFF);
        b[3] = UCHAR(b.size() >> 8);
        return b;
    }

private:
    Bytes m_bytes;
};

// A class-2.0 audio device shaped like the Tessel: control, two streaming interfaces, MIDI.
ConfigBuilder TesselLike()
{
    ConfigBuilder c;
    c.Interface(0, 0, 0, 1, 1, 0x20);
    // The 26 covers this header and the two clock descriptors: 9 + 8 + 9.
    c.Add({9, 0x24, 1, 0, 2, 8, 26, 0, 0});         // header, wTotalLength 26
    c.Add({8, 0x24, 0x0A, 0x29, 1, 7, 0, 0});       // clock source 0x29, internal fixed
    c.Add({9, 0x24, 0x0B, 0x28, 1, 0x29, 0, 0, 0}); // clock selector 0x28
    c.Interface(1, 0, 0, 1, 2, 0x20);
    c.Interface(1, 1, 1, 1, 2, 0x20).Stream20(2, 3, 24).Endpoint(0x01, 0x05, 294);
    c.Add({8, 0x25, 1, 0, 0, 0, 0, 0});
    c.Interface(2, 0, 0, 1, 2, 0x20);
    // The second endpoint has attributes 0x11 and a packet size of 4, which makes it the feedback
    // endpoint behind the data endpoint 0x82.
    c.Interface(2, 1, 2, 1, 2, 0x20).Stream20(2, 3, 24).Endpoint(0x82, 0x05, 294).Endpoint(0x83, 0x11, 4);
    // The MIDI interface stays last: one test relies on no endpoints following its two, another on
    // the 7-byte endpoint right before it.
    c.Interface(3, 0, 2, 1, 3, 0).Add({7, 0x24, 1, 0, 1, 7, 0});
    c.Endpoint(0x04, 0x02, 64).Add({5, 0x25, 1, 1, 1}).Endpoint(0x85, 0x02, 64).Add({5, 0x25, 1, 1, 1});
    return c;
}

// A missing interface is reported but does not stop the helper, which would then parse from offset
// 0. The parse result goes back through status, so each test can expect success or failure.
EndpointFormat ParseAt(const Bytes& config, UCHAR number, UCHAR alternate, ULONG endpoint, NTSTATUS* status)
{
    ULONG offset = 0;
    EndpointFormat format{};
    EXPECT_TRUE(FindInterfaceDescriptor(config.data(), ULONG(config.size()), number, alternate, &offset));
    *status = ParseEndpointFormat(config.data(), ULONG(config.size()), offset, endpoint, &format);
    return format;
}
} // namespace

TEST(ParseEndpointFormat, ReadsTheStreamingFormatsOfTheDevice)
{
    const Bytes config = TesselLike().Build();
    NTSTATUS status;

    EndpointFormat out = ParseAt(config, 1, 1, 0, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(out.IsOutput && out.HasFormat);
    EXPECT_FALSE(out.IsInput || out.IsMidi || out.IsFeedback);
    EXPECT_EQ(out.Channels, 2u);
    EXPECT_EQ(out.SubslotSize, 3u);
    EXPECT_EQ(out.BitResolution, 24u);
    EXPECT_EQ(out.TerminalLink, 3);

    EndpointFormat in = ParseAt(config, 2, 1, 0, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(in.IsInput && in.HasFormat && !in.IsFeedback);

    // The feedback endpoint after it gets its direction and mark, not the format.
    EndpointFormat feedback = ParseAt(config, 2, 1, 1, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(feedback.IsInput && feedback.IsFeedback);
    EXPECT_FALSE(feedback.HasFormat);

    EndpointFormat midiIn = ParseAt(config, 3, 0, 1, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_TRUE(midiIn.IsMidi && midiIn.IsInput && !midiIn.HasFormat);
}

TEST(ParseEndpointFormat, NoFormatWithoutChannelsOrSampleSize)
{
    // Each pair has one zero. The parse itself must still succeed, because the endpoint exists;
    // just HasFormat is withdrawn.
    for (auto [channels, subslot] : {std::pair<UCHAR, UCHAR>{0, 3}, {2, 0}})
    {
        ConfigBuilder c;
        c.Interface(1, 1, 1, 1, 2, 0x20).Stream20(channels, subslot, 24).Endpoint(0x01, 0x05);
        const Bytes config = c.Build();
        NTSTATUS status;
        EndpointFormat format = ParseAt(config, 1, 1, 0, &status);
        EXPECT_EQ(status, STATUS_SUCCESS);
        EXPECT_FALSE(format.HasFormat) << int(channels) << "/" << int(subslot);
    }
}

TEST(ParseEndpointFormat, Class10FormatKeepsTenRatesWithinItsLength)
{
    ConfigBuilder c;
    c.Interface(1, 1, 1, 1, 2, 0);
    c.Add({7, 0x24, 1, 5, 1, 0x01, 0x00}); // AS_GENERAL: link 5, delay 1, PCM
    // Twelve rates of 3 bytes after the fixed 8 give a length of 44, so the descriptor has room
    // for all of them and the limit of ten is what cuts the list.
    Bytes type{8 + 12 * 3, 0x24, 2, 1, 2, 3, 24, 12};
    for (int i = 0; i < 12; ++i)
    {
        const ULONG rate = 8000 * (i + 1);
        type.insert(type.end(), {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16)});
    }
    // Add takes a braced list, so the computed bytes are appended one at a time; the result is the
    // same run of bytes.
    for (UCHAR b : type)
    {
        c.Add({b});
    }
    c.Endpoint(0x01, 0x05);
    NTSTATUS status;
    const Bytes config = c.Build();
    EndpointFormat format = ParseAt(config, 1, 1, 0, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(format.TerminalLink, 5);
    EXPECT_EQ(format.Delay, 1);
    EXPECT_EQ(format.FormatTag, 1);
    EXPECT_EQ(format.Channels, 2u);
    // The announced count is kept as 12 although ten rates are stored. The tenth is 8000 * 10 =
    // 80000.
    EXPECT_EQ(format.FrequencyType, 12u);
    EXPECT_EQ(format.Frequencies[0], 8000u);
    EXPECT_EQ(format.Frequencies[9], 80000u);

    // A type claiming 4 rates with room for 1 reads only the one that is there.
    ConfigBuilder shortList;
    // The length of 11 leaves 3 bytes for rates. They are 0x44, 0xAC, 0x00, which is 0x00AC44 or
    // 44100.
    shortList.Interface(1, 1, 1, 1, 2, 0).Add({11, 0x24, 2, 1, 2, 3, 24, 4, 0x44, 0xAC, 0x00});
    shortList.Endpoint(0x01, 0x05);
    const Bytes shortConfig = shortList.Build();
    format = ParseAt(shortConfig, 1, 1, 0, &status);
    EXPECT_EQ(format.Frequencies[0], 44100u);
    EXPECT_EQ(format.Frequencies[1], 0u);
}

TEST(ParseEndpointFormat, MalformedDescriptorsFailCleanly)
{
    struct Case
    {
        const char* name;
        Bytes tail;
    };
    // The first three stop the walk itself: lengths below 2, and 16 claimed with 4 bytes left. The
    // last two are well-formed records that the parser refuses, an endpoint shorter than 7 bytes
    // and a type it does not know.
    const Case cases[] = {
        {"zero length", {0, 0x24, 1, 0}},          {"length one", {1, 0x24}},
        {"past total length", {16, 0x24, 1, 3}},   {"short endpoint", {4, 5, 0x01, 0x05}},
        {"unknown descriptor type", {3, 0x30, 0}},
    };
    for (const Case& c : cases)
    {
        ConfigBuilder b;
        // The interface in front is valid, so ParseAt finds it and the failure can come only from
        // the tail.
        b.Interface(1, 1, 1, 1, 2, 0x20);
        for (UCHAR byte : c.tail)
        {
            b.Add({byte});
        }
        const Bytes config = b.Build();
        NTSTATUS status;
        ParseAt(config, 1, 1, 0, &status);
        EXPECT_EQ(status, STATUS_UNSUCCESSFUL) << c.name;
    }

    // An endpoint that is not there, and an interface of a foreign class.
    const Bytes config = TesselLike().Build();
    NTSTATUS status;
    // The interface has two endpoints and is the last one, so the walk reaches the end of the
    // configuration before index 5.
    ParseAt(config, 3, 0, 5, &status);
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
    ConfigBuilder foreign;
    // Class 8 is neither audio, vendor nor HID, so parsing ends at the interface descriptor,
    // before its endpoint.
    foreign.Interface(1, 1, 1, 8, 6, 0).Endpoint(0x01, 0x02);
    const Bytes foreignConfig = foreign.Build();
    ParseAt(foreignConfig, 1, 1, 0, &status);
    EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
}

TEST(ParseEndpointFormat, FieldsAreReadOnlyWhenTheDescriptorCoversThem)
{
    // A 5-byte FORMAT_TYPE and a 3-byte AS_GENERAL leave the format empty.
    ConfigBuilder c;
    // Three bytes stop before the terminal link. Five are neither the 6 of class 2.0 nor the 8
    // that class 1.0 needs at least.
    c.Interface(1, 1, 1, 1, 2, 0x20).Add({3, 0x24, 1}).Add({5, 0x24, 2, 1, 3}).Endpoint(0x01, 0x05);
    const Bytes config = c.Build();
    NTSTATUS status;
    EndpointFormat format = ParseAt(config, 1, 1, 0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_FALSE(format.HasFormat);
    EXPECT_EQ(format.TerminalLink, 0);
}

TEST(ParseClockEntities, FindsSourceAndSelector)
{
    const Bytes config = TesselLike().Build();
    // Left without values on purpose of the call below, which resets the whole structure before it
    // looks for anything.
    ClockEntities clock;
    ParseClockEntities(config.data(), ULONG(config.size()), &clock);
    EXPECT_EQ(clock.ClockSourceId, 0x29);
    EXPECT_TRUE(clock.ClockSourceInternalFixed);
    EXPECT_EQ(clock.ClockSelectorId, 0x28);
}

TEST(ParseClockEntities, BrokenControlInterfacesGiveNoEntities)
{
    // Takes the builder by value, so the same one can be parsed twice.
    const auto parse = [](ConfigBuilder c)
    {
        const Bytes config = c.Build();
        ClockEntities clock{};
        ParseClockEntities(config.data(), ULONG(config.size()), &clock);
        return clock;
    };
    ConfigBuilder zeroLength;
    zeroLength.Interface(0, 0, 0, 1, 1, 0x20).Add({9, 0x24, 1, 0, 2, 8, 26, 0, 0});
    // The source has length 0, which ends the walk at once. The intact selector behind it must
    // therefore stay unfound too.
    zeroLength.Add({0, 0x24, 0x0A, 0x29, 1, 7, 0, 0}).Add({9, 0x24, 0x0B, 0x28, 1, 0x29, 0, 0, 0});
    EXPECT_EQ(parse(zeroLength).ClockSourceId, 0);
    EXPECT_EQ(parse(zeroLength).ClockSelectorId, 0);

    ConfigBuilder tooLong; // header claims more than the configuration holds
    // The configuration has 35 bytes in all, far fewer than the 200 claimed, so the source is not
    // read although it is whole.
    tooLong.Interface(0, 0, 0, 1, 1, 0x20).Add({9, 0x24, 1, 0, 2, 8, 200, 0, 0});
    tooLong.Add({8, 0x24, 0x0A, 0x29, 1, 7, 0, 0});
    EXPECT_EQ(parse(tooLong).ClockSourceId, 0);

    ConfigBuilder shortSource; // a clock source too short for its attributes
    // The total of 15 is right, 9 + 6, so only the source's own length is at fault: 6 bytes where
    // 8 are required.
    shortSource.Interface(0, 0, 0, 1, 1, 0x20).Add({9, 0x24, 1, 0, 2, 8, 15, 0, 0});
    shortSource.Add({6, 0x24, 0x0A, 0x29, 1, 7});
    EXPECT_EQ(parse(shortSource).ClockSourceId, 0);

    ConfigBuilder noHeader;
    // The source stands where the header should be and fails the check for subtype 1.
    noHeader.Interface(0, 0, 0, 1, 1, 0x20).Add({8, 0x24, 0x0A, 0x29, 1, 7, 0, 0});
    EXPECT_EQ(parse(noHeader).ClockSourceId, 0);

    ConfigBuilder class10; // a class-1.0 control interface has no clock entities
    // Protocol 0 instead of 0x20 means the search for the control interface finds nothing,
    // whatever follows it.
    class10.Interface(0, 0, 0, 1, 1, 0)
        .Add({9, 0x24, 1, 0, 1, 17, 0, 0, 0})
        .Add({8, 0x24, 0x0A, 0x29, 1, 7, 0, 0});
    EXPECT_EQ(parse(class10).ClockSourceId, 0);
}

TEST(DescriptorParsers, ReadNothingPastTheEndOfTheConfiguration)
{
    // Configurations cut short anywhere, among them one that ends with a two-byte class-specific
    // descriptor right after the audio-control interface.
    ConfigBuilder twoByteTail;
    // With a length of 2 the would-be header has no subtype byte, so its length has to be tested
    // before anything else.
    twoByteTail.Interface(0, 0, 0, 1, 1, 0x20).Add({2, 0x24});
    ConfigBuilder threeByteTail;
    // Here the header is valid and 12 covers both descriptors. The last one names a clock source
    // but ends right after its subtype.
    threeByteTail.Interface(0, 0, 0, 1, 1, 0x20).Add({9, 0x24, 1, 0, 2, 8, 12, 0, 0}).Add({3, 0x24, 0x0A});
    const Bytes configurations[] = {twoByteTail.Build(), threeByteTail.Build(), TesselLike().Build()};
    for (const Bytes& full : configurations)
    {
        // Runs from an empty configuration up to the full one, both included. The parsers get the
        // cut length as an argument, so the total length inside the bytes plays no part.
        for (size_t length = 0; length <= full.size(); ++length)
        {
            SCOPED_TRACE(testing::Message() << full.size() << " bytes cut at " << length);
            const tessel::GuardedBytes guarded(full.data(), length);
            const UCHAR* data = guarded.Data();
            const ULONG size = static_cast<ULONG>(length);
            ClockEntities clock;
            // No result is checked from here on, because a cut configuration may or may not hold a
            // match; the point is which bytes get read.
            ParseClockEntities(data, size, &clock);
            ULONG offset;
            FindInterfaceByClass(data, size, 1, 1, 0x20, &offset);
            for (UCHAR number = 0; number < 4; ++number)
            {
                for (UCHAR alternate = 0; alternate < 2; ++alternate)
                {
                    // Parsing starts only from an offset that was really found, since a failed
                    // search leaves offset unset.
                    if (FindInterfaceDescriptor(data, size, number, alternate, &offset))
                    {
                        for (ULONG endpoint = 0; endpoint < 3; ++endpoint)
                        {
                            EndpointFormat format;
                            ParseEndpointFormat(data, size, offset, endpoint, &format);
                        }
                    }
                }
            }
        }
    }
}

TEST(DescriptorWalk, StopsAtMalformedDescriptors)
{
    Bytes config = TesselLike().Build();
    ULONG offset;
    EXPECT_TRUE(FindInterfaceDescriptor(config.data(), ULONG(config.size()), 3, 0, &offset));
    // The failed search does not write offset, so it still points at interface 3 when the line
    // below steps 7 bytes back from it.
    EXPECT_FALSE(FindInterfaceDescriptor(config.data(), ULONG(config.size()), 4, 0, &offset));
    // Cut the walk short with a zero bLength before interface 3.
    config[offset - 7] = 0; // the endpoint just before it
    EXPECT_FALSE(FindInterfaceDescriptor(config.data(), ULONG(config.size()), 3, 0, &offset));
    // A single byte cannot hold a length and a type, so the walk does not even begin.
    EXPECT_FALSE(FindInterfaceDescriptor(config.data(), 1, 0, 0, &offset));
}

TEST(StringDescriptor, UnitsAreBoundedByLengthAndReply)
{
    const UCHAR text[] = {10, 3, 'T', 0, 'e', 0, 's', 0, 's', 0};
    // The length of 10 is the 2-byte header plus four units of 2 bytes.
    EXPECT_EQ(StringDescriptorUnits(text, sizeof text), 4u);
    EXPECT_EQ(StringDescriptorUnits(text, 7), 2u); // reply shorter than bLength
    const UCHAR odd[] = {7, 3, 'A', 0, 'B', 0, 'C'};
    // Of the 5 bytes after the header, 4 make two units and the last one is dropped.
    EXPECT_EQ(StringDescriptorUnits(odd, sizeof odd), 2u);
    const UCHAR empty[] = {2, 3};
    EXPECT_EQ(StringDescriptorUnits(empty, sizeof empty), 0u);
    const UCHAR bad[] = {1, 3, 'x', 0};
    // A length of 1 is below the header size; without that check, length - 2 would wrap to a huge
    // count.
    EXPECT_EQ(StringDescriptorUnits(bad, sizeof bad), 0u);
    EXPECT_EQ(StringDescriptorUnits(text, 1), 0u);

    // Four characters and the terminator.
    WCHAR out[5];
    CopyStringDescriptor(text, 4, out);
    EXPECT_EQ(std::wstring(out), L"Tess");
    // The bytes 0xAC, 0x20 must become 0x20AC, which shows the low byte is read first; plain ASCII
    // text would not reveal a lost high byte.
    const UCHAR wide[] = {4, 3, 0xAC, 0x20};
    CopyStringDescriptor(wide, StringDescriptorUnits(wide, sizeof wide), out);
    EXPECT_EQ(out[0], WCHAR(0x20AC));
    EXPECT_EQ(out[1], 0);
}

TEST(DescriptorReply, LengthAndTypeMustMatchExceptForStrings)
{
    const UCHAR device[18] = {18, 1};
    EXPECT_TRUE(IsDescriptorReplyValid(1, 18, 18, device));
    EXPECT_FALSE(IsDescriptorReplyValid(1, 18, 17, device));
    EXPECT_FALSE(IsDescriptorReplyValid(2, 18, 18, device));
    // Passes although neither the length nor the type in the data matches: a string's length is
    // not known when it is requested, and StringDescriptorUnits limits it afterwards.
    EXPECT_TRUE(IsDescriptorReplyValid(3, 4, 2, device));
}

TEST(MidiPipe, PacketsSmallerThanOneEventAreRefused)
{
    // The values 3 and 4 lie on either side of the limit, the size of one event packet.
    EXPECT_FALSE(IsMidiPacketSizeUsable(0));
    EXPECT_FALSE(IsMidiPacketSizeUsable(3));
    EXPECT_TRUE(IsMidiPacketSizeUsable(4));
}
