// The text of an error code for an exception raised while the program starts, in the program's language.
// Defined by the control panel application, which owns the string table it comes from.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

StringT<wchar_t, char> FormatExceptionMessage(std::int32_t code);

} // namespace Vosk
