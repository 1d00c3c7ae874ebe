/*
 * Describes to KS which audio formats a streaming pin takes, as arrays of KSDATARANGE_AUDIO.
 * BuildWaveDataRanges writes the fixed part of each range and then calls UpdateWaveDataRanges for
 * channels and rates, which can later be called alone to change them in place.
 */
#include "wave/WaveDataRanges.h"

#include "wave/WaveFormats.h"

namespace
{

// Channels and rates stay zero here, so a range is complete only after UpdateWaveDataRanges.
KSDATARANGE_AUDIO MakeRange(const GUID& subtype, const GUID& specifier, ULONG minimumBits, ULONG maximumBits)
{
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = subtype;
    range.DataRange.Specifier = specifier;
    range.MinimumBitsPerSample = minimumBits;
    range.MaximumBitsPerSample = maximumBits;
    return range;
}

} // namespace

ULONG WaveRangeCount(WaveRangeSet set)
{
    // Callers size their arrays by this, so it must equal the number of entries
    // BuildWaveDataRanges writes for the set.
    return set == WaveRangeSet::SpdifRender ? 4 : 2;
}

void BuildWaveDataRanges(WaveRangeSet set, ULONG channels, ULONG minimumRate, ULONG maximumRate,
                         KSDATARANGE_AUDIO* ranges)
{
    if (set == WaveRangeSet::SpdifRender)
    {
        ranges[0] = MakeRange(WaveSubtypeAc3Spdif, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16);
        ranges[1] = MakeRange(WaveSubtypeAc3Spdif, KSDATAFORMAT_SPECIFIER_DSOUND, 16, 16);
        ranges[2] = MakeRange(WaveSubtypeWmaProSpdif, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 16);
        ranges[3] = MakeRange(WaveSubtypeWmaProSpdif, KSDATAFORMAT_SPECIFIER_DSOUND, 16, 16);
    }
    else
    {
        // Each subtype is listed once per specifier, since a range matches only one of them.
        ranges[0] = MakeRange(KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, 16, 32);
        ranges[1] = MakeRange(KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_DSOUND, 16, 32);
    }
    UpdateWaveDataRanges(ranges, WaveRangeCount(set), channels, minimumRate, maximumRate);
}

void UpdateWaveDataRanges(KSDATARANGE_AUDIO* ranges, ULONG count, ULONG channels, ULONG minimumRate,
                          ULONG maximumRate)
{
    for (ULONG i = 0; i < count; ++i)
    {
        ranges[i].MaximumChannels = channels;
        ranges[i].MinimumSampleFrequency = minimumRate;
        ranges[i].MaximumSampleFrequency = maximumRate;
    }
}
