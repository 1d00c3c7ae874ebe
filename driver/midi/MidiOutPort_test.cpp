/*
 * Pushes MIDI bytes through the port's Write, pulls the USB-MIDI packets back out with NextPacket
 * or DrainPort, and checks the packets together with the bookkeeping of the caller's buffers. A
 * test owner keeps one parsing context per writer cookie between writes and logs registrations and
 * releases, so a test can hold the parts registered for a buffer against the releases seen. A
 * write that returns S_FALSE leaves the port pointing into the caller's bytes, so tests with
 * system exclusive data keep their vectors alive, while short messages may come from temporaries.
 * Pool blocks are counted from a mark taken at construction to the end of teardown.
 */
#include "midi/MidiOutPort.h"

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "midi/MidiTestSupport.h"

namespace
{

// The port's owner: one writer context per cookie, and a record of the buffer bookkeeping.
class TestOwner : public MidiPortOwner
{
public:
    // The first use of a cookie creates a fresh context. A std::map does not move its nodes, so
    // the pointer stays good when other cookies are added, but clearing Contexts ends it.
    MidiWriterContext* GetWriterContext(PVOID cookie) override { return &Contexts[cookie]; }
    // One entry is added per call, so a buffer released twice shows up as a count of 2.
    void OnChunkReleased(PVOID cookie, const UCHAR* buffer) override { Released.push_back({cookie, buffer}); }
    HRESULT RegisterWrite(PVOID cookie, ULONG parts, const UCHAR* buffer) override
    {
        // A refused registration returns before anything is logged, so Registered holds only
        // writes the port was told it may reference.
        if (FailRegistration)
        {
            return E_OUTOFMEMORY;
        }
        Registered.push_back({cookie, buffer, parts});
        return S_OK;
    }

    // Matches by address alone. A buffer freed and another allocated at the same address would be
    // counted together, so buffers compared this way have to stay alive for as long as the log is
    // kept.
    size_t ReleasedCount(const UCHAR* buffer) const
    {
        size_t count = 0;
        for (const auto& release : Released)
        {
            count += release.buffer == buffer ? 1 : 0;
        }
        return count;
    }

    struct Release
    {
        PVOID cookie;
        const UCHAR* buffer;
    };
    struct Registration
    {
        PVOID cookie;
        const UCHAR* buffer;
        ULONG parts;
    };
    std::map<PVOID, MidiWriterContext> Contexts;
    std::vector<Release> Released;
    std::vector<Registration> Registered;
    bool FailRegistration = false;
};

// Members are built in declaration order: the mark comes before the pool so that the pool's blocks
// are counted, and the owner before the port because the port calls it, even from its destructor.
class MidiOutPortTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Every pooled message and chunk is given back when the port and the pool go.
        m_port.reset();
        // The pool goes after the port, which was given a raw pointer to it and may still hold its
        // messages until it is destroyed.
        m_pool.reset();
        EXPECT_TRUE(tessel::km::pool::LeaksSince(m_mark).empty())
            << tessel::km::pool::FormatLeaks(tessel::km::pool::LeaksSince(m_mark));
    }

    // Returns the port's own result: S_OK when it kept no reference to the bytes, S_FALSE when it
    // did. An empty vector passes a count of 0 with a pointer that may be null; the cut and random
    // tests do this.
    HRESULT Write(const std::vector<UCHAR>& bytes, LONGLONG time = 0, PVOID cookie = WriterA)
    {
        return m_port->Write(time, bytes.data(), static_cast<ULONG>(bytes.size()), cookie);
    }

    // Cookies serve as map keys and are not dereferenced here, so made-up addresses will do. They
    // must not be null, because Write refuses a null cookie.
    static inline const PVOID WriterA = reinterpret_cast<PVOID>(0x1000);
    static inline const PVOID WriterB = reinterpret_cast<PVOID>(0x2000);
    uint64_t m_mark = tessel::km::pool::Mark();
    TestOwner m_owner;
    std::unique_ptr<MidiMessagePool> m_pool = std::make_unique<MidiMessagePool>();
    std::unique_ptr<MidiOutPort> m_port = std::make_unique<MidiOutPort>(&m_owner, m_pool.get());
};

// A packet is written as its code followed by three bytes, with unused bytes 0.
struct WriteCase
{
    const char* name;
    std::vector<UCHAR> bytes;
    Packets expected;
};

