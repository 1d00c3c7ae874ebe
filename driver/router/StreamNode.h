// The router's attachment of one render pin: the pin's queued chunk, when it is due, and where in the
// engine's rings it goes.
#pragma once

#include "router/RouterNodes.h"

class StreamNode : public RouterPoolObject
{
public:
    explicit StreamNode(StreamNodeOwner* owner);

    // Sets the chunk format (under the node lock) for the configuration generation.
    VOID SetFormat(LONG generation, ULONG format, ULONG channelCount, bool interleaved, ULONG firstChannel);
    // Waits for a write in progress, then starts or stops the node; stopping unpositions it and drops a
    // pending chunk.
    VOID SetRunning(bool running);
    bool IsRunning();
    bool TakeDiscontinuity();
    LONG Position();

    StreamNodeOwner* const Owner;
    const ULONG Magic;

private:
    friend class StreamRouter;

    KSPIN_LOCK m_Lock;
    LONG volatile m_Busy;
    LONG m_Generation;
    bool m_Running;
    const VOID* const* m_Buffers;
    ULONG m_Frames;
    ULONG m_Format;
    ULONG m_ChannelCount;
    bool m_Interleaved;
    ULONG m_FirstChannel;
    LONG m_Position;
    LONG m_FramesNeeded;
    bool m_Pending;
    bool m_Discontinuity;
    StreamNode* m_Next;
};
