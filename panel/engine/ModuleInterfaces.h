// The interfaces of the device branch of a parameter-module tree. The engine's modules implement them, and
// so do the views: the device view is an IDevice, the driver-standard-properties panel an
// IDriverStandardProperties, and both trees receive the same values by id.
#pragma once

#include "ParameterizedModule.h"

class IVersions : public LParameterizedModule
{
protected:
    using LParameterizedModule::LParameterizedModule;
    ~IVersions() override = default;
};

class IDriverStandardProperties : public LParameterizedModule
{
protected:
    using LParameterizedModule::LParameterizedModule;
    ~IDriverStandardProperties() override = default;
};

class IAudioStatus : public LParameterizedModule
{
protected:
    using LParameterizedModule::LParameterizedModule;
    ~IAudioStatus() override = default;
};

// A container of the three leaves: versions at FirstParamID + 0, driver-standard properties at + 2, audio
// status at + 9.
class IDevice : public LParameterizedModule
{
public:
    // Stores its own values, then hands this module and the children's first ids to the children.
    void SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                         std::uint32_t reserved) override;
    // The child whose range holds the id, asked for its own answer; null outside the eleven ids.
    LParameterizedModule* FindParamModule(std::int32_t id) override;
    void OnDeviceConnected() override;
    void PassDownNotice() override;

    // The children under their interface types, or null.
    virtual Vosk::ConstRCPtr<IVersions> GetVersions() const;
    virtual Vosk::RCPtr<IVersions> GetVersions() = 0;
    virtual Vosk::ConstRCPtr<IDriverStandardProperties> GetDriverStandardProperties() const;
    virtual Vosk::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() = 0;
    virtual Vosk::ConstRCPtr<IAudioStatus> GetAudioStatus() const;
    virtual Vosk::RCPtr<IAudioStatus> GetAudioStatus() = 0;

protected:
    IDevice() : LParameterizedModule(0) {}
    ~IDevice() override = default;
};
