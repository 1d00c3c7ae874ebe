/*
 * Tests the engine together with a real device side, replacing only the controller and the
 * clients' callbacks with recorders. Output goes in through an endpoint's Write and is taken out
 * as four-byte packets, a code followed by three MIDI bytes; input goes in as such packets and
 * comes out through the reader or the endpoint's queue. The fixture has two ports, the second
 * private, and works with configuration 7. Each test closes the endpoints it opens, since the
 * teardown checks that no pool memory is left.
 */
#include "midi/EngineObject.h"

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "midi/MidiDeviceSide.h"

namespace
{

using Bytes = std::vector<UCHAR>;
using Packet = std::array<UCHAR, 4>;

class TestController : public MidiControllerLink
{
public:
    // Counts calls only. The engine makes one when the running total leaves or reaches zero, so
    // the count shows those changes.
    void EnsureMidiRunning(ULONG) override { ++EnsureCalls; }
    bool IsMidiRunning() override { return Running; }
    void SetMidiConfig(const MidiConfigRecord& record) override { AppliedIds.push_back(record.ConfigId); }

    int EnsureCalls = 0;
    // Set by a test to make the device side see MIDI as running, in which case it refuses a new
    // configuration.
    bool Running = false;
    std::vector<ULONG> AppliedIds;
};

class TestWriter : public MidiWriterCallbacks
{
public:
    void OnWriteDone(MidiOutputEndpoint*, const UCHAR* buffer) override { Done.push_back(buffer); }
    void OnConfigurationChanged(MidiOutputEndpoint*, LONG configId) override { Changes.push_back(configId); }

    std::vector<const UCHAR*> Done;
    std::vector<LONG> Changes;
};

class TestReader : public MidiReaderCallbacks
{
public:
    LONG OnMidiInput(MidiInputEndpoint*, LONGLONG, const UCHAR* bytes, ULONG count, bool isShort) override
    {
        // Returning non-zero asks the endpoint to queue the message; returning 0 means it was
        // taken here and must not show up in the queue.
        if (!TakeDirectly)
        {
            return 1;
        }
        Taken.push_back({Bytes(bytes, bytes + count), isShort});
        return 0;
    }
    void OnDataAvailable(MidiInputEndpoint*) override { ++DataAvailable; }
    void OnConfigurationChanged(MidiInputEndpoint*, LONG configId) override { Changes.push_back(configId); }

