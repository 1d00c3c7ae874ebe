// LMenuDescriptor: the skin's description of a menu; LMenuActivationParam: the parameter of a menu
// activation, which holds the menu's descriptor.
#pragma once

#include "foundation/TaggableObject.h"
#include "foundation/RCPtr.h"
#include "foundation/ReuseAllocator.h"

#include <cstdint>

namespace Vosk
{

// Adds no data of its own to the taggable base. The protected constructor and destructor leave
// Create as the way to get one, already held by a counted pointer.
class LMenuDescriptor : public LTaggableObject
{
public:
    static ConstRCPtr<LMenuDescriptor> Create() { return ConstRCPtr<LMenuDescriptor>(new LMenuDescriptor()); }

protected:
    LMenuDescriptor() = default;
    ~LMenuDescriptor() override = default;
};

class LMenuActivationParam;
// Declared before the class because the class body names this function as its allocator.
ReuseAllocator<LMenuActivationParam, 4>& MenuActivationParamPool();

class LMenuActivationParam : public virtual LRefCountedObject
{
public:
    VOSK_POOLED_ALLOCATION(MenuActivationParamPool)

    static ConstRCPtr<LMenuActivationParam> Create(const ConstRCPtr<LMenuDescriptor>& menu,
                                                   std::uint32_t value)
    {
        return ConstRCPtr<LMenuActivationParam>(new LMenuActivationParam(menu, value));
    }

    LMenuActivationParam(const ConstRCPtr<LMenuDescriptor>& menu, std::uint32_t value)
        : menu(menu), value(value)
    {
    }

    // A counted pointer, so the descriptor stays alive for as long as a parameter refers to it,
    // even if its other holders let go.
    ConstRCPtr<LMenuDescriptor> menu;
    std::uint32_t value;
};

} // namespace Vosk
