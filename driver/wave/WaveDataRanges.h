// The data ranges of the wave filters' streaming pins.
#pragma once

#include "KsMediaHeaders.h"

enum class WaveRangeSet : ULONG
{
    Capture = 0,     // the capture streaming pin: PCM
    Render = 1,      // render pin 0: PCM
    SpdifRender = 2, // render pin 1 of an S/PDIF endpoint: AC-3 and WMA Pro
};

constexpr ULONG WaveRangeSetCount = 3;
constexpr ULONG WaveRangeCountMax = 4;

// Number of ranges in a set.
ULONG WaveRangeCount(WaveRangeSet set);

// Fills ranges (WaveRangeCount(set) entries) for an endpoint of the given channel count and rate range.
void BuildWaveDataRanges(WaveRangeSet set, ULONG channels, ULONG minimumRate, ULONG maximumRate,
                         KSDATARANGE_AUDIO* ranges);

// Rewrites the channel count and rate range of ranges already built, when a factory is enabled again.
void UpdateWaveDataRanges(KSDATARANGE_AUDIO* ranges, ULONG count, ULONG channels, ULONG minimumRate,
                          ULONG maximumRate);
