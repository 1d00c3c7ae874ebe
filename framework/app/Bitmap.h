// LBitmap: a bitmap of the skin, shared through BitmapCache by its cache name.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

#include <map>

namespace Vosk
{

class LBitmap : public virtual LRefCountedObject
{
protected:
    LBitmap() = default;
    ~LBitmap() override = default;
};

// Bitmaps by their upper-cased cache name (in UTF-16 code-unit order). Defined with the start-up objects.
extern std::map<StringT<wchar_t, char>, RCPtr<LBitmap>> BitmapCache;

} // namespace Vosk
