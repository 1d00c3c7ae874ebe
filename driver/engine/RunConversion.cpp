/*
 * Turns a run of interleaved channels into per-channel kernel calls: a kernel gets a pointer to a
 * channel's first sample and the byte distance to its next one. ConvertRun pairs channels one to
 * one, MixRun adds every source channel into every destination channel of the run, and PeakScan
 * only reads. Run bounds are not checked here, so callers must pass runs that fit their strides
 * and buffers.
 */
#include "engine/RunConversion.h"

namespace
{

const UCHAR* ChannelPointer(const VOID* base, ULONG channel, ULONG bytesPerSample)
{
    return static_cast<const UCHAR*>(base) + static_cast<SIZE_T>(channel) * bytesPerSample;
}

UCHAR* ChannelPointer(VOID* base, ULONG channel, ULONG bytesPerSample)
{
    return static_cast<UCHAR*>(base) + static_cast<SIZE_T>(channel) * bytesPerSample;
}

} // namespace

// The source channel count drives both sides, so the destination run must have at least as many
// channels. A null gains pointer means unity throughout; otherwise gains[0] belongs to the first
// channel of the run, not of the group.
HRESULT ConvertRun(ULONG frames, BOOLEAN accumulate, const ChannelRun& sourceRun, const VOID* sourceBase,
                   const ChannelRun& destinationRun, VOID* destinationBase, const LONG64* gains)
{
    const ULONG sourceBytes = SampleFormatBytes(sourceRun.Format);
    const ULONG destinationBytes = SampleFormatBytes(destinationRun.Format);
    const UCHAR* source = ChannelPointer(sourceBase, sourceRun.FirstChannel, sourceBytes);
    UCHAR* destination = ChannelPointer(destinationBase, destinationRun.FirstChannel, destinationBytes);
    // Strides become bytes per frame. For a run starting at channel 2 of 8 in a 16-bit format, the
    // first sample is at byte 4 and the next frame 16 bytes further on.
    const ULONG sourceStride = sourceRun.Stride * sourceBytes;
    const ULONG destinationStride = destinationRun.Stride * destinationBytes;

    bool useGains = false;
    if (gains != nullptr)
    {
        for (ULONG i = 0; i < sourceRun.ChannelCount; ++i)
        {
            // One gain other than unity is enough to leave the plain path.
            useGains = useGains || gains[i] != UNITY_GAIN;
        }
    }

    if (!useGains)
    {
        // A block copy is right only if both runs fill their whole frames in the same format and
        // nothing has to be added to the destination. Any other stride would overwrite channels
        // outside the run. For 480 frames of 16-bit stereo it copies 480 * 4 = 1920 bytes.
        if (sourceRun.Format == destinationRun.Format && sourceRun.ChannelCount == sourceRun.Stride &&
            sourceRun.ChannelCount == destinationRun.Stride && !accumulate)
        {
            RtlCopyMemory(destination, source, static_cast<SIZE_T>(frames) * sourceStride);
            return S_OK;
        }
        const ConvertKernel kernel = SelectConvertKernel(sourceRun.Format, destinationRun.Format, accumulate);
        for (ULONG i = 0; i < sourceRun.ChannelCount; ++i)
        {
            kernel(source + static_cast<SIZE_T>(i) * sourceBytes, sourceStride,
                   destination + static_cast<SIZE_T>(i) * destinationBytes, destinationStride, frames);
        }
        return S_OK;
    }

    // Both kernels are chosen once, since formats and mode are the same for the whole run, and
    // unity channels still avoid the multiplication.
    const ConvertKernel plain = SelectConvertKernel(sourceRun.Format, destinationRun.Format, accumulate);
    const GainKernel weighted = SelectGainKernel(sourceRun.Format, destinationRun.Format, accumulate);
    for (ULONG i = 0; i < sourceRun.ChannelCount; ++i)
    {
        const UCHAR* s = source + static_cast<SIZE_T>(i) * sourceBytes;
        UCHAR* d = destination + static_cast<SIZE_T>(i) * destinationBytes;
        if (gains[i] == UNITY_GAIN)
        {
            plain(s, sourceStride, d, destinationStride, frames);
        }
        else
        {
            weighted(s, sourceStride, d, destinationStride, frames, gains[i]);
        }
    }
    return S_OK;
}

// Both kernels accumulate, so the destination must already hold silence or an earlier mix. Two
// source channels into two destination channels make four passes over the frames.
HRESULT MixRun(ULONG frames, const LONG64* const* rows, const ChannelRun& sourceRun, const VOID* sourceBase,
               ULONG rowIndex, const ChannelRun& destinationRun, VOID* destinationBase, ULONG column)
{
    if (frames == 0)
    {
        return S_OK;
    }
    const ULONG sourceBytes = SampleFormatBytes(sourceRun.Format);
    const ULONG destinationBytes = SampleFormatBytes(destinationRun.Format);
    const ULONG sourceStride = sourceRun.Stride * sourceBytes;
    const ULONG destinationStride = destinationRun.Stride * destinationBytes;
    const ConvertKernel add = SelectConvertKernel(sourceRun.Format, destinationRun.Format, TRUE);
    const GainKernel addWithGain = SelectGainKernel(sourceRun.Format, destinationRun.Format, TRUE);

    for (ULONG i = 0; i < sourceRun.ChannelCount; ++i)
    {
        // Matrix indices are separate from buffer channels: rowIndex and column name the gain of
        // the run's first channels, whatever FirstChannel is on either side.
        const LONG64* row = rows[rowIndex + i];
        const UCHAR* source = ChannelPointer(sourceBase, sourceRun.FirstChannel + i, sourceBytes);
        for (ULONG j = 0; j < destinationRun.ChannelCount; ++j)
        {
            const LONG64 gain = row[column + j];
            UCHAR* destination =
                ChannelPointer(destinationBase, destinationRun.FirstChannel + j, destinationBytes);
            if (gain == UNITY_GAIN)
            {
                add(source, sourceStride, destination, destinationStride, frames);
            }
            else
            {
                addWithGain(source, sourceStride, destination, destinationStride, frames, gain);
            }
        }
    }
    return S_OK;
}

HRESULT PeakScan(ULONG frames, const ChannelRun& run, const VOID* base, ULONG* peaks)
{
    if (base == nullptr)
    {
        return E_INVALIDARG;
    }
    const PeakKernel scan = SelectPeakKernel(run.Format);
    const ULONG bytes = SampleFormatBytes(run.Format);
    for (ULONG c = 0; c < run.ChannelCount; ++c)
    {
        // Peaks are indexed from the start of the run, so a run at channels 4 and 5 updates
        // peaks[0] and peaks[1].
        scan(ChannelPointer(base, run.FirstChannel + c, bytes), run.Stride * bytes, &peaks[c], frames);
    }
    return S_OK;
}
