/*
 * Drives the ring through its public calls and compares indices, return codes and raw buffer
 * memory with values worked out by hand. A typical test configures a ring, places the two indices
 * so that the next transfer crosses the ring's end, moves frames and looks the samples up by
 * buffer, frame and channel. AdvanceWrite with zero frames puts the write index at a given
 * position, and a forced AdvanceRead moves the read index past what has been written. Frame
 * numbers from the ring length upwards address the mirror.
 */
#include "engine/ChannelBufferManager.h"

#include <km/standin/Pool.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace
{

// Heap memory standing in for pool memory; counts what is live and can refuse an allocation.
class TestAllocator : public BufferAllocator
{
public:
    // A buffer that the manager's destructor or Release failed to give back is still in Live here
    // and fails the test.
    ~TestAllocator() { EXPECT_TRUE(Live.empty()) << Live.size() << " allocations leaked"; }

    PVOID Allocate(ULONG bytes, PVOID* handle) override
    {
        // Recorded before the failure check, so a refused request counts as well: with FailAt at 2
        // the first request succeeds and the second returns null.
        Requests.push_back(bytes);
        if (FailAt == Requests.size())
        {
            *handle = nullptr;
            return nullptr;
        }
        // malloc(0) may return null, which would look like a refused request, so at least one byte
        // is asked for.
        PVOID p = std::malloc(bytes == 0 ? 1 : bytes);
        // The non-zero fill exposes code that takes fresh memory to be silent; the tests expect
        // zeros right after Configure.
        std::memset(p, 0xCD, bytes);
        Live[p] = bytes;
        *handle = p;
        return p;
    }

    VOID Free(PVOID pointer, PVOID handle) override
    {
        EXPECT_EQ(pointer, handle);
        // erase returns 0 for a pointer that is not live, so freeing a buffer twice or freeing a
        // foreign pointer is reported.
        EXPECT_EQ(Live.erase(pointer), 1u);
        std::free(pointer);
    }

    // Sizes in bytes in order of request. The list is not cleared between configurations, so an
    // unchanged size proves that a buffer was reused.
    std::vector<ULONG> Requests;
    std::map<PVOID, ULONG> Live;
    size_t FailAt = 0; // 1-based request number that fails; 0 for none
};

// The last field is the mask of disabled channels; 0 leaves both enabled. One frame takes 8 bytes,
// the factor in the byte counts below.
constexpr ChannelGroup Stereo32 = {SAMPLE_FORMAT_INT32_LE, 2, 0, 0};
constexpr ChannelGroup Mono32 = {SAMPLE_FORMAT_INT32_LE, 1, 0, 0};

class ChannelBufferManagerTest : public testing::Test
{
protected:
    // Works for 32-bit groups only, as a channel is taken to be 4 bytes wide. A frame from
    // RingLength() up to the end of the guard reads the mirror.
    LONG Sample(ULONG buffer, ULONG frame, ULONG channel) const
    {
        LONG value;
        std::memcpy(&value, Ring.Buffer(buffer) + frame * Ring.FrameSize(buffer) + channel * 4, 4);
        return value;
    }

    // Stereo 32-bit frames whose samples name their frame: left = 100 + f, right = 200 + f.
    static std::vector<LONG> StereoFrames(ULONG frames, LONG first = 0)
    {
        std::vector<LONG> samples;
        for (ULONG f = 0; f < frames; ++f)
        {
            // The first argument shifts both channels alike: StereoFrames(6, 50) starts with 150,
            // 250, 151, 251.
            samples.push_back(100 + first + LONG(f));
            samples.push_back(200 + first + LONG(f));
        }
        return samples;
    }

    HRESULT WriteStereo(const std::vector<LONG>& samples, BOOLEAN accumulate = FALSE)
    {
        const VOID* buffers[] = {samples.data()};
        // Two samples make one frame. The write starts at channel 0 and frame 0 of the source, so
        // it suits a ring whose first group is stereo.
        return Ring.Write(static_cast<ULONG>(samples.size() / 2), accumulate, 0, {1, &Stereo32}, buffers, 0,
                          2, 0);
    }

    // Declared before Ring because members are destroyed in reverse order: the manager goes first
    // and returns its buffers, then the allocator checks for leaks. The alignment of 1 keeps
    // requests at their exact size.
    TestAllocator Allocator;
    ChannelBufferManager Ring{&Allocator, 1};
};

} // namespace

