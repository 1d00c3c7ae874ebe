// An outside check of the byte-stream parsing: random MIDI byte streams go through the output
// port (and the raw-byte parser of the input side) and through alsa-lib's MIDI event encoder; both
// must find the same messages.
#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "midi/MidiInputQueue.h"
#include "midi/MidiTestSupport.h"

namespace
{

using Bytes = std::vector<UCHAR>;

// The messages of a stream: real-time bytes apart, because they may overtake other messages.
struct Messages
{
    std::vector<Bytes> normal;
    std::vector<Bytes> realTime;

    bool operator==(const Messages&) const = default;
};

// Renders each message as two-digit uppercase hex without gaps and a space after it, so {90 3C 40}
// and {F8} become "903C40 F8 ". A failed comparison then shows where the two message lists part.
std::string Describe(const std::vector<Bytes>& messages)
{
    std::string text;
    for (const Bytes& message : messages)
    {
        for (UCHAR byte : message)
        {
            char hex[4];
            snprintf(hex, sizeof(hex), "%02X", byte);
            text += hex;
        }
        text += ' ';
    }
    return text;
}

// A well-formed stream: channel messages (status often left to running status), system common
// messages, system exclusive of any length, and real-time bytes anywhere, inside messages too.
Bytes RandomStream(std::mt19937& random)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto data = [&]() { return static_cast<UCHAR>(pick(0, 0x7F)); };
    static const UCHAR realTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    Bytes stream;
    // Appends one byte and, one time in ten, a real-time byte straight after it. As every other
    // byte goes through here, real-time bytes also land between a status and its data and inside
    // system exclusive.
    auto put = [&](UCHAR byte)
    {
        stream.push_back(byte);
        if (pick(0, 9) == 0)
        {
            stream.push_back(realTime[pick(0, 5)]);
        }
    };
    // Zero stands for no running status in force; the next channel message must then carry its
    // status byte.
    UCHAR running = 0;
    const int count = pick(1, 30);
    for (int i = 0; i < count; ++i)
    {
        const int kind = pick(0, 9);
        if (kind < 6)
        {
            UCHAR status = running;
            if (running == 0 || pick(0, 2) == 0)
            {
                status = static_cast<UCHAR>(pick(0x80, 0xEF));
            }
            // A changed status has to be written, or the data would be read under the old one. An
            // unchanged status is repeated only one time in four: after 90 3C 40, another 0x90
            // message is mostly just its two data bytes.
            if (status != running || pick(0, 3) == 0)
            {
                put(status);
            }
            running = status;
            put(data());
            if (MidiMessageLength(status) == 3)
            {
                put(data());
            }
        }
        else if (kind == 6)
        {
            static const UCHAR common[] = {0xF1, 0xF2, 0xF3, 0xF6};
            const UCHAR status = common[pick(0, 3)];
            put(status);
            // The message length includes the status byte, hence the start at 1: 0xF2 has length 3
            // and gets two data bytes, 0xF6 has length 1 and gets none.
            for (ULONG n = 1; n < MidiMessageLength(status); ++n)
            {
                put(data());
            }
            // System common and system exclusive cancel running status, so the next channel
            // message may not rely on it. A lone real-time byte, the last case below, leaves it in
            // force.
            running = 0;
        }
        else if (kind < 9)
        {
            put(0xF0);
            // Half the messages have at most 8 data bytes, to hit the short forms down to an empty
            // F0 F7; the others have up to 300, to span many packets and writes.
            const int length = pick(0, pick(0, 1) ? 8 : 300);
            for (int n = 0; n < length; ++n)
            {
                put(data());
            }
            put(0xF7);
            running = 0;
        }
        else
        {
            put(realTime[pick(0, 5)]);
        }
    }
    return stream;
}

// Feeds the stream to the encoder byte by byte and turns each finished event back into bytes with
// a second event object. The result is the reference for both parsers.
Messages AlsaMessages(const Bytes& stream)
{
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    // The longest system exclusive is 302 bytes (F0, 300 data bytes, F7), so 4096 lets each one
    // come out as a single event instead of in pieces.
    EXPECT_EQ(snd_midi_event_new(4096, &encoder), 0);
    EXPECT_EQ(snd_midi_event_new(4096, &decoder), 0);
    // Makes the decoder write the status byte every time. With running status left on, the second
    // of two 0x90 messages would come back without its status and could not match the parsers'
    // complete messages.
    snd_midi_event_no_status(decoder, 1);
    Messages messages;
    for (UCHAR byte : stream)
    {
        snd_seq_event_t event{};
        // The encoder returns 1 only when this byte completes an event; before that there is
        // nothing to decode.
        if (snd_midi_event_encode_byte(encoder, byte, &event) != 1)
        {
            continue;
        }
        unsigned char buffer[4096];
        const long length = snd_midi_event_decode(decoder, buffer, sizeof(buffer), &event);
        EXPECT_GT(length, 0);
        if (length > 0)
        {
            Bytes message(buffer, buffer + length);
            (message[0] >= MidiFirstRealTime ? messages.realTime : messages.normal).push_back(message);
        }
    }
    snd_midi_event_free(decoder);
    snd_midi_event_free(encoder);
    return messages;
}

