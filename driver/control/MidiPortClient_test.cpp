// The MIDI port client on the real MIDI engine and device side, with a configuration that has private
// ports. Reads are held in real IRPs; buffers are user memory locked through MDLs.
#include "control/MidiPortClient.h"

#include "control/ControlRecords.h"
#include "midi/MidiDeviceSide.h"
#include "streams/PerfCounterTime.h"

#include <core/Dispatcher.h>
#include <core/HandleTable.h>
#include <km/standin/Pool.h>
#include <km/standin/UserMemory.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace tessel;

namespace
{

using Packet = std::array<UCHAR, 4>;

// The device side is built over this link. It starts no hardware and reports MIDI as not running,
// so output moves only when a test pulls packets through Drain.
class TestController : public MidiControllerLink
{
public:
    void EnsureMidiRunning(ULONG) override {}
    bool IsMidiRunning() override { return false; }
    void SetMidiConfig(const MidiConfigRecord&) override {}
};

// Engine stays null until SetUp has built the engine and applied the first configuration, the
// state in which MidiEngine answers that the device has no MIDI side.
class TestDevice final : public MidiPortDevice
{
public:
    EngineObject* MidiEngine() override { return Engine; }
    void RaiseDeviceChange() override { ++Changes; }

    EngineObject* Engine = nullptr;
    int Changes = 0;
};

// Device port 0 is public (id 0); ports 1 and 2 are private, in both directions.
const WCHAR* const PortNames[3] = {L"Corvid Tessel", L"Private A", L"Private B"};
// The negative ids sit at list positions 1 and 2, so the client's port 0 is device port 1 and its
// port 1 is device port 2. Deliver and Drain take the device position, the client calls the
// private index.
const LONG PrivateIds[3] = {0, -1, -2};
// Without a negative id nothing counts as private, whatever the number of ports.
const LONG ProductIds[3] = {0, 0, 0};

// The record points at the arrays and copies nothing, so ids must outlive every use of the record;
// the constants above last for the whole run.
MidiConfigRecord MakeConfig(ULONG configId, const LONG* ids)
{
    MidiConfigRecord record{};
    record.ConfigId = configId;
    record.InputPortCount = 3;
    record.InputPortNames = PortNames;
    record.InputPortIds = ids;
    record.OutputPortCount = 3;
    record.OutputPortNames = PortNames;
    record.OutputPortIds = ids;
    return record;
}

// A property request as kernel streaming holds it: one stack location, the value in system memory.
class HeldRequest
{
public:
    // IoSetCompletionRoutine writes into the next stack location, and IoSetNextIrpStackLocation
    // then makes that location current. In this order the client receives the IRP as if a driver
    // above had sent it, and completing it runs Completed.
    HeldRequest()
    {
        m_irp = IoAllocateIrp(1, FALSE);
        IoSetCompletionRoutine(m_irp, Completed, this, TRUE, TRUE, TRUE);
        IoSetNextIrpStackLocation(m_irp);
        // A held read leaves its answer here when it completes, which is what Value returns. A
        // read answered at once fills the caller's MidiPortRead instead.
        m_irp->AssociatedIrp.SystemBuffer = &m_value;
    }
    // The read must have completed by now: objects of the test body die before TearDown closes the
    // client, and a port would otherwise keep a freed IRP.
    ~HeldRequest() { IoFreeIrp(m_irp); }
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;

    PIRP Irp() const { return m_irp; }
    bool Done() const { return m_done; }
    NTSTATUS Status() const { return m_irp->IoStatus.Status; }
    ULONG_PTR Information() const { return m_irp->IoStatus.Information; }
    const MidiPortRecords::MidiReadResult& Value() const { return m_value; }

private:
    // STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from finishing the IRP. It stays with
    // this object, so its status can still be read and the destructor frees it exactly once.
    static NTSTATUS NTAPI Completed(PDEVICE_OBJECT, PIRP, PVOID context)
    {
        static_cast<HeldRequest*>(context)->m_done = true;
        return STATUS_MORE_PROCESSING_REQUIRED;
    }