    struct Message
    {
        Bytes bytes;
        bool isShort;
    };
    bool TakeDirectly = false;
    std::vector<Message> Taken;
    int DataAvailable = 0;
    std::vector<LONG> Changes;
};

const WCHAR* const PortNames[2] = {L"Corvid Tessel", L"Private"};
// The negative id makes port 1 private; port 0 is an ordinary one.
const LONG PortIds[2] = {0, -1};

// Both directions share the same names and ids, so ports may be at most 2, the length of those
// arrays.
MidiConfigRecord MakeConfig(ULONG configId, ULONG ports)
{
    MidiConfigRecord record{};
    record.ConfigId = configId;
    record.InputPortCount = ports;
    record.InputPortNames = PortNames;
    record.InputPortIds = PortIds;
    record.OutputPortCount = ports;
    record.OutputPortNames = PortNames;
    record.OutputPortIds = PortIds;
    return record;
}

class EngineObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MidiDeviceSide* side;
        ASSERT_EQ(MidiDeviceSide::Create(&m_controller, 2, 2, &side), STATUS_SUCCESS);
        m_side.reset(side);
        m_engine = std::make_unique<EngineObject>(side);
        // The configuration is applied after the engine is attached, so the engine learns of id 7
        // and endpoints opened by the tests start with that generation.
        ASSERT_EQ(side->ApplyMidiConfig(MakeConfig(7, 2)), S_OK);
        // Forgets id 7, so that a test sees only the configurations it applies itself.
        m_controller.AppliedIds.clear();
    }

    void TearDown() override
    {
        // The engine goes first because its destructor calls DetachEngine on the device side.
        // Leaks are looked for only after both have released their memory.
        m_engine.reset();
        m_side.reset();
        EXPECT_TRUE(tessel::km::pool::LeaksSince(m_mark).empty())
            << tessel::km::pool::FormatLeaks(tessel::km::pool::LeaksSince(m_mark));
    }

    // Takes packets at time 0 until the port reports the empty code, and returns them in sending
    // order without that last marker.
    std::vector<Packet> Drain(ULONG port)
    {
        std::vector<Packet> packets;
        for (;;)
        {
            Packet packet;
            bool notYetDue;
            EXPECT_EQ(m_side->NextOutputPacket(port, 0, packet.data(), &notYetDue), STATUS_SUCCESS);
            if (packet[0] == MidiEmptyEventCode)
            {
                return packets;
            }
            packets.push_back(packet);
        }
    }

    // Uses the engine's current configuration id, so a result of -1 here means that no endpoint
    // runs. A packet given with fewer than four bytes is filled with zeros.
    LONG Deliver(ULONG port, Packet packet, LONGLONG time = 0)
    {
        const MidiEvent event = {packet[0], {packet[1], packet[2], packet[3]}};
        return m_engine->DeliverInput(m_engine->ConfigId(), time, port, event);
    }

    // What an input endpoint reads next into a 16-byte buffer: Read's result, the bytes delivered, their time
    // stamp (-1 when Read leaves it) and whether they are a short message.
    struct ReadResult
    {
        LONG result;
        Bytes bytes;
        LONGLONG time;
        bool isShort;
    };
    static ReadResult ReadNext(MidiInputEndpoint* input)
    {
        ReadResult read{0, Bytes(16), -1, false};
        read.result = input->Read(&read.time, read.bytes.data(), 16, &read.isShort);
        // A negative result is an error code and not a length, so it leaves no bytes, as 0 does.
        read.bytes.resize(read.result > 0 ? read.result : 0);
        return read;
    }

    // Taken while the fixture is constructed, before SetUp makes the device side and the engine,
    // so that the leak check covers both.
    uint64_t m_mark = tessel::km::pool::Mark();
    TestController m_controller;
    TestWriter m_writer;
    TestReader m_reader;
    // The device side is ended through its Teardown method, so the smart pointer needs this
    // deleter in place of delete.
    struct TearDownSide
    {
        void operator()(MidiDeviceSide* side) const { side->Teardown(); }
    };
    std::unique_ptr<MidiDeviceSide, TearDownSide> m_side;
    std::unique_ptr<EngineObject> m_engine;
};

// The first write takes the running total from 0 to 1 and makes one EnsureRunning call; the second
// finds the endpoint running and makes none. Stopping brings the total back to 0 and makes the
// second call, while a repeated stop returns 1 and changes nothing.
TEST_F(EngineObjectTest, TheFirstWriteRunsTheEndpointAndStartsMidi)
{
    MidiOutputEndpoint* endpoint = m_engine->OpenOutputEndpoint(&m_writer, 0);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_FALSE(m_side->IsSinkActive());
    const Bytes note = {0x90, 0x3C, 0x40};
    EXPECT_EQ(endpoint->Write(0, note.data(), 3), S_OK);
    EXPECT_TRUE(endpoint->IsRunning());
    EXPECT_TRUE(m_side->IsSinkActive());
    EXPECT_EQ(m_controller.EnsureCalls, 1);
    endpoint->Write(0, note.data(), 3);
    EXPECT_EQ(m_controller.EnsureCalls, 1);
    EXPECT_EQ(Drain(0), (std::vector<Packet>{{9, 0x90, 0x3C, 0x40}, {9, 0x90, 0x3C, 0x40}}));

    EXPECT_EQ(m_engine->StopOutputEndpoint(endpoint), 0);
    EXPECT_EQ(m_engine->StopOutputEndpoint(endpoint), 1);
    EXPECT_FALSE(m_side->IsSinkActive());
    EXPECT_EQ(m_controller.EnsureCalls, 2);
    m_engine->CloseOutputEndpoint(endpoint);
}

