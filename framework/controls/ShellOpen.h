// ShellOpen: hands a file, folder or URL to the shell's "open" verb, as a link in a view does.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

// Opens the target with its associated program in a normally shown window, with no parameters and no
// working folder: 0, or E_FAIL when the shell could not open it.
std::int32_t ShellOpen(const StringT<wchar_t, char>& target);

} // namespace Vosk
