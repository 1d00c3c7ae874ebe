// The host's buffers: created as one zeroed block per channel (two halves of 32-bit samples), handed to every
// open device as its buffer tables, and disposed of again.
#include "AsioComObject.h"

#include "DriverPropertyClient.h"

#include <new>

namespace tessel::asio
{

namespace
{

// The largest half a host may ask for: beyond every size a device accepts, and far from overflowing the byte
// counts of the buffer tables.
constexpr AsioLong kMaxBufferFrames = 1 << 20;

} // namespace

void AsioComObject::BufferedChannels::Clear()
{
    for (int i = 0; i < count; ++i)
        block[i].reset();
    count = 0;
}

bool AsioComObject::BufferedChannels::Contains(AsioLong hostChannel) const
{
    for (int i = 0; i < count; ++i)
    {
        if (channel[i] == hostChannel)
            return true;
    }
    return false;
}

AsioError AsioComObject::createBuffers(AsioBufferInfo* bufferInfos, AsioLong numChannels, AsioLong bufferSize,
                                       AsioCallbacks* callbacks)
{
    // The running stream plays from the buffers it has: a host disposes of them (or stops) first.
    if (running_)
        return ASE_InvalidMode;
    // Buffers of an earlier call are given back first, whatever refuses this call: the devices map one set
    // at a time, and a refused call leaves no buffers.
    DisposeBuffersImpl();
    if (bufferInfos == nullptr || numChannels <= 0 || bufferSize <= 0 || bufferSize > kMaxBufferFrames ||
        callbacks == nullptr)
        return ASE_InvalidParameter;
    callbacks_ = callbacks;
    bufferSize_ = bufferSize;

    for (DeviceSlot& slot : slots_)
    {
        if (slot.open && !PropSetBufferSize(slot.handle, static_cast<std::uint32_t>(bufferSize)))
            return ASE_InvalidParameter;
    }
    for (DeviceSlot& slot : slots_)
    {
        std::uint32_t frames = 0;
        if (slot.open &&
            (!PropGetBufferSize(slot.handle, frames) || frames != static_cast<std::uint32_t>(bufferSize)))
            return ASE_InvalidParameter;
    }

    CriticalSectionLock lock(devicesLock_);
    const AsioLong inputTotal = static_cast<AsioLong>(inputTotal_);
    const AsioLong outputTotal = static_cast<AsioLong>(outputTotal_);
    lock.Unlock();
    everCreatedBuffers_ = true;
    bool allocationFailed = false;
    for (AsioLong i = 0; i < numChannels; ++i)
    {
        AsioBufferInfo& info = bufferInfos[i];
        BufferedChannels& list = info.isInput != 0 ? inputBuffers_ : outputBuffers_;
        const AsioLong total = info.isInput != 0 ? inputTotal : outputTotal;
        // A channel out of range, or asked for twice, gets no buffers at all.
        if (info.channelNum < 0 || info.channelNum >= total || list.Contains(info.channelNum) ||
            list.count >= total)
        {
            DisposeBuffersImpl();
            return ASE_InvalidParameter;
        }
        const int at = list.count++;
        list.channel[at] = info.channelNum;
        list.block[at].reset(new (std::nothrow) AsioLong[static_cast<std::size_t>(bufferSize) * 2]());
        info.buffers[0] = list.block[at].get();
        info.buffers[1] = list.block[at] != nullptr ? list.block[at].get() + bufferSize : nullptr;
        allocationFailed = allocationFailed || list.block[at] == nullptr;
    }
    if (allocationFailed)
    {
        DisposeBuffersImpl();
        return ASE_NoMemory;
    }

    // Time information: the host says whether it takes bufferSwitchTimeInfo.
    timeRecord_ = AsioTime{};
    softwareFrames_ = 0;
    timeInfoMode_ = HostMessage(kAsioSupportsTimeInfo, 0) != 0;
    if (timeInfoMode_)
    {
        timeRecord_.timeInfo.speed = 1.0;
        timeRecord_.timeInfo.sampleRate = sampleRate_;
        timeRecord_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        timeRecord_.timeCode.speed = 1.0;
        timeRecord_.timeCode.flags = 3;
    }

    const AsioError mapped = MapBuffers();
    if (mapped != ASE_OK)
        DisposeBuffersImpl();
    return mapped;
}

AsioError AsioComObject::MapBuffers()
{
    CriticalSectionLock lock(devicesLock_);
    const int inputMapCount = inputMapCount_;
    const int outputMapCount = outputMapCount_;
    const ChannelMapEntry* const inputMap = inputMap_;
    const ChannelMapEntry* const outputMap = outputMap_;
    AsioError result = ASE_OK;
    const std::uint32_t halfBytes = static_cast<std::uint32_t>(bufferSize_.load()) * sizeof(AsioLong);
    for (int s = 0; s < deviceCount_ && result == ASE_OK; ++s)
    {
        if (!slots_[s].open)
            continue;
        // One table per direction, rebuilt from the lists: the device's channels in its own numbering, at
        // most twenty, the channels without buffers left null.
        for (bool input : {true, false})
        {
            HostBufferTable table = {};
            table.HalfBytes = halfBytes;
            const BufferedChannels& list = input ? inputBuffers_ : outputBuffers_;
            const ChannelMapEntry* map = input ? inputMap : outputMap;
            for (int i = 0; i < list.count; ++i)
            {
                const AsioLong global = list.channel[i];
                if (global >= (input ? inputMapCount : outputMapCount))
                    continue;
                const ChannelMapEntry& entry = map[global];
                if (entry.slot != s || entry.deviceChannel >= AsioMaxChannels)
                    continue;
                table.Buffers[entry.deviceChannel][0] = reinterpret_cast<ULONG_PTR>(list.block[i].get());
                table.Buffers[entry.deviceChannel][1] =
                    reinterpret_cast<ULONG_PTR>(list.block[i].get() + bufferSize_.load());
            }
            const bool sent = input ? PropSetInputBuffers(slots_[s].handle, table)
                                    : PropSetOutputBuffers(slots_[s].handle, table);
            if (!sent)
                result = ASE_HWMalfunction;
        }
    }
    return result;
}

AsioError AsioComObject::disposeBuffers()
{
    DisposeBuffersImpl();
    return ASE_OK;
}

void AsioComObject::DisposeBuffersImpl()
{
    stop();
    // The devices let go of the buffers before they are freed.
    for (DeviceSlot& slot : slots_)
    {
        if (!slot.open)
            continue;
        PropReleaseInputBuffers(slot.handle);
        PropReleaseOutputBuffers(slot.handle);
    }
    inputBuffers_.Clear();
    outputBuffers_.Clear();
}

} // namespace tessel::asio
