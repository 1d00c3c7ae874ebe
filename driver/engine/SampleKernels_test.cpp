/*
 * Checks the sample kernels over the 49 ordered pairs of format codes, plus hand-worked values for
 * rounding, wrap-around and peaks. The pair tests lay samples out in StridedSamples with filler
 * bytes between them, pick a kernel through a selector, run it over a few frames and compare
 * bytes. The store kernels are checked first against a literal byte map; other tests then use the
 * 32-bit store kernel, through StoreValue, to prepare inputs and expected outputs. A fault in
 * storing can therefore show up as failures in the add, gain and peak tests too, so look at the
 * byte map test first.
 */
#include "engine/SampleKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The order is part of the contract: the first six entries follow the rows and columns of
// StoreByteMap, and the seventh is an alias of the sixth. Adding or moving a format means changing
// the map in step.
const std::array<ULONG, 7> AllFormats = {SAMPLE_FORMAT_INT16_LE,
                                         SAMPLE_FORMAT_INT24_LE,
                                         SAMPLE_FORMAT_INT32_LE,
                                         SAMPLE_FORMAT_INT16_BE,
                                         SAMPLE_FORMAT_INT24_BE,
                                         SAMPLE_FORMAT_INT24_BE_IN_32,
                                         SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE};

// Row and column of a format in the store byte map; the two 4-byte big-endian codes share one.
size_t MapIndex(ULONG format)
{
    // Without this the alias would get index 6, one past the end of the 6 × 6 map.
    if (format == SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE)
    {
        format = SAMPLE_FORMAT_INT24_BE_IN_32;
    }
    // A code that is not in AllFormats would give 7, outside the map, so callers pass listed codes
    // only.
    return std::find(AllFormats.begin(), AllFormats.end(), format) - AllFormats.begin();
}

// Destination bytes of a store, in memory order: sN is byte N of the source sample, 00 a zero byte, 40 the
// marker.
const char* const StoreByteMap[6][6] = {
    {"s0 s1", "00 s0 s1", "00 00 s0 s1", "s1 s0", "s1 s0 00", "40 s1 s0 00"},
    {"s1 s2", "s0 s1 s2", "00 s0 s1 s2", "s2 s1", "s2 s1 s0", "40 s2 s1 s0"},
    {"s2 s3", "s1 s2 s3", "s0 s1 s2 s3", "s3 s2", "s3 s2 s1", "40 s3 s2 s1"},
    {"s1 s0", "00 s1 s0", "00 00 s1 s0", "s0 s1", "s0 s1 00", "40 s0 s1 00"},
    {"s1 s0", "s2 s1 s0", "00 s2 s1 s0", "s0 s1", "s0 s1 s2", "40 s0 s1 s2"},
    {"s2 s1", "s3 s2 s1", "00 s3 s2 s1", "s1 s2", "s1 s2 s3", "s0 s1 s2 s3"},
};