// Channel messages use the high half of their status as code, so 0x90 gives 9. System exclusive
// goes out in threes under code 4, and the last packet's code tells its length: 5 for one byte, 6
// for two, 7 for three. Six bytes thus give 4 then 7, and four bytes give 4 then 5. Real-time
// bytes use code 15 and come out ahead of the message they were found in.
TEST_F(MidiOutPortTest, OneWritePacksTheUsbMidiEvents)
{
    const WriteCase cases[] = {
        {"running status", {0x90, 0x3C, 0x40, 0x3C, 0x00}, {{9, 0x90, 0x3C, 0x40}, {9, 0x90, 0x3C, 0x00}}},
        {"clock inside a note", {0x90, 0xF8, 0x3C, 0x40}, {{15, 0xF8, 0, 0}, {9, 0x90, 0x3C, 0x40}}},
        {"real time keeps running status",
         {0x90, 0x3C, 0x40, 0xFE, 0x3E, 0x41},
         {{15, 0xFE, 0, 0}, {9, 0x90, 0x3C, 0x40}, {9, 0x90, 0x3E, 0x41}}},
        {"system exclusive of six",
         {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         {{4, 0xF0, 0x7E, 0x7F}, {7, 0x09, 0x01, 0xF7}}},
        {"system exclusive of three", {0xF0, 0x01, 0xF7}, {{7, 0xF0, 0x01, 0xF7}}},
        {"system exclusive of two", {0xF0, 0xF7}, {{6, 0xF0, 0xF7, 0}}},
        {"system exclusive of four", {0xF0, 0x01, 0x02, 0xF7}, {{4, 0xF0, 0x01, 0x02}, {5, 0xF7, 0, 0}}},
        {"system exclusive of five",
         {0xF0, 0x01, 0x02, 0x03, 0xF7},
         {{4, 0xF0, 0x01, 0x02}, {6, 0x03, 0xF7, 0}}},
        {"clock inside system exclusive",
         {0xF0, 0x01, 0xF8, 0x02, 0xF7},
         {{15, 0xF8, 0, 0}, {4, 0xF0, 0x01, 0x02}, {5, 0xF7, 0, 0}}},
        {"system exclusive cut by a status",
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0x90, 0x3C, 0x40},
         {{4, 0xF0, 0x01, 0x02}, {6, 0x03, 0x04, 0}, {9, 0x90, 0x3C, 0x40}}},
        {"stray data byte", {0x3C}, {{15, 0x3C, 0, 0}}},
        {"tune request", {0xF6}, {{5, 0xF6, 0, 0}}},
        {"song position", {0xF2, 0x10, 0x20}, {{3, 0xF2, 0x10, 0x20}}},
        {"song select and time code", {0xF3, 0x05, 0xF1, 0x21}, {{2, 0xF3, 0x05, 0}, {2, 0xF1, 0x21, 0}}},
        {"program change with running status",
         {0xC5, 0x01, 0x02},
         {{12, 0xC5, 0x01, 0}, {12, 0xC5, 0x02, 0}}},
        {"every channel message",
         {0x81, 1, 2, 0x92, 3, 4, 0xA3, 5, 6, 0xB4, 7, 8, 0xC5, 9, 0xD6, 10, 0xE7, 11, 12},
         {{8, 0x81, 1, 2},
          {9, 0x92, 3, 4},
          {10, 0xA3, 5, 6},
          {11, 0xB4, 7, 8},
          {12, 0xC5, 9, 0},
          {13, 0xD6, 10, 0},
          {14, 0xE7, 11, 12}}},
        {"system common clears running status",
         {0x90, 0x3C, 0x40, 0xF6, 0x3C},
         {{9, 0x90, 0x3C, 0x40}, {5, 0xF6, 0, 0}, {15, 0x3C, 0, 0}}},
        {"status inside a short message", {0x90, 0x3C, 0x80, 0x3C, 0x40}, {{8, 0x80, 0x3C, 0x40}}},
        {"lone end of system exclusive", {0xF7, 0x90, 0x3C, 0x40}, {{9, 0x90, 0x3C, 0x40}}},
        {"undefined statuses", {0xF4, 0xF9, 0xF5, 0xFD, 0xFA}, {{15, 0xFA, 0, 0}}},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one port. Dropping the contexts keeps running status or an open message
        // of one case from completing a stray byte of the next.
        m_owner.Contexts.clear();
        Write(c.bytes);
        LONGLONG wait;
        EXPECT_EQ(DrainPort(*m_port, 0, &wait), c.expected);
        EXPECT_EQ(wait, MidiIdleWait) << "nothing may be left queued";
    }
}

