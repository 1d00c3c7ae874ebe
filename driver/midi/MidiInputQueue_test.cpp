#include "midi/MidiInputQueue.h"

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PoolTags.h"
#include "midi/MidiTables.h"

namespace
{

using Bytes = std::vector<UCHAR>;

TEST(MidiTables, MessageLengthsAndCodeIndexNumbers)
{
    struct Row
    {
        UCHAR status;
        ULONG length;
        UCHAR code;
    };
    // In these rows a length of 0 goes with code 0xFF, which stands for no code. 0xF0 is among
    // them because its message has no fixed length.
    const Row rows[] = {
        {0x00, 0, 0xFF}, {0x7F, 0, 0xFF}, {0x80, 3, 8},    {0x9F, 3, 9},    {0xA0, 3, 10},
        {0xB5, 3, 11},   {0xC0, 2, 12},   {0xDF, 2, 13},   {0xE0, 3, 14},   {0xF0, 0, 0xFF},
        {0xF1, 2, 2},    {0xF2, 3, 3},    {0xF3, 2, 2},    {0xF4, 0, 0xFF}, {0xF5, 0, 0xFF},
        {0xF6, 1, 5},    {0xF7, 1, 5},    {0xF8, 1, 15},   {0xF9, 0, 0xFF}, {0xFA, 1, 15},
        {0xFB, 1, 15},   {0xFC, 1, 15},   {0xFD, 0, 0xFF}, {0xFE, 1, 15},   {0xFF, 1, 15},
    };
    for (const Row& row : rows)
    {
        // The cast to int makes a failure print the status as a hex number; a UCHAR would come out
        // as a character.
        EXPECT_EQ(MidiMessageLength(row.status), row.length) << std::hex << int(row.status);
        EXPECT_EQ(StatusToMidiCodeIndex(row.status), row.code) << std::hex << int(row.status);
    }
}

TEST(MidiTables, EventByteCounts)
{
    // Indexed by code: code 9, which the rows above pair with status 0x9F, carries 3 bytes.
    const ULONG expected[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    for (ULONG code = 0; code < 16; ++code)
    {
        EXPECT_EQ(MidiEventByteCount(code), expected[code]) << code;
    }
    // Codes past the sixteen listed must give a defined count too: 16, 127 and 255 give 0, while
    // 0x89 to 0x8B give 1 to 3.
    EXPECT_EQ(MidiEventByteCount(16), 0u);
    EXPECT_EQ(MidiEventByteCount(127), 0u);
    EXPECT_EQ(MidiEventByteCount(0x88), 0u);
    EXPECT_EQ(MidiEventByteCount(0x89), 1u);
    EXPECT_EQ(MidiEventByteCount(0x8A), 2u);
    EXPECT_EQ(MidiEventByteCount(0x8B), 3u);
    EXPECT_EQ(MidiEventByteCount(0x91), 1u);
    EXPECT_EQ(MidiEventByteCount(0x92), 2u);
    EXPECT_EQ(MidiEventByteCount(0xA6), 2u);
    EXPECT_EQ(MidiEventByteCount(255), 0u);
}

TEST(BlockQueue, KeepsTheOrderAcrossBlocksAndReusesThem)
{
    // The inner block destroys the queue before the leak check, so blocks it still holds for reuse
    // are not counted as leaks.
    const auto mark = tessel::km::pool::Mark();
    {
        BlockQueue queue;
        ASSERT_TRUE(queue.Initialize());
        Bytes written;
        Bytes read;
        UCHAR next = 0;
        // Writes and reads of odd sizes wander across many block boundaries.
        for (int round = 0; round < 50; ++round)
        {
            // Sizes run from 5 to 227 bytes. Seven rounds write 812 bytes and read at most 700, so
            // a backlog builds up and the two ends move through the blocks at different distances.
            Bytes chunk(37 * (round % 7) + 5);
            for (UCHAR& byte : chunk)
            {
                byte = next++;
            }
            ASSERT_EQ(queue.Write(chunk.data(), static_cast<ULONG>(chunk.size())), chunk.size());
            written.insert(written.end(), chunk.begin(), chunk.end());
            Bytes buffer(100);
            const ULONG got = queue.Read(buffer.data(), static_cast<ULONG>(buffer.size()));
            read.insert(read.end(), buffer.begin(), buffer.begin() + got);
        }
        // Takes the backlog in one read; the 50 rounds write 5689 bytes in all, far less than this
        // buffer holds.
        Bytes buffer(100000);
        const ULONG got = queue.Read(buffer.data(), static_cast<ULONG>(buffer.size()));
        read.insert(read.end(), buffer.begin(), buffer.begin() + got);
        EXPECT_EQ(read, written);
        EXPECT_EQ(queue.ReadableBytes(), 0u);
    }
    EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty());
}

TEST(BlockQueue, GrowsAsTheWriterNeeds)
{
    BlockQueue queue;
    ASSERT_TRUE(queue.Initialize());
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i)
    {
        // Since 7 is odd, the pattern goes through all 256 values before it repeats, so misplaced
        // bytes show up.
        data[i] = static_cast<UCHAR>(i * 7);
    }
    EXPECT_EQ(queue.Write(data.data(), static_cast<ULONG>(data.size())), data.size());
    // One byte more than was written, so a queue that returned too much would be noticed.
    Bytes read(data.size() + 1);
    EXPECT_EQ(queue.Read(read.data(), static_cast<ULONG>(read.size())), data.size());
    read.resize(data.size());
    EXPECT_EQ(read, data);
}

