// MIDI reads and output transfers on the simulated Tessel's bulk MIDI pipes, in virtual time.
#include "usb/UsbMidiTransfers.h"

#include "testing/DeviceRig.h"

#include <gtest/gtest.h>
#include <km/standin/Pool.h>

#include <memory>
#include <vector>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
// The waits measured below are differences of KeQueryInterruptTime, which counts 100 ns units, so
// this constant has to be in the same unit.
constexpr core::Time Ms = core::kTimePerMillisecond;
constexpr UCHAR MidiInEndpoint = 0x82;

// Runs the class on a started device rig with its own UsbMidiTransfers, separate from whatever the
// rig's controller does. The callback stores one vector per completed read, so the tests can check
// transfer boundaries as well as bytes. TearDown turns any pool block left behind into a failure.
class MidiTransfersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the rig exists, so that the leak check covers the rig's allocations as
        // well.
        m_mark = km::pool::Mark();
        m_rig = std::make_unique<DeviceRig>();
        ASSERT_TRUE(m_rig->CreateModel());
        ASSERT_EQ(m_rig->Start(), STATUS_SUCCESS);
        UsbPipe* pipe = nullptr;
        ULONG index = 0;
        while (m_rig->Controller().Transport().NextPipe(&pipe, &index))
        {
            if (pipe->Format.IsMidi)
            {
                (pipe->IsOutput() ? m_out : m_in) = pipe;
            }
        }
        ASSERT_NE(m_in, nullptr);
        ASSERT_NE(m_out, nullptr);
        m_midi = std::make_unique<UsbMidiTransfers>(&m_rig->Controller().Transport());
        m_midi->SetMidiInputCallback(OnInput, this);
    }

    void TearDown() override
    {
        if (m_midi)
        {
            // The stop frees the reads, which the destructor does not. The object goes before the
            // rig because it points into the rig's transport, and the leaks are counted after
            // both. For tests that have already stopped, this second stop finds nothing to do.
            m_midi->StopMidiPipes();
            m_midi.reset();
        }
        m_rig.reset();
        const auto leaks = km::pool::LeaksSince(m_mark);
        EXPECT_TRUE(leaks.empty()) << km::pool::FormatLeaks(leaks);
    }

    static void OnInput(PVOID context, PVOID data, ULONG bytes)
    {
        auto* self = static_cast<MidiTransfersTest*>(context);
        const auto* p = static_cast<const UCHAR*>(data);
        // Copies the bytes, since the read's buffer is filled again once the callback returns.
        self->m_transfers.emplace_back(p, p + bytes);
    }

    void StartReads() { ASSERT_EQ(m_midi->StartMidiReads(m_in, 2), STATUS_SUCCESS); }

    // Packets queued and flushed at DISPATCH_LEVEL, as the MIDI tick does.
    LONG QueueAtDispatch(const UCHAR packet[4], ULONG cable)
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        const LONG result = m_midi->QueueMidiOutPacket(packet, cable);
        KeLowerIrql(old);
        return result;
    }
    NTSTATUS FlushAtDispatch()
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        const NTSTATUS status = m_midi->FlushMidiOut();
        KeLowerIrql(old);
        return status;
    }

    // Note-on packets whose third byte counts up from first, so a test can tell which packet
    // arrived. The mask keeps that byte in the MIDI data range 0 to 127.
    static std::vector<sim::MidiEventPacket> Packets(int count, uint8_t first = 0)
    {
        std::vector<sim::MidiEventPacket> packets;
        for (int i = 0; i < count; ++i)
        {
            packets.push_back({0x09, 0x90, static_cast<uint8_t>((first + i) & 0x7F), 0x40});
        }
        return packets;
    }

    std::unique_ptr<DeviceRig> m_rig;
    std::unique_ptr<UsbMidiTransfers> m_midi;
    UsbPipe* m_in = nullptr;
    UsbPipe* m_out = nullptr;
    std::vector<std::vector<UCHAR>> m_transfers;
    uint64_t m_mark = 0;
};