// Short messages are copied during Write, which is why S_OK comes back and the temporary vector
// may die right after the call.
TEST_F(MidiOutPortTest, ShortMessagesLeaveNoReferenceToTheBuffer)
{
    EXPECT_EQ(Write({0x90, 0x3C, 0x40, 0xF8}), S_OK);
    EXPECT_TRUE(m_owner.Registered.empty());
}

// Seven bytes leave as 3, 3 and 1. The packets are taken one at a time because DrainPort would
// hide at which of them the release happens.
TEST_F(MidiOutPortTest, SystemExclusiveKeepsTheBufferUntilItsLastBytesAreSent)
{
    const std::vector<UCHAR> buffer = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7};
    ASSERT_EQ(Write(buffer), S_FALSE);
    ASSERT_EQ(m_owner.Registered.size(), 1u);
    EXPECT_EQ(m_owner.Registered[0].parts, 1u);
    EXPECT_EQ(m_owner.Registered[0].buffer, buffer.data());

    MidiEvent event;
    LONGLONG wait;
    m_port->NextPacket(0, &event, &wait);
    EXPECT_EQ(event.Code, 4);
    // A wait of 0 says that another packet is due at once.
    EXPECT_EQ(wait, 0);
    m_port->NextPacket(0, &event, &wait);
    EXPECT_EQ(event.Code, 4);
    EXPECT_EQ(m_owner.ReleasedCount(buffer.data()), 0u);
    m_port->NextPacket(0, &event, &wait);
    EXPECT_EQ((Packet{event.Code, event.Bytes[0], event.Bytes[1], event.Bytes[2]}), (Packet{5, 0xF7, 0, 0}));
    EXPECT_EQ(m_owner.ReleasedCount(buffer.data()), 1u);
}

// Three of the first five bytes fill a packet. 0x03 and 0x04 cannot go yet, since their code
// depends on whether the message ends there or continues. The next write's 0x05 completes them
// under code 4, and 0xF7 is left for a packet of its own.
TEST_F(MidiOutPortTest, SystemExclusiveAcrossWritesHoldsBackItsLastBytes)
{
    const std::vector<UCHAR> first = {0xF0, 0x01, 0x02, 0x03, 0x04};
    const std::vector<UCHAR> second = {0x05, 0xF7};
    ASSERT_EQ(Write(first), S_FALSE);
    LONGLONG wait;
    EXPECT_EQ(DrainPort(*m_port, 0, &wait), (Packets{{4, 0xF0, 0x01, 0x02}}));
    EXPECT_EQ(wait, 1) << "the open message waits for more bytes";
    // The two bytes left were copied out, so the first buffer is complete before the message is.
    EXPECT_EQ(m_owner.ReleasedCount(first.data()), 1u);

    ASSERT_EQ(Write(second), S_FALSE);
    EXPECT_EQ(DrainPort(*m_port, 0, &wait), (Packets{{4, 0x03, 0x04, 0x05}, {5, 0xF7, 0, 0}}));
    EXPECT_EQ(m_owner.ReleasedCount(second.data()), 1u);
    EXPECT_EQ(wait, MidiIdleWait);
}

// The open message lives in the writer's context, so it survives a drain. The second write both
// completes the first note and opens another under running status, which the third write finishes.
TEST_F(MidiOutPortTest, ShortMessageAcrossWritesIsContinued)
{
    EXPECT_EQ(Write({0x90, 0x3C}), S_OK);
    EXPECT_TRUE(DrainPort(*m_port, 0).empty());
    EXPECT_EQ(Write({0x40, 0x3E}), S_OK);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{9, 0x90, 0x3C, 0x40}}));
    EXPECT_EQ(Write({0x41}), S_OK);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{9, 0x90, 0x3E, 0x41}}));
}