// Splits a map entry at its spaces: a token starting with s picks the source byte named by its
// digit, and the others are parsed as hex. With source bytes 81 A3, the entry "40 s1 s0 00" gives
// 40 A3 81 00. The number of tokens is thus the width of the destination sample.
std::vector<UCHAR> ExpectedBytes(const char* map, const UCHAR* sourceSample)
{
    std::vector<UCHAR> bytes;
    std::istringstream in(map);
    std::string token;
    while (in >> token)
    {
        bytes.push_back(token[0] == 's' ? sourceSample[token[1] - '0']
                                        : static_cast<UCHAR>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

// FillDistinct never produces this value, so filler cannot be mistaken for a source byte.
constexpr UCHAR Untouched = 0xEE;
constexpr ULONG Frames = 3;
constexpr ULONG Gap = 3; // bytes between samples that no kernel may touch

// Frames samples at a stride of (bytes + Gap), each frame's sample made of distinct bytes with the high bit
// set in some of them, so that sign extension and byte order both show.
struct StridedSamples
{
    // A 3-byte format gets a stride of 6 and 18 bytes of data. The last sample has its gap too, so
    // a write just past the end of it lands inside the buffer and is noticed.
    explicit StridedSamples(ULONG format) : Bytes(SampleFormatBytes(format)), Stride(Bytes + Gap)
    {
        Data.assign(Stride * Frames, Untouched);
    }
    // Points into Data, which is sized once in the constructor; resizing Data later would leave
    // such pointers dangling. The frame must be below Frames.
    UCHAR* Sample(ULONG frame) { return Data.data() + frame * Stride; }
    // Returns a copy of the sample without its gap, so it can be compared with an expected byte
    // list of the sample's width.
    std::vector<UCHAR> SampleBytes(ULONG frame) const
    {
        return {Data.begin() + frame * Stride, Data.begin() + frame * Stride + Bytes};
    }
    // Writes the sample bytes only. The gaps keep their filler, so GapsUntouched still holds after
    // a fill.
    void FillDistinct()
    {
        for (ULONG f = 0; f < Frames; ++f)
        {
            for (ULONG b = 0; b < Bytes; ++b)
            {
                // Frame 0 gets 81 A3 C5 E7 and frame 1 gets 91 B3 D5 F7. Byte 3 of frame 2 is
                // 0x107 cut to 0x07, the one value with a clear high bit; no two bytes in the
                // buffer are equal.
                Sample(f)[b] = static_cast<UCHAR>(0x81 + 0x10 * f + 0x22 * b);
            }
        }
    }
    // Looks at the bytes from the end of each sample to the next stride, the last frame included,
    // so a kernel that writes more than its sample width is caught.
    bool GapsUntouched() const
    {
        for (ULONG f = 0; f < Frames; ++f)
        {
            for (ULONG b = Bytes; b < Stride; ++b)
            {
                if (Data[f * Stride + b] != Untouched)
                {
                    return false;
                }
            }
        }
        return true;
    }
    // Bytes must stay declared before Stride: members are initialised in declaration order, and
    // Stride is computed from Bytes.
    ULONG Bytes;
    ULONG Stride;
    std::vector<UCHAR> Data;
};

// Writes a left-justified 32-bit value into a sample of any format through the 32-bit store kernel.
void StoreValue(ULONG format, UCHAR* sample, LONG value)
{
    // One frame is converted, so the destination stride of 0 never selects another sample. Narrow
    // formats keep the top bytes: 0x12340000 becomes 34 12 as 16-bit little-endian and 40 12 34 00
    // in the 4-byte big-endian container.
    SelectConvertKernel(SAMPLE_FORMAT_INT32_LE, format, FALSE)(&value, 4, sample, 0, 1);
}

// Turns bytes into text so that a failed comparison prints readable hex.
std::string Hex(const std::vector<UCHAR>& bytes)
{
    std::ostringstream out;
    for (UCHAR b : bytes)
    {
        // The two halves are printed separately to keep leading zeros, 0x07 as "07". The shift and
        // the mask also promote the byte to int; a bare UCHAR would be printed as a character.
        out << std::hex << (b >> 4) << (b & 15) << ' ';
    }
    return out.str();
}

// Labels failures inside the nested format loops, where the source line alone would not tell which
// pair failed.
std::string PairName(ULONG source, ULONG destination)
{
    std::ostringstream out;
    out << std::hex << "0x" << source << " -> 0x" << destination;
    return out.str();
}

} // namespace

TEST(SampleKernelTest, StoreFollowsTheByteMapForEveryPair)
{
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            SCOPED_TRACE(PairName(sourceFormat, destinationFormat));
            StridedSamples source(sourceFormat);
            StridedSamples destination(destinationFormat);
            source.FillDistinct();
            // Kept to prove that the kernel only reads its source.
            const auto sourceBefore = source.Data;

            SelectConvertKernel(sourceFormat, destinationFormat, FALSE)(
                source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, Frames);

            // For 16-bit little-endian into 24-bit big-endian the entry is "s1 s0 00": frame 0
            // holds 81 A3, the value 0xA381, and must come out as A3 81 00.
            const char* map = StoreByteMap[MapIndex(sourceFormat)][MapIndex(destinationFormat)];
            for (ULONG f = 0; f < Frames; ++f)
            {
                EXPECT_EQ(Hex(destination.SampleBytes(f)), Hex(ExpectedBytes(map, source.Sample(f))))
                    << "frame " << f;
            }
            EXPECT_TRUE(destination.GapsUntouched());
            EXPECT_EQ(source.Data, sourceBefore);
        }
    }
}

