// The device configuration the engine, router and client-channel tests run on: two playback channels, two
// 32-bit output channels and two 32-bit inputs at the product's rates (the first rateCount of them). The
// record points into this object's own arrays, which a test may change: keep the object alive while the
// record is in use.
#pragma once

#include "model/DeviceConfig.h"

struct StereoDeviceConfig
{
    explicit StereoDeviceConfig(ULONG configId = 7, ULONG rateCount = MaxSampleRates)
    {
        Record.ConfigId = configId;
        Record.PlaybackChannelCount = 2;
        Record.OutputGroupCount = 1;
        Record.OutputGroups = Output;
        Record.InputHardwareChannelCount = 2;
        Record.InputChannelCount = 2;
        Record.InputGroupCount = 1;
        Record.InputGroups = Input;
        Record.SampleRateCount = rateCount;
        Record.SampleRates = Rates;
        Record.FramesPerMillisecond = FramesPerMs;
        Record.MinClientBufferFrames = MinFrames;
        Record.SafetyFrames = 512;
    }
    StereoDeviceConfig(const StereoDeviceConfig&) = delete;
    StereoDeviceConfig& operator=(const StereoDeviceConfig&) = delete;

    ChannelGroup Output[1] = {{SAMPLE_FORMAT_INT32_LE, 2, 0, 0}};
    ChannelGroup Input[1] = {{SAMPLE_FORMAT_INT32_LE, 2, 0, 0}};
    ULONG Rates[MaxSampleRates] = {44100, 48000, 88200, 96000, 176400, 192000};
    ULONG FramesPerMs[MaxSampleRates] = {46, 50, 91, 99, 180, 195};
    ULONG MinFrames[MaxSampleRates] = {16, 16, 16, 16, 16, 16};
    DeviceConfigRecord Record{};
};