// Equal indices mean an empty ring, so one frame has to stay unused: 8 frames of length hold 7.
TEST_F(ChannelBufferManagerTest, RingHoldsOneFrameLessThanItsLength)
{
    ASSERT_EQ(Ring.Configure(8, 1, &Stereo32, 1), S_OK);
    // A position equal to the ring length stands for the current write index.
    EXPECT_EQ(Ring.FreeFrames(8), 7u);
    EXPECT_EQ(Ring.AdvanceWrite(0, 7), 7);
    EXPECT_EQ(Ring.FreeFrames(8), 0u);
    EXPECT_EQ(Ring.AdvanceWrite(7, 1), E_INVALIDARG);
    EXPECT_EQ(Ring.WriteIndex(), 7u);
    // A refused write must leave both the index and the memory alone, so frame 7 is still zero
    // below.
    EXPECT_EQ(WriteStereo(StereoFrames(1)), E_INVALIDARG);
    EXPECT_EQ(Ring.WriteIndex(), 7u);
    EXPECT_EQ(Sample(0, 7, 0), 0);
}

// Free space from a position p is (read index - p - 1) modulo the length. With the reader at 4 and
// length 10, position 9 gives 4 - 9 - 1 = -6, hence 4 frames: 9, 0, 1 and 2.
TEST_F(ChannelBufferManagerTest, FreeFramesCountsUpToTheFrameBeforeTheReader)
{
    ASSERT_EQ(Ring.Configure(10, 1, &Stereo32, 1), S_OK);
    Ring.AdvanceWrite(0, 6);
    Ring.AdvanceRead(4, FALSE);
    EXPECT_EQ(Ring.FreeFrames(10), 7u); // from the write index
    EXPECT_EQ(Ring.FreeFrames(6), 7u);
    EXPECT_EQ(Ring.FreeFrames(9), 4u);
    EXPECT_EQ(Ring.FreeFrames(3), 0u);
    // From the reader's own position the count is 9, a full turn less one frame. The write index
    // at 6 plays no part when a position is given.
    EXPECT_EQ(Ring.FreeFrames(4), 9u);
}

TEST_F(ChannelBufferManagerTest, WritesAndReadsWrapAroundTheRingEnd)
{
    ASSERT_EQ(Ring.Configure(8, 1, &Stereo32, 1), S_OK);
    ASSERT_EQ(WriteStereo(StereoFrames(5)), S_OK);
    // Room for six stereo frames, the larger of the two reads, so that the second read can be
    // compared as a whole.
    std::vector<LONG> out(12, 0);
    VOID* destination[] = {out.data()};
    EXPECT_EQ(Ring.Read(destination, 5), 5);

    const std::vector<LONG> wrapping = StereoFrames(6, 50);
    ASSERT_EQ(WriteStereo(wrapping), S_OK);
    // Six frames from index 5 fill 5, 6, 7, 0, 1 and 2. Ring frame 7 therefore holds source frame
    // 2 and ring frame 0 holds source frame 3.
    EXPECT_EQ(Ring.WriteIndex(), 3u);
    EXPECT_EQ(Sample(0, 7, 1), 202 + 50);
    EXPECT_EQ(Sample(0, 0, 0), 103 + 50);

    EXPECT_EQ(Ring.Read(destination, 6), 3);
    EXPECT_EQ(out, wrapping);
}

