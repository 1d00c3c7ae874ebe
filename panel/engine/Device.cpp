/*
 * Builds the device module with its three leaves, hands them out through the interface getters,
 * and requires its id range to start at the root's first id.
 */
#include "Device.h"

#include <foundation/Exception.h>

#include <stdexcept>

Vosk::RCPtr<LDevice> LDevice::Create()
{
    const Vosk::RCPtr<LDevice> device(new LDevice());
    // Called on the finished object, so a derived class's override would take effect.
    device->CreateChildren();
    return device;
}

void LDevice::SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                              std::uint32_t reserved)
{
    IDevice::SetFirstParamID(parent, firstParamID, reserved);
    // With leaves present, a wrong id already throws from LVersions inside the base call.
    if (firstParamID != GetRoot()->GetFirstParamID())
    {
        Vosk::ThrowError<std::logic_error>(
            Vosk::RaiseSite{"LDevice::SetFirstParamID",
                            "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Device", 72},
            "Invalid FirstParamID");
    }
}

Vosk::RCPtr<IVersions> LDevice::GetVersions()
{
    return m_versions;
}

Vosk::RCPtr<IDriverStandardProperties> LDevice::GetDriverStandardProperties()
{
    return m_driverStandardProperties;
}

Vosk::RCPtr<IAudioStatus> LDevice::GetAudioStatus()
{
    return m_audioStatus;
}

void LDevice::CreateChildren()
{
    m_versions = LVersions::Create();
    m_driverStandardProperties = LDriverStandardProperties::Create();
    m_audioStatus = LAudioStatus::Create();
}
