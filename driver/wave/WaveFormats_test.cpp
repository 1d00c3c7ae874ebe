/*
 * Runs the wave format rules and data intersection on byte buffers laid out as a client would send
 * them, then checks the status and the resulting fields. ClientFormat describes a request and
 * builds its bytes; the Set and Propose helpers of the WaveFormatRules fixture pass those bytes to
 * the checks along with device facts. WaveIntersection extends that fixture with an answer buffer,
 * so that an answer can be fed back into the set check. The fixture's result members are
 * overwritten by later calls, so expectations must read them straight after the call they belong
 * to.
 */
#include "wave/WaveDataRanges.h"
#include "wave/WaveFormats.h"

#include "model/DeviceConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A connection format as a client sends it: KSDATAFORMAT, for DirectSound the buffer description,
// then the wave format.
struct ClientFormat
{
    // The defaults form a valid 16-bit stereo format at 48000 Hz, so a test names only the fields
    // it changes.
    USHORT tag = WAVE_FORMAT_PCM;
    USHORT channels = 2;
    ULONG rate = 48000;
    USHORT bits = 16;
    // Not derived from channels and bits: a case that changes those must set the block too, or
    // leave it wrong on purpose.
    USHORT blockAlign = 4;
    USHORT cbSize = 0;
    USHORT validBits = 0;
    GUID subtype = KSDATAFORMAT_SUBTYPE_PCM;
    GUID specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    LONG sizeAdjust = 0; // added to the FormatSize and the buffer

    // Lays out a full-size format first and cuts it to the wanted length last, so the buffer
    // length and FormatSize agree.
    std::vector<UCHAR> Build() const
    {
        const bool dsound = specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
        const ULONG offset = dsound ? 72 : 64;
        const ULONG waveBytes = tag == WAVE_FORMAT_EXTENSIBLE ? 40 : 18;
        // A negative adjustment works through unsigned arithmetic: 64 + 18 - 18 gives 64, a header
        // with no wave format.
        const ULONG size = offset + waveBytes + sizeAdjust;
        // Room for the full 40-byte record whatever the tag, since the copy below writes all of it
        // even when only 18 bytes will be kept.
        std::vector<UCHAR> bytes(offset + 40, 0);
        KSDATAFORMAT header{};
        header.FormatSize = size;
        header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        header.SubFormat = subtype;
        header.Specifier = specifier;
        std::memcpy(bytes.data(), &header, sizeof(header));
        WAVEFORMATEXTENSIBLE wave{};
        // The byte rate follows from blockAlign, 4 × 48000 = 192000 by default, so a case with a
        // bad block is not refused merely for an inconsistent byte rate.
        wave.Format = {tag, channels, rate, static_cast<ULONG>(blockAlign) * rate, blockAlign, bits, cbSize};
        wave.Samples.wValidBitsPerSample = validBits;
        // The inner subformat stays PCM even if subtype is compressed; for the 18-byte tags it is
        // cut off again.
        wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        std::memcpy(bytes.data() + offset, &wave, sizeof(wave));
        // Must follow the copies, which need the longer buffer.
        bytes.resize(size);
        return bytes;
    }
};

// The pointer borrows the vector's storage, so the vector must outlive its use.
const KSDATAFORMAT* AsFormat(const std::vector<UCHAR>& bytes)
{
    return reinterpret_cast<const KSDATAFORMAT*>(bytes.data());
}

ClientFormat Pcm16(ULONG rate)
{
    return ClientFormat{.rate = rate};
}

// Two channels of 4 bytes make the block 8; cbSize 22 is the 40-byte extensible record less its
// first 18 bytes.
ClientFormat Extensible24In32(ULONG rate)
{
    return ClientFormat{.tag = WAVE_FORMAT_EXTENSIBLE,
                        .rate = rate,
                        .bits = 32,
                        .blockAlign = 8,
                        .cbSize = 22,
                        .validBits = 24};
}

class WaveFormatRules : public ::testing::Test
{
protected:
    // Fills the ranges a pin would offer, for two channels between 44100 and 192000 Hz. The member
    // arrays must be large enough for the set being built.
    WaveFormatRules()
    {
        BuildWaveDataRanges(WaveRangeSet::Render, 2, 44100, 192000, m_pcmRanges);
        BuildWaveDataRanges(WaveRangeSet::SpdifRender, 2, 44100, 192000, m_spdifRanges);
    }