TEST_F(ChannelBufferManagerTest, ReadOfExactlyTheFillReachesTheWriteIndex)
{
    ASSERT_EQ(Ring.Configure(8, 1, &Stereo32, 1), S_OK);
    // Both indices are moved to 3, so the ring is empty but does not start at frame 0.
    Ring.AdvanceWrite(3, 0);
    Ring.AdvanceRead(3, TRUE);
    ASSERT_EQ(WriteStereo(StereoFrames(4)), S_OK);
    std::vector<LONG> out(10, 0);
    VOID* destination[] = {out.data()};
    // Four frames are filled, so a read of five is refused as a whole and the read index stays. A
    // read of zero frames succeeds and just returns the index.
    EXPECT_EQ(Ring.Read(destination, 5), E_INVALIDARG);
    EXPECT_EQ(Ring.ReadIndex(), 3u);
    EXPECT_EQ(Ring.Read(destination, 0), 3);
    EXPECT_EQ(Ring.Read(destination, 4), static_cast<LONG>(Ring.WriteIndex()));
    EXPECT_EQ(Ring.AdvanceRead(1, FALSE), E_INVALIDARG);
    // Without force the reader may not pass the writer, even by one frame. With force it goes from
    // 7 to (7 + 3) mod 8 = 2.
    EXPECT_EQ(Ring.AdvanceRead(3, TRUE), 2);
}

TEST_F(ChannelBufferManagerTest, WriteAcrossTheEndRefreshesTheMirror)
{
    const ULONG length = 1000;
    ASSERT_EQ(Ring.Configure(length, 1, &Stereo32, 400), S_OK);
    EXPECT_EQ(Ring.GuardFrames(), 399u);
    // The forced move makes room: with the reader at 500, a writer at 996 has 503 free frames.
    Ring.AdvanceRead(500, TRUE);
    ASSERT_EQ(Ring.AdvanceWrite(length - 4, 0), static_cast<LONG>(length - 4));
    ASSERT_EQ(WriteStereo(StereoFrames(10)), S_OK);
    // The ten frames go to 996 to 999 and then 0 to 5. Source frame 4 is the first behind the
    // wrap, hence 104 at ring frame 0 and at its mirror, frame 1000.
    EXPECT_EQ(Ring.WriteIndex(), 6u);
    for (ULONG f = 0; f < 6; ++f)
    {
        EXPECT_EQ(Sample(0, f, 0), LONG(104 + f));
        EXPECT_EQ(Sample(0, length + f, 0), LONG(104 + f));
        EXPECT_EQ(Sample(0, length + f, 1), LONG(204 + f));
    }
    // The mirror is refreshed for the written frames; ring frame 6 was not written, so its copy is
    // still silent.
    EXPECT_EQ(Sample(0, length + 6, 0), 0);

    // A write that starts inside the mirrored frames is mirrored too.
    Ring.AdvanceRead(length - 4 - 500, FALSE);
    // The write covers frames 6 to 8 without touching the ring's end. Its last right sample, 200 +
    // 70 + 2 = 272, must still show up at mirror frame 1008, or a span read through the guard
    // would return old data.
    ASSERT_EQ(WriteStereo(StereoFrames(3, 70)), S_OK);
    EXPECT_EQ(Sample(0, length + 8, 1), 272);
}

