// The demo's command line.
#pragma once

#include <ToolOptions.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessel::demo
{

struct DemoOptions
{
    std::optional<std::filesystem::path> state; // the state folder; a temporary one when not given
    double seconds = 5.0;                       // how long to stream
    bool virtualTime = false;                   // fast and deterministic, on the virtual clock
    uint32_t rate = 48000;                      // sample rate to stream at
    std::optional<uint32_t> buffer; // buffer size in frames; the driver's preferred size if absent
};

using machine::HelpRequested;
using machine::OptionsError;
using ParsedOptions = machine::ParsedToolOptions<DemoOptions>;

// Parses the arguments after the program name.
ParsedOptions ParseDemoOptions(const std::vector<std::string>& arguments);

extern const char* const kDemoUsage;

} // namespace tessel::demo
