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
    void EnsureMidiRunning(ULONG) override { ++EnsureCalls; }
    bool IsMidiRunning() override { return Running; }
    void SetMidiConfig(const MidiConfigRecord& record) override { AppliedIds.push_back(record.ConfigId); }

    int EnsureCalls = 0;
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
const LONG PortIds[2] = {0, -1};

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
        ASSERT_EQ(MidiDeviceSide::Create(&controller_, 2, 2, &side), STATUS_SUCCESS);
        side_.reset(side);
        engine_ = std::make_unique<EngineObject>(side);
        ASSERT_EQ(side->ApplyMidiConfig(MakeConfig(7, 2)), S_OK);
        controller_.AppliedIds.clear();
    }

    void TearDown() override
    {
        engine_.reset();
        side_.reset();
        EXPECT_TRUE(tessel::km::pool::LeaksSince(mark_).empty())
            << tessel::km::pool::FormatLeaks(tessel::km::pool::LeaksSince(mark_));
    }

    std::vector<Packet> Drain(ULONG port)
    {
        std::vector<Packet> packets;
        for (;;)
        {
            Packet packet;
            bool notYetDue;
            EXPECT_EQ(side_->NextOutputPacket(port, 0, packet.data(), &notYetDue), STATUS_SUCCESS);
            if (packet[0] == MidiEmptyEventCode)
            {
                return packets;
            }
            packets.push_back(packet);
        }
    }

    LONG Deliver(ULONG port, Packet packet, LONGLONG time = 0)
    {
        const MidiEvent event = {packet[0], {packet[1], packet[2], packet[3]}};
        return engine_->DeliverInput(engine_->ConfigId(), time, port, event);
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
        read.bytes.resize(read.result > 0 ? read.result : 0);
        return read;
    }

    uint64_t mark_ = tessel::km::pool::Mark();
    TestController controller_;
    TestWriter writer_;
    TestReader reader_;
    struct TearDownSide
    {
        void operator()(MidiDeviceSide* side) const { side->Teardown(); }
    };
    std::unique_ptr<MidiDeviceSide, TearDownSide> side_;
    std::unique_ptr<EngineObject> engine_;
};

TEST_F(EngineObjectTest, TheFirstWriteRunsTheEndpointAndStartsMidi)
{
    MidiOutputEndpoint* endpoint = engine_->OpenOutputEndpoint(&writer_, 0);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_FALSE(side_->IsSinkActive());
    const Bytes note = {0x90, 0x3C, 0x40};
    EXPECT_EQ(endpoint->Write(0, note.data(), 3), S_OK);
    EXPECT_TRUE(endpoint->IsRunning());
    EXPECT_TRUE(side_->IsSinkActive());
    EXPECT_EQ(controller_.EnsureCalls, 1);
    endpoint->Write(0, note.data(), 3);
    EXPECT_EQ(controller_.EnsureCalls, 1);
    EXPECT_EQ(Drain(0), (std::vector<Packet>{{9, 0x90, 0x3C, 0x40}, {9, 0x90, 0x3C, 0x40}}));

    EXPECT_EQ(engine_->StopOutputEndpoint(endpoint), 0);
    EXPECT_EQ(engine_->StopOutputEndpoint(endpoint), 1);
    EXPECT_FALSE(side_->IsSinkActive());
    EXPECT_EQ(controller_.EnsureCalls, 2);
    engine_->CloseOutputEndpoint(endpoint);
}

TEST_F(EngineObjectTest, ABufferWithSeveralSystemExclusivesCompletesAfterItsLastPacket)
{
    MidiOutputEndpoint* endpoint = engine_->OpenOutputEndpoint(&writer_, 0);
    const Bytes buffer = {0xF0, 0x01, 0x02, 0x03, 0xF7, 0x90, 0x3C, 0x40, 0xF0, 0x04, 0xF7};
    ASSERT_EQ(endpoint->Write(0, buffer.data(), static_cast<ULONG>(buffer.size())), S_FALSE);
    EXPECT_TRUE(writer_.Done.empty());
    Packet packet;
    bool notYetDue;
    side_->NextOutputPacket(0, 0, packet.data(), &notYetDue);
    EXPECT_EQ(packet, (Packet{4, 0xF0, 0x01, 0x02}));
    side_->NextOutputPacket(0, 0, packet.data(), &notYetDue);
    EXPECT_EQ(packet, (Packet{6, 0x03, 0xF7, 0}));
    EXPECT_TRUE(writer_.Done.empty()) << "the second system exclusive still references the buffer";
    EXPECT_EQ(Drain(0), (std::vector<Packet>{{9, 0x90, 0x3C, 0x40}, {7, 0xF0, 0x04, 0xF7}}));
    EXPECT_EQ(writer_.Done, (std::vector<const UCHAR*>{buffer.data()}));
    engine_->CloseOutputEndpoint(endpoint);
}