TEST_F(ChannelBufferManagerTest, SpansUseTheGuardUnlessAskedNotTo)
{
    const ULONG length = 100;
    ASSERT_EQ(Ring.Configure(length, 1, &Stereo32, 11), S_OK); // 10 mirrored frames
    Ring.AdvanceRead(40, TRUE);
    Ring.AdvanceWrite(90, 0);
    Ring.AdvanceWrite(90, 25); // write index 15
    PUCHAR pointer = nullptr, wrapPointer = nullptr, base = nullptr;
    ULONG bytes = 0, wrapBytes = 0, bytesBefore = 0;
    const PUCHAR buffer = Ring.Buffer(0);

    // From 90 to the write index at 15 there are 25 frames: 10 up to the end, 10 through the guard
    // and 5 left. The second piece starts at frame 10, since frames 0 to 9 were already handed out
    // through the mirror.
    ASSERT_EQ(Ring.ReadSpan(0, 90, FALSE, FALSE, &pointer, &bytes, &wrapPointer, &wrapBytes), S_OK);
    EXPECT_EQ(pointer, buffer + 90 * 8);
    EXPECT_EQ(bytes, 20u * 8); // 10 to the end and 10 from the guard
    EXPECT_EQ(wrapPointer, buffer + 10 * 8);
    EXPECT_EQ(wrapBytes, 5u * 8);

    // Without the guard the first piece stops at the ring's end and the other 15 frames start at
    // the buffer's base.
    ASSERT_EQ(Ring.ReadSpan(0, 90, TRUE, FALSE, &pointer, &bytes, &wrapPointer, &wrapBytes), S_OK);
    EXPECT_EQ(bytes, 10u * 8);
    EXPECT_EQ(wrapPointer, buffer);
    EXPECT_EQ(wrapBytes, 15u * 8);

    // The whole ring runs to one frame before the read index.
    ASSERT_EQ(Ring.ReadSpan(0, 95, TRUE, TRUE, &pointer, &bytes, &wrapPointer, &wrapBytes), S_OK);
    EXPECT_EQ(bytes, 5u * 8);
    EXPECT_EQ(wrapBytes, 39u * 8);

    // Frames 5 to 14 lie in one piece, and the absent second piece is reported as a null pointer
    // with 0 bytes.
    ASSERT_EQ(Ring.ReadSpan(0, 5, FALSE, FALSE, &pointer, &bytes, &wrapPointer, &wrapBytes), S_OK);
    EXPECT_EQ(bytes, 10u * 8);
    EXPECT_EQ(wrapPointer, nullptr);
    EXPECT_EQ(wrapBytes, 0u);

    // BufferSpan splits the ring at a position regardless of the indices; the guard is not part of
    // either count.
    ASSERT_EQ(Ring.BufferSpan(0, 30, &pointer, &bytes, &base, &bytesBefore), S_OK);
    EXPECT_EQ(pointer, buffer + 30 * 8);
    EXPECT_EQ(bytes, 70u * 8);
    EXPECT_EQ(base, buffer);
    EXPECT_EQ(bytesBefore, 30u * 8);

    // Here a position equal to the ring length is an error, unlike in FreeFrames, and so is a
    // buffer number past the last group.
    EXPECT_EQ(Ring.ReadSpan(0, length, FALSE, FALSE, &pointer, &bytes, &wrapPointer, &wrapBytes), E_FAIL);
    EXPECT_EQ(Ring.BufferSpan(0, length, &pointer, &bytes, &base, &bytesBefore), E_FAIL);
    EXPECT_EQ(Ring.BufferSpan(1, 0, &pointer, &bytes, &base, &bytesBefore), E_FAIL);
}

TEST_F(ChannelBufferManagerTest, WriteConvertsIntoEnabledChannelsAndAccumulates)
{
    // Ring: 4 channels of 16 bits with channels 1 and 2 disabled, then a mono 32-bit group.
    const ChannelGroup groups[] = {{SAMPLE_FORMAT_INT16_LE, 4, 0, 0b0110}, Mono32};
    ASSERT_EQ(Ring.Configure(4, 2, groups, 1), S_OK);
    // The disabled pair splits the first group into two runs, channel 0 and channel 3; the mono
    // group adds the third.
    ASSERT_EQ(Ring.RunCount(), 3u);
    Ring.AdvanceRead(2, TRUE);

    // Three source channels (stereo + mono, 32-bit), two frames in, land on channels 0 and 3 of the first
    // group and on the mono group, in frames 3 and 0 of the ring.
    const std::vector<LONG> stereo = {0, 0, 0, 0, 0x00010000, 0x00020000, 0x00030000, 0x00040000};
    const std::vector<LONG> mono = {0, 0, 5, 6};
    const ChannelGroup source[] = {Stereo32, Mono32};
    const VOID* buffers[] = {stereo.data(), mono.data()};
    // The order matters: the first pass replaces and the second adds the same samples again, so
    // the results below are twice the converted values.
    for (BOOLEAN accumulate : {FALSE, TRUE})
    {
        // Puts the write index back from 1 to 3, so that the second pass hits the same two frames.
        ASSERT_EQ(Ring.AdvanceWrite(3, 0), 3);
        ASSERT_EQ(Ring.Write(2, accumulate, 0, {2, source}, buffers, 0, 3, 2), S_OK);
        EXPECT_EQ(Ring.WriteIndex(), 1u);
    }
    const auto channel16 = [&](ULONG frame, ULONG channel)
    {
        SHORT value;
        std::memcpy(&value, Ring.Buffer(0) + frame * 8 + channel * 2, 2);
        return value;
    };
    // Going from 32 to 16 bits keeps the upper half: 0x00010000 becomes 1, and two passes make 2.
    // The right channel's 0x00020000 lands on channel 3 as 4, because channels 1 and 2 are
    // skipped.
    EXPECT_EQ(channel16(3, 0), 2);
    EXPECT_EQ(channel16(3, 1), 0);
    EXPECT_EQ(channel16(3, 2), 0);
    EXPECT_EQ(channel16(3, 3), 4);
    EXPECT_EQ(channel16(0, 0), 6);
    EXPECT_EQ(channel16(0, 3), 8);
    EXPECT_EQ(Sample(1, 3, 0), 10);
    EXPECT_EQ(Sample(1, 0, 0), 12);

    // From channel 1 of the source into channel 3 of the ring (the second enabled one).
    ASSERT_EQ(Ring.AdvanceRead(3, FALSE), 1);
    ASSERT_EQ(Ring.AdvanceWrite(1, 0), 1);
    // The destination channel is counted with the disabled ones included, so 3 names the group's
    // last channel. Source frame 3 holds 0x00040000 on the right, which converts to 4; the other
    // channels of ring frame 1 keep their silence.
    ASSERT_EQ(Ring.Write(1, FALSE, 3, {2, source}, buffers, 1, 1, 3), S_OK);
    EXPECT_EQ(channel16(1, 3), 4);
    EXPECT_EQ(channel16(1, 0), 0);
    EXPECT_EQ(Sample(1, 1, 0), 0);
}

