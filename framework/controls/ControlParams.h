// The notification parameters of key events, which name the controls they concern.
#pragma once

#include "app/KeyCode.h"
#include "controls/Control.h"
#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"

#include <cstdint>

namespace Vosk
{

// A key event: the key, whether focus navigation stays inside the window (1 from the window's key and
// character handlers, 0 from focus navigation) and the controls the key has passed.
class LKeyParam : public virtual LRefCountedObject
{
public:
    static ConstRCPtr<LKeyParam> Create(const KeyCode& key, std::uint8_t stayInside)
    {
        return ConstRCPtr<LKeyParam>(new LKeyParam(key, stayInside));
    }

    KeyCode key;
    std::uint8_t stayInside;
    RCPtrArray<LControl> controls;

protected:
    LKeyParam(const KeyCode& key, std::uint8_t stayInside) : key(key), stayInside(stayInside) {}
};

// A key that a control offers its siblings' local key bindings: result -1 until one of them takes it and
// sets 0.
class LSiblingKeyParam : public virtual LRefCountedObject
{
public:
    static RCPtr<LSiblingKeyParam> Create(const KeyCode& key, const ConstRCPtr<LControl>& sender)
    {
        return RCPtr<LSiblingKeyParam>(new LSiblingKeyParam(key, sender));
    }

    KeyCode key;
    ConstRCPtr<LControl> sender;
    std::int32_t result = -1;

protected:
    LSiblingKeyParam(const KeyCode& key, const ConstRCPtr<LControl>& sender) : key(key), sender(sender) {}
};

} // namespace Vosk
