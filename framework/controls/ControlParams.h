// The notification parameters of the controls: key events, which name the controls they concern, and the
// item notifications of the lists.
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

// An item of a list: the object it concerns (may be null) and its index.
class LIndexedDataParam : public virtual LRefCountedObject
{
public:
    ConstRCPtr<LRefCountedObject> object;
    std::int32_t index;

protected:
    LIndexedDataParam(const ConstRCPtr<LRefCountedObject>& object, std::int32_t index)
        : object(object), index(index)
    {
    }
};

// An item and its new value: NID_ITEM_CHECK_CHANGE and NID_ITEM_CHECKBOX_CLICKED of the checked lists.
class LIndexedDataWithValueParam : public LIndexedDataParam
{
public:
    static ConstRCPtr<LIndexedDataWithValueParam> Create(const ConstRCPtr<LRefCountedObject>& object,
                                                         std::int32_t index, double value)
    {
        return ConstRCPtr<LIndexedDataWithValueParam>(new LIndexedDataWithValueParam(object, index, value));
    }

    std::int32_t reserved = 0;
    double value;

protected:
    LIndexedDataWithValueParam(const ConstRCPtr<LRefCountedObject>& object, std::int32_t index, double value)
        : LIndexedDataParam(object, index), value(value)
    {
    }
};

} // namespace Vosk