TEST_F(ChannelBufferManagerTest, MatchingLayoutIsCopiedWholeSkippingNullBuffers)
{
    // The copy takes whole frames, the disabled channel included.
    const ChannelGroup groups[] = {{SAMPLE_FORMAT_INT32_LE, 2, 0, 0b10}, Mono32};
    ASSERT_EQ(Ring.Configure(6, 2, groups, 1), S_OK);
    const std::vector<LONG> stereo = StereoFrames(4);
    const VOID* buffers[] = {stereo.data(), nullptr};
    // Equal group lists, source channel 0 and the full count of 3 channels, the disabled one
    // included, select the whole-frame copy. Source frame 1 becomes ring frame 0.
    ASSERT_EQ(Ring.Write(3, FALSE, 0, {2, groups}, buffers, 0, 3, 1), S_OK);
    EXPECT_EQ(Sample(0, 0, 0), 101);
    EXPECT_EQ(Sample(0, 2, 1), 203);
    // The null mono buffer leaves its ring buffer untouched, yet the shared write index still
    // advances by three frames.
    EXPECT_EQ(Sample(1, 0, 0), 0);
    EXPECT_EQ(Ring.WriteIndex(), 3u);
}

TEST_F(ChannelBufferManagerTest, MixWriteAddsEverySourceIntoEveryColumnThroughItsRow)
{
    // Columns: the stereo group's two channels, then the mono group's channel.
    const ChannelGroup groups[] = {Stereo32, Mono32};
    ASSERT_EQ(Ring.Configure(4, 2, groups, 1), S_OK);
    Ring.AdvanceRead(3, TRUE);
    Ring.AdvanceWrite(3, 0);
    const LONG64 half = UNITY_GAIN / 2;
    const LONG64 row0[] = {UNITY_GAIN, 0, half};
    const LONG64 row1[] = {0, UNITY_GAIN, 2 * UNITY_GAIN};
    const LONG64* rows[] = {row0, row1};
    const std::vector<LONG> left = {10, 20};
    const std::vector<LONG> right = {1000, 2000};
    // The leading group has no channels and so uses up no row: row0 belongs to the left buffer and
    // row1 to the right one.
    const ChannelGroup source[] = {{SAMPLE_FORMAT_INT32_LE, 0, 0, 0}, Mono32, Mono32};
    const VOID* buffers[] = {nullptr, left.data(), right.data()};

    EXPECT_EQ(Ring.MixWrite(2, {3, source}, buffers, 2, rows), 1); // wraps the ring's end
    // One frame is free between the write index at 1 and the reader at 3, so a mix of two frames
    // is refused and adds nothing.
    EXPECT_EQ(Ring.MixWrite(2, {3, source}, buffers, 2, rows), E_INVALIDARG);
    EXPECT_EQ(Ring.WriteIndex(), 1u);
    EXPECT_EQ(Sample(0, 3, 0), 10);
    EXPECT_EQ(Sample(0, 3, 1), 1000);
    // Half of 10 plus twice 1000 gives 2005. In the next ring frame, half of 20 plus twice 2000
    // gives 4010.
    EXPECT_EQ(Sample(1, 3, 0), 5 + 2000);
    EXPECT_EQ(Sample(0, 0, 0), 20);
    EXPECT_EQ(Sample(0, 0, 1), 2000);
    EXPECT_EQ(Sample(1, 0, 0), 10 + 4000);

    // With a single row only the first source channel is mixed.
    Ring.AdvanceRead(2, FALSE);
    // The source is read from its first frame again, and ring frame 1 was silent, so the left
    // sample 10 arrives alone: 10, 0 and 5.
    EXPECT_EQ(Ring.MixWrite(1, {3, source}, buffers, 1, rows), 2);
    EXPECT_EQ(Sample(0, 1, 0), 10);
    EXPECT_EQ(Sample(0, 1, 1), 0);
    EXPECT_EQ(Sample(1, 1, 0), 5);
}

