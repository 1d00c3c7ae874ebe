// The parameter objects that notifications carry. A handler casts the notification's parameter to the class
// its name implies (ConstRCPtr<T>::CastFrom); a parameter of another class casts to null.
//
// The six classes created for every pointer movement, button, wheel event, value change, condition change
// and menu activation come from pools of recycled blocks that are used on the UI thread only. The pools are
// never destroyed, so a parameter still alive at exit never frees into a pool that has gone.
#pragma once

#include "foundation/Geometry.h"
#include "foundation/Holders.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/ReuseAllocator.h"
#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

class LPointWithModifiersParam;
class LMouseButtonParam;
class LMouseWheelParam;
class LValueParam;
class LConditionsParam;

ReuseAllocator<LPointWithModifiersParam, 32>& PointWithModifiersParamPool();
ReuseAllocator<LMouseButtonParam, 32>& MouseButtonParamPool();
ReuseAllocator<LMouseWheelParam, 4>& MouseWheelParamPool();
ReuseAllocator<LValueParam, 4>& ValueParamPool();
ReuseAllocator<LConditionsParam, 4>& ConditionsParamPool();

// Mouse buttons of the pointer parameters.
inline constexpr std::uint32_t MouseButtonLeft = 1;
inline constexpr std::uint32_t MouseButtonMiddle = 2;
inline constexpr std::uint32_t MouseButtonRight = 4;

// The base of the pointer parameters; the point is in the receiving control's coordinates.
class LPointParam : public virtual LRefCountedObject
{
public:
    explicit LPointParam(const LongPoint& point) : point(point) {}

    LongPoint point;
};

class LPointWithModifiersParam : public LPointParam
{
public:
    VOSK_POOLED_ALLOCATION(PointWithModifiersParamPool)

    static ConstRCPtr<LPointWithModifiersParam> Create(const LongPoint& point, std::uint32_t modifiers,
                                                       std::uint32_t inputIndex);

    LPointWithModifiersParam(const LongPoint& point, std::uint32_t modifiers, std::uint32_t inputIndex)
        : LPointParam(point), modifiers(modifiers), inputIndex(inputIndex)
    {
    }

    std::uint32_t modifiers;
    // The root window keeps button states for indexes 0 to 9.
    std::uint32_t inputIndex;
};

class LMouseButtonParam : public LPointWithModifiersParam
{
public:
    VOSK_POOLED_ALLOCATION(MouseButtonParamPool)

    static ConstRCPtr<LMouseButtonParam> Create(std::uint32_t button, const LongPoint& point,
                                                std::uint32_t modifiers, bool doubleClick,
                                                std::uint32_t buttonsHeld, std::uint32_t inputIndex);

    LMouseButtonParam(std::uint32_t button, const LongPoint& point, std::uint32_t modifiers, bool doubleClick,
                      std::uint32_t buttonsHeld, std::uint32_t inputIndex)
        : LPointWithModifiersParam(point, modifiers, inputIndex), button(button), doubleClick(doubleClick),
          buttonsHeld(buttonsHeld)
    {
    }

    std::uint32_t button;
    // Set for a press the system reports as a double click and for the release that follows it.
    std::uint8_t doubleClick;
    std::uint32_t buttonsHeld;
};

class LMouseWheelParam : public LPointWithModifiersParam
{
public:
    VOSK_POOLED_ALLOCATION(MouseWheelParamPool)

    static ConstRCPtr<LMouseWheelParam> Create(const LongPoint& point, std::uint32_t modifiers,
                                               std::int32_t wheelDelta);

    LMouseWheelParam(const LongPoint& point, std::uint32_t modifiers, std::int32_t wheelDelta)
        : LPointWithModifiersParam(point, modifiers, 0), wheelDelta(wheelDelta)
    {
    }

    std::int32_t wheelDelta;
};

class LValueParam : public virtual LRefCountedObject
{
public:
    VOSK_POOLED_ALLOCATION(ValueParamPool)

    static ConstRCPtr<LValueParam> Create(double normalised, double mapped);

    LValueParam(double normalised, double mapped) : normalised(normalised), mapped(mapped) {}

    double normalised; // 0 to 1
    double mapped;     // in the control's range, through its taper
};

// The two doubles of state that a control copies at each change of its conditions.
struct ConditionsValue
{
    double first = 0;
    double second = 0;
};
static_assert(sizeof(ConditionsValue) == 16);

class LConditionsParam : public virtual LRefCountedObject
{
public:
    VOSK_POOLED_ALLOCATION(ConditionsParamPool)

    static ConstRCPtr<LConditionsParam> Create(std::uint32_t previous, std::uint32_t current,
                                               const ConditionsValue& value);

    LConditionsParam(std::uint32_t previous, std::uint32_t current, const ConditionsValue& value)
        : previous(previous), current(current), value(value)
    {
    }

    std::uint32_t previous;
    std::uint32_t current;
    ConditionsValue value;
};

// Larger than its pool's class: served by the heap through the LConditionsParam pool's allocation.
class LItemConditionsParam : public LConditionsParam
{
public:
    static ConstRCPtr<LItemConditionsParam> Create(std::uint32_t itemIndex, std::uint32_t itemValue,
                                                   std::uint32_t itemFlag, std::uint32_t previous,
                                                   std::uint32_t current, const ConditionsValue& value);

    LItemConditionsParam(std::uint32_t itemIndex, std::uint32_t itemValue, std::uint32_t itemFlag,
                         std::uint32_t previous, std::uint32_t current, const ConditionsValue& value)
        : LConditionsParam(previous, current, value), itemIndex(itemIndex), itemValue(itemValue),
          itemFlag(itemFlag)
    {
    }

    std::uint32_t itemIndex;
    std::uint32_t itemValue;
    std::uint32_t itemFlag;
};

// A handler sets cancel to refuse what is about to happen.
class LCancelArgs : public LRefCountedObject
{
public:
    static ConstRCPtr<LCancelArgs> Create() { return ConstRCPtr<LCancelArgs>(new LCancelArgs()); }

    std::uint8_t cancel = 0;
};

// A handler may replace the validated text and clear valid.
class LTextValidationParams : public LRefCountedObject
{
public:
    explicit LTextValidationParams(const StringT<wchar_t, char>& text) : proposed(text), validated(text) {}

    StringT<wchar_t, char> proposed;
    StringT<wchar_t, char> validated;
    std::uint8_t valid = 1;
};

} // namespace Vosk