TEST_F(MidiTransfersTest, ReadsHandEveryTransferToTheCallbackAndStayPending)
{
    StartReads();
    EXPECT_TRUE(m_midi->MidiPipesStarted());
    m_rig->Advance(5 * Ms);
    EXPECT_TRUE(m_transfers.empty()); // the device has nothing: the reads stay pending

    const auto three = Packets(3);
    m_rig->Device().QueueMidiIn(three);
    m_rig->Advance(2 * Ms);
    // Three packets are 12 bytes, less than the 64 asked for, and this short transfer completes a
    // single read.
    ASSERT_EQ(m_transfers.size(), 1u);
    EXPECT_EQ(m_transfers[0],
              (std::vector<UCHAR>{0x09, 0x90, 0, 0x40, 0x09, 0x90, 1, 0x40, 0x09, 0x90, 2, 0x40}));

    // 20 packets: a full 64-byte transfer and the rest in the next one.
    const auto twenty = Packets(20, 3);
    m_rig->Device().QueueMidiIn(twenty);
    m_rig->Advance(3 * Ms);
    ASSERT_EQ(m_transfers.size(), 3u);
    // 20 x 4 = 80 bytes, split as 64 + 16. The second part starts with the 17th packet, whose note
    // is 3 + 16 = 19.
    EXPECT_EQ(m_transfers[1].size(), 64u);
    EXPECT_EQ(m_transfers[2].size(), 16u);
    EXPECT_EQ(m_transfers[2][2], 3 + 16);

    // Stopping cancels the pending reads; a cancelled read hands over nothing (its buffer still holds
    // the last transfer's bytes).
    EXPECT_EQ(m_midi->StopMidiPipes(), STATUS_SUCCESS);
    EXPECT_FALSE(m_midi->MidiPipesStarted());
    EXPECT_EQ(m_transfers.size(), 3u);
    m_rig->Device().QueueMidiIn(three);
    m_rig->Advance(3 * Ms);
    // With no read pending the device keeps its three packets, and the restarted reads fetch them
    // as the fourth transfer.
    EXPECT_EQ(m_rig->Device().QueuedMidiInPackets(), 3u);

    // And they start again.
    StartReads();
    m_rig->Advance(2 * Ms);
    EXPECT_EQ(m_transfers.size(), 4u);
}