// The buffer holds two system exclusives around a note. The first, of five bytes, goes out as
// three and two bytes; the second fits in one packet. The writer may be told only once, after the
// last packet that refers to the buffer.
TEST_F(EngineObjectTest, ABufferWithSeveralSystemExclusivesCompletesAfterItsLastPacket)
{
    MidiOutputEndpoint* endpoint = m_engine->OpenOutputEndpoint(&m_writer, 0);
    const Bytes buffer = {0xF0, 0x01, 0x02, 0x03, 0xF7, 0x90, 0x3C, 0x40, 0xF0, 0x04, 0xF7};
    ASSERT_EQ(endpoint->Write(0, buffer.data(), static_cast<ULONG>(buffer.size())), S_FALSE);
    EXPECT_TRUE(m_writer.Done.empty());
    Packet packet;
    bool notYetDue;
    m_side->NextOutputPacket(0, 0, packet.data(), &notYetDue);
    EXPECT_EQ(packet, (Packet{4, 0xF0, 0x01, 0x02}));
    m_side->NextOutputPacket(0, 0, packet.data(), &notYetDue);
    EXPECT_EQ(packet, (Packet{6, 0x03, 0xF7, 0}));
    // The first message is fully sent here, but its release only lowers the record's part count.
    EXPECT_TRUE(m_writer.Done.empty()) << "the second system exclusive still references the buffer";
    EXPECT_EQ(Drain(0), (std::vector<Packet>{{9, 0x90, 0x3C, 0x40}, {7, 0xF0, 0x04, 0xF7}}));
    EXPECT_EQ(m_writer.Done, (std::vector<const UCHAR*>{buffer.data()}));
    m_engine->CloseOutputEndpoint(endpoint);
}

// The message has no end byte and no packet of it is taken. Closing stops the running endpoint,
// which cancels its queued output, so the writer gets its buffer back and the port has nothing
// left to send.
TEST_F(EngineObjectTest, ClosingAWriterCompletesItsQueuedSystemExclusive)
{
    MidiOutputEndpoint* endpoint = m_engine->OpenOutputEndpoint(&m_writer, 0);
    const Bytes buffer = {0xF0, 0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(endpoint->Write(0, buffer.data(), static_cast<ULONG>(buffer.size())), S_FALSE);
    m_engine->CloseOutputEndpoint(endpoint);
    EXPECT_EQ(m_writer.Done, (std::vector<const UCHAR*>{buffer.data()}));
    EXPECT_TRUE(Drain(0).empty());
}

TEST_F(EngineObjectTest, AConfigurationChangeReachesRunningEndpoints)
{
    MidiOutputEndpoint* output = m_engine->OpenOutputEndpoint(&m_writer, 0);
    MidiInputEndpoint* input = m_engine->OpenInputEndpoint(&m_reader, 0);
    const Bytes note = {0x90, 0x3C, 0x40};
    output->Write(0, note.data(), 3);
    m_engine->SetInputEndpointRunning(input, true);

    m_controller.Running = true;
    // While the controller runs, the change is refused: the later checks find 8 only once, so this
    // attempt reached neither the controller nor the endpoints.
    EXPECT_EQ(m_side->ApplyMidiConfig(MakeConfig(8, 2)), E_FAIL);
    m_controller.Running = false;
    EXPECT_EQ(m_side->ApplyMidiConfig(MakeConfig(8, 2)), S_OK);
    EXPECT_EQ(m_controller.AppliedIds, (std::vector<ULONG>{8}));
    EXPECT_EQ(m_writer.Changes, (std::vector<LONG>{8}));
    EXPECT_EQ(m_reader.Changes, (std::vector<LONG>{8}));

    // Being told does not move an endpoint to the new configuration. The output still has
    // generation 7 and its write is turned away until SetGeneration(8).
    EXPECT_EQ(output->Write(0, note.data(), 3), E_PENDING)
        << "the writer still works with the old configuration";
    output->SetGeneration(8);
    EXPECT_EQ(output->Write(0, note.data(), 3), S_OK);

    // A device event for an endpoint of another generation tells it again instead of delivering.
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), 0);
    // The input was never given generation 8, so the event adds a second notice and nothing is
    // queued. DeliverInput still returns 0, because its configuration id is current.
    EXPECT_EQ(m_reader.Changes, (std::vector<LONG>{8, 8}));
    EXPECT_FALSE(input->HasReadableData());
    const MidiEvent event = {9, {0x90, 0x3C, 0x40}};
    EXPECT_EQ(m_engine->DeliverInput(7, 0, 0, event), -1) << "stale configuration id";

    m_engine->CloseInputEndpoint(input);
    m_engine->CloseOutputEndpoint(output);
}