// Narrowing cuts low bytes off without rounding: 0x12345678 keeps 0x1234 in 16 bits and 0x123456
// in 24.
TEST(SampleKernelTest, StoreExamples)
{
    const UCHAR value[4] = {0x78, 0x56, 0x34, 0x12}; // 0x12345678, 32-bit little-endian
    struct Case
    {
        ULONG Format;
        std::vector<UCHAR> Expected;
    } cases[] = {
        {SAMPLE_FORMAT_INT16_LE, {0x34, 0x12}},
        {SAMPLE_FORMAT_INT24_BE, {0x12, 0x34, 0x56}},
        {SAMPLE_FORMAT_INT24_BE_IN_32, {0x40, 0x12, 0x34, 0x56}},
    };
    for (const Case& c : cases)
    {
        // The buffer has exactly the width of one destination sample. A single frame is converted,
        // so the destination stride of 0 does not matter.
        std::vector<UCHAR> out(c.Expected.size(), Untouched);
        SelectConvertKernel(SAMPLE_FORMAT_INT32_LE, c.Format, FALSE)(value, 4, out.data(), 0, 1);
        EXPECT_EQ(out, c.Expected) << std::hex << c.Format;
    }
}

// Both 4-byte big-endian codes share one layout, and storing within a layout copies raw bytes, so
// an unusual marker such as 0x7F passes through. By way of another layout the sample is decoded,
// which drops byte 0, and encoding writes SAMPLE_MARKER_BYTE afresh.
TEST(SampleKernelTest, MarkerByteSurvivesOnlyBetweenFourByteBigEndianCodes)
{
    const UCHAR sample[4] = {0x7F, 0x12, 0x34, 0x56};
    for (ULONG destinationFormat : {SAMPLE_FORMAT_INT24_BE_IN_32, SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE})
    {
        UCHAR out[4] = {};
        SelectConvertKernel(SAMPLE_FORMAT_INT24_BE_IN_32, destinationFormat, FALSE)(sample, 4, out, 4, 1);
        EXPECT_EQ(out[0], 0x7F);
    }
    for (ULONG viaFormat : AllFormats)
    {
        // Four bytes wide and both top bits set selects the two container codes. The width alone
        // would also skip SAMPLE_FORMAT_INT32_LE, 0x80000003, which has only the top bit set.
        if (SampleFormatBytes(viaFormat) == 4 && (viaFormat & 0xC0000000) == 0xC0000000)
        {
            continue;
        }
        // Four bytes hold a sample of the widest format, so the same buffers serve every
        // intermediate format.
        UCHAR via[4] = {};
        UCHAR back[4] = {};
        SelectConvertKernel(SAMPLE_FORMAT_INT24_BE_IN_32, viaFormat, FALSE)(sample, 4, via, 4, 1);
        SelectConvertKernel(viaFormat, SAMPLE_FORMAT_INT24_BE_IN_32, FALSE)(via, 4, back, 4, 1);
        EXPECT_EQ(back[0], SAMPLE_MARKER_BYTE) << std::hex << viaFormat;
    }
}

// Values whose low 16 bits are zero encode exactly in every format, so the sum of two of them can be
// checked in any pair against a store of the expected 32-bit sum. 0x7FFF0000 + 0x12340000 wraps negative.
TEST(SampleKernelTest, AddWrapsAroundForEveryPair)
{
    const LONG existing = 0x12340000;
    const LONG added = 0x7FFF0000;
    const LONG sum = static_cast<LONG>(0x92330000u);
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            SCOPED_TRACE(PairName(sourceFormat, destinationFormat));
            StridedSamples source(sourceFormat);
            StridedSamples destination(destinationFormat);
            StridedSamples expected(destinationFormat);
            // The expected buffer is built by storing the finished sum, so it carries the same
            // marker byte and the same low-byte layout as an added sample.
            for (ULONG f = 0; f < Frames; ++f)
            {
                StoreValue(sourceFormat, source.Sample(f), added);
                StoreValue(destinationFormat, destination.Sample(f), existing);
                StoreValue(destinationFormat, expected.Sample(f), sum);
            }
            SelectConvertKernel(sourceFormat, destinationFormat, TRUE)(
                source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, Frames);
            // Compares the whole buffers, gaps included; both started with the same filler, so a
            // stray write shows as well.
            EXPECT_EQ(Hex(destination.Data), Hex(expected.Data));
        }
    }
}

