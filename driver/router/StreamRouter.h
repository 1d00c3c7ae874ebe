// The stream router of one device: hands every input period of the audio engine to the streaming clients
// (render pins through StreamNodes, capture pins and the ASIO client through ClientNodes) and starts and
// stops USB streaming through the engine as the first client arrives and the last one leaves.
//
// Lock order (outer first, inside the engine's process lock): list lock, active lock, a ClientNode's push
// lock, the node's lock; the engine's config lock inside any of them. Owners are called with the router's
// locks held but never with a node lock held.
#pragma once

#include "router/ClientNode.h"
#include "router/StreamNode.h"
#include "engine/AudioEngine.h"

class StreamRouter final : public EngineRouter, public OutputWriter, public RouterPoolObject
{
public:
    // Registers itself as the engine's router and copies the engine's configuration.
    explicit StreamRouter(AudioEngine* engine);
    ~StreamRouter();
    StreamRouter(const StreamRouter&) = delete;
    StreamRouter& operator=(const StreamRouter&) = delete;

    VOID SetSink(StreamRouterSink* sink);

    // EngineRouter
    VOID OnConfigurationChange(const DeviceConfigRecord& record) override;
    LONG DistributePeriod(ULONG configId, PVOID* inputBuffers, ULONG frames, ULONG position,
                          ULONG flags) override;
    VOID NotifySampleRateApplied(ULONG configId, ULONG rate) override;
    bool IsRunning() override;
    VOID Notify(ULONG code, ULONG value1, ULONG value2) override;

    // OutputWriter: AudioEngine::WriteOutput with the router's configuration id.
    HRESULT WriteOutput(LONG* position, const VOID* const* buffers, ULONG frames, ULONG format,
                        ULONG channelCount, ULONG firstChannel, ULONG lag = 0) override;

    StreamNode* CreateStreamNode(StreamNodeOwner* owner);
    VOID DestroyStreamNode(StreamNode* node);
    // 0 written, E_PENDING (queued for a later period; also a chunk handed after it was due that came too
    // late for its place, for which the node starts afresh), -1, -2 (as WriteOutput), E_FAIL (a chunk is
    // pending).
    HRESULT StartStreamNode(StreamNode* node);
    // 0, or 1 when the node was not running.
    HRESULT StopStreamNode(StreamNode* node);
    // E_FAIL while a chunk is pending; frames 0 keeps the previous frame count.
    HRESULT SetStreamBuffer(StreamNode* node, const VOID* const* buffers, ULONG frames);

    // A node with wait-for-position set, for the ASIO client channel.
    ClientNode* CreateClientNode(ClientNodeOwner* owner);
    // Links a node a capture pin allocated itself.
    VOID AddClientNode(ClientNode* node);
    VOID DestroyClientNode(ClientNode* node);
    VOID ReleaseClientNode(ClientNode* node);
    // 0, 1 (already in that state) or E_FAIL (buffer below the configuration's minimum).
    HRESULT AttachClient(ClientNode* node, bool attach);

    bool IsActive();
    ULONG RequestSampleRate(ULONG* configId, ULONG rateIndex);
    VOID GetConfig(DeviceConfigRecord* record);

private:
    // handedOverdue: the writer handed the chunk at or after its due time (StartStreamNode); such a chunk
    // that comes too late leaves the node unpositioned and answers E_PENDING, for the caller to queue it.
    HRESULT ProcessStreamNode(StreamNode* node, bool handedOverdue);
    // Detaches an attached client node of a stale configuration (active lock held); true when it was
    // the last active node.
    bool DetachStaleClient(ClientNode* node);
    VOID UnlinkClientNode(ClientNode* node);
    ULONG ConfigId();

    AudioEngine* m_Engine;
    StreamRouterSink* m_Sink;
    KSPIN_LOCK m_ListLock;
    KSPIN_LOCK m_ActiveLock;
    KSPIN_LOCK m_ConfigLock;
    DeviceConfigRecord m_Config;
    ClientNode* m_Clients;
    StreamNode* m_Streams;
    LONG volatile m_ActiveCount;
};
