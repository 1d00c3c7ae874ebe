/*
 * Wraps text in a new LStringTag and returns it through its LTaggableObject base.
 */
#include "foundation/TaggableObject.h"

namespace Vosk
{

ConstRCPtr<LTaggableObject> MakeStringTag(const StringT<wchar_t, char>& text)
{
    return LStringTag::Create(text);
}

} // namespace Vosk
