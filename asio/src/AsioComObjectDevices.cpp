// The driver object's devices: discovery through the device-control client library and the registry, opening
// and setting up, late arrivals reported by the library, and the channel maps.
#include "AsioComObject.h"

#include "DriverPropertyClient.h"

#include <algorithm>

namespace tessel::asio
{

namespace
{

// The library's connection notification: parameter id -2 with a Bool that is true when the device connected.
constexpr std::int32_t kConnectionParamId = -2;
// Sources asked for when the constructor refreshes the clock-source list.
constexpr AsioLong kInitialClockSources = 5;

} // namespace

int AsioComObject::FindDevices()
{
    Vosk::Variant list;
    if (slots_[0].client->FindDevices(nullptr, 0, &list) < 0 || list.GetType() != Vosk::VariantList)
        return 0;
    int taken = 0;
    const std::int32_t items = list.GetListCount();
    for (std::int32_t i = 0; i < items && taken < kMaxDeviceSlots; ++i)
    {
        Vosk::Variant item;
        if (list.GetListItem(i, item) != 0)
            continue;
        std::uint8_t block[kDeviceInfoBlockBytes] = {};
        if (slots_[0].client->GetDeviceInfo(&item, block) < 0)
            continue;
        DeviceSlot& slot = slots_[taken];
        // A device without an instance key (or without LastPath) cannot be opened: the next one takes the
        // slot.
        if (!ReadLastPath(block, slot.path))
            continue;
        slot.identity.Assign(item);
        ++taken;
    }
    return taken;
}

int AsioComObject::OpenDevices()
{
    if (!callQueue_.Start())
        return 0;
    for (DeviceSlot& slot : slots_)
        slot.open = false;
    deviceCount_ = FindDevices();
    if (deviceCount_ == 0)
        return 0;

    bool anyOpen = false;
    for (int i = 0; i < deviceCount_; ++i)
    {
        DeviceSlot& slot = slots_[i];
        if (slot.handle.Open(slot.path))
        {
            if (!PropGetDeviceInfo(slot.handle, slot.info))
                slot.info = {};
            if (slot.info.InputChannelCount == 0 && slot.info.OutputChannelCount == 0)
            {
                slot.handle.Release();
                continue;
            }
            slot.inputs = slot.info.InputChannelCount;
            slot.outputs = slot.info.OutputChannelCount;
            slot.open = true;
            anyOpen = true;
            mainSlot_ = slots_[0].open ? 0 : i;
        }
        // A device that does not open now is reported by the library when it connects.
        slot.client->ConnectDevice(&slot.identity, &AsioComObject::OnDeviceNotification, this);
    }
    if (!anyOpen)
        return 0;

    AsioSampleRate rate = 0;
    if (getSampleRate(&rate) != ASE_OK)
        return 0;
    sampleRate_ = rate;
    for (int i = 0; i < deviceCount_; ++i)
    {
        if (slots_[i].open && !PropSetSampleRate(slots_[i].handle, static_cast<std::uint32_t>(rate)))
        {
            slots_[i].open = false;
            return 0;
        }
    }

    deviceBufferSize_ = 0;
    for (int i = 0; i < deviceCount_; ++i)
    {
        std::uint32_t frames = 0;
        if (slots_[i].open && PropGetBufferSize(slots_[i].handle, frames))
            deviceBufferSize_ = std::max(deviceBufferSize_, frames);
        // Buffer events an earlier client left behind are dropped.
        if (slots_[i].open)
            PropReleaseBufferEvents(slots_[i].handle);
    }
    BuildChannelMaps();

    AsioClockSource clocks[kInitialClockSources];
    AsioLong count = kInitialClockSources;
    getClockSources(clocks, &count);

    SetMonitorParamB(false, true, true);
    SetMonitorParamA(false, true);
    return 1;
}

void AsioComObject::BuildChannelMaps()
{
    inputTotal_ = 0;
    outputTotal_ = 0;
    inputMapCount_ = 0;
    outputMapCount_ = 0;
    for (int i = 0; i < deviceCount_; ++i)
    {
        if (slots_[i].open)
            AppendChannels(i);
    }
}

void AsioComObject::AppendChannels(int slotIndex)
{
    const DeviceSlot& slot = slots_[slotIndex];
    // The maps hold 80 channels per direction; channels beyond them are not offered to the host.
    for (std::uint32_t c = 0; c < slot.inputs && inputMapCount_ < kMaxChannels; ++c)
        inputMap_[inputMapCount_++] = ChannelMapEntry{slotIndex, c};
    for (std::uint32_t c = 0; c < slot.outputs && outputMapCount_ < kMaxChannels; ++c)
        outputMap_[outputMapCount_++] = ChannelMapEntry{slotIndex, c};
    inputTotal_ = static_cast<std::uint32_t>(inputMapCount_);
    outputTotal_ = static_cast<std::uint32_t>(outputMapCount_);
}

bool AsioComObject::CheckDriverVersion()
{
    for (DeviceSlot& slot : slots_)
    {
        if (!slot.open)
            continue;
        VersionRecord version;
        return PropGetVersion(slot.handle, version) && version.DriverVersion[0] != 0;
    }
    return true;
}

bool AsioComObject::OpenLateDevice(int slotIndex)
{
    if (slotIndex >= deviceCount_)
        return false;
    DeviceSlot& slot = slots_[slotIndex];
    if (slot.open || !slot.handle.Open(slot.path))
        return false;
    if (!PropGetDeviceInfo(slot.handle, slot.info))
        slot.info = {};
    slot.inputs = slot.info.InputChannelCount;
    slot.outputs = slot.info.OutputChannelCount;
    slot.open = true;
    // The host's numbers of the channels it already has never change: the late device's come after them.
    AppendChannels(slotIndex);
    return true;
}

void AsioComObject::OnDeviceNotification(void* context, const Vosk::Variant* device,
                                         const Vosk::Variant* results)
{
    if (context != nullptr && device != nullptr && results != nullptr)
        static_cast<AsioComObject*>(context)->HandleDeviceNotification(*device, *results);
}

void AsioComObject::HandleDeviceNotification(const Vosk::Variant& device, const Vosk::Variant& results)
{
    bool opened = false;
    CriticalSectionLock lock(devicesLock_);
    // Nothing opens while the object is going away, nor after the devices were closed for a removal: the host
    // has been asked to reset and will create a new driver object.
    if (!closing_ && !removalHandled_)
    {
        const std::int32_t items = results.GetListCount();
        for (std::int32_t i = 0; i < items; ++i)
        {
            Vosk::Variant first;
            Vosk::Variant third;
            std::int32_t id = -1;
            if (results.GetListItemTriple(i, first, id, third) != 0 || id != kConnectionParamId ||
                !first.ToBool())
                continue;
            for (int s = 0; s < deviceCount_; ++s)
            {
                if (!slots_[s].open && slots_[s].identity.Equals(device))
                {
                    opened = OpenLateDevice(s) || opened;
                    break;
                }
            }
        }
    }
    lock.Unlock();
    if (opened)
        HostMessage(kAsioResetRequest, 0);
}

} // namespace tessel::asio
