// The module table behind LoadLibrary and friends: shared libraries loaded with dlopen (RTLD_LOCAL) under
// their Windows file names, reference-counted, and identified by their load address as Windows identifies a
// module.
#pragma once

#include <windef.h>

#include <optional>
#include <string>

namespace tessel::um
{

// The host path of a module of this process (a library loaded through LoadLibrary, a library the program was
// linked with, or the program itself for null), or nothing when the handle names no module.
std::optional<std::string> ModuleHostPath(HMODULE module);

// Resolves a Windows file name or path of a library or program file the way the loader searches for a module:
// a name with a directory is taken as it is; a bare name is looked for in the program's directory, the system
// directory and the current directory, with any letter case. `defaultExtension` is appended to a bare name
// without one. Without searchCurrentDirectory the current directory is left out.
std::optional<std::string> SearchModuleFile(std::wstring_view windowsName, std::wstring_view defaultExtension,
                                            bool searchCurrentDirectory = true);

// The file of a module named as GetFileVersionInfo and the resource calls name it: a module of this process
// with that file name, else the file found by SearchModuleFile.
std::optional<std::string> ResolveModuleFile(std::wstring_view windowsName);

// The directory of the running program, as a host path.
std::string ProgramDirectory();

} // namespace tessel::um
