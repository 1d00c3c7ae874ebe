// The router's attachment of one capture pin or of the ASIO client: the device's input converted straight
// into the client's buffers for the current period, and the surplus into the node's own overflow ring.
#pragma once

#include "router/RouterNodes.h"
#include "engine/BufferAllocator.h"
#include "engine/ChannelBufferManager.h"
#include "model/DeviceConfig.h"

// filled of a node that has no period open.
constexpr ULONG CLIENT_NO_PERIOD = 0xFFFFFFFF;

class ClientNode : public RouterPoolObject
{
public:
    static constexpr ULONG MinRingFrames = 388;

    explicit ClientNode(ClientNodeOwner* owner);
    virtual ~ClientNode() = default;
    ClientNode(const ClientNode&) = delete;
    ClientNode& operator=(const ClientNode&) = delete;

    // Primary interface. Detaching closes the period, empties the ring and unpositions the node.
    virtual VOID SetAttached(bool attached);

    // channelCount 0 takes every input channel, one buffer per channel; otherwise one interleaved buffer.
    // E_FAIL while attached.
    HRESULT Configure(const DeviceConfigRecord& record, ULONG bufferFrames, ULONG bytesPerSample,
                      ULONG channelCount, ULONG firstChannel);
    // 0, 1 (nothing to deliver) or E_FAIL.
    HRESULT PushInput(ULONG frames, PVOID const* inputBuffers, ULONG configId);
    // The client has consumed its period and supplies the next buffers; bufferFrames 0 keeps the size.
    // E_FAIL when unconfigured or when the current period is not complete.
    HRESULT NextBuffer(PVOID const* buffers, ULONG bufferFrames);
    // Frees the ring; the node must be detached.
    VOID ReleaseRing();

    bool IsAttached();
    ULONG BufferFrames();
    ULONG Filled();
    ULONG DroppedFrames();
    ULONG RingFill();
    // Frames the client still lacks for its period, never below 1.
    LONG FramesLacking();
    // Frames received that no completed period holds yet: the open period's, the ring's and the dropped ones.
    ULONG Backlog();
    // The router position of a node that waits for one, then the owner's output position; -1 unset.
    LONG Position();
    VOID SetPosition(LONG position);

    ClientNodeOwner* const Owner;
    const ULONG Magic;
    // Maintained by the owner; cleared on detach.
    ULONG64 PositionCounter;

protected:
    friend class StreamRouter;

    VOID ClearFields();

    KSPIN_LOCK m_Lock;
    KSPIN_LOCK m_PushLock;
    LONG m_Generation;
    bool m_Attached;
    PVOID m_ClientBuffers[MAX_CHANNEL_GROUPS];
    ULONG m_BufferFrames;
    ULONG m_ClientFormat;
    ULONG m_ChannelCount;
    bool m_ExplicitChannels;
    ULONG m_FirstChannel;
    LONG m_Position;
    ULONG m_Filled;
    PoolAllocator m_RingAllocator;
    ChannelBufferManager m_Ring;
    ClientNode* m_Next;
    ChannelGroup m_InputGroups[MAX_CHANNEL_GROUPS];
    ULONG m_InputGroupCount;
    ChannelGroup m_RingGroups[MAX_CHANNEL_GROUPS];
    ULONG m_RingGroupCount;
    bool m_WaitForPosition;
    ULONG m_DroppedFrames;
};

// The ASIO client's node: positioned by the router before it receives data, and attached or detached under
// an interlocked flag of its own.
class AsioClientNode final : public ClientNode
{
public:
    explicit AsioClientNode(ClientNodeOwner* owner);
    VOID SetAttached(bool attached) override;

private:
    LONG volatile m_AttachFlag;
};