    // Checks against the first PCM range unless a test passes its own, and leaves the copied
    // format in m_saved.
    NTSTATUS Set(const ClientFormat& client, bool capture, bool idle = true,
                 const KSDATARANGE_AUDIO* range = nullptr)
    {
        const auto bytes = client.Build();
        WaveSetFormatFacts facts{capture, idle, Product::SampleRates, MaxSampleRates};
        return CheckWaveDataFormat(AsFormat(bytes), static_cast<ULONG>(bytes.size()),
                                   range != nullptr ? *range : m_pcmRanges[0], facts, &m_saved);
    }

    // Compressed formats are allowed on the pin here, so the idle flag alone decides their state
    // check.
    NTSTATUS Propose(const ClientFormat& client, bool idle = true)
    {
        const auto bytes = client.Build();
        WaveProposeFacts facts{2, Product::SampleRates, MaxSampleRates, true, idle};
        return CheckProposedWaveFormat(AsFormat(bytes), static_cast<ULONG>(bytes.size()), facts);
    }

    KSDATARANGE_AUDIO m_pcmRanges[2];
    KSDATARANGE_AUDIO m_spdifRanges[4];
    // Has no value until a Set gets as far as copying. A Set refused for its format family leaves
    // the previous content in place.
    WAVEFORMATEXTENSIBLE m_saved;
};

TEST_F(WaveFormatRules, AcceptsStereoPcmAndExtensibleAtEverySupportedRate)
{
    for (ULONG rate : Product::SampleRates)
    {
        SCOPED_TRACE(rate);
        // Render and capture share these PCM rules, so both directions must give the same result.
        for (bool capture : {false, true})
        {
            EXPECT_EQ(STATUS_SUCCESS, Set(Pcm16(rate), capture));
            EXPECT_EQ(rate, m_saved.Format.nSamplesPerSec);
            EXPECT_EQ(STATUS_SUCCESS, Set(Extensible24In32(rate), capture));
            // Shows that the copy took the extensible part too, which lies beyond the first 18
            // bytes.
            EXPECT_EQ(24, m_saved.Samples.wValidBitsPerSample);
            EXPECT_EQ(KSDATAFORMAT_SUBTYPE_PCM, m_saved.SubFormat);
        }
        EXPECT_EQ(STATUS_SUCCESS, Propose(Pcm16(rate)));
        EXPECT_EQ(STATUS_SUCCESS, Propose(Extensible24In32(rate)));
    }
}

TEST_F(WaveFormatRules, RefusesMalformedAndUnsupportedFormats)
{
    struct Case
    {
        const char* what;
        ClientFormat format;
    };
    // The cases stop at different depths. An unknown tag or a cut-short extensible format fails in
    // the copy: 64 + 40 - 22 leaves 82 bytes where 104 are needed. Bad containers, blocks and
    // valid bits fail the shape check. Mono has a sound shape, 1 × 2 = 2, and falls to the channel
    // rule.
    const Case cases[] = {
        {"no channels (divides by zero)", {.channels = 0, .blockAlign = 0}},
        {"no channels, extensible",
         {.tag = WAVE_FORMAT_EXTENSIBLE,
          .channels = 0,
          .bits = 32,
          .blockAlign = 0,
          .cbSize = 22,
          .validBits = 24}},
        {"packed 24-bit", {.bits = 24, .blockAlign = 6}},
        {"8-bit container (unknown sample format)", {.bits = 8, .blockAlign = 2}},
        {"20-bit container", {.bits = 20, .blockAlign = 6}},
        {"block smaller than a frame", {.blockAlign = 2}},
        {"zero block", {.blockAlign = 0}},
        {"block of a 32-bit frame with 16-bit samples", {.blockAlign = 8}},
        {"extensible 20 valid bits",
         {.tag = WAVE_FORMAT_EXTENSIBLE, .bits = 32, .blockAlign = 8, .cbSize = 22, .validBits = 20}},
        {"extensible 24 in 24",
         {.tag = WAVE_FORMAT_EXTENSIBLE, .bits = 24, .blockAlign = 6, .cbSize = 22, .validBits = 24}},
        {"extensible cut short",
         {.tag = WAVE_FORMAT_EXTENSIBLE,
          .bits = 32,
          .blockAlign = 8,
          .cbSize = 22,
          .validBits = 24,
          .sizeAdjust = -22}},
        {"extensible claiming too few extra bytes",
         {.tag = WAVE_FORMAT_EXTENSIBLE, .bits = 32, .blockAlign = 8, .cbSize = 10, .validBits = 24}},
        {"unknown tag", {.tag = 0x0003, .bits = 32, .blockAlign = 8}},
        {"unsupported rate", {.rate = 32000}},
        {"mono", {.channels = 1, .blockAlign = 2}},
    };
    // Both set directions and the proposal must refuse each case, since they share the copy and
    // shape checks but apply their own limits afterwards.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(STATUS_NO_MATCH, Set(c.format, false));
        EXPECT_EQ(STATUS_NO_MATCH, Set(c.format, true));
        EXPECT_EQ(STATUS_NO_MATCH, Propose(c.format));
    }
}