// Follows input through both ways of delivery, first taken directly by the reader and then queued,
// and checks that stopped endpoints and reserved codes yield nothing.
TEST_F(EngineObjectTest, DeviceEventsReachRunningInputEndpointsOfTheirPort)
{
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), -1) << "nothing runs";
    MidiInputEndpoint* input = m_engine->OpenInputEndpoint(&m_reader, 0);
    MidiInputEndpoint* other = m_engine->OpenInputEndpoint(&m_reader, 1);
    EXPECT_EQ(m_engine->SetInputEndpointRunning(input, true), 1);
    EXPECT_EQ(m_engine->SetInputEndpointRunning(input, true), 0);
    EXPECT_EQ(m_controller.EnsureCalls, 1);

    // The queue is empty, so the message is offered to the reader, which takes it and leaves
    // nothing to read.
    m_reader.TakeDirectly = true;
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), 0);
    ASSERT_EQ(m_reader.Taken.size(), 1u);
    EXPECT_EQ(m_reader.Taken[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_TRUE(m_reader.Taken[0].isShort);
    EXPECT_FALSE(input->HasReadableData());

    m_reader.TakeDirectly = false;
    Deliver(0, {12, 0xC1, 0x05, 0}, 100);
    // The two pieces at 110 and 120 are read back as one message, F0 01 02 F7, with the time stamp
    // of the first.
    Deliver(0, {4, 0xF0, 0x01, 0x02}, 110);
    Deliver(0, {5, 0xF7, 0, 0}, 120);
    Deliver(0, {15, 0xF8, 0, 0}, 130);
    // Code 5 also ends a system exclusive, but with F6 it is a message of its own and is expected
    // as a short one.
    Deliver(0, {5, 0xF6, 0, 0}, 140);
    Deliver(0, {0, 0x90, 0x3C, 0x40}, 150); // reserved code: nothing
    Deliver(1, {9, 0x91, 0x3C, 0x40}, 160); // port 1 does not run
    // Only the message at time 100 made the queue readable; the later ones joined it unread, so
    // the reader was told once.
    EXPECT_EQ(m_reader.DataAvailable, 1);

    struct Expected
    {
        Bytes bytes;
        LONGLONG time;
        bool isShort;
    };
    const Expected expected[] = {
        {{0xC1, 0x05}, 100, true},
        {{0xF0, 0x01, 0x02, 0xF7}, 110, false},
        {{0xF8}, 130, true},
        {{0xF6}, 140, true},
    };
    for (const Expected& e : expected)
    {
        const ReadResult read = ReadNext(input);
        ASSERT_GT(read.result, 0);
        EXPECT_EQ(read.bytes, e.bytes);
        EXPECT_EQ(read.time, e.time);
        EXPECT_EQ(read.isShort, e.isShort);
    }
    const ReadResult empty = ReadNext(input);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.time, 0);

    // This endpoint never ran, so closing it leaves the running total alone. Closing the other
    // takes the total from 1 to 0 and makes the second call.
    m_engine->CloseInputEndpoint(other);
    m_engine->CloseInputEndpoint(input);
    EXPECT_EQ(m_controller.EnsureCalls, 2);
}

