/*
 * Spreads the device's id range over its three leaves and passes calls down to them.
 * SetFirstParamID gives the leaves their starting ids, and FindParamModule later uses the same
 * offsets to find the leaf for an id. The leaves are fetched through virtual getters, and a null
 * leaf is skipped.
 */
#include "ModuleInterfaces.h"

#include "ParameterTable.h"

namespace
{

// Each offset is also the end of the range before it, so the three must stay in ascending order.
constexpr std::uint32_t kVersionsOffset = DriverVersionParam;
constexpr std::uint32_t kDriverStandardPropertiesOffset = AsioPreferredBufferSizeParam;
constexpr std::uint32_t kAudioStatusOffset = StreamingStatusParam;

} // namespace

void IDevice::SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                              std::uint32_t reserved)
{
    LParameterizedModule::SetFirstParamID(parent, firstParamID, reserved);
    if (const Vosk::RCPtr<IVersions> versions = GetVersions())
    {
        versions->SetFirstParamID(this, firstParamID + kVersionsOffset, reserved);
    }
    if (const Vosk::RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
    {
        properties->SetFirstParamID(this, firstParamID + kDriverStandardPropertiesOffset, reserved);
    }
    if (const Vosk::RCPtr<IAudioStatus> status = GetAudioStatus())
    {
        status->SetFirstParamID(this, firstParamID + kAudioStatusOffset, reserved);
    }
}

LParameterizedModule* IDevice::FindParamModule(std::int32_t id)
{
    // Ids below the first wrap to large numbers and match no range. Index 1 goes to the versions,
    // 8 to the driver properties and 9 to the audio status; 11 gives null.
    const std::uint32_t index = static_cast<std::uint32_t>(id) - GetFirstParamID();
    Vosk::RCPtr<LParameterizedModule> child;
    if (index < kDriverStandardPropertiesOffset)
    {
        child = GetVersions();
    }
    else if (index < kAudioStatusOffset)
    {
        child = GetDriverStandardProperties();
    }
    else if (index < kDeviceParamCount)
    {
        child = GetAudioStatus();
    }
    // The result is a plain pointer and the local reference ends here, so the module has to be
    // kept alive by its owner.
    return child ? child->FindParamModule(id) : nullptr;
}

void IDevice::OnDeviceConnected()
{
    if (const Vosk::RCPtr<IVersions> versions = GetVersions())
    {
        versions->OnDeviceConnected();
    }
    if (const Vosk::RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
    {
        properties->OnDeviceConnected();
    }
    if (const Vosk::RCPtr<IAudioStatus> status = GetAudioStatus())
    {
        status->OnDeviceConnected();
    }
}

void IDevice::PassDownNotice()
{
    if (const Vosk::RCPtr<IVersions> versions = GetVersions())
    {
        versions->PassDownNotice();
    }
    if (const Vosk::RCPtr<IDriverStandardProperties> properties = GetDriverStandardProperties())
    {
        properties->PassDownNotice();
    }
    if (const Vosk::RCPtr<IAudioStatus> status = GetAudioStatus())
    {
        status->PassDownNotice();
    }
}

Vosk::ConstRCPtr<IVersions> IDevice::GetVersions() const
{
    // Forwards to the virtual non-const getter, so a derived class overrides one function and both
    // forms agree.
    return const_cast<IDevice*>(this)->GetVersions();
}

Vosk::ConstRCPtr<IDriverStandardProperties> IDevice::GetDriverStandardProperties() const
{
    return const_cast<IDevice*>(this)->GetDriverStandardProperties();
}

Vosk::ConstRCPtr<IAudioStatus> IDevice::GetAudioStatus() const
{
    return const_cast<IDevice*>(this)->GetAudioStatus();
}
