// LControl: the base of every control. It keeps one conditions parameter for its lifetime and updates it
// in place at each change of its condition bits, so a handler that keeps the parameter sees later changes.
#pragma once

#include "controls/TaggableObject.h"
#include "foundation/NotificationParams.h"

#include <cstdint>

namespace Vosk
{

class LControl : public LTaggableObject
{
public:
    std::uint32_t GetConditions() const { return m_conditions->current; }
    const ConstRCPtr<LConditionsParam>& GetConditionsParam() const { return m_conditions; }

protected:
    LControl() : m_conditions(LConditionsParam::Create(0, 0, ConditionsValue{})) {}
    ~LControl() override = default;

    // Shifts the current bits into the previous bits and stores the new bits and state value.
    void SetConditions(std::uint32_t conditions, const ConditionsValue& value)
    {
        auto* parameter = const_cast<LConditionsParam*>(m_conditions.Get());
        parameter->previous = parameter->current;
        parameter->current = conditions;
        parameter->value = value;
    }

private:
    ConstRCPtr<LConditionsParam> m_conditions;
};

} // namespace Vosk
