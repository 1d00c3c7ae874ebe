/*
 * Reads, judges and builds audio connection formats, in which a KSDATAFORMAT header is followed by
 * a wave format at an offset set by the specifier. For a proposal or a set, the client's bytes are
 * first copied into a zeroed record, then the record's shape is checked, and only then do rates,
 * channels and byte counts enter into arithmetic or comparisons. Data intersection runs the other
 * way, deriving one extensible PCM format from two ranges. No state is kept between calls: device
 * facts arrive as arguments, and results leave through the status and the output pointers.
 */
#include "wave/WaveFormats.h"

namespace
{

constexpr ULONG WaveFormatOffset = sizeof(KSDATAFORMAT);
constexpr ULONG DirectSoundWaveFormatOffset = offsetof(KSDATAFORMAT_DSOUND, BufferDesc.WaveFormatEx);
// Bits 0 and 1 of dwChannelMask, used for two-channel intersection answers.
constexpr ULONG SpeakerFrontLeftRight = 0x3;

bool IsCompressedSubtype(const GUID& subtype)
{
    return subtype == WaveSubtypeAc3Spdif || subtype == WaveSubtypeWmaProSpdif;
}

// nBlockAlign × nSamplesPerSec = nAvgBytesPerSec, computed without wrapping.
bool IsByteRateConsistent(const WAVEFORMATEX& wave)
{
    // The cast must stay on an operand: a block of 8 at rate 536870912 gives 4294967296, which in
    // 32 bits would become 0 and match a byte rate of 0.
    return static_cast<ULONGLONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

// Both ends are included, and an inverted range (low above high) contains nothing.
bool IsInside(ULONG value, ULONG low, ULONG high)
{
    return value >= low && value <= high;
}

} // namespace

// Plain scan, so the list needs no order; a count of 0 refuses every rate without reading the
// list.
bool IsRateListed(const ULONG* rates, ULONG count, ULONG rate)
{
    for (ULONG i = 0; i < count; ++i)
    {
        if (rates[i] == rate)
        {
            return true;
        }
    }
    return false;
}

bool CopyConnectionWaveFormat(const KSDATAFORMAT* format, ULONG availableBytes, WAVEFORMATEXTENSIBLE* wave)
{
    // Zeroing comes first so that a failed call leaves no stale fields, and so that the short tags
    // leave valid bits, channel mask and subformat at 0.
    RtlZeroMemory(wave, sizeof(*wave));
    // Must precede any read of format, whose FormatSize and Specifier lie within these bytes.
    if (availableBytes < sizeof(KSDATAFORMAT))
    {
        return false;
    }
    // The client writes FormatSize, so it may shrink the readable area but not extend it: a claim
    // of 104 in an 82-byte buffer gives 82.
    const ULONG usable = format->FormatSize < availableBytes ? format->FormatSize : availableBytes;
    ULONG offset;
    if (format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
    {
        offset = WaveFormatOffset;
    }
    else if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND)
    {
        offset = DirectSoundWaveFormatOffset;
    }
    else
    {
        return false;
    }
    // Covers the fixed 18 bytes read next: at least 82 bytes for the WAVEFORMATEX specifier, 90
    // for DirectSound. A FormatSize of 0 also ends here.
    if (usable < offset + sizeof(WAVEFORMATEX))
    {
        return false;
    }
    const auto* source = reinterpret_cast<const UCHAR*>(format) + offset;
    // Taken by byte copy rather than through a cast pointer, so the source needs no particular
    // alignment.
    WAVEFORMATEX head;
    RtlCopyMemory(&head, source, sizeof(head));
    ULONG copyBytes;
    switch (head.wFormatTag)
    {
    case WaveFormatTagPcm:
    case WaveFormatTagAc3Spdif:
    case WaveFormatTagWmaProSpdif:
        // Any cbSize passes for these tags and no extra bytes are copied.
        copyBytes = sizeof(WAVEFORMATEX);
        break;
    case WaveFormatTagExtensible:
        // An extensible format must hold all it claims to: its extra bytes lie inside the format.
        if (head.cbSize < WaveFormatExtensibleExtra ||
            usable < offset + sizeof(WAVEFORMATEX) + WaveFormatExtensibleExtra)
        {
            return false;
        }
        // A cbSize above the required extra is accepted here, but the copy stops at the size of
        // the record.
        copyBytes = sizeof(WAVEFORMATEXTENSIBLE);
        break;
    default:
        return false;
    }
    RtlCopyMemory(wave, source, copyBytes);
    return true;
}

bool IsWaveFormatWellFormed(const WAVEFORMATEXTENSIBLE& wave)
{
    const WAVEFORMATEX& format = wave.Format;
    // The channel minimum also protects CheckWaveDataFormat, which divides by nChannels.
    if (format.nChannels < 1 || (format.wBitsPerSample != 16 && format.wBitsPerSample != 32))
    {
        return false;
    }
    // Computed in 32 bits, so an oversized product cannot wrap into a matching 16-bit block. Two
    // channels of 32 bits need 2 × 4 = 8.
    if (static_cast<ULONG>(format.nChannels) * (format.wBitsPerSample / 8) != format.nBlockAlign)
    {
        return false;
    }
    // Valid bits count for the extensible tag alone; for the other tags the copy left them at 0.
    // 24 in 32 passes, 20 in 32 and 16 in 32 do not.
    if (format.wFormatTag == WaveFormatTagExtensible)
    {
        const USHORT valid = wave.Samples.wValidBitsPerSample;
        return valid == format.wBitsPerSample || (valid == 24 && format.wBitsPerSample == 32);
    }
    return true;
}

NTSTATUS CheckProposedWaveFormat(const KSDATAFORMAT* format, ULONG bufferBytes, const WaveProposeFacts& facts)
{
    // The size test comes first and short-circuits, so format is not read when the buffer is too
    // short, not even to learn its type.
    if (bufferBytes < sizeof(KSDATAFORMAT) || format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO ||
        format->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
    {
        return STATUS_NO_MATCH;
    }
    const ULONG usable = format->FormatSize < bufferBytes ? format->FormatSize : bufferBytes;
    WAVEFORMATEXTENSIBLE wave;
    if (format->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
    {
        if (usable < WaveFormatMinimumConnectionBytes)
        {
            return STATUS_SUCCESS; // a bare proposal carries no wave format to judge
        }
        // The order matters: the copy fills the record, the shape check makes its fields
        // consistent, and the rate tests then rely on them.
        if (!CopyConnectionWaveFormat(format, usable, &wave) || !IsWaveFormatWellFormed(wave) ||
            !IsRateListed(facts.Rates, facts.RateCount, wave.Format.nSamplesPerSec) ||
            !IsByteRateConsistent(wave.Format))
        {
            return STATUS_NO_MATCH;
        }
        const WAVEFORMATEX& head = wave.Format;
        if (head.wFormatTag == WaveFormatTagPcm && head.cbSize == 0)
        {
            return head.nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
        }
        // Stricter than the copy, which accepts a larger cbSize: a proposal must carry exactly the
        // standard extra bytes.
        if (head.wFormatTag == WaveFormatTagExtensible && head.cbSize == WaveFormatExtensibleExtra)
        {
            return head.nChannels == 2 || head.nChannels == facts.MaximumChannels ? STATUS_SUCCESS
                                                                                  : STATUS_NO_MATCH;
        }
        // Reached by an S/PDIF tag under the PCM subtype, a PCM tag with a nonzero cbSize, or an
        // extensible tag with extra bytes beyond the standard ones.
        return STATUS_NO_MATCH;
    }
    // Pin and device state are tested before the length, so even a bare compressed proposal is
    // refused while the device is in use.
    if (!IsCompressedSubtype(format->SubFormat) || !facts.CompressedPinAllowed || !facts.DeviceIdle)
    {
        return STATUS_NO_MATCH;
    }
    if (usable < WaveFormatMinimumConnectionBytes)
    {
        return STATUS_SUCCESS;
    }
    // With the shape check, 16 bits and two channels fix the block at 4 bytes, so 48000 Hz
    // requires 192000 bytes per second.
    if (!CopyConnectionWaveFormat(format, usable, &wave) || !IsWaveFormatWellFormed(wave) ||
        wave.Format.wBitsPerSample != 16 || wave.Format.nChannels != 2 || !IsByteRateConsistent(wave.Format))
    {
        return STATUS_NO_MATCH;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CheckWaveDataFormat(const KSDATAFORMAT* format, ULONG bufferBytes, const KSDATARANGE_AUDIO& range,
                             const WaveSetFormatFacts& facts, WAVEFORMATEXTENSIBLE* wave)
{
    if (bufferBytes < sizeof(KSDATAFORMAT) || format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO)
    {
        return STATUS_NO_MATCH;
    }
    const bool waveFormatEx = format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    const bool directSound = format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    const bool pcm = format->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
    bool accepted;
    // Capture takes PCM in the WAVEFORMATEX form alone. Render also takes DirectSound, and
    // compressed subtypes while the device is idle.
    if (facts.IsCapture)
    {
        accepted = pcm && waveFormatEx;
    }
    else
    {
        accepted = (waveFormatEx || directSound) &&
                   (pcm || (IsCompressedSubtype(format->SubFormat) && facts.DeviceIdle));
    }
    // A refused family stops before the copy and leaves *wave as it was; later refusals leave the
    // copied format in it. The caller should use *wave on success alone.
    if (!accepted || !CopyConnectionWaveFormat(format, bufferBytes, wave) || !IsWaveFormatWellFormed(*wave))
    {
        return STATUS_NO_MATCH;
    }
    const WAVEFORMATEX& head = wave->Format;
    // The limits apply to the container size, so 24 valid bits in a 32-bit container need a range
    // that reaches 32.
    if (!IsInside(head.wBitsPerSample, range.MinimumBitsPerSample, range.MaximumBitsPerSample) ||
        !IsInside(head.nSamplesPerSec, range.MinimumSampleFrequency, range.MaximumSampleFrequency))
    {
        return STATUS_NO_MATCH;
    }
    if (pcm)
    {
        // Packed 24-bit samples are refused: 24 bits travel in 32-bit containers.
        const ULONG bytesPerSample = head.nBlockAlign / head.nChannels;
        if (bytesPerSample % 3 == 0 || (head.nChannels != 2 && head.nChannels != range.MaximumChannels))
        {
            return STATUS_NO_MATCH;
        }
    }
    else if (head.nBlockAlign != 4 || head.wBitsPerSample != 16 || head.nChannels != 2)
    {
        return STATUS_NO_MATCH;
    }
    return IsRateListed(facts.Rates, facts.RateCount, head.nSamplesPerSec) ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

NTSTATUS IntersectWaveRange(const KSDATARANGE* callerRange, const KSDATARANGE_AUDIO& pinRange,
                            ULONG bufferSize, void* data, ULONG* dataSize, const WaveIntersectFacts* facts)
{
    // Specifier none asks for no wave format: the answer is the caller's own KSDATARANGE, with no
    // device facts needed.
    const bool none = callerRange->Specifier == KSDATAFORMAT_SPECIFIER_NONE;
    const bool directSound = callerRange->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    ULONG needed;
    if (none)
    {
        needed = sizeof(KSDATARANGE);
    }
    else
    {
        // The FormatSize test justifies the later cast to KSDATARANGE_AUDIO. It relies on the
        // caller having ensured that the claimed size is really present. A refusal here leaves
        // *dataSize unset.
        if (callerRange->MajorFormat != KSDATAFORMAT_TYPE_AUDIO ||
            callerRange->SubFormat != KSDATAFORMAT_SUBTYPE_PCM ||
            callerRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        {
            return STATUS_INVALID_PARAMETER;
        }
        needed = directSound ? WaveIntersectionDirectSoundBytes : WaveIntersectionBytes;
    }
    *dataSize = needed;
    // The size is already stored, so both size failures tell the caller what to allocate; data may
    // be null for this query.
    if (bufferSize == 0)
    {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < needed)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (none)
    {
        RtlCopyMemory(data, callerRange, sizeof(KSDATARANGE));
        return STATUS_SUCCESS;
    }
    // Placed after the size tests, so a size query succeeds in reporting its number without a
    // device.
    if (facts == nullptr)
    {
        return STATUS_NO_MATCH;
    }
    const auto& caller = *reinterpret_cast<const KSDATARANGE_AUDIO*>(callerRange);

    const ULONG low = caller.MinimumSampleFrequency > pinRange.MinimumSampleFrequency
                          ? caller.MinimumSampleFrequency
                          : pinRange.MinimumSampleFrequency;
    const ULONG high = caller.MaximumSampleFrequency < pinRange.MaximumSampleFrequency
                           ? caller.MaximumSampleFrequency
                           : pinRange.MaximumSampleFrequency;
    // Ranges that share a single rate still overlap, since equality passes.
    if (low > high)
    {
        return STATUS_NO_MATCH;
    }
    ULONG rate = facts->RateInEffect;
    // A busy device offers its current rate or nothing; an idle one may move to the nearest end of
    // the overlap.
    if (facts->Busy)
    {
        if (!IsInside(rate, caller.MinimumSampleFrequency, caller.MaximumSampleFrequency))
        {
            return STATUS_NO_MATCH;
        }
    }
    else
    {
        // With 48000 in effect, an overlap of 88200 to 96000 gives 88200. An overlap of 50000 to
        // 80000 gives 50000, which then has to be in the supported list.
        rate = rate < low ? low : (rate > high ? high : rate);
        if (!IsRateListed(facts->SupportedRates, facts->SupportedRateCount, rate))
        {
            return STATUS_NO_MATCH;
        }
    }

    const ULONG fewestChannels =
        caller.MaximumChannels < pinRange.MaximumChannels ? caller.MaximumChannels : pinRange.MaximumChannels;
    // A caller maximum of 8 against a pin maximum of 2 gives stereo with the front pair mask. When
    // the smaller limit is not 2, the pin's own channel count is answered with mask 0.
    const USHORT channels = static_cast<USHORT>(fewestChannels == 2 ? 2 : pinRange.MaximumChannels);
    const ULONG channelMask = fewestChannels == 2 ? SpeakerFrontLeftRight : 0;

    const ULONG fewestBits = caller.MaximumBitsPerSample < pinRange.MaximumBitsPerSample
                                 ? caller.MaximumBitsPerSample
                                 : pinRange.MaximumBitsPerSample;
    // There is no 24-bit container: a limit of 24 selects 32, which the next test refuses because
    // it exceeds that limit. A limit of 8 selects 16 and fails likewise.
    const USHORT container = fewestBits <= 16 ? 16 : 32;
    if (!IsInside(container, caller.MinimumBitsPerSample, caller.MaximumBitsPerSample) ||
        !IsInside(container, pinRange.MinimumBitsPerSample, pinRange.MaximumBitsPerSample))
    {
        return STATUS_NO_MATCH;
    }

    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WaveFormatTagExtensible;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    wave.Format.nBlockAlign = static_cast<USHORT>(container / 8 * channels);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = container;
    wave.Format.cbSize = WaveFormatExtensibleExtra;
    // The 32-bit answer declares 24 valid bits, a pair IsWaveFormatWellFormed accepts.
    wave.Samples.wValidBitsPerSample = container == 16 ? 16 : 24;
    wave.dwChannelMask = channelMask;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;

    auto* bytes = static_cast<UCHAR*>(data);
    // Clears just the answer, not the whole buffer. The header then goes to the front and the wave
    // format to the last 40 bytes, which puts it at 64 or, for DirectSound, at 72.
    RtlZeroMemory(bytes, needed);
    KSDATAFORMAT header{};
    header.FormatSize = needed;
    header.SampleSize = wave.Format.nBlockAlign;
    header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    header.Specifier = directSound ? KSDATAFORMAT_SPECIFIER_DSOUND : KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    RtlCopyMemory(bytes, &header, sizeof(header));
    // The DirectSound buffer description's flags and control stay 0.
    RtlCopyMemory(bytes + needed - sizeof(wave), &wave, sizeof(wave));
    return STATUS_SUCCESS;
}