TEST(BlockQueue, AWriteWithoutMemoryTellsHowMuchItTook)
{
    BlockQueue queue;
    ASSERT_TRUE(queue.Initialize());
    const Bytes data(BlockQueue::InitialBlocks * BlockQueue::BlockSize + 10, 0x11);
    // Set after Initialize, which needs its own blocks. From here the queue cannot grow, so Write
    // takes what the initial blocks hold and leaves the last 10 bytes.
    tessel::km::pool::FailTag(TagSysExBlock, true);
    EXPECT_EQ(queue.Write(data.data(), static_cast<ULONG>(data.size())),
              BlockQueue::InitialBlocks * BlockQueue::BlockSize);
    tessel::km::pool::ClearFailures();
}

// Gives each test a fresh queue and short forms of its two main calls.
class MidiInputQueueTest : public ::testing::Test
{
protected:
    LONG Enqueue(LONGLONG time, const Bytes& bytes, bool complete)
    {
        return m_queue.Enqueue(time, bytes.data(), static_cast<ULONG>(bytes.size()), complete);
    }

    // One read of at most size bytes: the bytes, or empty with the result in *result.
    Bytes Read(ULONG size = 256, LONGLONG* time = nullptr, bool* isShort = nullptr, LONG* result = nullptr)
    {
        Bytes buffer(size);
        // The -1 remains when nothing was queued, because Dequeue then returns before it writes
        // the time.
        LONGLONG stamp = -1;
        bool shortMessage = false;
        const LONG got = m_queue.Dequeue(&stamp, buffer.data(), size, &shortMessage);
        if (time != nullptr)
        {
            *time = stamp;
        }
        if (isShort != nullptr)
        {
            *isShort = shortMessage;
        }
        if (result != nullptr)
        {
            *result = got;
        }
        // Error codes are negative, so they give an empty vector just as a read of no bytes does;
        // a test that must tell them apart passes result.
        buffer.resize(got > 0 ? got : 0);
        return buffer;
    }

    MidiInputQueue m_queue;
};

