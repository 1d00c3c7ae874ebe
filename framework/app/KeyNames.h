// The tables of key names: "VKEY_..." names to Windows virtual-key codes, and codes to display names.
// Both start empty (defined with the start-up objects) and are filled together by the first key-name
// lookup. UI thread only.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>
#include <map>

namespace Vosk
{

extern std::map<StringT<wchar_t, char>, std::int32_t> KeyNameTable;
extern std::map<std::int32_t, StringT<wchar_t, char>> KeyDisplayNameTable;

// The virtual-key code of a "VKEY_..." name (exact match), or 0 for a name that is not a key's. The first
// call fills both tables.
std::int32_t GetKeyCodeFromName(const StringT<wchar_t, char>& name);
// The display name of a virtual-key code ("A", "Volume Up", ...); empty for a code without one, and for
// every code while the tables have not been filled yet.
StringT<wchar_t, char> GetKeyDisplayName(std::int32_t code);

} // namespace Vosk