// Reassembles messages from USB-MIDI events.
Messages MessagesFromPackets(const Packets& packets)
{
    Messages messages;
    Bytes sysEx;
    bool inSysEx = false;
    for (const Packet& packet : packets)
    {
        const UCHAR code = packet[0];
        const ULONG count = MidiEventByteCount(code);
        const Bytes bytes(packet.begin() + 1, packet.begin() + 1 + count);
        // Code 5 also carries single-byte system common messages, so codes 5 to 7 count as system
        // exclusive only when one is open or the packet itself starts with F0. F0 F7 in one code 6
        // packet passes by its first byte, while a lone F6 with code 5 goes to the other branch.
        if (code == 4 || ((code == 5 || code == 6 || code == 7) && (inSysEx || bytes[0] == 0xF0)))
        {
            sysEx.insert(sysEx.end(), bytes.begin(), bytes.end());
            // Code 4 keeps the message open and codes 5 to 7 end it: F0 01 02 03 F7 arrives as
            // code 4 with F0 01 02, then code 6 with 03 F7. A real-time packet in between takes
            // the other branch and leaves the collected bytes alone.
            inSysEx = code == 4;
            if (!inSysEx)
            {
                messages.normal.push_back(sysEx);
                sysEx.clear();
            }
        }
        else
        {
            (bytes[0] >= MidiFirstRealTime ? messages.realTime : messages.normal).push_back(bytes);
        }
    }
    return messages;
}

// The least an output port needs from its owner. The same context is returned for every write, so
// writer state kept there carries over when a message is cut between two writes.
class Owner : public MidiPortOwner
{
public:
    MidiWriterContext* GetWriterContext(PVOID) override { return &Context; }
    void OnChunkReleased(PVOID, const UCHAR*) override {}
    HRESULT RegisterWrite(PVOID, ULONG, const UCHAR*) override { return S_OK; }
    MidiWriterContext Context{};
};

Messages OutputPortMessages(const Bytes& stream, std::mt19937& random)
{
    // The port holds pointers to the owner and the pool. Declaring it after them means it is
    // destroyed first, while both still exist.
    Owner owner;
    MidiMessagePool pool;
    MidiOutPort port(&owner, &pool);
    Packets packets;
    // Random write sizes, with packets taken between writes.
    for (size_t offset = 0; offset < stream.size();)
    {
        const size_t length =
            std::min<size_t>(stream.size() - offset, std::uniform_int_distribution<size_t>(1, 40)(random));
        port.Write(0, stream.data() + offset, static_cast<ULONG>(length), &owner);
        offset += length;
        // A system exclusive message can be spread over several drains, so packets are only
        // collected here and reassembled once at the end.
        const Packets some = DrainPort(port, 0);
        packets.insert(packets.end(), some.begin(), some.end());
    }
    return MessagesFromPackets(packets);
}

// Complete messages are filed at once. Pieces of system exclusive gather in SysEx until one ends
// with F7, and a real-time byte delivered between two pieces does not disturb them.
class CollectingSink : public MidiMessageSink
{
public:
    void DeliverMessage(LONGLONG, const UCHAR* bytes, ULONG count, bool complete) override
    {
        if (complete)
        {
            (bytes[0] >= MidiFirstRealTime ? Result.realTime : Result.normal)
                .push_back(Bytes(bytes, bytes + count));
            return;
        }
        SysEx.insert(SysEx.end(), bytes, bytes + count);
        if (SysEx.back() == MidiSysExEnd)
        {
            Result.normal.push_back(SysEx);
            SysEx.clear();
        }
    }
    Messages Result;
    Bytes SysEx;
};

Messages ByteParserMessages(const Bytes& stream, std::mt19937& random)
{
    CollectingSink sink;
    MidiByteParser parser(&sink);
    // Pieces of one to three bytes make most messages straddle a Feed call, so the parser has to
    // keep its state between calls.
    for (size_t offset = 0; offset < stream.size();)
    {
        const size_t length =
            std::min<size_t>(stream.size() - offset, std::uniform_int_distribution<size_t>(1, 3)(random));
        parser.Feed(0, stream.data() + offset, static_cast<ULONG>(length));
        offset += length;
    }
    return sink.Result;
}

TEST(MidiAlsaCompare, ParsersFindTheMessagesAlsaFinds)
{
    // The fixed seed repeats the same run each time. Streams and write sizes draw from this one
    // generator, so an added or removed draw changes all later rounds.
    std::mt19937 random(20261216);
    // Counted from the alsa-lib side, to show the test was not passing on streams without these
    // messages. With 15.5 items a stream on average and two kinds in ten being system exclusive,
    // about 9300 are expected over 3000 rounds.
    size_t sysExMessages = 0;
    size_t realTimeMessages = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const Bytes stream = RandomStream(random);
        const Messages expected = AlsaMessages(stream);
        for (const Bytes& message : expected.normal)
        {
            sysExMessages += message[0] == MidiSysExStart ? 1 : 0;
        }
        realTimeMessages += expected.realTime.size();
        const Messages output = OutputPortMessages(stream, random);
        const Messages input = ByteParserMessages(stream, random);
        ASSERT_EQ(output.normal, expected.normal)
            << "round " << round << "\nours: " << Describe(output.normal)
            << "\nalsa: " << Describe(expected.normal);
        ASSERT_EQ(output.realTime, expected.realTime) << "round " << round;
        ASSERT_EQ(input.normal, expected.normal) << "round " << round << "\nours: " << Describe(input.normal)
                                                 << "\nalsa: " << Describe(expected.normal);
        ASSERT_EQ(input.realTime, expected.realTime) << "round " << round;
    }
    // The streams did hold what the comparison is about.
    EXPECT_GT(sysExMessages, 1000u);
    EXPECT_GT(realTimeMessages, 1000u);
}

} // namespace