TEST_F(WaveFormatRules, SetFormatHonoursFamiliesAndTheMatchedRange)
{
    // The same PCM format behind a DirectSound buffer description, which moves the wave format
    // from 64 to 72 bytes in.
    ClientFormat dsound = Pcm16(48000);
    dsound.specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
    EXPECT_EQ(STATUS_SUCCESS, Set(dsound, false));
    EXPECT_EQ(STATUS_NO_MATCH, Set(dsound, true));

    ClientFormat ac3 = Pcm16(48000);
    ac3.tag = WaveFormatTagAc3Spdif;
    ac3.subtype = WaveSubtypeAc3Spdif;
    // Needs a range from the S/PDIF set and an idle device. The next two calls change one
    // condition each: first the idle flag, then the direction.
    EXPECT_EQ(STATUS_SUCCESS, Set(ac3, false, true, &m_spdifRanges[0]));
    EXPECT_EQ(STATUS_NO_MATCH, Set(ac3, false, false, &m_spdifRanges[0])) << "an ASIO client or stream runs";
    EXPECT_EQ(STATUS_NO_MATCH, Set(ac3, true, true, &m_spdifRanges[0]));

    // A copy of the pin's range, tightened step by step. 192000 is a supported rate, so the
    // refusal comes from the range's limit of 96000.
    KSDATARANGE_AUDIO narrow = m_pcmRanges[0];
    narrow.MaximumSampleFrequency = 96000;
    EXPECT_EQ(STATUS_NO_MATCH, Set(Pcm16(192000), false, true, &narrow));
    // 48000 Hz is still inside the range; the 32-bit container is what exceeds the new limit,
    // although only 24 bits are valid.
    narrow.MaximumBitsPerSample = 16;
    EXPECT_EQ(STATUS_NO_MATCH, Set(Extensible24In32(48000), false, true, &narrow));
}

TEST_F(WaveFormatRules, ProposalsFollowTheRatesAndTheDeviceState)
{
    ClientFormat bare = Pcm16(48000);
    // Removes the 18 wave bytes, leaving 64, which is below the 82 that a wave format needs.
    bare.sizeAdjust = -18;
    EXPECT_EQ(STATUS_SUCCESS, Propose(bare)) << "a bare proposal carries no wave format";

    // A list of one rate stands for a pin that currently accepts nothing else: 96000 is well
    // formed but not listed.
    const ULONG inEffect[] = {48000};
    const auto bytes = Pcm16(96000).Build();
    WaveProposeFacts facts{2, inEffect, 1, true, true};
    EXPECT_EQ(STATUS_NO_MATCH,
              CheckProposedWaveFormat(AsFormat(bytes), static_cast<ULONG>(bytes.size()), facts));

    ClientFormat wrongRate = Pcm16(48000);
    const auto skewed = [&]
    {
        auto b = wrongRate.Build();
        // Raises the byte rate to 192001 while block × rate stays 192000, leaving all other fields
        // valid.
        reinterpret_cast<WAVEFORMATEX*>(b.data() + 64)->nAvgBytesPerSec += 1;
        return b;
    }();
    WaveProposeFacts all{2, Product::SampleRates, MaxSampleRates, true, true};
    EXPECT_EQ(STATUS_NO_MATCH,
              CheckProposedWaveFormat(AsFormat(skewed), static_cast<ULONG>(skewed.size()), all));

    ClientFormat wma = Pcm16(48000);
    wma.tag = WaveFormatTagWmaProSpdif;
    wma.subtype = WaveSubtypeWmaProSpdif;
    EXPECT_EQ(STATUS_SUCCESS, Propose(wma));
    // The same request as the line before, refused only because the device is no longer idle.
    EXPECT_EQ(STATUS_NO_MATCH, Propose(wma, false));
}

// The caller's range of an intersection request.
KSDATARANGE_AUDIO CallerRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate = 8000,
                              ULONG maxRate = 384000,
                              const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
{
    KSDATARANGE_AUDIO range{};
    // The full audio range size is required: with a smaller one, IntersectWaveRange returns
    // STATUS_INVALID_PARAMETER for specifiers other than none.
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = specifier;
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = minBits;
    range.MaximumBitsPerSample = maxBits;
    // The default rates, 8000 to 384000, reach past both ends of the pin's range, so rate limits
    // matter only where a test narrows them.
    range.MinimumSampleFrequency = minRate;
    range.MaximumSampleFrequency = maxRate;
    return range;
}