    PIRP m_irp = nullptr;
    MidiPortRecords::MidiReadResult m_value{};
    bool m_done = false;
};

class MidiPortClientTest : public ::testing::Test
{
protected:
    // The engine is built on the device side, so the side comes first. The configuration is
    // applied with the engine in place, and only then does the device hand the engine to the
    // client.
    void SetUp() override
    {
        MidiDeviceSide* side;
        ASSERT_EQ(MidiDeviceSide::Create(&controller, 3, 3, &side), STATUS_SUCCESS);
        m_side.reset(side);
        m_engine = std::make_unique<EngineObject>(side);
        ASSERT_EQ(side->ApplyMidiConfig(MakeConfig(7, PrivateIds)), S_OK);
        device.Engine = m_engine.get();
    }

    // Taken down in the reverse order of use: the client's ports live on the engine, and the
    // engine on the side. The leak check comes last, so a buffer description or event still held
    // after Close shows up in it.
    void TearDown() override
    {
        client.Close();
        m_engine.reset();
        m_side.reset();
        EXPECT_TRUE(km::pool::LeaksSince(m_mark).empty())
            << km::pool::FormatLeaks(km::pool::LeaksSince(m_mark));
    }

    // A device event on device port (list position) port.
    void Deliver(ULONG port, Packet packet, LONGLONG time = 0)
    {
        // The first packet byte is the USB MIDI code, the other three are the message: {9, 0x90,
        // 0x3D, 0x41} is a note-on for key 0x3D with velocity 0x41. The event carries the engine's
        // present configuration id.
        const MidiEvent event = {packet[0], {packet[1], packet[2], packet[3]}};
        m_engine->DeliverInput(m_engine->ConfigId(), time, port, event);
    }

    static LONGLONG Now100ns()
    {
        LARGE_INTEGER frequency;
        const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
        return static_cast<LONGLONG>(PerfCounterTo100ns(static_cast<ULONGLONG>(frequency.QuadPart),
                                                        static_cast<ULONGLONG>(counter.QuadPart)));
    }

    // Takes packets from a device port until the empty code comes back. The horizon is
    // 36,000,000,000 units of 100 ns, or 3600 seconds, ahead, so notYetDue needs no look. Pulling
    // the packets also lets the port finish the buffers it still references.
    std::vector<Packet> Drain(ULONG port)
    {
        std::vector<Packet> packets;
        for (;;)
        {
            Packet packet;
            bool notYetDue;
            // Everything written so far is due within the next hour.
            m_side->NextOutputPacket(port, Now100ns() + 36000000000LL, packet.data(), &notYetDue);
            if (packet[0] == MidiEmptyEventCode)
            {
                return packets;
            }
            packets.push_back(packet);
        }
    }