TEST_F(ChannelBufferManagerTest, SilenceIsZeroBytesInEveryFormatMirrorIncluded)
{
    const ULONG formats[] = {SAMPLE_FORMAT_INT16_LE,
                             SAMPLE_FORMAT_INT24_LE,
                             SAMPLE_FORMAT_INT32_LE,
                             SAMPLE_FORMAT_INT16_BE,
                             SAMPLE_FORMAT_INT24_BE,
                             SAMPLE_FORMAT_INT24_BE_IN_32,
                             SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE};
    const ULONG length = 20;
    for (ULONG format : formats)
    {
        SCOPED_TRACE(format);
        const ChannelGroup groups[] = {{format, 3, 0, 0}, {SAMPLE_FORMAT_INT16_LE, 1, 0, 0}};
        ASSERT_EQ(Ring.Configure(length, 2, groups, 6), S_OK); // 5 mirrored frames
        const ULONG total = length + Ring.GuardFrames();
        for (ULONG b = 0; b < 2; ++b)
        {
            // A non-zero byte everywhere, mirror included, shows both what Silence missed and what
            // it cleared by mistake.
            std::memset(Ring.Buffer(b), 0x55, total * Ring.FrameSize(b));
        }
        // Frames 3 to 19 and 0 to 1 wrap; frames 0 to 4 are mirrored.
        Ring.Silence(3, 19);
        for (ULONG b = 0; b < 2; ++b)
        {
            for (ULONG f = 0; f < total; ++f)
            {
                // A mirror frame must match its ring frame, so frame 22 is checked as frame 2, the
                // one frame left out of the silence.
                const ULONG ringFrame = f < length ? f : f - length;
                const bool silent = ringFrame != 2;
                for (ULONG i = 0; i < Ring.FrameSize(b); ++i)
                {
                    ASSERT_EQ(Ring.Buffer(b)[f * Ring.FrameSize(b) + i], silent ? 0 : 0x55)
                        << "buffer " << b << " frame " << f << " byte " << i;
                }
            }
        }
    }
}

TEST_F(ChannelBufferManagerTest, SilenceOfALappedRangeRefreshesTheWrappedMirror)
{
    // With 9 of 10 frames mirrored, frame 8 lies near the ring's end and in the mirrored part as
    // well. Silencing 8 to 2 must refresh mirror frame 18 and, for the wrapped part, mirror frames
    // 10 to 12.
    ASSERT_EQ(Ring.Configure(10, 1, &Mono32, 10), S_OK); // 9 mirrored frames
    std::memset(Ring.Buffer(0), 0x55, 19 * 4);
    Ring.Silence(8, 5); // frames 8, 9, 0, 1, 2
    EXPECT_EQ(Sample(0, 10, 0), 0);
    EXPECT_EQ(Sample(0, 12, 0), 0);
    EXPECT_EQ(Sample(0, 13, 0), 0x55555555);
    EXPECT_EQ(Sample(0, 18, 0), 0);
    // If position 10 were taken as frame 0, frames 0 to 4 would be cleared and mirror frame 13
    // with them.
    Ring.Silence(10, 5); // beyond the ring: nothing
    EXPECT_EQ(Sample(0, 13, 0), 0x55555555);
}