// Unlike storing, adding decodes and re-encodes even when source and destination share a layout.
// The 0x7F already in the destination must therefore become the standard marker for each source
// format, the container codes included.
TEST(SampleKernelTest, AddIntoFourByteBigEndianWritesTheMarker)
{
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat :
             {SAMPLE_FORMAT_INT24_BE_IN_32, SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE})
        {
            UCHAR source[4] = {0x00, 0x01, 0x02, 0x03};
            UCHAR destination[4] = {0x7F, 0x00, 0x00, 0x00};
            SelectConvertKernel(sourceFormat, destinationFormat, TRUE)(source, 4, destination, 4, 1);
            EXPECT_EQ(destination[0], SAMPLE_MARKER_BYTE) << PairName(sourceFormat, destinationFormat);
        }
    }
}

// Each sample is half of full scale. Clipping would give 0x7FFF, bytes FF 7F; the wrapped sum is
// the most negative value instead.
TEST(SampleKernelTest, AddDoesNotClip)
{
    const UCHAR source[2] = {0x00, 0x40};
    UCHAR destination[2] = {0x00, 0x40};
    SelectConvertKernel(SAMPLE_FORMAT_INT16_LE, SAMPLE_FORMAT_INT16_LE, TRUE)(source, 2, destination, 2, 1);
    EXPECT_EQ(destination[0], 0x00);
    EXPECT_EQ(destination[1], 0x80); // 0x4000 + 0x4000 = 0x8000, that is -32768
}

TEST(SampleKernelTest, GainRoundsHalfUp)
{
    // The kernel takes the upper 32 bits of the 64-bit product and adds bit 31. For 3 × half the
    // product is 0x180000000: upper part 1, bit 31 set, result 2. For -3 it is 0xFFFFFFFE80000000:
    // upper part -2, bit 31 set, result -1. Halves thus round towards positive infinity, not away
    // from zero.
    const LONG64 half = 0x80000000LL;
    struct Case
    {
        LONG Sample;
        LONG64 Gain;
        LONG Stored;
    } cases[] = {
        {3, half, 2},                                    // 1.5 rounds up
        {-3, half, -1},                                  // -1.5 rounds up
        {5, -UNITY_GAIN, -5},                            // negative gain
        {0x40000000, 2 * UNITY_GAIN, LONG(0x80000000u)}, // product wraps modulo 2^32
        {-1, UNITY_GAIN / 4, 0},                         // -0.25 rounds to 0
        {7, UNITY_GAIN + half, 11},                      // 10.5 rounds up
    };
    for (const Case& c : cases)
    {
        // A start value that no case expects, so a kernel that stored nothing would fail.
        LONG stored = 0x5A5A5A5A;
        SelectGainKernel(SAMPLE_FORMAT_INT32_LE, SAMPLE_FORMAT_INT32_LE, FALSE)(&c.Sample, 4, &stored, 4, 1,
                                                                                c.Gain);
        EXPECT_EQ(stored, c.Stored) << c.Sample << " x " << c.Gain;

        LONG accumulated = 1000;
        SelectGainKernel(SAMPLE_FORMAT_INT32_LE, SAMPLE_FORMAT_INT32_LE, TRUE)(&c.Sample, 4, &accumulated, 4,
                                                                               1, c.Gain);
        // The product is rounded before it is added, so the stored result can be reused here. The
        // sum is formed unsigned because the wrapping case, 1000 + 0x80000000, must not go through
        // signed overflow.
        EXPECT_EQ(accumulated, static_cast<LONG>(1000u + static_cast<ULONG>(c.Stored)));
    }
}