TEST_F(EngineObjectTest, ClosingAWriterCompletesItsQueuedSystemExclusive)
{
    MidiOutputEndpoint* endpoint = engine_->OpenOutputEndpoint(&writer_, 0);
    const Bytes buffer = {0xF0, 0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(endpoint->Write(0, buffer.data(), static_cast<ULONG>(buffer.size())), S_FALSE);
    engine_->CloseOutputEndpoint(endpoint);
    EXPECT_EQ(writer_.Done, (std::vector<const UCHAR*>{buffer.data()}));
    EXPECT_TRUE(Drain(0).empty());
}

TEST_F(EngineObjectTest, AConfigurationChangeReachesRunningEndpoints)
{
    MidiOutputEndpoint* output = engine_->OpenOutputEndpoint(&writer_, 0);
    MidiInputEndpoint* input = engine_->OpenInputEndpoint(&reader_, 0);
    const Bytes note = {0x90, 0x3C, 0x40};
    output->Write(0, note.data(), 3);
    engine_->SetInputEndpointRunning(input, true);

    controller_.Running = true;
    EXPECT_EQ(side_->ApplyMidiConfig(MakeConfig(8, 2)), E_FAIL);
    controller_.Running = false;
    EXPECT_EQ(side_->ApplyMidiConfig(MakeConfig(8, 2)), S_OK);
    EXPECT_EQ(controller_.AppliedIds, (std::vector<ULONG>{8}));
    EXPECT_EQ(writer_.Changes, (std::vector<LONG>{8}));
    EXPECT_EQ(reader_.Changes, (std::vector<LONG>{8}));

    EXPECT_EQ(output->Write(0, note.data(), 3), E_PENDING)
        << "the writer still works with the old configuration";
    output->SetGeneration(8);
    EXPECT_EQ(output->Write(0, note.data(), 3), S_OK);

    // A device event for an endpoint of another generation tells it again instead of delivering.
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), 0);
    EXPECT_EQ(reader_.Changes, (std::vector<LONG>{8, 8}));
    EXPECT_FALSE(input->HasReadableData());
    const MidiEvent event = {9, {0x90, 0x3C, 0x40}};
    EXPECT_EQ(engine_->DeliverInput(7, 0, 0, event), -1) << "stale configuration id";

    engine_->CloseInputEndpoint(input);
    engine_->CloseOutputEndpoint(output);
}

