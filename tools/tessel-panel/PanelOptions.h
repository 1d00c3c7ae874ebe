// The command line of tessel-panel.
#pragma once

#include <ToolOptions.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessel::panel
{

// The control panel's renderers, by the type it stores in its settings.
enum class PanelRenderer
{
    OpenGL = 0,
    GdiPlus = 1,
};

struct PanelOptions
{
    std::optional<std::filesystem::path> state;      // the state folder; a temporary one when not given
    std::optional<std::filesystem::path> screenshot; // the PNG of the main window once the device shows
    std::optional<double> seconds; // how long the window stays open; until it is closed when not given
    unsigned dpi = 96;             // the screen's resolution in dots per inch
    std::optional<PanelRenderer> renderer; // stored for the control panel; its stored choice when not given
};

using machine::HelpRequested;
using machine::OptionsError;
using ParsedOptions = machine::ParsedToolOptions<PanelOptions>;

// Parses the arguments after the program name.
ParsedOptions ParsePanelOptions(const std::vector<std::string>& arguments);

extern const char* const kPanelUsage;

} // namespace tessel::panel