TEST_F(ChannelBufferManagerTest, GuardIsClampedAndAllocationRoundedToTheAlignment)
{
    ASSERT_EQ(Ring.Configure(8, 1, &Stereo32, 20), S_OK);
    // The guard is limited to the ring length less one, so the request is for 8 + 7 = 15 frames of
    // 8 bytes.
    EXPECT_EQ(Ring.GuardFrames(), 7u);
    EXPECT_EQ(Allocator.Requests.front(), 8u * 15);

    // A guard of 0 gives no mirror, the same as 1; taking one off must not wrap below zero.
    ASSERT_EQ(Ring.Configure(8, 1, &Stereo32, 0), S_OK);
    EXPECT_EQ(Ring.GuardFrames(), 0u);

    TestAllocator pages;
    ChannelBufferManager aligned(&pages, 4096);
    const ChannelGroup groups[] = {Stereo32, {SAMPLE_FORMAT_INT16_LE, 4, 0, 0}};
    ASSERT_EQ(aligned.Configure(2112, 2, groups, 400), S_OK);
    EXPECT_EQ(pages.Requests[0], 20480u); // 8 × 2511 = 20088, rounded up
    EXPECT_EQ(pages.Requests[1], 20480u);
    // The extra bytes gained by rounding up do not lengthen the ring or the guard.
    EXPECT_EQ(aligned.RingLength(), 2112u);
    EXPECT_EQ(aligned.GuardFrames(), 399u);
}

TEST_F(ChannelBufferManagerTest, BuffersAreKeptWhileBigEnoughAndZeroedOnEveryConfiguration)
{
    ASSERT_EQ(Ring.Configure(100, 1, &Stereo32, 1), S_OK);
    ASSERT_EQ(WriteStereo(StereoFrames(50)), S_OK);
    const PUCHAR first = Ring.Buffer(0);
    const size_t requests = Allocator.Requests.size();

    // 40 frames need 320 bytes and the buffer has 800, so it is kept. Frame 10 held samples before
    // and must now be zero.
    ASSERT_EQ(Ring.Configure(40, 1, &Stereo32, 1), S_OK);
    EXPECT_EQ(Ring.Buffer(0), first);
    EXPECT_EQ(Allocator.Requests.size(), requests);
    EXPECT_EQ(Sample(0, 10, 0), 0);
    // The write index of the longer ring lies beyond this one: both indices restart.
    EXPECT_EQ(Ring.WriteIndex(), 0u);
    EXPECT_EQ(Ring.ReadIndex(), 0u);

    // 1600 bytes no longer fit: the buffer is replaced, and one live allocation shows that the old
    // one was freed.
    ASSERT_EQ(Ring.Configure(200, 1, &Stereo32, 1), S_OK);
    EXPECT_EQ(Allocator.Live.size(), 1u);
    EXPECT_EQ(Ring.RingLength(), 200u);
}

TEST_F(ChannelBufferManagerTest, FewerThanTwoFramesEmptyTheManager)
{
    // A ring of one frame could hold nothing, as one frame stays unused. Both lengths are accepted
    // with S_OK and empty the manager, after a working ring was set up anew.
    for (ULONG frames : {1u, 0u})
    {
        ASSERT_EQ(Ring.Configure(16, 1, &Stereo32, 4), S_OK);
        ASSERT_EQ(Ring.Configure(frames, 1, &Stereo32, 4), S_OK);
        EXPECT_EQ(Ring.RingLength(), 0u);
        EXPECT_EQ(Ring.BufferCount(), 0u);
        EXPECT_EQ(Ring.Buffer(0), nullptr);
        EXPECT_TRUE(Allocator.Live.empty());
    }

    // An empty manager refuses every transfer.
    const LONG64 row[] = {UNITY_GAIN, UNITY_GAIN};
    const LONG64* rows[] = {row};
    std::vector<LONG> data = StereoFrames(1);
    const VOID* buffers[] = {data.data()};
    VOID* out[] = {data.data()};
    PUCHAR pointer, wrapPointer;
    ULONG bytes, wrapBytes;
    EXPECT_EQ(WriteStereo(data), E_INVALIDARG);
    EXPECT_EQ(Ring.MixWrite(1, {1, &Stereo32}, buffers, 1, rows), E_INVALIDARG);
    // Even a read of zero frames is refused here, whereas a configured ring answers it with the
    // read index.
    EXPECT_EQ(Ring.Read(out, 0), E_INVALIDARG);
    EXPECT_EQ(Ring.AdvanceWrite(0, 0), E_INVALIDARG);
    EXPECT_EQ(Ring.AdvanceRead(1, TRUE), E_INVALIDARG);
    EXPECT_EQ(Ring.FreeFrames(0), 0u);
    EXPECT_EQ(Ring.ReadSpan(0, 0, FALSE, FALSE, &pointer, &bytes, &wrapPointer, &wrapBytes), E_FAIL);
    // Silence returns no status; on an empty manager it must simply do nothing, as there is no
    // buffer to clear.
    Ring.Silence(0, 10);

    Ring.Release();
    EXPECT_TRUE(Allocator.Live.empty());
}

