// The text of an error code for an exception raised while the program starts, in the program's language. The
// texts come from the framework application's string table: the application installs the lookup of its table
// while it exists; without one, or when the table's text is not a format of exactly one integer conversion,
// the start-up text in English is used.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

StringT<wchar_t, char> FormatExceptionMessage(std::int32_t code);

// Answers false while no string table is loaded; otherwise true, with the table's format for exception texts
// in `format` (one printf argument, the code), or an empty format when the table has no such entry.
using ExceptionFormatLookup = bool (*)(StringT<wchar_t, char>& format);

// Installs the lookup (null removes it). The application object calls it at its creation and its end.
void SetExceptionFormatLookup(ExceptionFormatLookup lookup);

} // namespace Vosk
