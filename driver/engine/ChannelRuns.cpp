/*
 * Matches the channels of one list of channel groups with those of another and moves frames
 * between them. A channel's place is a pair of group and channel within the group; PairChannelRuns
 * advances one such cursor for each side, with NextChannelRun finding the next stretch of adjacent
 * enabled channels. DeliverGroups repeats this until the requested channels are used up, or copies
 * whole frames when both layouts agree. No state is kept between calls, so the caller holds the
 * cursors and steps them past what it has handled.
 */
#include "engine/ChannelRuns.h"

#include "engine/RunConversion.h"

namespace
{

// The enabled channels among the group's first channels (at most 32).
ULONG EnabledChannels(const ChannelGroup& group)
{
    // A shift by 32 is undefined for a 32-bit value, so a full group gets its mask directly. Four
    // channels give 0b1111, and a disabled mask of 0b0110 leaves 0b1001.
    const ULONG present =
        group.ChannelCount >= MAX_GROUP_CHANNELS ? 0xFFFFFFFF : (1u << group.ChannelCount) - 1;
    return present & ~group.DisabledChannelMask;
}

bool RunLiesWithinStride(const ChannelRun& run)
{
    // Comparing with the difference avoids the sum of first channel and count, which could
    // overflow; the first test keeps the difference from going below zero.
    return run.FirstChannel <= run.Stride && run.ChannelCount <= run.Stride - run.FirstChannel;
}

} // namespace

// Disabled channels are counted too, in line with the numbering LocateChannel uses.
ULONG TotalChannels(const ChannelGroupList& groups)
{
    ULONG total = 0;
    for (ULONG g = 0; g < groups.Count; ++g)
    {
        total += groups.Groups[g].ChannelCount;
    }
    return total;
}

// One such group is enough to bar the whole-frame copy in DeliverGroups, even between equal
// layouts.
bool HasReservedChannels(const ChannelGroupList& groups)
{
    for (ULONG g = 0; g < groups.Count; ++g)
    {
        if (groups.Groups[g].ReservedChannelCount != 0)
        {
            return true;
        }
    }
    return false;
}

// Groups are compared position by position, so the same groups in another order differ.
bool SameGroups(const ChannelGroupList& a, const ChannelGroupList& b)
{
    if (a.Count != b.Count)
    {
        return false;
    }
    for (ULONG g = 0; g < a.Count; ++g)
    {
        const ChannelGroup& x = a.Groups[g];
        const ChannelGroup& y = b.Groups[g];
        if (x.SampleFormat != y.SampleFormat || x.ChannelCount != y.ChannelCount ||
            x.ReservedChannelCount != y.ReservedChannelCount ||
            x.DisabledChannelMask != y.DisabledChannelMask)
        {
            return false;
        }
    }
    return true;
}

// With channels 0 and 3 enabled, from 0 yields channel 0 with count 1, from 1 yields channel 3
// with count 1, and from 4 yields false. Starting inside a run returns the rest of it. On false
// the outputs are not written.
bool NextChannelRun(const ChannelGroup& group, ULONG from, ULONG* first, ULONG* count)
{
    if (from >= MAX_GROUP_CHANNELS)
    {
        return false;
    }
    const ULONG enabled = EnabledChannels(group);
    ULONG channel = from;
    while (channel < MAX_GROUP_CHANNELS && (enabled & (1u << channel)) == 0)
    {
        ++channel;
    }
    if (channel == MAX_GROUP_CHANNELS)
    {
        return false;
    }
    ULONG end = channel;
    while (end < MAX_GROUP_CHANNELS && (enabled & (1u << end)) != 0)
    {
        ++end;
    }
    *first = channel;
    *count = end - channel;
    return true;
}

// The count is the shorter of the two runs. A stereo source against enabled channels 0 and 3 gives
// 0 to 0, then 1 to 3, one channel each. The caller must add what it used to both channels before
// the next call, or it gets the same pair again.
bool PairChannelRuns(const ChannelGroupList& sourceGroups, const ChannelGroupList& destinationGroups,
                     ULONG* sourceGroup, ULONG* sourceChannel, ULONG* destinationGroup,
                     ULONG* destinationChannel, ULONG* count)
{
    ULONG sourceFirst = 0;
    ULONG sourceCount = 0;
    for (;;)
    {
        if (*sourceGroup >= sourceGroups.Count)
        {
            return false;
        }
        if (NextChannelRun(sourceGroups.Groups[*sourceGroup], *sourceChannel, &sourceFirst, &sourceCount))
        {
            break;
        }
        // This group has no enabled channel left; the search goes on at channel 0 of the next one.
        ++*sourceGroup;
        *sourceChannel = 0;
    }
    ULONG destinationFirst = 0;
    ULONG destinationCount = 0;
    for (;;)
    {
        if (*destinationGroup >= destinationGroups.Count)
        {
            return false;
        }
        if (NextChannelRun(destinationGroups.Groups[*destinationGroup], *destinationChannel,
                           &destinationFirst, &destinationCount))
        {
            break;
        }
        ++*destinationGroup;
        *destinationChannel = 0;
    }
    *sourceChannel = sourceFirst;
    *destinationChannel = destinationFirst;
    *count = sourceCount < destinationCount ? sourceCount : destinationCount;
    return true;
}