class WaveIntersection : public WaveFormatRules
{
protected:
    NTSTATUS Intersect(const KSDATARANGE_AUDIO& caller, ULONG rateInEffect, bool busy = false)
    {
        WaveIntersectFacts facts{busy, rateInEffect, Product::SampleRates, MaxSampleRates};
        // A nonzero fill makes bytes the call did not write differ from bytes it set to 0.
        std::memset(m_answer, 0xCC, sizeof(m_answer));
        // The 128-byte buffer holds either answer, 104 bytes or 112 for DirectSound.
        return IntersectWaveRange(&caller.DataRange, m_pcmRanges[0], sizeof(m_answer), m_answer, &m_size,
                                  &facts);
    }
    // The default offset suits the WAVEFORMATEX answer; a DirectSound answer needs 72.
    const WAVEFORMATEXTENSIBLE& Wave(ULONG offset = 64) const
    {
        return *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(m_answer + offset);
    }

    // Aligned because Wave reads structures directly out of this byte array.
    alignas(8) UCHAR m_answer[128];
    ULONG m_size = 0;
};

TEST_F(WaveIntersection, AnswersTheRateInEffectAtEverySupportedRate)
{
    for (ULONG rate : Product::SampleRates)
    {
        SCOPED_TRACE(rate);
        // The caller's 8 channels meet the pin's 2, so the answer is stereo. Its limit of 32 bits
        // selects the 32-bit container with 24 valid bits.
        ASSERT_EQ(STATUS_SUCCESS, Intersect(CallerRange(8, 8, 32), rate));
        EXPECT_EQ(WaveIntersectionBytes, m_size);
        const WAVEFORMATEXTENSIBLE& wave = Wave();
        EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, wave.Format.wFormatTag);
        EXPECT_EQ(2, wave.Format.nChannels);
        EXPECT_EQ(3u, wave.dwChannelMask);
        EXPECT_EQ(32, wave.Format.wBitsPerSample);
        EXPECT_EQ(24, wave.Samples.wValidBitsPerSample);
        EXPECT_EQ(8, wave.Format.nBlockAlign);
        EXPECT_EQ(rate, wave.Format.nSamplesPerSec);
        EXPECT_EQ(rate * 8, wave.Format.nAvgBytesPerSec);
        // The answer is itself a format the pin accepts.
        std::vector<UCHAR> bytes(m_answer, m_answer + m_size);
        EXPECT_EQ(STATUS_SUCCESS,
                  CheckWaveDataFormat(AsFormat(bytes), m_size, m_pcmRanges[0],
                                      {false, true, Product::SampleRates, MaxSampleRates}, &m_saved));
    }
}

TEST_F(WaveIntersection, FollowsTheCallersLimits)
{
    // The smaller limit, 24, rounds up to a 32-bit container, which the caller's maximum of 24
    // does not admit.
    EXPECT_EQ(STATUS_NO_MATCH, Intersect(CallerRange(8, 8, 24), 48000)) << "32-bit container outside";
    ASSERT_EQ(STATUS_SUCCESS, Intersect(CallerRange(8, 8, 16), 48000));
    EXPECT_EQ(16, Wave().Format.wBitsPerSample);
    EXPECT_EQ(16, Wave().Samples.wValidBitsPerSample);
    // Two channels of 2 bytes each.
    EXPECT_EQ(4, Wave().Format.nBlockAlign);

    ASSERT_EQ(STATUS_SUCCESS, Intersect(CallerRange(2, 16, 32, 88200, 96000), 48000));
    EXPECT_EQ(88200u, Wave().Format.nSamplesPerSec) << "the rate in effect clamped into the overlap";
    EXPECT_EQ(STATUS_NO_MATCH, Intersect(CallerRange(2, 16, 32, 88200, 96000), 48000, true))
        << "a busy device keeps its rate";
    // The caller's top rate, 22050, lies below the pin's lowest, 44100, so there is no overlap to
    // clamp into.
    EXPECT_EQ(STATUS_NO_MATCH, Intersect(CallerRange(2, 16, 32, 8000, 22050), 48000));
    // The ranges do overlap here: 48000 is raised to 50000, and the lookup in the supported list
    // then fails.
    EXPECT_EQ(STATUS_NO_MATCH, Intersect(CallerRange(2, 16, 32, 50000, 80000), 48000))
        << "clamped rate unsupported";

    ASSERT_EQ(STATUS_SUCCESS,
              Intersect(CallerRange(8, 16, 32, 8000, 384000, KSDATAFORMAT_SPECIFIER_DSOUND), 96000));
    EXPECT_EQ(WaveIntersectionDirectSoundBytes, m_size);
    EXPECT_EQ(KSDATAFORMAT_SPECIFIER_DSOUND,
              AsFormat(std::vector<UCHAR>(m_answer, m_answer + 64))->Specifier);
    // These bytes held 0xCC before the call, so a zero shows that the description was cleared and
    // not merely skipped.
    EXPECT_EQ(0u, *reinterpret_cast<const ULONG*>(m_answer + 64)) << "buffer-description flags";
    EXPECT_EQ(96000u, Wave(72).Format.nSamplesPerSec);
}

