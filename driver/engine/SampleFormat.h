// Sample-format codes, channel groups and channel runs: how the engine names the layout of audio in memory.
#pragma once

#include "engine/EngineResult.h"

// Sample-format codes. Bytes per sample are (code & 3) + 1.
constexpr ULONG SAMPLE_FORMAT_INT16_LE = 0x80000001; // 16-bit signed, little-endian
constexpr ULONG SAMPLE_FORMAT_INT24_LE = 0x80000002; // 24-bit signed, little-endian, 3 bytes
constexpr ULONG SAMPLE_FORMAT_INT32_LE = 0x80000003; // 32-bit signed, little-endian
constexpr ULONG SAMPLE_FORMAT_INT16_BE = 0xC0000001; // 16-bit signed, big-endian
constexpr ULONG SAMPLE_FORMAT_INT24_BE = 0xC0000002; // 24-bit signed, big-endian, 3 bytes
// A 4-byte container: marker byte (0x40 when converted), then a 24-bit signed big-endian sample.
constexpr ULONG SAMPLE_FORMAT_INT24_BE_IN_32 = 0xC0000003;
// The same layout as SAMPLE_FORMAT_INT24_BE_IN_32; rings of this format build their silence from one
// zero frame per buffer.
constexpr ULONG SAMPLE_FORMAT_INT24_BE_IN_32_ZERO_SILENCE = 0xC1000003;

// The marker a conversion writes into byte 0 of a 4-byte big-endian sample.
constexpr UCHAR SAMPLE_MARKER_BYTE = 0x40;

// 32.32 fixed-point gain of 1.0.
constexpr LONG64 UNITY_GAIN = 0x100000000LL;

constexpr ULONG SampleFormatBytes(ULONG format)
{
    return (format & 3) + 1;
}

// A group of interleaved channels in one buffer, as the device configuration describes it.
struct ChannelGroup
{
    ULONG SampleFormat;         // sample-format code
    ULONG ChannelCount;         // channels per frame, at most 32
    ULONG ReservedChannelCount; // trailing channels that carry no live audio
    ULONG DisabledChannelMask;  // bit n set: channel n is disabled
};
static_assert(sizeof(ChannelGroup) == 16, "ChannelGroup layout");

constexpr ULONG MAX_CHANNEL_GROUPS = 32;
constexpr ULONG MAX_GROUP_CHANNELS = 32;

// Consecutive channels of one interleaved buffer.
struct ChannelRun
{
    ULONG Format;       // sample-format code
    ULONG Stride;       // channels per frame of the buffer
    ULONG FirstChannel; // first channel of the run
    ULONG ChannelCount; // channels in the run
};
static_assert(sizeof(ChannelRun) == 16, "ChannelRun layout");