// All writes of a case are made before the port is drained. A status byte discards an open short
// message without a packet, but an open system exclusive is closed by it and its bytes are still
// sent: 0xF0 to 0x03 is four bytes, hence code 4 and then 5.
TEST_F(MidiOutPortTest, MessagesCutAtWriteBoundariesAndInterruptedByStatusBytes)
{
    struct SplitCase
    {
        const char* name;
        std::vector<std::vector<UCHAR>> writes;
        Packets expected;
    };
    const SplitCase cases[] = {
        {"note off interrupts an open note", {{0x90, 0x3C}, {0x80, 0x3C, 0x00}}, {{8, 0x80, 0x3C, 0x00}}},
        {"tune request interrupts an interrupted note",
         {{0xC0, 0x05, 0x90, 0x3C}, {0x80}, {0xF6}},
         {{12, 0xC0, 0x05, 0}, {5, 0xF6, 0, 0}}},
        {"undefined status and clock after an open note", {{0x90, 0x3C}, {0xF4, 0xF8}}, {{15, 0xF8, 0, 0}}},
        {"system exclusive after an interrupted note",
         {{0xC0, 0x05, 0x90, 0x3C}, {0x80}, {0xF0, 0x01, 0x02, 0x03, 0xF7}},
         {{12, 0xC0, 0x05, 0}, {4, 0xF0, 0x01, 0x02}, {6, 0x03, 0xF7, 0}}},
        {"system exclusive interrupts an open note",
         {{0x90, 0x3C}, {0xF0, 0x01, 0xF7}, {0x90, 0x3C, 0x40}},
         {{7, 0xF0, 0x01, 0xF7}, {9, 0x90, 0x3C, 0x40}}},
        {"status interrupts an open system exclusive",
         {{0xF0, 0x01, 0x02}, {0x03, 0x90}, {0x3C, 0x40}},
         {{4, 0xF0, 0x01, 0x02}, {5, 0x03, 0, 0}, {9, 0x90, 0x3C, 0x40}}},
    };
    for (const SplitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_owner.Contexts.clear();
        for (const std::vector<UCHAR>& bytes : c.writes)
        {
            Write(bytes);
        }
        LONGLONG wait;
        EXPECT_EQ(DrainPort(*m_port, 0, &wait), c.expected);
        EXPECT_EQ(wait, MidiIdleWait) << "nothing may be left queued";
        // Every part registered for a buffer has been given back.
        for (const auto& registration : m_owner.Registered)
        {
            EXPECT_EQ(m_owner.ReleasedCount(registration.buffer), registration.parts);
        }
        // Both logs start empty for the next case, so the comparison above covers one case at a
        // time.
        m_owner.Registered.clear();
        m_owner.Released.clear();
    }
}

TEST_F(MidiOutPortTest, AStreamCutAnywhereGivesThePacketsOfOneWrite)
{
    // Running status, real-time bytes inside messages, system exclusive, interrupted and undefined
    // statuses: wherever the stream is cut into three writes, the device gets the same packets.
    const std::vector<UCHAR> stream = {0xC0, 0x05, 0x90, 0x3C, 0x40, 0xF8, 0x3C, 0x41, 0xF0, 0x01, 0xF8,
                                       0x02, 0x03, 0xF7, 0x80, 0x3C, 0x00, 0xF6, 0x90, 0x3C, 0xF4, 0xFE,
                                       0x90, 0x3C, 0x40, 0xF0, 0x04, 0x05, 0xB0, 0x07, 0x64};
    Write(stream);
    const Packets whole = DrainPort(*m_port, 0);
    ASSERT_FALSE(whole.empty());
    // Both bounds include the stream's end and the cuts may coincide, so empty pieces are written
    // too. For 31 bytes that makes 32 * 33 / 2 = 528 combinations.
    for (size_t first = 0; first <= stream.size(); ++first)
    {
        for (size_t second = first; second <= stream.size(); ++second)
        {
            SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second);
            m_owner.Contexts.clear();
            // The pieces must outlive the drain below, because queued system exclusive data still
            // points into them.
            const std::vector<UCHAR> pieces[] = {
                {stream.begin(), stream.begin() + static_cast<ptrdiff_t>(first)},
                {stream.begin() + static_cast<ptrdiff_t>(first),
                 stream.begin() + static_cast<ptrdiff_t>(second)},
                {stream.begin() + static_cast<ptrdiff_t>(second), stream.end()}};
            for (const std::vector<UCHAR>& piece : pieces)
            {
                Write(piece);
            }
            LONGLONG wait;
            // Draining waits until all three pieces are written. A real-time byte overtakes only
            // what is still queued, so draining in between could change the order.
            ASSERT_EQ(DrainPort(*m_port, 0, &wait), whole);
            ASSERT_EQ(wait, MidiIdleWait);
        }
    }
}

