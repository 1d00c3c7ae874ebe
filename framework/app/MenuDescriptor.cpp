#include "app/MenuDescriptor.h"

namespace Vosk
{

// The pool lives to the end of the process: parameters may be released during static destruction.
ReuseAllocator<LMenuActivationParam, 4>& MenuActivationParamPool()
{
    static auto* const pool = new ReuseAllocator<LMenuActivationParam, 4>(false);
    return *pool;
}

} // namespace Vosk