TEST_F(MidiTransfersTest, ReadsGoOnlyToAMidiInputPipe)
{
    EXPECT_EQ(m_midi->StartMidiReads(m_out, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m_midi->StartMidiReads(nullptr, 2), STATUS_INVALID_PARAMETER);
    // Three is more than MidiReadsPerPipe. All of these calls fail the argument check, which comes
    // before the pipes are marked started.
    EXPECT_EQ(m_midi->StartMidiReads(m_in, 3), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(m_midi->MidiPipesStarted());
}

TEST_F(MidiTransfersTest, AReadThatFailsOnceIsSentAgain)
{
    StartReads();
    // The failure hits the next read sent: the first one again, after it delivered packet 0.
    m_rig->Bus().FailNextTransfer(m_rig->Port(), MidiInEndpoint, USBD_STATUS_CRC, STATUS_DEVICE_DATA_ERROR);
    for (uint8_t i = 0; i < 5; ++i)
    {
        m_rig->Device().QueueMidiIn(Packets(1, i));
        m_rig->Advance(2 * Ms);
    }
    // Packet 2 went to the failing read and is lost; the reads go on.
    ASSERT_EQ(m_transfers.size(), 4u);
    EXPECT_EQ(m_transfers[2][2], 3);
    EXPECT_EQ(m_transfers[3][2], 4);
}

TEST_F(MidiTransfersTest, AReadThatKeepsFailingEndsAfterTheErrorLimit)
{
    StartReads();
    // Every read sent fails; each read ends after MidiReadErrorLimit failures in a row.
    const ULONG rounds = 2 * MidiReadErrorLimit + 2;
    for (ULONG i = 0; i < rounds; ++i)
    {
        m_rig->Bus().FailNextTransfer(m_rig->Port(), MidiInEndpoint, USBD_STATUS_CRC,
                                      STATUS_DEVICE_DATA_ERROR);
        m_rig->Device().QueueMidiIn(Packets(1, static_cast<uint8_t>(i)));
        m_rig->Advance(2 * Ms);
    }
    EXPECT_EQ(m_transfers.size(), 2u); // the first transfer of each read, sent before the failures
    EXPECT_EQ(m_rig->Device().QueuedMidiInPackets(), 0u);

    // Nobody reads any more, and the stop does not wait for reads that have ended.
    m_rig->Device().QueueMidiIn(Packets(1));
    m_rig->Advance(5 * Ms);
    EXPECT_EQ(m_rig->Device().QueuedMidiInPackets(), 1u);
    // Both reads have already lowered the pipe's count to 0, so the idle event is set, there is
    // nothing to cancel, and the stop only frees them.
    EXPECT_EQ(m_midi->StopMidiPipes(), STATUS_SUCCESS);
}

TEST_F(MidiTransfersTest, PacketsGoOutWithTheirCableInOneTransfer)
{
    const UCHAR noteOn[4] = {0x09, 0x90, 0x3C, 0x40};
    const UCHAR clock[4] = {0x0F, 0xF8, 0x00, 0x00};
    EXPECT_EQ(m_midi->PendingMidiOutPipe(), nullptr);
    EXPECT_EQ(QueueAtDispatch(noteOn, 0), 0);
    EXPECT_EQ(m_midi->PendingMidiOutPipe(), m_out);
    EXPECT_EQ(QueueAtDispatch(clock, 1), 0);
    EXPECT_TRUE(NT_SUCCESS(FlushAtDispatch()));
    EXPECT_EQ(m_midi->PendingMidiOutPipe(), nullptr);
    // The raised flush returns before the device has taken the data, so the transfer still counts
    // until time moves on.
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 1u);
    EXPECT_TRUE(m_rig->Device().MidiOutRecords().empty()); // on the wire at the next frame

    m_rig->Advance(2 * Ms);
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 0u);
    const auto records = m_rig->Device().MidiOutRecords();
    ASSERT_EQ(records.size(), 1u);
    // Both packets share one transfer in queue order. Cable 0 leaves 0x09 as it is; cable 1 turns
    // 0x0F into 0x1F.
    EXPECT_EQ(records[0].bytes, (std::vector<uint8_t>{0x09, 0x90, 0x3C, 0x40, 0x1F, 0xF8, 0x00, 0x00}));

    // A flush with nothing queued sends nothing.
    EXPECT_EQ(FlushAtDispatch(), STATUS_SUCCESS);
    m_rig->Advance(2 * Ms);
    EXPECT_EQ(m_rig->Device().MidiOutRecords().size(), 1u);
}

TEST_F(MidiTransfersTest, TheSixteenthPacketSendsA64ByteTransferAtOnce)
{
    for (uint8_t i = 0; i < 15; ++i)
    {
        const UCHAR packet[4] = {0x09, 0x90, i, 0x40};
        EXPECT_EQ(QueueAtDispatch(packet, 0), 0);
    }
    const UCHAR last[4] = {0x08, 0x80, 15, 0x00};
    // The result 1 tells that this packet filled the 64 bytes and the transfer was submitted
    // without an explicit flush.
    EXPECT_EQ(QueueAtDispatch(last, 0), 1);
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 1u);
    EXPECT_EQ(m_midi->PendingMidiOutPipe(), nullptr);
    const UCHAR next[4] = {0x09, 0x90, 16, 0x40};
    EXPECT_EQ(QueueAtDispatch(next, 0), 0);
    EXPECT_EQ(FlushAtDispatch(), STATUS_PENDING);
    // The second transfer goes out while the first is still in flight; each has its own buffer,
    // IRP and URB.
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 2u);

    m_rig->Advance(3 * Ms);
    const auto records = m_rig->Device().MidiOutRecords();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].bytes.size(), 64u);
    // The 16th packet starts at byte 15 x 4 = 60, and its note is at byte 62.
    EXPECT_EQ(records[0].bytes[60], 0x08);
    EXPECT_EQ(records[0].bytes[62], 15);
    EXPECT_EQ(records[1].bytes, (std::vector<uint8_t>{0x09, 0x90, 16, 0x40}));
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 0u);
}

