/*
 * Gives a tree node its default behaviour: an operation climbs through m_parent until an override
 * answers it or the top is reached, where setters return an error code and getters an empty value.
 * The local operations check the id first and then join the same climb, a set as
 * SetParamValueChild and a get as GetParamValue. SetFirstParamID supplies the parent, and until it
 * has run a module counts as the top of its own tree.
 */
#include "ParameterizedModule.h"

#include "ParameterTable.h"

#include <foundation/Exception.h>

#include <stdexcept>
#include <string_view>

using Vosk::ParamDescriptor;
using Vosk::Variant;

namespace
{

// This path becomes part of the error text, which the tests compare character for character.
constexpr std::string_view kRootModuleInterfaceSource =
    "devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface";

// A container owns no ids: only the module pseudo range may be asked of it.
void CheckContainerId(std::uint32_t ownParamCount, std::int32_t id, std::string_view function, int line)
{
    // A module with ids of its own passes here whatever the id. For a container, id 3 throws,
    // while -200 passes because it lies between -256 and -129.
    if (ownParamCount == 0 && !IsModulePseudoParam(id))
    {
        Vosk::ThrowError<std::logic_error>(Vosk::RaiseSite{function, kRootModuleInterfaceSource, line});
    }
}

} // namespace

void LParameterizedModule::SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                                           std::uint32_t reserved)
{
    // The plain pointer does not keep the parent alive, so a module must not climb after its
    // parent is gone.
    m_parent = parent;
    m_firstParamID = firstParamID;
    m_reserved = reserved;
}

Vosk::RCPtr<LParameterizedModule> LParameterizedModule::GetParamModule(std::int32_t id)
{
    return Vosk::RCPtr<LParameterizedModule>(FindParamModule(id));
}

LParameterizedModule* LParameterizedModule::FindParamModule(std::int32_t)
{
    return this;
}

std::int32_t LParameterizedModule::SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value,
                                                      bool)
{
    // The literal 102 is printed as the line in the error text and the tests expect it, so it
    // stays as it is when code here moves.
    CheckContainerId(m_ownParamCount, descriptor.id, "LParameterizedModule::SetParamValueLocal", 102);
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    return parent ? parent->SetParamValueChild(descriptor, value) : -1;
}

void LParameterizedModule::GetParamValueLocal(Variant& value, const ParamDescriptor& descriptor)
{
    CheckContainerId(m_ownParamCount, descriptor.id, "LParameterizedModule::GetParamValueLocal", 116);
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    if (parent)
    {
        // The climb goes on through GetParamValue, which checks no id. The parent's
        // GetParamValueLocal would throw for a leaf's id, since the parent is a container.
        parent->GetParamValue(value, descriptor);
    }
    else
    {
        value.Clear();
    }
}

std::int32_t LParameterizedModule::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    return parent ? parent->SetParamValueChild(descriptor, value) : -1;
}

void LParameterizedModule::GetParamValue(Variant& value, const ParamDescriptor& descriptor)
{
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    if (parent)
    {
        parent->GetParamValue(value, descriptor);
    }
    else
    {
        value.Clear();
    }
}

void LParameterizedModule::GetParamValueDefault(Variant& value, std::int32_t)
{
    value.Clear();
}

void LParameterizedModule::OnDeviceConnected() {}

void LParameterizedModule::PassDownNotice() {}

std::int32_t LParameterizedModule::GetModuleFlag()
{
    return 1;
}

void LParameterizedModule::PassUpNoticeA(std::int32_t code, std::int32_t id, const Variant& first,
                                         const Variant& second)
{
    if (m_parent != nullptr)
    {
        // The notice travels as B from the first parent on, so an ancestor that wants to see it
        // has to override PassUpNoticeB.
        m_parent->PassUpNoticeB(code, id, first, second);
    }
}

void LParameterizedModule::PassUpNoticeB(std::int32_t code, std::int32_t id, const Variant& first,
                                         const Variant& second)
{
    if (m_parent != nullptr)
    {
        m_parent->PassUpNoticeB(code, id, first, second);
    }
}

std::int32_t LParameterizedModule::SetCachedValue(const ParamDescriptor& descriptor, const Variant& value)
{
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    return parent ? parent->SetCachedValue(descriptor, value) : Vosk::VOSK_E_FAIL;
}

void LParameterizedModule::GetCachedValue(Variant& value, const ParamDescriptor& descriptor)
{
    const Vosk::RCPtr<LParameterizedModule> parent = GetParent();
    if (parent)
    {
        parent->GetCachedValue(value, descriptor);
    }
    else
    {
        value.Clear();
    }
}

Vosk::RCPtr<LParameterizedModule> LParameterizedModule::GetParent() const
{
    return Vosk::RCPtr<LParameterizedModule>(m_parent);
}

// A module without a parent is its own root. The loop ends only because the parent links form no
// cycle.
LParameterizedModule* LParameterizedModule::GetRoot()
{
    LParameterizedModule* module = this;
    while (module->m_parent != nullptr)
    {
        module = module->m_parent;
    }
    return module;
}
