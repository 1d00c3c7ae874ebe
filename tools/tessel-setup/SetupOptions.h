// The command line of tessel-setup: its own options, and the launcher's, which pass through.
#pragma once

#include <ToolOptions.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessel::setup
{

struct SetupOptions
{
    std::optional<std::filesystem::path> state; // the state folder; a temporary one when not given
    std::wstring launcherArguments;             // the launcher's argument text
};

using machine::HelpRequested;
using machine::OptionsError;
using ParsedOptions = machine::ParsedToolOptions<SetupOptions>;

// Parses the arguments after the program name. Every argument that is not the tool's own goes to the
// launcher, in order; one that holds a blank (the value of -msiargs, which the shell has unquoted) is put
// back between single quotes, the delimiter the launcher reads.
ParsedOptions ParseSetupOptions(const std::vector<std::string>& arguments);

extern const char* const kSetupUsage;

} // namespace tessel::setup