TEST_F(MidiTransfersTest, APassiveFlushWaitsForTheDeviceAndTimesOutAfterHalfASecond)
{
    const UCHAR packet[4] = {0x09, 0x90, 0x3C, 0x40};
    ASSERT_EQ(m_midi->QueueMidiOutPacket(packet, 0), 0);
    // Here the flush returns the IRP's final status instead of STATUS_PENDING, and the record is
    // there without any Advance.
    EXPECT_EQ(m_midi->FlushMidiOut(), STATUS_SUCCESS);
    EXPECT_EQ(m_rig->Device().MidiOutRecords().size(), 1u);

    // A device that never takes the data: the flush gives up after 0.5 s and cancels the transfer,
    // which completes and frees itself.
    m_rig->Device().SetMidiOutNak(true);
    ASSERT_EQ(m_midi->QueueMidiOutPacket(packet, 0), 0);
    const ULONGLONG before = KeQueryInterruptTime();
    EXPECT_EQ(m_midi->FlushMidiOut(), STATUS_IO_TIMEOUT);
    const ULONGLONG waited = KeQueryInterruptTime() - before;
    EXPECT_GE(waited, 500u * Ms);
    EXPECT_LT(waited, 510u * Ms);
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 0u);

    m_rig->Device().SetMidiOutNak(false);
    ASSERT_EQ(m_midi->QueueMidiOutPacket(packet, 0), 0);
    EXPECT_EQ(m_midi->FlushMidiOut(), STATUS_SUCCESS);
    // One record from the first flush and one from this one; the packet that timed out is dropped
    // and not sent again.
    EXPECT_EQ(m_rig->Device().MidiOutRecords().size(), 2u);
}

TEST_F(MidiTransfersTest, StopWaitsForOutputThenAbortsThePipe)
{
    StartReads();
    m_rig->Device().SetMidiOutNak(true);
    const UCHAR packet[4] = {0x09, 0x90, 0x3C, 0x40};
    // Queued and flushed at DISPATCH_LEVEL so that the flush does not time out and cancel the
    // transfer itself, which leaves it in flight for the stop.
    ASSERT_EQ(QueueAtDispatch(packet, 0), 0);
    ASSERT_TRUE(NT_SUCCESS(FlushAtDispatch()));
    m_rig->Advance(5 * Ms);
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 1u);

    const ULONGLONG before = KeQueryInterruptTime();
    EXPECT_EQ(m_midi->StopMidiPipes(), STATUS_SUCCESS);
    const ULONGLONG waited = KeQueryInterruptTime() - before;
    // The first wait runs its full second, then the abort completes the transfer, so the second
    // wait ends well before its own limit.
    EXPECT_GE(waited, 1000u * Ms);
    EXPECT_LT(waited, 1100u * Ms);
    EXPECT_EQ(m_midi->MidiOutTransfersInFlight(m_out), 0u);
    EXPECT_TRUE(m_rig->Device().MidiOutRecords().empty());
}

TEST_F(MidiTransfersTest, LoopbackReturnsWhatWasSent)
{
    StartReads();
    m_rig->Device().SetMidiLoopback(true);
    // Sixteen packets fill the 64 bytes exactly, so the last one submits the transfer and no flush
    // is needed. The echo fits one read and arrives as a single transfer.
    for (uint8_t i = 0; i < 16; ++i)
    {
        const UCHAR packet[4] = {0x0B, 0xB0, i, static_cast<UCHAR>(0x7F - i)};
        QueueAtDispatch(packet, 0);
    }
    m_rig->Advance(5 * Ms);
    ASSERT_EQ(m_transfers.size(), 1u);
    EXPECT_EQ(m_transfers[0], m_rig->Device().MidiOutRecords().at(0).bytes);
}
} // namespace