TEST_F(WaveIntersection, ReportsSizesAndRefusesOtherRanges)
{
    const KSDATARANGE_AUDIO caller = CallerRange(2, 16, 32);
    WaveIntersectFacts facts{false, 48000, Product::SampleRates, MaxSampleRates};
    // A size query: no buffer is passed, yet the size is reported.
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW,
              IntersectWaveRange(&caller.DataRange, m_pcmRanges[0], 0, nullptr, &m_size, &facts));
    EXPECT_EQ(104u, m_size);
    // One byte short of the 104 needed.
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL,
              IntersectWaveRange(&caller.DataRange, m_pcmRanges[0], 103, m_answer, &m_size, &facts));
    // The size is exactly enough, so the missing device facts are what cause the refusal.
    EXPECT_EQ(STATUS_NO_MATCH,
              IntersectWaveRange(&caller.DataRange, m_pcmRanges[0], 104, m_answer, &m_size, nullptr));

    // Only the subformat differs from the valid caller range.
    KSDATARANGE_AUDIO analog = caller;
    analog.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              IntersectWaveRange(&analog.DataRange, m_pcmRanges[0], 128, m_answer, &m_size, &facts));
    KSDATARANGE_AUDIO truncated = caller;
    // Claims just the common header, without the audio limits that the intersection would go on to
    // read.
    truncated.DataRange.FormatSize = sizeof(KSDATARANGE);
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              IntersectWaveRange(&truncated.DataRange, m_pcmRanges[0], 128, m_answer, &m_size, &facts));

    KSDATARANGE none = caller.DataRange;
    none.FormatSize = sizeof(KSDATARANGE);
    none.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    // Specifier none succeeds with an exact 64-byte buffer and null facts, and the answer is
    // compared byte for byte with the request.
    ASSERT_EQ(STATUS_SUCCESS, IntersectWaveRange(&none, m_pcmRanges[0], 64, m_answer, &m_size, nullptr));
    EXPECT_EQ(64u, m_size);
    EXPECT_EQ(0, std::memcmp(&none, m_answer, 64));
}

TEST(WaveDataRanges, CarryTheEndpointsChannelsAndRates)
{
    KSDATARANGE_AUDIO ranges[WaveRangeCountMax];
    // The last entry of this set pairs WMA Pro with the DirectSound specifier and is limited to 16
    // bits.
    BuildWaveDataRanges(WaveRangeSet::SpdifRender, 2, 44100, 48000, ranges);
    ASSERT_EQ(4u, WaveRangeCount(WaveRangeSet::SpdifRender));
    EXPECT_EQ(WaveSubtypeWmaProSpdif, ranges[3].DataRange.SubFormat);
    EXPECT_EQ(KSDATAFORMAT_SPECIFIER_DSOUND, ranges[3].DataRange.Specifier);
    EXPECT_EQ(16u, ranges[3].MaximumBitsPerSample);

    BuildWaveDataRanges(WaveRangeSet::Capture, 2, 44100, 192000, ranges);
    // Updates ranges that are already built: channels and rates must change to the new values
    // while format size and subformat stay as they were.
    UpdateWaveDataRanges(ranges, WaveRangeCount(WaveRangeSet::Capture), 8, 48000, 96000);
    for (ULONG i = 0; i < 2; ++i)
    {
        EXPECT_EQ(sizeof(KSDATARANGE_AUDIO), ranges[i].DataRange.FormatSize);
        EXPECT_EQ(KSDATAFORMAT_SUBTYPE_PCM, ranges[i].DataRange.SubFormat);
        EXPECT_EQ(8u, ranges[i].MaximumChannels);
        EXPECT_EQ(48000u, ranges[i].MinimumSampleFrequency);
        EXPECT_EQ(96000u, ranges[i].MaximumSampleFrequency);
    }
}

} // namespace