// A gain of exactly 1.0 through the gain kernels gives what the plain kernels give, in every pair
// (source samples carry the marker byte so that the 4-byte big-endian copy and encode agree).
TEST(SampleKernelTest, UnityGainMatchesPlainKernels)
{
    // At 1.0 the product is the sample shifted up by 32 bits. Its low half is zero, the rounding
    // bit adds nothing, and the sample comes back exact.
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            for (BOOLEAN accumulate : {FALSE, TRUE})
            {
                SCOPED_TRACE(PairName(sourceFormat, destinationFormat) + (accumulate ? " add" : " store"));
                StridedSamples source(sourceFormat);
                source.FillDistinct();
                for (ULONG f = 0; f < Frames; ++f)
                {
                    // Within one layout the plain store copies byte 0 while the gain store writes
                    // the marker. With the 0x81 that FillDistinct puts there in frame 0, the two
                    // outputs would differ for a reason that has nothing to do with gain.
                    if (source.Bytes == 4 && (sourceFormat & 0xC0000000) == 0xC0000000)
                    {
                        source.Sample(f)[0] = SAMPLE_MARKER_BYTE;
                    }
                }
                StridedSamples plain(destinationFormat);
                StridedSamples weighted(destinationFormat);
                for (ULONG f = 0; f < Frames; ++f)
                {
                    // Both destinations start from the same values, different in each frame, so
                    // the accumulating kernels have something to add to. Three times 0x01020304
                    // still fits in a LONG.
                    StoreValue(destinationFormat, plain.Sample(f), 0x01020304 * LONG(f + 1));
                    StoreValue(destinationFormat, weighted.Sample(f), 0x01020304 * LONG(f + 1));
                }
                SelectConvertKernel(sourceFormat, destinationFormat, accumulate)(
                    source.Sample(0), source.Stride, plain.Sample(0), plain.Stride, Frames);
                SelectGainKernel(sourceFormat, destinationFormat, accumulate)(
                    source.Sample(0), source.Stride, weighted.Sample(0), weighted.Stride, Frames, UNITY_GAIN);
                EXPECT_EQ(Hex(weighted.Data), Hex(plain.Data));
            }
        }
    }
}

TEST(SampleKernelTest, StoreWithGainZeroClearsSamplesWithoutMarker)
{
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            SCOPED_TRACE(PairName(sourceFormat, destinationFormat));
            StridedSamples source(sourceFormat);
            StridedSamples destination(destinationFormat);
            source.FillDistinct();
            // Non-zero bytes everywhere in the samples make a skipped clear visible. Container
            // formats must end with byte 0 at zero too, not at 0x40.
            destination.FillDistinct();
            SelectGainKernel(sourceFormat, destinationFormat, FALSE)(
                source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, Frames, 0);
            for (ULONG f = 0; f < Frames; ++f)
            {
                EXPECT_EQ(destination.SampleBytes(f), std::vector<UCHAR>(destination.Bytes, 0))
                    << "frame " << f;
            }
            EXPECT_TRUE(destination.GapsUntouched());
        }
    }
}

TEST(SampleKernelTest, AddWithGainZeroLeavesDestinationUntouched)
{
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            StridedSamples source(sourceFormat);
            StridedSamples destination(destinationFormat);
            source.FillDistinct();
            // Leaves byte 0 of a container sample at a value other than 0x40. An add that decoded
            // and re-encoded with nothing to add would rewrite that byte, so comparing the whole
            // buffer proves that the kernel returns without writing.
            destination.FillDistinct();
            const auto before = destination.Data;
            SelectGainKernel(sourceFormat, destinationFormat, TRUE)(
                source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, Frames, 0);
            EXPECT_EQ(destination.Data, before) << PairName(sourceFormat, destinationFormat);
        }
    }
}

TEST(SampleKernelTest, ZeroFramesWriteNothing)
{
    for (ULONG sourceFormat : AllFormats)
    {
        for (ULONG destinationFormat : AllFormats)
        {
            StridedSamples source(sourceFormat);
            StridedSamples destination(destinationFormat);
            source.FillDistinct();
            const auto before = destination.Data;
            // Gain 0 and a non-zero gain take different paths inside the gain kernels, so both are
            // run with zero frames. One snapshot covers the six calls, since none of them may
            // change the destination.
            for (BOOLEAN accumulate : {FALSE, TRUE})
            {
                SelectConvertKernel(sourceFormat, destinationFormat, accumulate)(
                    source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, 0);
                SelectGainKernel(sourceFormat, destinationFormat, accumulate)(
                    source.Sample(0), source.Stride, destination.Sample(0), destination.Stride, 0, 0);
                SelectGainKernel(sourceFormat, destinationFormat,
                                 accumulate)(source.Sample(0), source.Stride, destination.Sample(0),
                                             destination.Stride, 0, UNITY_GAIN / 2);
            }
            EXPECT_EQ(destination.Data, before) << PairName(sourceFormat, destinationFormat);
        }
    }
}