    // Declared first so that the mark is taken before the other members are constructed; what they
    // allocate counts in the leak check too.
    uint64_t m_mark = km::pool::Mark();
    TestController controller;
    // The side is ended through its own Teardown, not through delete.
    struct TearDownSide
    {
        void operator()(MidiDeviceSide* side) const { side->Teardown(); }
    };
    // Members are destroyed in reverse order, so even when SetUp stops halfway the engine goes
    // before the side it was built on.
    std::unique_ptr<MidiDeviceSide, TearDownSide> m_side;
    std::unique_ptr<EngineObject> m_engine;
    TestDevice device;
    MidiPortClient client{&device};
};

TEST_F(MidiPortClientTest, OnlyPrivatePortsAreOfferedAndOpenOnce)
{
    EXPECT_EQ(client.InputPortCount(), 2u);
    EXPECT_EQ(client.OutputPortCount(), 2u);
    // The configuration lists three ports, but only two are private, so index 2 is already past
    // the end.
    EXPECT_EQ(client.OpenInputPort(2), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.OpenInputPort(0xFFFFFFFF), STATUS_UNSUCCESSFUL);
    ASSERT_EQ(client.OpenInputPort(1), STATUS_SUCCESS);
    EXPECT_EQ(client.OpenInputPort(1), STATUS_UNSUCCESSFUL) << "open already";
    ASSERT_EQ(client.OpenOutputPort(0), STATUS_SUCCESS);
    // One bit per private index: port 1 gives 0x2, port 0 gives 0x1.
    EXPECT_EQ(client.OpenInputPorts(), 0x2u);
    EXPECT_EQ(client.OpenOutputPorts(), 0x1u);
    client.CloseInputPort(1);
    // Port 31 is a valid index that is not open, and 40 lies beyond MaxPorts. Closing either must
    // change nothing.
    client.CloseInputPort(31);
    client.CloseInputPort(40);
    EXPECT_EQ(client.OpenInputPorts(), 0u);
    client.CloseAllPorts();
    EXPECT_EQ(client.OpenOutputPorts(), 0u);
}

TEST_F(MidiPortClientTest, ThisProductHasNoPrivatePorts)
{
    // A new configuration with the same three names and ports; only the ids differ from the one
    // SetUp applied.
    ASSERT_EQ(m_side->ApplyMidiConfig(MakeConfig(8, ProductIds)), S_OK);
    EXPECT_EQ(client.InputPortCount(), 0u);
    EXPECT_EQ(client.OutputPortCount(), 0u);
    EXPECT_EQ(client.OpenInputPort(0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.OpenOutputPort(0), STATUS_UNSUCCESSFUL);
}

TEST_F(MidiPortClientTest, ReadsAreHeldUntilDataArrivesAndWakeTheDataEvent)
{
    auto event = core::CreateObject<core::EventBody>(core::EventObjectType);
    core::InitializeEvent(&event->header, true, false);
    const HANDLE handle = core::InsertHandle(event.get(), EVENT_ALL_ACCESS);
    ASSERT_EQ(client.SetDataEvent(handle), STATUS_SUCCESS);
    ASSERT_EQ(client.OpenOutputPort(0), STATUS_SUCCESS); // device input port 1

    std::vector<UCHAR> buffer(16, 0xEE);
    MidiPortRead result;
    HeldRequest held;
    ASSERT_EQ(client.Read(held.Irp(), 0, buffer.data(), 16, &result), STATUS_PENDING);
    HeldRequest second;
    // The refused IRP stays with the test, which is why the same request can be used again below.
    EXPECT_EQ(client.Read(second.Irp(), 0, buffer.data(), 16, &result), STATUS_UNSUCCESSFUL)
        << "one held read per port";
    // Waiting for data is not having data: a port with a held read and no event shows no pending
    // bit.
    EXPECT_EQ(client.PendingPorts(), 0u);

    Deliver(0, {9, 0x90, 0x3C, 0x40}); // a public port: not ours
    EXPECT_FALSE(held.Done());
    Deliver(1, {9, 0x90, 0x3D, 0x41}, 1234);
    ASSERT_TRUE(held.Done());
    EXPECT_EQ(held.Status(), STATUS_SUCCESS);
    // A nonzero Information tells a read with data from one that was completed empty by closing
    // the port.
    EXPECT_EQ(held.Information(), sizeof(MidiPortRecords::MidiReadResult));
    EXPECT_EQ(held.Value().TimeStamp, 1234u);
    EXPECT_EQ(held.Value().ByteCount, 3u);
    EXPECT_EQ(held.Value().Complete, 1u);
    EXPECT_EQ(buffer[0], 0x90);
    EXPECT_EQ(buffer[2], 0x41);
    // A note message has three bytes, so the fourth keeps its fill value.
    EXPECT_EQ(buffer[3], 0xEE);
    // The event is set even though the held read has already taken the data. The poll only looks
    // and does not wait.
    EXPECT_EQ(core::WaitForObject(&event->header, core::Deadline::Poll()), STATUS_WAIT_0);

    // Data that waits is read at once.
    Deliver(1, {9, 0x80, 0x3D, 0x00}, 2000);
    // With no read held the event stays in the port, and the bit of client port 0 is set, not that
    // of device port 1.
    EXPECT_EQ(client.PendingPorts(), 0x1u);
    // Success at once leaves the IRP uncompleted: the answer is in result, and completing the
    // request is up to the caller.
    ASSERT_EQ(client.Read(second.Irp(), 0, buffer.data(), 16, &result), STATUS_SUCCESS);
    EXPECT_EQ(result.ByteCount, 3u);
    EXPECT_EQ(result.TimeStamp, 2000u);
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(buffer[0], 0x80);

    // From here each read is refused before it is held, for a null buffer, a zero length, a port
    // that is not open, an index equal to MaxPorts and a buffer that cannot be written. The
    // request therefore stays with the test throughout.
    EXPECT_EQ(client.Read(second.Irp(), 0, nullptr, 16, &result), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.Read(second.Irp(), 0, buffer.data(), 0, &result), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(client.Read(second.Irp(), 1, buffer.data(), 16, &result), STATUS_UNSUCCESSFUL) << "not open";
    EXPECT_EQ(client.Read(second.Irp(), 32, buffer.data(), 16, &result), STATUS_UNSUCCESSFUL);
    {
        km::usermem::ScopedMark unwritable(buffer.data(), buffer.size(), km::usermem::Access::ReadOnly);
        EXPECT_EQ(client.Read(second.Irp(), 0, buffer.data(), 16, &result), STATUS_UNSUCCESSFUL);
    }
    client.ReleaseDataEvent();
    core::CloseHandle(handle);
}

TEST_F(MidiPortClientTest, LongReadsFillAtMost4096Bytes)
{
    ASSERT_EQ(client.OpenOutputPort(0), STATUS_SUCCESS);
    // A system exclusive of 5000 bytes: F0, 4998 data bytes, F7.
    Deliver(1, {4, 0xF0, 0x01, 0x02});
    // The first packet brings 3 bytes, the loop 1665 * 3 = 4995 and the last packet 2, together
    // 5000.
    for (int i = 0; i < 1665; ++i)
    {
        Deliver(1, {4, 0x03, 0x04, 0x05});
    }
    Deliver(1, {6, 0x06, 0xF7, 0});
    std::vector<UCHAR> buffer(10000, 0xEE);
    MidiPortRead result;
    HeldRequest request;
    ASSERT_EQ(client.Read(request.Irp(), 0, buffer.data(), 10000, &result), STATUS_SUCCESS);
    // The buffer would hold the whole message, but one read is capped at MaxReadBytes.
    EXPECT_EQ(result.ByteCount, 4096u);
    EXPECT_FALSE(result.Complete) << "part of a long message";
    EXPECT_EQ(buffer[0], 0xF0);
    EXPECT_EQ(buffer[4096], 0xEE) << "nothing beyond the locked bytes";
    ASSERT_EQ(client.Read(request.Irp(), 0, buffer.data(), 10000, &result), STATUS_SUCCESS);
    // The remaining 904 bytes follow in order, so the closing F7 lands at index 903.
    EXPECT_EQ(result.ByteCount, 5000u - 4096u);
    EXPECT_EQ(buffer[result.ByteCount - 1], 0xF7);
}

TEST_F(MidiPortClientTest, CancelledReadsReleaseTheirBufferAndClosingCompletesThemEmpty)
{
    ASSERT_EQ(client.OpenOutputPort(1), STATUS_SUCCESS); // device input port 2
    std::vector<UCHAR> buffer(16, 0);
    MidiPortRead result;
    {
        HeldRequest cancelled;
        ASSERT_EQ(client.Read(cancelled.Irp(), 1, buffer.data(), 16, &result), STATUS_PENDING);
        // IoCancelIrp returns TRUE only when a cancel routine was set and called, so this also
        // shows that the held read can be cancelled.
        EXPECT_TRUE(IoCancelIrp(cancelled.Irp()));
        ASSERT_TRUE(cancelled.Done());
        EXPECT_EQ(cancelled.Status(), STATUS_CANCELLED);
    }
    // The port takes a new read, and the first one's buffer is unlocked (the pool check at the end).
    HeldRequest held;
    // A port refuses a second held read, so STATUS_PENDING proves that the cancelled one has left
    // the queue.
    ASSERT_EQ(client.Read(held.Irp(), 1, buffer.data(), 16, &result), STATUS_PENDING);
    client.CloseOutputPort(1);
    ASSERT_TRUE(held.Done());
    // Closing ends a held read with success and no bytes, while cancelling reports
    // STATUS_CANCELLED.
    EXPECT_EQ(held.Status(), STATUS_SUCCESS);
    EXPECT_EQ(held.Information(), 0u);
}

TEST_F(MidiPortClientTest, WritesAreMarkedDoneByInvertingTheirFirstByte)
{
    ASSERT_EQ(client.OpenInputPort(0), STATUS_SUCCESS); // device output port 1
    std::vector<UCHAR> note = {0x90, 0x3C, 0x40};
    ASSERT_EQ(client.Write(0, note.data(), 3), STATUS_SUCCESS);
    // The cast matters: ~0x90 is computed as an int and gives -145, which never equals the stored
    // byte 0x6F.
    EXPECT_EQ(note[0], static_cast<UCHAR>(~0x90)) << "copied by the port: done at once";
    std::vector<UCHAR> empty = {0x55};
    // A write of no bytes succeeds without a done mark, so the first byte stays as it was.
    EXPECT_EQ(client.Write(0, empty.data(), 0), STATUS_SUCCESS);
    EXPECT_EQ(empty[0], 0x55);
    EXPECT_EQ(client.Write(1, note.data(), 3), STATUS_UNSUCCESSFUL) << "not open";
    {
        // The done mark is written into the caller's buffer, so memory that can only be read is
        // refused.
        km::usermem::ScopedMark unwritable(note.data(), note.size(), km::usermem::Access::ReadOnly);
        EXPECT_EQ(client.Write(0, note.data(), 3), STATUS_UNSUCCESSFUL);
    }

    // System exclusive stays referenced until sent; sixteen may be in flight on one port.
    std::vector<std::vector<UCHAR>> sysex(17, std::vector<UCHAR>{0xF0, 0x01, 0x02, 0x03, 0xF7});
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_EQ(client.Write(0, sysex[i].data(), 5), STATUS_SUCCESS) << i;
        EXPECT_EQ(sysex[i][0], 0xF0);
    }
    EXPECT_EQ(client.Write(0, sysex[16].data(), 5), STATUS_UNSUCCESSFUL) << "no write slot free";
    // The note makes one packet, and each five-byte message makes two, F0 01 02 and 03 F7: 1 + 16
    // * 2 = 33.
    EXPECT_EQ(Drain(1).size(), 1u + 16u * 2u);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(sysex[i][0], static_cast<UCHAR>(~0xF0)) << i;
    }
    // Sending the messages gave their slots back, so the buffer refused before is now accepted.
    ASSERT_EQ(client.Write(0, sysex[16].data(), 5), STATUS_SUCCESS);
    // Closing the port completes what it still holds.
    client.CloseInputPort(0);
    EXPECT_EQ(sysex[16][0], static_cast<UCHAR>(~0xF0));
}

TEST_F(MidiPortClientTest, ANewConfigurationClosesEveryPort)
{
    ASSERT_EQ(client.OpenInputPort(0), STATUS_SUCCESS);
    ASSERT_EQ(client.OpenOutputPort(1), STATUS_SUCCESS);
    std::vector<UCHAR> note = {0x90, 0x3C, 0x40};
    ASSERT_EQ(client.Write(0, note.data(), 3), STATUS_SUCCESS);
    ASSERT_EQ(m_side->ApplyMidiConfig(MakeConfig(9, PrivateIds)), S_OK);
    // The counts match the old configuration because the private ids are the same; the new
    // configuration id alone closes the ports. This is the first request after the change, and so
    // the one that drops them.
    EXPECT_EQ(client.InputPortCount(), 2u);
    EXPECT_EQ(client.OpenInputPorts(), 0u);
    EXPECT_EQ(client.OpenOutputPorts(), 0u);
    ASSERT_EQ(client.OpenInputPort(0), STATUS_SUCCESS) << "ports of the new configuration open";
}

} // namespace
