/*
 * Implements the behaviour shared by the three leaf modules as one template, with a traits record
 * supplying what differs: names, id range, error positions and defaults. Ids arrive as absolute
 * numbers and are checked against the leaf's range, which starts at the root's first id plus the
 * leaf's offset. SetFirstParamID must therefore have run before values are read or set. Reads
 * outside the range throw, while writes outside it return -1, and module pseudo ids are forwarded
 * to the communication interface.
 */
#include "LeafModules.h"

#include "ParameterTable.h"
#include "RootModule.h"

#include <foundation/Exception.h>

#include <stdexcept>
#include <string>

using Vosk::ParamDescriptor;
using Vosk::Variant;

namespace
{

constexpr int kSetFirstParamIDLine = 72;

Variant Int32(std::int32_t number)
{
    Variant value;
    value.SetInt32(number);
    return value;
}

Variant List(const Variant* elements, std::size_t count)
{
    Variant value;
    value.SetList(elements, count);
    return value;
}

// The values a leaf gives until the device has answered.
void FillDeviceParamDefault(std::uint32_t index, Variant& value)
{
    // Whatever the caller passed in is dropped first, so an index without a case, such as a
    // version text, yields an empty value.
    value.Clear();
    switch (index)
    {
    case AsioPreferredBufferSizeParam:
        value.SetInt32(256);
        break;
    case AsioBufferSizesParam:
    {
        // Minimum, maximum, granularity.
        const Variant sizes[] = {Int32(64), Int32(4096), Int32(32)};
        value = List(sizes, 3);
        break;
    }
    case SampleRateParam:
        value.SetDouble(44100.0);
        break;
    case SampleRatesAvailableParam:
    {
        // Two leading entries, then the rates.
        Variant locked;
        locked.SetBool(false);
        Variant rate;
        rate.SetDouble(44100.0);
        const Variant rates[] = {Int32(0), locked, rate};
        value = List(rates, 3);
        break;
    }
    case ClockSourceParam:
        value.SetInt32(0);
        break;
    case ClockSourcesAvailableParam:
    {
        // One entry: the internal clock (code 0) and 'spdf', first character in the high byte.
        const Variant entry[] = {Int32(0), Int32(0x73706466)};
        // The entry is wrapped once more because the parameter is a list of clocks: the result is
        // a list holding one two-element list, not the two numbers side by side.
        const Variant clock = List(entry, 2);
        value = List(&clock, 1);
        break;
    }
    case ClockValidParam:
        value.SetBool(true);
        break;
    case StreamingStatusParam:
    case Ac3StatusParam:
        value.SetBool(false);
        break;
    default: // the version texts stay empty
        break;
    }
}

// The modules keep a reference to their traits, not a copy, so these records need to live as long
// as any module; at namespace scope they do.
const LeafModuleTraits kVersionsTraits{"LVersions",
                                       "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Versions",
                                       2,
                                       DriverVersionParam,
                                       96,
                                       224,
                                       &FillDeviceParamDefault};
const LeafModuleTraits kDriverStandardPropertiesTraits{
    "LDriverStandardProperties",
    "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties",
    7,
    AsioPreferredBufferSizeParam,
    121,
    320,
    &FillDeviceParamDefault};
const LeafModuleTraits kAudioStatusTraits{"LAudioStatus",
                                          "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus",
                                          2,
                                          StreamingStatusParam,
                                          96,
                                          224,
                                          &FillDeviceParamDefault};

// Joins class and method for the error's origin, for example "LVersions::GetParamValueLocal", so
// the shared template still reports the leaf concerned.
[[noreturn]] void ThrowLogicError(const LeafModuleTraits& traits, const char* method, int line,
                                  std::string_view detail = {})
{
    const std::string function = std::string(traits.className) + "::" + method;
    Vosk::ThrowError<std::logic_error>(Vosk::RaiseSite{function, traits.source, line}, detail);
}

} // namespace

bool ModulePseudoParamMapper::MapToOwnDescriptor(const ParamDescriptor&, ParamDescriptor&) const
{
    return false;
}

template <class Interface> bool LLeafModule<Interface>::IsOwnId(std::int32_t id) const
{
    // One unsigned comparison checks both ends. With 7 ids starting at F + 2, id F + 8 gives 6 and
    // belongs; F + 9 gives 7 and does not; F + 1 wraps to 4294967295 and is refused too.
    return static_cast<std::uint32_t>(id) - this->GetFirstParamID() < m_traits.count;
}