TEST(SampleKernelTest, PeakUsesTheComplementOfNegativeSamples)
{
    struct Case
    {
        ULONG Format;
        LONG Value; // left-justified
        // Peaks use the left-justified 32-bit scale whatever the format. The most negative 16-bit
        // sample decodes to 0x80000000, whose complement is 0x7FFFFFFF, while +32767 gives only
        // 0x7FFF0000.
        ULONG Peak;
    } cases[] = {
        {SAMPLE_FORMAT_INT16_LE, LONG(0x80000000u), 0x7FFFFFFF}, // -32768
        {SAMPLE_FORMAT_INT16_BE, 0x7FFF0000, 0x7FFF0000},        // +32767
        {SAMPLE_FORMAT_INT32_LE, -2, 1},
        {SAMPLE_FORMAT_INT24_LE, -256, 0xFF},
        {SAMPLE_FORMAT_INT24_BE, 0x12345600, 0x12345600},
        {SAMPLE_FORMAT_INT24_BE_IN_32, -0x100, 0xFF},
        {SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE, 0x7FFFFF00, 0x7FFFFF00},
    };
    for (const Case& c : cases)
    {
        StridedSamples samples(c.Format);
        // For the container formats this writes a marker byte as well. Storing -0x100 gives 40 FF
        // FF FF; decoding shifts the marker out and yields 0xFFFFFF00, so the peak is 0xFF and the
        // marker adds nothing to it.
        StoreValue(c.Format, samples.Sample(0), c.Value);
        ULONG peak = 0;
        EXPECT_EQ(SelectPeakKernel(c.Format)(samples.Sample(0), samples.Stride, &peak, 1), S_OK);
        EXPECT_EQ(peak, c.Peak) << std::hex << c.Format;
    }
}

TEST(SampleKernelTest, PeakIsNeverLowered)
{
    const LONG samples[] = {0, -1, 5};
    ULONG peak = 0;
    SelectPeakKernel(SAMPLE_FORMAT_INT32_LE)(samples, 4, &peak, 3);
    EXPECT_EQ(peak, 5u);
    // The kernel starts from the value already in peak. These two samples, 0 and -1, both have
    // magnitude 0, so the earlier 5 must stay; this lets a caller carry a peak across several
    // buffers.
    SelectPeakKernel(SAMPLE_FORMAT_INT32_LE)(samples, 4, &peak, 2);
    EXPECT_EQ(peak, 5u);
    SelectPeakKernel(SAMPLE_FORMAT_INT32_LE)(samples, 4, &peak, 0);
    EXPECT_EQ(peak, 5u);
}

TEST(SampleKernelDeathTest, UnlistedFormatStopsTheSystem)
{
    // EXPECT_DEATH matches this as a regular expression, so the parentheses are escaped, and 0x0+
    // accepts the four zero parameters at any printed width.
    const char* stop = "STOP: 0xDEADDEAD \\(0x0+, 0x0+, 0x0+, 0x0+\\)";
    // The selectors themselves must stop, before a kernel is called. The bad code appears on the
    // source side and on the destination side, because both are looked up whichever mode is asked
    // for.
    EXPECT_DEATH(SelectConvertKernel(0x80000000, SAMPLE_FORMAT_INT16_LE, FALSE), stop);
    EXPECT_DEATH(SelectConvertKernel(SAMPLE_FORMAT_INT16_LE, 0xC1000001, TRUE), stop);
    EXPECT_DEATH(SelectGainKernel(0x00000001, SAMPLE_FORMAT_INT16_LE, FALSE), stop);
    EXPECT_DEATH(SelectGainKernel(SAMPLE_FORMAT_INT24_BE, 0xC0000000, TRUE), stop);
    // LayoutIndex compares the whole code: 0x80000004 has the same low two bits as 0x80000000 and
    // is rejected just the same.
    EXPECT_DEATH(SelectPeakKernel(0x80000004), stop);
}
