// Resource tables of modules, read from the module's file and kept for the life of the process.
#pragma once

#include "ResourceFormat.h"

#include <windef.h>

#include <memory>
#include <optional>
#include <string>

namespace tessel::um
{

struct ModuleResources
{
    std::vector<uint8_t> table;
    std::vector<rsrc::TableEntry> entries;
};

// The resources of the module file at `hostPath` (an empty table when it has none), or null when the file
// cannot be read.
std::shared_ptr<const ModuleResources> ResourcesOfFile(const std::string& hostPath);

// The entry of the given type and name, or null. Integer identifiers are MAKEINTRESOURCE values; text
// compares without regard to letter case, and "#123" means 123.
const rsrc::TableEntry* FindResourceEntry(const ModuleResources& resources, LPCWSTR name, LPCWSTR type);

} // namespace tessel::um