// Codes 0x8B, 0x8A and 0x89 bring three, two and one raw bytes. The second event has no status
// byte, so the parser reuses 0x90 from the first and yields 90 3E 41. F8 is a message by itself.
// Code 0x88 lies outside the range that Receive gives to the parser.
TEST_F(EngineObjectTest, RawEventsGoThroughTheByteParser)
{
    MidiInputEndpoint* input = m_engine->OpenInputEndpoint(&m_reader, 0);
    m_engine->SetInputEndpointRunning(input, true);
    Deliver(0, {0x8B, 0x90, 0x3C, 0x40});
    Deliver(0, {0x8A, 0x3E, 0x41});
    Deliver(0, {0x89, 0xF8});
    Deliver(0, {0x88, 0x90});
    const Bytes expected[] = {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x41}, {0xF8}};
    for (const Bytes& e : expected)
    {
        const ReadResult read = ReadNext(input);
        ASSERT_GT(read.result, 0);
        EXPECT_EQ(read.bytes, e);
    }
    EXPECT_TRUE(m_engine->GetWriterContext(nullptr) == nullptr);
    m_engine->CloseInputEndpoint(input);
}

// Opening and running are counted separately: opening port 1 makes a private endpoint exist, but
// only its first write makes one run. Closing it clears both answers, while the ordinary endpoint
// keeps running.
TEST_F(EngineObjectTest, PrivatePortsAreCountedApart)
{
    MidiOutputEndpoint* normal = m_engine->OpenOutputEndpoint(&m_writer, 0);
    EXPECT_FALSE(m_engine->HasPrivateEndpoints());
    MidiOutputEndpoint* hidden = m_engine->OpenOutputEndpoint(&m_writer, 1);
    EXPECT_TRUE(m_engine->HasPrivateEndpoints());
    EXPECT_FALSE(m_engine->HasRunningPrivateEndpoints());
    const Bytes note = {0x90, 0x3C, 0x40};
    normal->Write(0, note.data(), 3);
    EXPECT_FALSE(m_engine->HasRunningPrivateEndpoints());
    hidden->Write(0, note.data(), 3);
    EXPECT_TRUE(m_engine->HasRunningPrivateEndpoints());
    m_engine->CloseOutputEndpoint(hidden);
    EXPECT_FALSE(m_engine->HasPrivateEndpoints());
    EXPECT_FALSE(m_engine->HasRunningPrivateEndpoints());
    EXPECT_TRUE(m_engine->HasRunningEndpoints());
    m_engine->CloseOutputEndpoint(normal);
    // The fixture has ports 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(m_side->NextOutputPacket(2, 0, Packet{}.data(), nullptr), STATUS_INVALID_PARAMETER);
}

