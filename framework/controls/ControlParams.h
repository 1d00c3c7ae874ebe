// The notification parameters of key events, which name the controls they concern.
#pragma once

#include "controls/Control.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"

#include <cstdint>

namespace Vosk
{

// A key event: the three words of the key's KeyCode, a flag (1 from the window's key and character
// handlers) and the controls the key has passed.
class LKeyParam : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LKeyParam> Create(std::uint32_t virtualKey, std::uint32_t modifiers,
                                        std::uint32_t character, std::uint32_t flag)
    {
        return ConstRCPtr<LKeyParam>(new LKeyParam(virtualKey, modifiers, character, flag));
    }

    std::uint32_t virtualKey;
    std::uint32_t modifiers;
    std::uint32_t character;
    std::uint32_t flag;
    RCPtrArray<LControl> controls;

protected:
    LKeyParam(std::uint32_t virtualKey, std::uint32_t modifiers, std::uint32_t character, std::uint32_t flag)
        : virtualKey(virtualKey), modifiers(modifiers), character(character), flag(flag)
    {
    }
};

// A key that a control passes on to its siblings.
class LSiblingKeyParam : public virtual LRefCountedObject
{
public:
    LSiblingKeyParam(std::uint32_t virtualKey, std::uint32_t modifiers, std::uint32_t character,
                     const ConstRCPtr<LControl>& control)
        : virtualKey(virtualKey), modifiers(modifiers), character(character), control(control)
    {
    }

    std::uint32_t virtualKey;
    std::uint32_t modifiers;
    std::uint32_t character;
    ConstRCPtr<LControl> control;
    std::int32_t value = -1;
};

} // namespace Vosk
