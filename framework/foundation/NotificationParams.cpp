/*
 * Creates the parameter objects and supplies the pools that hold most of them. A Create function's
 * new expression goes through the allocation declared in its class, which calls back to the pool
 * function here, and the result is handed out in a counting pointer that returns the block on the
 * last release.
 */
#include "foundation/NotificationParams.h"

namespace Vosk
{

namespace
{

// Pools live to the end of the process: parameters may be released during static destruction.
template <class Pool> Pool& ProcessPool()
{
    // Each Pool type gets its own static, built on first call, so a parameter created during
    // static initialisation still finds its pool. Just the pointer is static, so no pool
    // destructor runs at exit.
    static Pool* const pool = new Pool(false);
    return *pool;
}

} // namespace

ReuseAllocator<LPointWithModifiersParam, 32>& PointWithModifiersParamPool()
{
    return ProcessPool<ReuseAllocator<LPointWithModifiersParam, 32>>();
}

// The number matches the pool above, but the element type differs, so this is a separate pool.
ReuseAllocator<LMouseButtonParam, 32>& MouseButtonParamPool()
{
    return ProcessPool<ReuseAllocator<LMouseButtonParam, 32>>();
}

ReuseAllocator<LMouseWheelParam, 4>& MouseWheelParamPool()
{
    return ProcessPool<ReuseAllocator<LMouseWheelParam, 4>>();
}

ReuseAllocator<LValueParam, 4>& ValueParamPool()
{
    return ProcessPool<ReuseAllocator<LValueParam, 4>>();
}

// LItemConditionsParam inherits this pool's allocation functions from its base, so its requests
// arrive here too.
ReuseAllocator<LConditionsParam, 4>& ConditionsParamPool()
{
    return ProcessPool<ReuseAllocator<LConditionsParam, 4>>();
}

ConstRCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const LongPoint& point,
                                                                      std::uint32_t modifiers,
                                                                      std::uint32_t inputIndex)
{
    return ConstRCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers, inputIndex));
}

// Several arguments share the type std::uint32_t, so swapping two of them, such as button and
// modifiers, would still compile.
ConstRCPtr<LMouseButtonParam> LMouseButtonParam::Create(std::uint32_t button, const LongPoint& point,
                                                        std::uint32_t modifiers, bool doubleClick,
                                                        std::uint32_t buttonsHeld, std::uint32_t inputIndex)
{
    return ConstRCPtr<LMouseButtonParam>(
        new LMouseButtonParam(button, point, modifiers, doubleClick, buttonsHeld, inputIndex));
}

// There is no input index to pass; the constructor sets it to 0.
ConstRCPtr<LMouseWheelParam> LMouseWheelParam::Create(const LongPoint& point, std::uint32_t modifiers,
                                                      std::int32_t wheelDelta)
{
    return ConstRCPtr<LMouseWheelParam>(new LMouseWheelParam(point, modifiers, wheelDelta));
}

// Both values are stored as given, with no clamping: Create(0.5, 999) keeps 999 as mapped.
ConstRCPtr<LValueParam> LValueParam::Create(double normalised, double mapped)
{
    return ConstRCPtr<LValueParam>(new LValueParam(normalised, mapped));
}

ConstRCPtr<LConditionsParam> LConditionsParam::Create(std::uint32_t previous, std::uint32_t current,
                                                      const ConditionsValue& value)
{
    return ConstRCPtr<LConditionsParam>(new LConditionsParam(previous, current, value));
}

// The item's three numbers come first, then the arguments for the base class. Five integers in a
// row mean a wrong order goes unnoticed by the compiler.
ConstRCPtr<LItemConditionsParam> LItemConditionsParam::Create(std::uint32_t itemIndex,
                                                              std::uint32_t itemValue, std::uint32_t itemFlag,
                                                              std::uint32_t previous, std::uint32_t current,
                                                              const ConditionsValue& value)
{
    return ConstRCPtr<LItemConditionsParam>(
        new LItemConditionsParam(itemIndex, itemValue, itemFlag, previous, current, value));
}

} // namespace Vosk