TEST_F(MidiOutPortTest, DamagedStreamsKeepThePortConsistent)
{
    // Random bytes in random writes, drained now and then: every registered buffer is given back
    // exactly once per part and nothing stays queued (the fixture checks the pool at teardown).
    std::mt19937 random(21);
    // Holds every buffer until the end. Growing the outer vector moves the inner ones, which
    // leaves their byte addresses as they were, so the port's references and the logged pointers
    // stay good.
    std::vector<std::vector<UCHAR>> buffers;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<UCHAR> bytes(random() % 6);
        for (UCHAR& byte : bytes)
        {
            // Mostly data, with every kind of status mixed in.
            const unsigned pick = random() % 16;
            // Ten picks in 16 give a data byte below 0x80, the other six a byte from 0x80 to 0xFF.
            byte = static_cast<UCHAR>(pick < 10 ? random() % 0x80 : 0x80 + random() % 0x80);
        }
        buffers.push_back(std::move(bytes));
        Write(buffers.back(), 0, random() % 4 == 0 ? WriterB : WriterA);
        if (random() % 8 == 0)
        {
            DrainPort(*m_port, 0);
        }
    }
    // Close what the writers left open so that it can go out.
    const std::vector<UCHAR> end = {0xF7, 0xF6};
    Write(end, 0, WriterA);
    Write(end, 0, WriterB);
    LONGLONG wait;
    DrainPort(*m_port, 0, &wait);
    EXPECT_EQ(wait, MidiIdleWait);
    for (const auto& registration : m_owner.Registered)
    {
        ASSERT_EQ(m_owner.ReleasedCount(registration.buffer), registration.parts);
    }
    // The total also catches a release for a buffer that was never registered, which the loop
    // above would not notice.
    EXPECT_EQ(m_owner.Released.size(),
              [&]
              {
                  size_t parts = 0;
                  for (const auto& registration : m_owner.Registered)
                  {
                      parts += registration.parts;
                  }
                  return parts;
              }());
}

// Sending 0xF0 0x01 0x02 puts writer A's message in progress with 0x03 held back. Until A ends it,
// only real-time bytes of writer B may pass.
TEST_F(MidiOutPortTest, OtherWritersWaitWhileASystemExclusiveIsSent)
{
    const std::vector<UCHAR> sysEx = {0xF0, 0x01, 0x02, 0x03};
    Write(sysEx, 0, WriterA);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{4, 0xF0, 0x01, 0x02}}));
    Write({0x90, 0x3C, 0x40, 0xF8}, 0, WriterB);
    // The clock passes; the note must not land inside the system exclusive.
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{15, 0xF8, 0, 0}}));
    const std::vector<UCHAR> rest = {0xF7};
    Write(rest, 0, WriterA);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{6, 0x03, 0xF7, 0}, {9, 0x90, 0x3C, 0x40}}));
}

// Messages due at the same time keep the order they were written in. The wait is the distance to
// the next due time: 50 - 40 = 10, then 100 - 50 = 50. NextServiceTime gives the absolute time
// instead.
TEST_F(MidiOutPortTest, MessagesGoOutInDueTimeOrder)
{
    Write({0x90, 0x3C, 0x40}, 100);
    Write({0x90, 0x3D, 0x40}, 50);
    Write({0x90, 0x3E, 0x40}, 50);
    LONGLONG wait;
    EXPECT_TRUE(DrainPort(*m_port, 40, &wait).empty());
    EXPECT_EQ(wait, 10);
    EXPECT_EQ(m_port->NextServiceTime(), 50);
    EXPECT_EQ(DrainPort(*m_port, 50, &wait), (Packets{{9, 0x90, 0x3D, 0x40}, {9, 0x90, 0x3E, 0x40}}));
    EXPECT_EQ(wait, 50);
    EXPECT_EQ(DrainPort(*m_port, 100, &wait), (Packets{{9, 0x90, 0x3C, 0x40}}));
    EXPECT_EQ(wait, MidiIdleWait);
}

