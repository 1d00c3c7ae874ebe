// What the router's nodes tell their owners, and the pool placement that every engine object handed between
// the driver's components uses.
#pragma once

#include "PoolTags.h"
#include "engine/EngineResult.h"

// Engine objects handed between components carry this magic value.
constexpr ULONG ENGINE_NODE_MAGIC = 0xABCD1234;

// Non-paged pool placement for kernel objects; allocation failure answers null.
class RouterPoolObject
{
public:
    static void* operator new(SIZE_T bytes) noexcept
    {
        return ExAllocatePoolWithTag(NonPagedPool, bytes, TagObject);
    }
    static void operator delete(void* memory)
    {
        if (memory != nullptr)
        {
            ExFreePoolWithTag(memory, TagObject);
        }
    }
};

class StreamNode;
class ClientNode;

// The render pin behind a StreamNode; operations in slot order.
class StreamNodeOwner
{
public:
    virtual VOID OnChunkConsumed(StreamNode* node) = 0;
    virtual VOID OnConfigurationChanged(StreamNode* node, ULONG configId) = 0;
    // kind 1: the stream lost time: a chunk came too late and was dropped, or the node fell too far behind
    // the device and starts afresh at the write-ahead position.
    virtual VOID OnGlitch(StreamNode* node, ULONG kind) = 0;
    virtual VOID OnNotify(ULONG code) = 0;

protected:
    ~StreamNodeOwner() = default;
};

// Flag of ClientNodeOwner::OnNotify: the node's ring overflowed.
constexpr ULONG CLIENT_NOTIFY_OVERFLOW = 2;
// Flag of ClientNodeOwner::OnNotify: the device could not start its stream, so no period comes; the owner
// sets up again (an ASIO client's reset request).
constexpr ULONG CLIENT_NOTIFY_START_FAILED = 0x20;
// Code of StreamNodeOwner::OnNotify and the sink's OnRouterConfigurationChanged: the device could not start
// its stream.
constexpr ULONG ROUTER_NOTIFY_START_FAILED = 3;

// The capture pin or ASIO client channel behind a ClientNode; operations in slot order.
class ClientNodeOwner
{
public:
    virtual VOID OnPeriodComplete(ClientNode* node) = 0;
    virtual VOID OnConfigurationChanged(ClientNode* node, ULONG configId) = 0;
    // flags 2: the ring overflowed; otherwise the period flags of the router.
    virtual VOID OnNotify(ClientNode* node, ULONG flags) = 0;

protected:
    ~ClientNodeOwner() = default;
};

// The device context's side of the router; operations in slot order.
class StreamRouterSink
{
public:
    virtual VOID OnRouterConfigurationChanged(ULONG flag) = 0;
    virtual VOID OnSampleRateApplied(ULONG rate) = 0;

protected:
    ~StreamRouterSink() = default;
};

// Writes a finished output period of the ASIO client into the engine's rings; lag as the engine's
// WriteOutput takes it.
class OutputWriter
{
public:
    virtual HRESULT WriteOutput(LONG* position, const VOID* const* buffers, ULONG frames, ULONG format,
                                ULONG channelCount, ULONG firstChannel, ULONG lag) = 0;

protected:
    ~OutputWriter() = default;
};
