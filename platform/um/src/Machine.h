// The machine the stand-in plays: its Windows release and width (kept in the registry store, so that every
// program started on it agrees) and the folder that holds its files.
#pragma once

#include <tessel/um/Control.h>

#include <string>
#include <string_view>

namespace tessel::um
{

// True when a 32-bit process runs on 64-bit Windows, the case in which the registry redirects its view.
bool ProcessRunsUnderWow64();

// True when GetProcAddress must not find `procedureName` in kernel32, as the machine's Windows does not
// export it.
bool ExportAbsent(std::string_view procedureName);

} // namespace tessel::um