// Only short messages are written, which register and release nothing; TestOwner's logs have no
// lock of their own.
TEST_F(MidiOutPortTest, NoMessageOvertakesAClockWrittenBeforeItWhileThePortIsServiced)
{
    // The controller asks for packets on its own thread while writes arrive: each clock must still
    // reach the device before the note written after it.
    constexpr int Writes = 2000;
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < Writes; ++i)
            {
                Write({0xF8, 0x90, 0x3C, 0x40});
            }
            written = true;
        });
    int clocks = 0;
    int notes = 0;
    int overtaken = 0;
    for (bool last = false; !last;)
    {
        // The flag is read before draining. Once it is seen set, the last write has returned, so
        // one more full drain collects whatever is left; reading it afterwards could miss
        // messages.
        last = written;
        MidiEvent event;
        LONGLONG wait;
        do
        {
            m_port->NextPacket(0, &event, &wait);
            // Each write adds one clock and one note, so at no moment may more notes than clocks
            // have come out.
            if (event.Code == 15)
            {
                ++clocks;
            }
            else if (event.Code == 9 && ++notes > clocks)
            {
                ++overtaken;
            }
        } while (event.Code != MidiEmptyEventCode);
    }
    writer.join();
    EXPECT_EQ(clocks, Writes);
    EXPECT_EQ(notes, Writes);
    EXPECT_EQ(overtaken, 0);
}

// The finished note stays queued, while the open system exclusive is dropped and its buffer
// released inside CancelWriter, before any drain. The context's pointer must be null afterwards,
// or writer A's next byte would continue a message that is gone.
TEST_F(MidiOutPortTest, CancelWriterDropsItsUnfinishedAndExclusiveMessages)
{
    const std::vector<UCHAR> buffer = {0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02};
    ASSERT_EQ(Write(buffer), S_FALSE);
    Write({0x80, 0x3C}, 0, WriterB);
    m_port->CancelWriter(WriterA);
    EXPECT_EQ(m_owner.ReleasedCount(buffer.data()), 1u);
    EXPECT_EQ(m_owner.Contexts[WriterA].OpenMessage, nullptr);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{9, 0x90, 0x3C, 0x40}}));
    // Writer B's open message is untouched.
    Write({0x40}, 0, WriterB);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{8, 0x80, 0x3C, 0x40}}));
}

// The remaining bytes of the half-sent message are never sent, and the buffer is released once, as
// its single part requires. The program change behind it is a copied short message and survives.
TEST_F(MidiOutPortTest, DropExclusiveReleasesEveryReferencedBuffer)
{
    const std::vector<UCHAR> buffer = {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7, 0xC0, 0x05};
    ASSERT_EQ(Write(buffer), S_FALSE);
    MidiEvent event;
    LONGLONG wait;
    m_port->NextPacket(0, &event, &wait);
    ASSERT_EQ(event.Code, 4) << "the system exclusive is in progress";
    m_port->DropExclusive();
    EXPECT_EQ(m_owner.ReleasedCount(buffer.data()), 1u);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{12, 0xC0, 0x05, 0}}));
}

// Without registration the buffer cannot be held, so the system exclusive is discarded and Write
// reports S_OK. The copied note and clock still go out, the clock first.
TEST_F(MidiOutPortTest, AWriteThatCannotBeTrackedKeepsNoReference)
{
    m_owner.FailRegistration = true;
    const std::vector<UCHAR> buffer = {0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF8};
    EXPECT_EQ(Write(buffer), S_OK);
    EXPECT_EQ(DrainPort(*m_port, 0), (Packets{{15, 0xF8, 0, 0}, {9, 0x90, 0x3C, 0x40}}));
    EXPECT_TRUE(m_owner.Released.empty());
}

TEST_F(MidiOutPortTest, DestroyingThePortCompletesQueuedWrites)
{
    const std::vector<UCHAR> buffer = {0xF0, 0x01, 0x02};
    ASSERT_EQ(Write(buffer), S_FALSE);
    // TearDown resets the pointer again, which does nothing on an empty unique_ptr.
    m_port.reset();
    EXPECT_EQ(m_owner.ReleasedCount(buffer.data()), 1u);
}

TEST_F(MidiOutPortTest, WriteWithoutCookieIsRefused)
{
    const UCHAR note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(m_port->Write(0, note, 3, nullptr), E_INVALIDARG);
    // This port leaves scope before TearDown destroys the pool it was given.
    MidiOutPort orphan(nullptr, m_pool.get());
    EXPECT_EQ(orphan.Write(0, note, 3, WriterA), E_INVALIDARG);
}

} // namespace
