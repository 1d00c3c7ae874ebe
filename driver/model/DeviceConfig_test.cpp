/*
 * Checks the rate lookup, the latency sums, the version split and the configuration records
 * against fixed numbers. Most expectations are written as literals or spelled-out sums, so a
 * changed table entry or formula shows up here and must be changed on both sides deliberately.
 */
#include "model/DeviceConfig.h"

#include <gtest/gtest.h>

TEST(FindNearestRateIndex, PicksNearestListedRateWithTiesToTheLower)
{
    // 68100 lies exactly between 48000 and 88200 and 68101 is one past the middle, so this pair
    // pins the tie rule. The first and last rows lie outside the list and must clamp to its ends.
    const struct
    {
        ULONG rate;
        ULONG index;
    } cases[] = {
        {30000, 0}, {44100, 0}, {46000, 0}, {47000, 1},  {48000, 1},
        {68100, 1}, {68101, 2}, {96000, 3}, {192000, 5}, {200000, 5},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FindNearestRateIndex(Product::SampleRates, MaxSampleRates, c.rate), c.index) << c.rate;
    }
    EXPECT_EQ(FindNearestRateIndex(Product::SampleRates, 0, 48000), 0u);
}

TEST(ComputeLatencies, AddsDelayFramesAndTheRateCorrection)
{
    ULONG in = 0, out = 0;
    ComputeLatencies(48000, 512, 50, 3, &in, &out);
    EXPECT_EQ(in, 737u);
    EXPECT_EQ(out, 638u);

    // A rate outside the correction table adds nothing.
    ComputeLatencies(32000, 256, 34, 3, &in, &out);
    // The terms are two extra USB frames for a delay of 3, one base frame, half a frame and the
    // client buffer.
    EXPECT_EQ(in, 34u * 2 + 34 + 17 + 256);
    EXPECT_EQ(out, 34u + 17 + 256);

    // A delay of 0 or 1 adds no extra USB frames; negative corrections subtract.
    ComputeLatencies(192000, 64, 195, 0, &in, &out);
    EXPECT_EQ(in, 195u + 97 - 17 + 64);
    EXPECT_EQ(out, 195u + 97 - 17 + 64);
}

TEST(SplitFirmwareVersion, BothLayouts)
{
    // Starts at a nonzero value so that the check for 0 proves the function wrote it.
    ULONG major, minor, build, reserved = 7;
    SplitFirmwareVersion(0x1234, 0, &major, &minor, &build, &reserved);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 23u);
    EXPECT_EQ(build, 4u);
    EXPECT_EQ(reserved, 0u);
    SplitFirmwareVersion(0x1234, 1, &major, &minor, &build, &reserved);
    EXPECT_EQ(major, 12u);
    EXPECT_EQ(minor, 3u);
    EXPECT_EQ(build, 4u);
}

TEST(ProductConfig, RecordsDescribeTheDevice)
{
    DeviceConfigRecord config;
    Product::FillDeviceConfig(5, &config);
    EXPECT_EQ(config.ConfigId, 5u);
    ASSERT_EQ(config.SampleRateCount, MaxSampleRates);
    // For 44100 the rounded-up minimum is 45 and the table holds 46. The strictly rising order is
    // what FindNearestRateIndex needs.
    for (ULONG i = 0; i < config.SampleRateCount; ++i)
    {
        // A USB frame holds at least the frames one millisecond brings, rounded up.
        EXPECT_GE(config.FramesPerMillisecond[i], (config.SampleRates[i] + 999) / 1000);
        if (i > 0)
        {
            EXPECT_GT(config.SampleRates[i], config.SampleRates[i - 1]);
        }
    }
    ASSERT_EQ(config.OutputGroupCount, 1u);
    EXPECT_EQ(config.OutputGroups[0].SampleFormat, 0x80000003u);
    EXPECT_EQ(config.OutputGroups[0].ChannelCount, config.PlaybackChannelCount);
    EXPECT_EQ(config.InputGroups[0].ChannelCount, config.InputChannelCount);
    EXPECT_EQ(config.OutputGroupTags[1], 0x6C696E65u);
    // Wrapping the name in std::wstring compares the text; two bare pointers would compare
    // addresses.
    EXPECT_EQ(std::wstring(config.InputChannelNames[1]), L"In 2");

    MidiConfigRecord midi;
    Product::FillMidiConfig(9, &midi);
    EXPECT_EQ(midi.ConfigId, 9u);
    EXPECT_EQ(midi.InputPortCount, 1u);
    EXPECT_EQ(std::wstring(midi.OutputPortNames[0]), L"Corvid Tessel");
}