// For a stereo and a mono group, channel 2 is channel 0 of group 1. A channel past the end gives
// group Count, on which PairChannelRuns returns false.
VOID LocateChannel(const ChannelGroupList& groups, ULONG channel, ULONG* group, ULONG* channelInGroup)
{
    ULONG g = 0;
    while (g < groups.Count && channel >= groups.Groups[g].ChannelCount)
    {
        channel -= groups.Groups[g].ChannelCount;
        ++g;
    }
    *group = g;
    *channelInGroup = g < groups.Count ? channel : 0;
}

// Sample formats may differ, since the conversion handles that; only counts and strides are
// checked.
HRESULT CheckRunPair(const ChannelRun& source, const ChannelRun& destination)
{
    if (source.ChannelCount != destination.ChannelCount || !RunLiesWithinStride(source) ||
        !RunLiesWithinStride(destination))
    {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT DeliverGroups(ULONG frames, ULONG channelCount, const ChannelGroupList& sourceGroups,
                      const VOID* const* sourceBuffers, ULONG sourceChannel,
                      const ChannelGroupList& destinationGroups, VOID* const* destinationBuffers,
                      ULONG destinationFrameOffset)
{
    if (frames == 0)
    {
        return S_OK;
    }

    if (SameGroups(sourceGroups, destinationGroups) && sourceChannel == 0 &&
        channelCount == TotalChannels(sourceGroups) && !HasReservedChannels(sourceGroups))
    {
        // Whole frames are copied, disabled channels included. A null buffer on either side skips
        // just its group.
        for (ULONG g = 0; g < sourceGroups.Count; ++g)
        {
            if (sourceBuffers[g] == nullptr || destinationBuffers[g] == nullptr)
            {
                continue;
            }
            const ChannelGroup& group = sourceGroups.Groups[g];
            const SIZE_T frameBytes =
                static_cast<SIZE_T>(SampleFormatBytes(group.SampleFormat)) * group.ChannelCount;
            RtlCopyMemory(static_cast<UCHAR*>(destinationBuffers[g]) + destinationFrameOffset * frameBytes,
                          sourceBuffers[g], frames * frameBytes);
        }
        return S_OK;
    }

    ULONG sourceGroup = 0;
    ULONG destinationGroup = 0;
    ULONG destinationChannel = 0;
    // From here sourceChannel is a number within its group, no longer within the list.
    LocateChannel(sourceGroups, sourceChannel, &sourceGroup, &sourceChannel);
    ULONG remaining = channelCount;
    ULONG paired = 0;
    while (remaining != 0 && PairChannelRuns(sourceGroups, destinationGroups, &sourceGroup, &sourceChannel,
                                             &destinationGroup, &destinationChannel, &paired))
    {
        // Only enabled channels use up the remaining count, and a pair holds at least one, so the
        // loop ends.
        const ULONG count = paired < remaining ? paired : remaining;
        const ChannelGroup& source = sourceGroups.Groups[sourceGroup];
        const ChannelGroup& destination = destinationGroups.Groups[destinationGroup];
        const ChannelRun sourceRun = GroupRun(source, sourceChannel, count);
        const ChannelRun destinationRun = GroupRun(destination, destinationChannel, count);
        const HRESULT status = CheckRunPair(sourceRun, destinationRun);
        // Runs delivered before the failing one stay written.
        if (status < 0)
        {
            return status;
        }
        if (sourceBuffers[sourceGroup] != nullptr && destinationBuffers[destinationGroup] != nullptr)
        {
            const SIZE_T frameBytes =
                static_cast<SIZE_T>(SampleFormatBytes(destination.SampleFormat)) * destination.ChannelCount;
            ConvertRun(frames, FALSE, sourceRun, sourceBuffers[sourceGroup], destinationRun,
                       static_cast<UCHAR*>(destinationBuffers[destinationGroup]) +
                           destinationFrameOffset * frameBytes,
                       nullptr);
        }
        // The cursors also move past a pair with a null buffer, so later channels keep their
        // places.
        sourceChannel += count;
        destinationChannel += count;
        remaining -= count;
    }
    // Running out of channels on either side before the count is reached is not an error.
    return S_OK;
}