TEST_F(EngineObjectTest, DeviceEventsReachRunningInputEndpointsOfTheirPort)
{
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), -1) << "nothing runs";
    MidiInputEndpoint* input = engine_->OpenInputEndpoint(&reader_, 0);
    MidiInputEndpoint* other = engine_->OpenInputEndpoint(&reader_, 1);
    EXPECT_EQ(engine_->SetInputEndpointRunning(input, true), 1);
    EXPECT_EQ(engine_->SetInputEndpointRunning(input, true), 0);
    EXPECT_EQ(controller_.EnsureCalls, 1);

    reader_.TakeDirectly = true;
    EXPECT_EQ(Deliver(0, {9, 0x90, 0x3C, 0x40}), 0);
    ASSERT_EQ(reader_.Taken.size(), 1u);
    EXPECT_EQ(reader_.Taken[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_TRUE(reader_.Taken[0].isShort);
    EXPECT_FALSE(input->HasReadableData());

    reader_.TakeDirectly = false;
    Deliver(0, {12, 0xC1, 0x05, 0}, 100);
    Deliver(0, {4, 0xF0, 0x01, 0x02}, 110);
    Deliver(0, {5, 0xF7, 0, 0}, 120);
    Deliver(0, {15, 0xF8, 0, 0}, 130);
    Deliver(0, {5, 0xF6, 0, 0}, 140);
    Deliver(0, {0, 0x90, 0x3C, 0x40}, 150); // reserved code: nothing
    Deliver(1, {9, 0x91, 0x3C, 0x40}, 160); // port 1 does not run
    EXPECT_EQ(reader_.DataAvailable, 1);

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

    engine_->CloseInputEndpoint(other);
    engine_->CloseInputEndpoint(input);
    EXPECT_EQ(controller_.EnsureCalls, 2);
}

TEST_F(EngineObjectTest, RawEventsGoThroughTheByteParser)
{
    MidiInputEndpoint* input = engine_->OpenInputEndpoint(&reader_, 0);
    engine_->SetInputEndpointRunning(input, true);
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
    EXPECT_TRUE(engine_->GetWriterContext(nullptr) == nullptr);
    engine_->CloseInputEndpoint(input);
}

TEST_F(EngineObjectTest, PrivatePortsAreCountedApart)
{
    MidiOutputEndpoint* normal = engine_->OpenOutputEndpoint(&writer_, 0);
    EXPECT_FALSE(engine_->HasPrivateEndpoints());
    MidiOutputEndpoint* hidden = engine_->OpenOutputEndpoint(&writer_, 1);
    EXPECT_TRUE(engine_->HasPrivateEndpoints());
    EXPECT_FALSE(engine_->HasRunningPrivateEndpoints());
    const Bytes note = {0x90, 0x3C, 0x40};
    normal->Write(0, note.data(), 3);
    EXPECT_FALSE(engine_->HasRunningPrivateEndpoints());
    hidden->Write(0, note.data(), 3);
    EXPECT_TRUE(engine_->HasRunningPrivateEndpoints());
    engine_->CloseOutputEndpoint(hidden);
    EXPECT_FALSE(engine_->HasPrivateEndpoints());
    EXPECT_FALSE(engine_->HasRunningPrivateEndpoints());
    EXPECT_TRUE(engine_->HasRunningEndpoints());
    engine_->CloseOutputEndpoint(normal);
    EXPECT_EQ(side_->NextOutputPacket(2, 0, Packet{}.data(), nullptr), STATUS_INVALID_PARAMETER);
}

// Writers, the 1-ms tick that takes packets, device input and a reader all at once.
TEST_F(EngineObjectTest, WritersTheTickAndInputRunConcurrently)
{
    class CountingWriter : public MidiWriterCallbacks
    {
    public:
        void OnWriteDone(MidiOutputEndpoint*, const UCHAR*) override { ++Done; }
        void OnConfigurationChanged(MidiOutputEndpoint*, LONG) override {}
        std::atomic<int> Done{0};
    };
    constexpr int Writes = 1500;
    CountingWriter writers[2];
    MidiOutputEndpoint* endpoints[2] = {engine_->OpenOutputEndpoint(&writers[0], 0),
                                        engine_->OpenOutputEndpoint(&writers[1], 0)};
    MidiInputEndpoint* input = engine_->OpenInputEndpoint(&reader_, 0);
    engine_->SetInputEndpointRunning(input, true);
    // Writer w sends note w with its sequence number as velocity, and every tenth write a system
    // exclusive that stays referenced until sent.
    std::vector<Bytes> buffers[2];
    for (int w = 0; w < 2; ++w)
    {
        for (int i = 0; i < Writes; ++i)
        {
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
                const bool last = writersLeft == 0;
                for (;;)
                {
                    Packet packet;
                    bool notYetDue;
                    side_->NextOutputPacket(0, 0, packet.data(), &notYetDue);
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
                while (i - read > 200)
                {
                    std::this_thread::yield(); // the queue holds 255 unread messages
                }
                Deliver(0, {9, 0x90, 0x40, static_cast<UCHAR>(i & 0x7F)}, i);
            }
            delivering = false;
        });
    int expectedVelocity = 0;
    while (delivering || input->HasReadableData())
    {
        UCHAR buffer[16];
        LONGLONG time;
        bool isShort;
        if (input->Read(&time, buffer, sizeof(buffer), &isShort) == 3)
        {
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
            expected[w].push_back(i % 10 == 0 ? -1 : (i & 0x7F));
        }
    }
    for (size_t i = 0; i < received.size(); ++i)
    {
        const Packet& packet = received[i];
        if (packet[0] == 9)
        {
            got[packet[1] & 0x0F].push_back(packet[3]);
        }
        else
        {
            // A system exclusive is never interleaved with other messages.
            ASSERT_EQ(packet, (Packet{4, 0xF0, 0x7D, packet[3]}));
            ASSERT_LT(i + 1, received.size());
            ASSERT_EQ(received[++i], (Packet{7, 0x01, 0x02, 0xF7}));
            got[packet[3]].push_back(-1);
        }
    }
    for (int w = 0; w < 2; ++w)
    {
        EXPECT_EQ(got[w], expected[w]);
        EXPECT_EQ(writers[w].Done, Writes / 10);
        engine_->CloseOutputEndpoint(endpoints[w]);
    }
    engine_->CloseInputEndpoint(input);
}

} // namespace
