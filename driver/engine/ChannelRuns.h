// Channel runs of channel groups: finding the enabled channels of a group, pairing the enabled channels of
// two group lists, and converting between two group lists without a ring (input delivery into client
// buffers).
#pragma once

#include "engine/SampleFormat.h"

// A list of channel groups, each stored interleaved in a buffer of its own.
struct ChannelGroupList
{
    ULONG Count;
    const ChannelGroup* Groups;
};

// Total channels of the groups, and whether any group reserves channels.
ULONG TotalChannels(const ChannelGroupList& groups);
bool HasReservedChannels(const ChannelGroupList& groups);
bool SameGroups(const ChannelGroupList& a, const ChannelGroupList& b);

// Finds the first enabled channel of the group at or after from, and the number of consecutive enabled
// channels from it. False when there is none.
bool NextChannelRun(const ChannelGroup& group, ULONG from, ULONG* first, ULONG* count);

// Moves (sourceGroup, sourceChannel) to the next source run and (destinationGroup, destinationChannel) to the
// next destination run, crossing group boundaries on both sides; count is the shorter of the two runs. False
// when either side has no run left.
bool PairChannelRuns(const ChannelGroupList& sourceGroups, const ChannelGroupList& destinationGroups,
                     ULONG* sourceGroup, ULONG* sourceChannel, ULONG* destinationGroup,
                     ULONG* destinationChannel, ULONG* count);

// Maps a channel counted across all groups of the list to its group and the channel within it. A channel
// beyond the list gives the group count.
VOID LocateChannel(const ChannelGroupList& groups, ULONG channel, ULONG* group, ULONG* channelInGroup);

// E_INVALIDARG unless the two runs have the same channel count and each lies within its stride.
HRESULT CheckRunPair(const ChannelRun& source, const ChannelRun& destination);

// The run of count channels from first within a group.
inline ChannelRun GroupRun(const ChannelGroup& group, ULONG first, ULONG count)
{
    return {group.SampleFormat, group.ChannelCount, first, count};
}

// Converts channelCount channels from sourceChannel of the source groups into the destination groups (from
// their first channel), overwriting, frames frames, at destinationFrameOffset frames into each destination
// buffer. Null buffers are skipped. Returns 0 or the first failing conversion's status.
HRESULT DeliverGroups(ULONG frames, ULONG channelCount, const ChannelGroupList& sourceGroups,
                      const VOID* const* sourceBuffers, ULONG sourceChannel,
                      const ChannelGroupList& destinationGroups, VOID* const* destinationBuffers,
                      ULONG destinationFrameOffset);
