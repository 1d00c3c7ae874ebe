// The tables of key names: "VKEY_..." names to Windows virtual-key codes, and codes to display names.
// Both start empty (defined with the start-up objects) and are filled together by the first key-name
// lookup.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>
#include <map>

namespace Vosk
{

extern std::map<StringT<wchar_t, char>, std::int32_t> KeyNameTable;
extern std::map<std::int32_t, StringT<wchar_t, char>> KeyDisplayNameTable;

} // namespace Vosk