template <class Interface>
void LLeafModule<Interface>::SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                                             std::uint32_t reserved)
{
    LParameterizedModule::SetFirstParamID(parent, firstParamID, reserved);
    // Checked after the base call has stored the values, so a module that throws here already
    // holds the wrong id.
    if (firstParamID != this->GetRoot()->GetFirstParamID() + m_traits.offset)
    {
        ThrowLogicError(m_traits, "SetFirstParamID", kSetFirstParamIDLine, "Invalid FirstParamID");
    }
}

template <class Interface>
void LLeafModule<Interface>::GetParamValueLocal(Variant& value, const ParamDescriptor& descriptor)
{
    if (!IsOwnId(descriptor.id))
    {
        ThrowLogicError(m_traits, "GetParamValueLocal", m_traits.getLocalLine);
    }
    LParameterizedModule::GetParamValueLocal(value, descriptor);
}

template <class Interface>
std::int32_t LLeafModule<Interface>::SetParamValueLocal(const ParamDescriptor& descriptor,
                                                        const Variant& value, bool fromDevice)
{
    // Must come before the test for negative ids, which would otherwise turn pseudo ids away with
    // -1.
    if (IsModulePseudoParam(descriptor.id))
    {
        // A value that came from the device is not sent back to it, which would make it go round
        // in a circle.
        if (!fromDevice)
        {
            // The root may be of another kind or have no communication interface; then nothing is
            // sent.
            if (auto* root = dynamic_cast<LRootModule*>(this->GetRoot()))
            {
                if (const Vosk::RCPtr<LDeviceCommunicationInterface> communication =
                        root->GetCommunicationInterface())
                {
                    communication->SetParamValue(descriptor, value);
                }
            }
        }
        ParamDescriptor own;
        m_mapper.MapToOwnDescriptor(descriptor, own);
        // The answer is 1 whether or not anything was sent, and the result of the send is not
        // passed on.
        return 1;
    }
    if (descriptor.id < 0 || !IsOwnId(descriptor.id))
    {
        return -1;
    }
    // The base class works on copies, so a change to the caller's objects during the call cannot
    // alter the id or value being set.
    const ParamDescriptor descriptorCopy = descriptor;
    const Variant valueCopy = value;
    return LParameterizedModule::SetParamValueLocal(descriptorCopy, valueCopy, fromDevice);
}

template <class Interface> void LLeafModule<Interface>::GetParamValueDefault(Variant& value, std::int32_t id)
{
    if (!IsOwnId(id))
    {
        ThrowLogicError(m_traits, "GetParamValueDefault", m_traits.defaultLine);
    }
    // Turns the absolute id into an index of the whole parameter table. For the driver properties,
    // starting at F + 2, id F + 5 gives 3 + 2 = 5.
    m_traits.fillDefault(static_cast<std::uint32_t>(id) - this->GetFirstParamID() + m_traits.offset, value);
}

// The template's bodies exist only in this source file, so each interface used as a leaf needs its
// instantiation here; without it, other sources fail to link.
template class LLeafModule<IVersions>;
template class LLeafModule<IDriverStandardProperties>;
template class LLeafModule<IAudioStatus>;

LVersions::LVersions() : LLeafModule<IVersions>(kVersionsTraits) {}

Vosk::RCPtr<LVersions> LVersions::Create()
{
    const Vosk::RCPtr<LVersions> module(new LVersions());
    // Runs after construction because CreateChildren is virtual: called from the constructor, it
    // would miss a derived class's override.
    module->CreateChildren();
    return module;
}

LDriverStandardProperties::LDriverStandardProperties()
    : LLeafModule<IDriverStandardProperties>(kDriverStandardPropertiesTraits)
{
}

Vosk::RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create()
{
    const Vosk::RCPtr<LDriverStandardProperties> module(new LDriverStandardProperties());
    module->CreateChildren();
    return module;
}

// Two ids from the root's first id + 9, the end of the device's range, so the default lookup gets
// index 9 or 10.
LAudioStatus::LAudioStatus() : LLeafModule<IAudioStatus>(kAudioStatusTraits) {}

Vosk::RCPtr<LAudioStatus> LAudioStatus::Create()
{
    const Vosk::RCPtr<LAudioStatus> module(new LAudioStatus());
    module->CreateChildren();
    return module;
}