TEST_F(ChannelBufferManagerTest, RefusedConfigurationsLeaveTheManagerAsItWas)
{
    ASSERT_EQ(Ring.Configure(16, 1, &Stereo32, 1), S_OK);
    std::vector<ChannelGroup> many(33, Mono32);
    // The limits are checked before anything is freed: 33 groups, then one group of 33 channels,
    // each leave the 16-frame ring in place.
    EXPECT_EQ(Ring.Configure(16, 33, many.data(), 1), E_FAIL);
    const ChannelGroup wide = {SAMPLE_FORMAT_INT32_LE, 33, 0, 0};
    EXPECT_EQ(Ring.Configure(16, 1, &wide, 1), E_FAIL);
    EXPECT_EQ(Ring.RingLength(), 16u);
    EXPECT_EQ(Ring.FrameSize(0), 8u);
    EXPECT_EQ(Ring.RunCount(), 1u);
}

TEST_F(ChannelBufferManagerTest, FailedAllocationsLeaveTheManagerEmpty)
{
    namespace pool = tessel::km::pool;
    const ChannelGroup groups[] = {Stereo32, Mono32};
    const auto mark = pool::Mark();
    for (bool failRunTable : {false, true})
    {
        SCOPED_TRACE(failRunTable ? "run table" : "second buffer");
        TestAllocator allocator;
        ChannelBufferManager ring(&allocator, 1);
        // Failing the second buffer shows that the first one, already allocated, is given back.
        allocator.FailAt = failRunTable ? 0 : 2;
        // The run table comes from the pool rather than from the BufferAllocator, so its failure
        // has to be set there.
        pool::FailNthAllocation(failRunTable ? 1 : 0);
        EXPECT_EQ(ring.Configure(16, 2, groups, 1), E_OUTOFMEMORY);
        pool::ClearFailures();
        EXPECT_EQ(ring.RingLength(), 0u);
        EXPECT_EQ(ring.BufferCount(), 0u);
        EXPECT_EQ(ring.RunCount(), 0u);
        EXPECT_TRUE(allocator.Live.empty());
    }
    // Checked after both rounds, when the local managers have been destroyed.
    EXPECT_TRUE(pool::LeaksSince(mark).empty());
}

TEST_F(ChannelBufferManagerTest, ReleaseFreesEverything)
{
    namespace pool = tessel::km::pool;
    // Taken before Configure, so that the run table counts as allocated since the mark.
    const auto mark = pool::Mark();
    const ChannelGroup groups[] = {Stereo32, Mono32, {SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE, 2, 0, 0}};
    ASSERT_EQ(Ring.Configure(64, 3, groups, 8), S_OK);
    EXPECT_EQ(Allocator.Live.size(), 3u);
    EXPECT_EQ(pool::LeaksSince(mark).size(), 1u); // the run table
    Ring.Release();
    EXPECT_TRUE(Allocator.Live.empty());
    EXPECT_TRUE(pool::LeaksSince(mark).empty());
    EXPECT_EQ(Ring.RingLength(), 0u);
    EXPECT_EQ(Ring.RunCount(), 0u);
}
