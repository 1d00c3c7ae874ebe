// LDevice: the engine's device module, the container of the three leaf modules.
#pragma once

#include "LeafModules.h"
#include "ModuleInterfaces.h"

class LDevice : public IDevice
{
public:
    // A device module with its children.
    static Vosk::RCPtr<LDevice> Create();

    // The IDevice behaviour, then requires the first id to be the root's FirstParamID.
    void SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                         std::uint32_t reserved) override;

    using IDevice::GetAudioStatus;
    using IDevice::GetDriverStandardProperties;
    using IDevice::GetVersions;
    Vosk::RCPtr<IVersions> GetVersions() override;
    Vosk::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
    Vosk::RCPtr<IAudioStatus> GetAudioStatus() override;

    // New leaves in place of any previous ones.
    virtual void CreateChildren();

protected:
    LDevice() = default;
    ~LDevice() override = default;

private:
    Vosk::RCPtr<LVersions> m_versions;
    Vosk::RCPtr<LDriverStandardProperties> m_driverStandardProperties;
    Vosk::RCPtr<LAudioStatus> m_audioStatus;
};
