#include "PanelOptions.h"

#include <cmath>
#include <cstdlib>

namespace tessel::panel
{

const char* const kPanelUsage =
    "usage: tessel-panel [--state DIR] [--screenshot FILE] [--seconds S]\n"
    "  --state DIR        run on the machine kept in DIR, as tessel-setup or an earlier run left it; the\n"
    "                     package is registered when DIR holds no installation (default: a temporary "
    "folder)\n"
    "  --screenshot FILE  write the main window as a PNG once it shows the Tessel connected; the window\n"
    "                     then closes unless --seconds is given\n"
    "  --seconds S        close the window after S seconds (default: when it is closed)\n";

ParsedOptions ParsePanelOptions(const std::vector<std::string>& arguments)
{
    PanelOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h")
            return HelpRequested{};
        if (option != "--state" && option != "--screenshot" && option != "--seconds")
            return OptionsError{"unknown option " + option};
        if (i + 1 == arguments.size() || arguments[i + 1].empty())
            return OptionsError{option + " needs a value"};
        const std::string& value = arguments[++i];
        if (option == "--state")
        {
            options.state = value;
        }
        else if (option == "--screenshot")
        {
            options.screenshot = value;
        }
        else
        {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
                return OptionsError{"--seconds takes a number of seconds, not " + value};
            options.seconds = seconds;
        }
    }
    return options;
}

} // namespace tessel::panel
