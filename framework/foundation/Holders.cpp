/*
 * Plain functions matching the ToStringFn parameter of the holder templates, which call them from
 * ToString.
 */
#include "foundation/Holders.h"

namespace Vosk
{

StringT<wchar_t, char> ParamDescriptorToString(const ParamDescriptor& descriptor)
{
    return StringT<wchar_t, char>::Format(L"%d", descriptor.id);
}

StringT<wchar_t, char> StringToString(const StringT<wchar_t, char>& text)
{
    return text;
}

} // namespace Vosk