// Writers, the 1-ms tick that takes packets, device input and a reader all at once.
TEST_F(EngineObjectTest, WritersTheTickAndInputRunConcurrently)
{
    class CountingWriter : public MidiWriterCallbacks
    {
    public:
        void OnWriteDone(MidiOutputEndpoint*, const UCHAR*) override { ++Done; }
        void OnConfigurationChanged(MidiOutputEndpoint*, LONG) override {}
        // Atomic because the thread that takes packets can raise it while other threads are at
        // work.
        std::atomic<int> Done{0};
    };
    constexpr int Writes = 1500;
    CountingWriter writers[2];
    // Both writers use port 0, so their messages compete for the same output and any mixing would
    // show in the packets.
    MidiOutputEndpoint* endpoints[2] = {m_engine->OpenOutputEndpoint(&writers[0], 0),
                                        m_engine->OpenOutputEndpoint(&writers[1], 0)};
    MidiInputEndpoint* input = m_engine->OpenInputEndpoint(&m_reader, 0);
    m_engine->SetInputEndpointRunning(input, true);
    // Writer w sends note w with its sequence number as velocity, and every tenth write a system
    // exclusive that stays referenced until sent.
    std::vector<Bytes> buffers[2];
    // All buffers are made before the threads start and outlive them, since a system exclusive is
    // read from its buffer until it is sent.
    for (int w = 0; w < 2; ++w)
    {
        for (int i = 0; i < Writes; ++i)
        {
            // Write 11 of writer 1 is 91 3C 0B, and write 10 is a system exclusive with 1 as its
            // third byte. The velocity wraps at 128, so write 131 carries 3.
            buffers[w].push_back(
                i % 10 == 0 ? Bytes{0xF0, 0x7D, static_cast<UCHAR>(w), 0x01, 0x02, 0xF7}
                            : Bytes{static_cast<UCHAR>(0x90 | w), 0x3C, static_cast<UCHAR>(i & 0x7F)});
        }
    }
    std::atomic<int> writersLeft{2};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
    {
        threads.emplace_back(
            [&, w]
            {
                for (const Bytes& buffer : buffers[w])
                {
                    endpoints[w]->Write(0, buffer.data(), static_cast<ULONG>(buffer.size()));
                }
                --writersLeft;
            });
    }
    std::vector<Packet> received;
    threads.emplace_back(
        [&]
        {
            for (;;)
            {
                // Read before draining, not after. If both writers were done by then, the drain
                // that follows sees everything they queued; checking afterwards could miss packets
                // written in between.
                const bool last = writersLeft == 0;
                for (;;)
                {
                    Packet packet;
                    bool notYetDue;
                    m_side->NextOutputPacket(0, 0, packet.data(), &notYetDue);
                    if (packet[0] == MidiEmptyEventCode)
                    {
                        break;
                    }
                    received.push_back(packet);
                }
                if (last)
                {
                    return;
                }
                std::this_thread::yield();
            }
        });
    std::atomic<bool> delivering{true};
    std::atomic<int> read{0};
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < Writes; ++i)
            {
                // Holding the lead at about 200 messages stays below the queue's limit, so none is
                // lost merely because the reader is slow.
                while (i - read > 200)
                {
                    std::this_thread::yield(); // the queue holds 255 unread messages
                }
                Deliver(0, {9, 0x90, 0x40, static_cast<UCHAR>(i & 0x7F)}, i);
            }
            delivering = false;
        });
    int expectedVelocity = 0;
    // The flag is tested before the queue. It is cleared only after the last delivery, so once it
    // reads false, an empty queue means that nothing more will come.
    while (delivering || input->HasReadableData())
    {
        UCHAR buffer[16];
        LONGLONG time;
        bool isShort;
        // Each delivered note has three bytes; an empty queue gives 0, and the loop simply tries
        // again.
        if (input->Read(&time, buffer, sizeof(buffer), &isShort) == 3)
        {
            // Velocities must arrive as 0, 1, 2 and so on, wrapping after 127, so a lost, doubled
            // or reordered message breaks the sequence.
            EXPECT_EQ(buffer[2], expectedVelocity++ & 0x7F);
            ++read;
        }
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(read, Writes);

    // Per writer: its messages in the order written ("S" for a system exclusive).
    std::vector<int> expected[2];
    std::vector<int> got[2];
    for (int w = 0; w < 2; ++w)
    {
        for (int i = 0; i < Writes; ++i)
        {
            // -1 stands for a system exclusive, a value no velocity can have.
            expected[w].push_back(i % 10 == 0 ? -1 : (i & 0x7F));
        }
    }
    for (size_t i = 0; i < received.size(); ++i)
    {
        const Packet& packet = received[i];
        if (packet[0] == 9)
        {
            // The low four bits of the status byte are the channel, which is the writer's number.
            got[packet[1] & 0x0F].push_back(packet[3]);
        }
        else
        {
            // A system exclusive is never interleaved with other messages.
            ASSERT_EQ(packet, (Packet{4, 0xF0, 0x7D, packet[3]}));
            ASSERT_LT(i + 1, received.size());
            // The increment also steps over the second packet, so the loop goes on with the next
            // message.
            ASSERT_EQ(received[++i], (Packet{7, 0x01, 0x02, 0xF7}));
            got[packet[3]].push_back(-1);
        }
    }
    for (int w = 0; w < 2; ++w)
    {
        EXPECT_EQ(got[w], expected[w]);
        // Only system exclusives are reported as done, one in ten writes: 150 of 1500 for each
        // writer. The notes were released when Write returned.
        EXPECT_EQ(writers[w].Done, Writes / 10);
        m_engine->CloseOutputEndpoint(endpoints[w]);
    }
    m_engine->CloseInputEndpoint(input);
}

} // namespace
