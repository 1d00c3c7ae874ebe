// LRCPtrArray<T>: an RCPtrArray that is itself a shared, taggable object, such as a look list that several
// skin descriptors share.
#pragma once

#include "foundation/TaggableObject.h"
#include "foundation/RCPtrArray.h"

#include <cstdint>

namespace Vosk
{

template <class T> class LRCPtrArray : public RCPtrArray<T>, public LTaggableObject
{
public:
    // count null entries.
    static RCPtr<LRCPtrArray> Create(std::int32_t count, std::int32_t capacity)
    {
        return RCPtr<LRCPtrArray>(new LRCPtrArray(count, capacity));
    }

protected:
    LRCPtrArray(std::int32_t count, std::int32_t capacity) : RCPtrArray<T>(count, capacity) {}
    ~LRCPtrArray() override = default;
};

} // namespace Vosk