TEST_F(MidiInputQueueTest, ShortMessagesComeBackInOrderWithTheirTimes)
{
    EXPECT_EQ(Enqueue(10, {0x90, 0x3C, 0x40}, true), 1);
    // The return value is the number of entries waiting, not of bytes.
    EXPECT_EQ(Enqueue(20, {0xC0, 0x05}, true), 2);
    LONGLONG time;
    bool isShort;
    EXPECT_EQ(Read(256, &time, &isShort), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(time, 10);
    EXPECT_TRUE(isShort);
    EXPECT_EQ(Read(256, &time), (Bytes{0xC0, 0x05}));
    EXPECT_EQ(time, 20);
    LONG result;
    Read(256, nullptr, nullptr, &result);
    EXPECT_EQ(result, E_FAIL);
    // An empty vector has length 0, which is refused whether or not its data pointer is null.
    EXPECT_EQ(Enqueue(0, {}, true), E_INVALIDARG);
}

TEST_F(MidiInputQueueTest, AFullQueueDropsItsOldestMessage)
{
    // Times 0 to 255 go into a ring that holds 255 entries, so the last call drops time 0.
    for (int i = 0; i < 256; ++i)
    {
        Enqueue(i, {0x90, static_cast<UCHAR>(i & 0x7F), 0x40}, true);
    }
    LONGLONG time;
    Read(256, &time);
    EXPECT_EQ(time, 1) << "the 256th message replaced the oldest";
    // Starts at 1 for the message read above; times 2 to 255 add 254 more.
    int count = 1;
    while (!Read(256, &time).empty())
    {
        ++count;
    }
    EXPECT_EQ(count, 255);
}

TEST_F(MidiInputQueueTest, AShortMessageThatDoesNotFitStaysQueued)
{
    Enqueue(5, {0xC0, 0x05}, true);
    LONG result;
    // The message has two bytes, so one byte of room must fail without taking it off the queue.
    Read(1, nullptr, nullptr, &result);
    EXPECT_EQ(result, E_INVALIDARG);
    EXPECT_EQ(Read(2), (Bytes{0xC0, 0x05}));
}

TEST_F(MidiInputQueueTest, SystemExclusivePiecesJoinOneEntryReadInParts)
{
    Enqueue(1, {0xF0, 0x01, 0x02}, false);
    Enqueue(2, {0x03, 0x04, 0x05}, false);
    Enqueue(3, {0x06, 0xF7}, false);
    Enqueue(4, {0x80, 0x3C, 0x00}, true);
    LONGLONG time;
    bool isShort = true;
    // Four bytes cross from the first piece into the second, showing that the pieces were joined.
    // The time is the first piece's.
    EXPECT_EQ(Read(4, &time, &isShort), (Bytes{0xF0, 0x01, 0x02, 0x03}));
    EXPECT_EQ(time, 1);
    EXPECT_FALSE(isShort);
    // This read takes the 0xF7, so the entry leaves the queue and the short message becomes the
    // head.
    EXPECT_EQ(Read(256), (Bytes{0x04, 0x05, 0x06, 0xF7}));
    EXPECT_EQ(Read(256, &time, &isShort), (Bytes{0x80, 0x3C, 0x00}));
    EXPECT_TRUE(isShort);
    EXPECT_TRUE(m_queue.IsEmpty());
}

TEST_F(MidiInputQueueTest, AnOpenSystemExclusiveWaitsAtTheHeadForMore)
{
    Enqueue(1, {0xF0, 0x01, 0x02}, false);
    // Everything is read but no end has come, and no other entry waits, so the entry stays: not
    // empty, yet with nothing to read.
    EXPECT_EQ(Read(256), (Bytes{0xF0, 0x01, 0x02}));
    EXPECT_FALSE(m_queue.IsEmpty());
    EXPECT_FALSE(m_queue.HasReadableData());
    // Joins the waiting entry, and reading its end then removes it.
    Enqueue(2, {0x03, 0xF7}, false);
    EXPECT_TRUE(m_queue.HasReadableData());
    EXPECT_EQ(Read(256), (Bytes{0x03, 0xF7}));
    EXPECT_TRUE(m_queue.IsEmpty());

    // A short message arriving after an unterminated, read-out system exclusive takes its place.
    Enqueue(3, {0xF0, 0x01}, false);
    Read(256);
    // Reuses the read-out entry's slot, so the message is the only entry and the queue is empty
    // after one read.
    Enqueue(4, {0x90, 0x3C, 0x40}, true);
    LONGLONG time;
    EXPECT_EQ(Read(256, &time), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(time, 4);
    EXPECT_TRUE(m_queue.IsEmpty());
}

TEST_F(MidiInputQueueTest, ANewSystemExclusiveStartsANewEntry)
{
    Enqueue(1, {0xF0, 0x01}, false);
    // The leading 0xF0 keeps this piece from joining the first message, although that one never
    // got its end.
    Enqueue(2, {0xF0, 0x02, 0xF7}, false);
    LONGLONG time;
    // The first message is now read out with a later entry behind it, so this read also drops it
    // and the next one starts at the second 0xF0.
    EXPECT_EQ(Read(256, &time), (Bytes{0xF0, 0x01}));
    EXPECT_EQ(Read(256, &time), (Bytes{0xF0, 0x02, 0xF7}));
    EXPECT_EQ(time, 2);
}

TEST_F(MidiInputQueueTest, ALongSystemExclusiveIsReadWholeAfterItsEnd)
{
    // 100,000 bytes in the 3-byte pieces of USB-MIDI events, nothing read until the end has come.
    Bytes message(100000);
    message.front() = 0xF0;
    for (size_t i = 1; i + 1 < message.size(); ++i)
    {
        // Keeps the inner bytes below 0x80, so the message holds no status byte before its end.
        message[i] = static_cast<UCHAR>(i % 0x80);
    }
    message.back() = 0xF7;
    for (size_t at = 0; at < message.size(); at += 3)
    {
        const size_t end = at + 3 < message.size() ? at + 3 : message.size();
        // The 33,334 pieces must all report 1: they share one entry, where separate entries would
        // have overrun the ring. The last piece is the 0xF7 alone.
        ASSERT_EQ(Enqueue(1,
                          Bytes(message.begin() + static_cast<ptrdiff_t>(at),
                                message.begin() + static_cast<ptrdiff_t>(end)),
                          false),
                  1);
    }
    Bytes received;
    // 24 full reads and one of 1696 bytes empty the entry; the next read finds no entry, and its
    // empty result ends the loop.
    for (Bytes piece = Read(4096); !piece.empty(); piece = Read(4096))
    {
        received.insert(received.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(received.size(), message.size());
    EXPECT_EQ(received, message);
    EXPECT_TRUE(m_queue.IsEmpty());
}

TEST_F(MidiInputQueueTest, ASystemExclusiveCutForWantOfMemoryIsReportedAndEndsThere)
{
    const ULONG capacity = BlockQueue::InitialBlocks * BlockQueue::BlockSize;
    // Leaves room for exactly one more byte in the initial blocks.
    Bytes start(capacity - 1, 0x11);
    start.front() = 0xF0;
    ASSERT_EQ(Enqueue(1, start, false), 1);
    tessel::km::pool::FailTag(TagSysExBlock, true);
    // Of the three bytes only 0x22 fits, so it is kept and the call reports the shortage.
    EXPECT_EQ(Enqueue(2, {0x22, 0x33, 0x44}, false), E_OUTOFMEMORY);
    // Has to come before the next piece, whose new block queue needs blocks of its own.
    tessel::km::pool::ClearFailures();
    // Nothing is joined to the message after the gap: the rest of it comes as a piece of its own.
    EXPECT_EQ(Enqueue(3, {0x55, 0xF7}, false), 2);
    Bytes expected = start;
    expected.push_back(0x22);
    EXPECT_EQ(Read(4096), expected);
    LONGLONG time;
    EXPECT_EQ(Read(4096, &time), (Bytes{0x55, 0xF7}));
    EXPECT_EQ(time, 3);
    EXPECT_TRUE(m_queue.IsEmpty());
}

TEST_F(MidiInputQueueTest, ClearFreesEverySystemExclusiveQueue)
{
    // The fixture's queue already exists at this point, so the check below measures what Clear
    // frees and not what the destructor would.
    const auto mark = tessel::km::pool::Mark();
    Enqueue(1, {0xF0, 0x01}, false);
    // Joins the first entry and makes it grow; the 0xF0 after it opens a second, so Clear has two
    // block queues to free.
    Enqueue(2, Bytes(3000, 0x22), false);
    Enqueue(3, {0xF0, 0x02}, false);
    // Proves that blocks are in use beforehand; otherwise the leak check could pass with nothing
    // to free.
    EXPECT_EQ(tessel::km::pool::StatsForTag(TagSysExBlock).bytesInUse > 0, true);
    m_queue.Clear();
    EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty());
    EXPECT_TRUE(m_queue.IsEmpty());
}

// What the raw-byte parser delivers, as text for readable comparisons.
class RecordingSink : public MidiMessageSink
{
public:
    // Turns the bytes into text during the call, because the pointer leads into the parser's own
    // storage or the feed's buffer, which are reused or gone later.
    void DeliverMessage(LONGLONG, const UCHAR* bytes, ULONG count, bool complete) override
    {
        std::string text = complete ? "" : "x";
        for (ULONG i = 0; i < count; ++i)
        {
            // Two hex digits and the terminator need three characters.
            char hex[4];
            snprintf(hex, sizeof(hex), "%02X", bytes[i]);
            text += hex;
        }
        Messages.push_back(text);
    }
    std::vector<std::string> Messages;
};

TEST(MidiByteParser, FollowsTheByteStreamRules)
{
    struct Case
    {
        const char* name;
        // The feeds of one case go to the same parser, so a message can be split between them.
        std::vector<Bytes> feeds;
        std::vector<std::string> expected; // "x" marks system-exclusive data
    };
    // Two cases worth tracing: a clock inside 90 3C 40 comes out first, since the message is still
    // waiting for its last byte; and after F3 01 the data byte 3C gives nothing, because 0xF3
    // cleared the running status.
    const Case cases[] = {
        {"running status", {{0x90, 0x3C, 0x40, 0x3E, 0x00}}, {"903C40", "903E00"}},
        {"message split across feeds", {{0x90}, {0x3C}, {0x40}}, {"903C40"}},
        {"clock inside a message", {{0x90, 0x3C, 0xF8, 0x40}}, {"F8", "903C40"}},
        {"two-byte running status", {{0xC0, 0x01, 0x02}}, {"C001", "C002"}},
        {"stray data byte is ignored", {{0x3C, 0xF6}}, {"F6"}},
        {"system common clears running status", {{0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3C}}, {"903C40", "F301"}},
        {"system exclusive in one feed", {{0xF0, 0x01, 0x02, 0xF7}}, {"xF00102F7"}},
        {"system exclusive across feeds",
         {{0xF0, 0x01}, {0x02, 0xF7, 0x80, 0x01, 0x02}},
         {"xF001", "x02F7", "800102"}},
        {"clock inside system exclusive", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {"xF001", "F8", "x02F7"}},
        {"status ends system exclusive", {{0xF0, 0x01, 0x90, 0x3C, 0x40}}, {"xF001", "903C40"}},
        {"status inside a message restarts", {{0x90, 0x3C, 0x80, 0x3C, 0x40}}, {"803C40"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        // A new parser for each case, so that no running status or open system exclusive carries
        // over from the one before.
        MidiByteParser parser(&sink);
        for (const Bytes& feed : c.feeds)
        {
            parser.Feed(0, feed.data(), static_cast<ULONG>(feed.size()));
        }
        EXPECT_EQ(sink.Messages, c.expected);
    }
}

} // namespace
