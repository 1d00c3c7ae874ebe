// The engine's three leaf modules, which own the eleven parameters: versions (2 ids from FirstParamID + 0),
// driver-standard properties (7 from + 2) and audio status (2 from + 9). The views reuse LVersions and
// LAudioStatus as their own leaves.
#pragma once

#include "ModuleInterfaces.h"

#include <string_view>

// What tells the leaves apart: names and source paths for their error texts, the range, the defaults.
struct LeafModuleTraits
{
    std::string_view className;
    std::string_view source;
    std::uint32_t count;
    std::uint32_t offset; // from the root's FirstParamID
    int getLocalLine;
    int defaultLine;
    // The default of the parameter at that index of the parameter table.
    void (*fillDefault)(std::uint32_t index, Vosk::Variant& value);
};

// Maps a module pseudo id to one of the leaf's own descriptors. No leaf of this product claims pseudo ids,
// so it always declines.
class ModulePseudoParamMapper
{
public:
    explicit ModulePseudoParamMapper(const LParameterizedModule& module) : module(module) {}

    bool MapToOwnDescriptor(const Vosk::ParamDescriptor& pseudo, Vosk::ParamDescriptor& own) const;

    const LParameterizedModule& module;
};

template <class Interface> class LLeafModule : public Interface
{
public:
    // Stores the values, then requires the first id to be the root's FirstParamID plus the leaf's offset.
    void SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                         std::uint32_t reserved) override;
    // Own ids only.
    void GetParamValueLocal(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor) override;
    // -1 for a negative id outside the module pseudo range and for ids of other modules; a module pseudo id
    // goes to the device unless it came from there (1); an own id climbs to the root.
    std::int32_t SetParamValueLocal(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value,
                                    bool fromDevice) override;
    // Own ids only.
    void GetParamValueDefault(Vosk::Variant& value, std::int32_t id) override;
    virtual void CreateChildren() {}

protected:
    explicit LLeafModule(const LeafModuleTraits& traits)
        : Interface(traits.count), m_traits(traits), m_mapper(*this)
    {
    }
    ~LLeafModule() override = default;

private:
    bool IsOwnId(std::int32_t id) const;

    const LeafModuleTraits& m_traits;
    ModulePseudoParamMapper m_mapper;
};

class LVersions : public LLeafModule<IVersions>
{
public:
    static Vosk::RCPtr<LVersions> Create();

protected:
    LVersions();
    ~LVersions() override = default;
};

class LDriverStandardProperties : public LLeafModule<IDriverStandardProperties>
{
public:
    static Vosk::RCPtr<LDriverStandardProperties> Create();

protected:
    LDriverStandardProperties();
    ~LDriverStandardProperties() override = default;
};

class LAudioStatus : public LLeafModule<IAudioStatus>
{
public:
    static Vosk::RCPtr<LAudioStatus> Create();

protected:
    LAudioStatus();
    ~LAudioStatus() override = default;
};
