/*
 * Turns the arguments of tessel-panel into a PanelOptions and holds the usage text that describes
 * them. The arguments are read once from left to right, each option with the value after it. The
 * first mistake ends the reading with an OptionsError, and a request for help ends it with
 * HelpRequested. Nothing is printed here: the caller acts on whichever result it gets.
 */
#include "PanelOptions.h"

#include <cmath>
#include <cstdlib>

namespace tessel::panel
{

// The range for --dpi and the renderer names are repeated in the checks below, so change both
// together.
const char* const kPanelUsage =
    "usage: tessel-panel [--state DIR] [--screenshot FILE] [--seconds S] [--dpi N] [--renderer gdi|opengl]\n"
    "  --state DIR        run on the machine kept in DIR, as tessel-setup or an earlier run left it; the\n"
    "                     package is registered when DIR holds no installation (default: a temporary "
    "folder)\n"
    "  --screenshot FILE  write the main window as a PNG once it shows the Tessel connected; the window\n"
    "                     then closes unless --seconds is given\n"
    "  --seconds S        close the window after S seconds (default: when it is closed)\n"
    "  --dpi N            the screen's resolution, 72 to 480 dots per inch (default 96; the large skin\n"
    "                     from 160)\n"
    "  --renderer R       draw with GDI+ (gdi) or OpenGL (opengl), stored as the control panel's setting\n"
    "                     (default: the stored choice, GDI+ on a fresh machine)\n";

// Options not given keep the defaults of PanelOptions, and of a repeated option the last value
// holds. Whichever comes first decides between help and a mistake: "--help --bogus" gives help,
// "--bogus --help" an error.
ParsedOptions ParsePanelOptions(const std::vector<std::string>& arguments)
{
    PanelOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h")
            return HelpRequested{};
        if (option != "--state" && option != "--screenshot" && option != "--seconds" && option != "--dpi" &&
            option != "--renderer")
            return OptionsError{"unknown option " + option};
        if (i + 1 == arguments.size() || arguments[i + 1].empty())
            return OptionsError{option + " needs a value"};
        // Steps past the value, so it is never read as an option: "--state --help" names a folder
        // called "--help".
        const std::string& value = arguments[++i];
        if (option == "--state")
        {
            options.state = value;
        }
        else if (option == "--screenshot")
        {
            options.screenshot = value;
        }
        else if (option == "--dpi")
        {
            char* end = nullptr;
            const unsigned long dpi = std::strtoul(value.c_str(), &end, 10);
            // strtoul accepts a minus sign and wraps the number round, hence the test for '-'. The
            // test of *end refuses "96x", and a number too large comes back as the maximum, which
            // is over 480.
            if (end == value.c_str() || *end != '\0' || value[0] == '-' || dpi < 72 || dpi > 480)
                return OptionsError{"--dpi takes a whole number from 72 to 480, not " + value};
            options.dpi = static_cast<unsigned>(dpi);
        }
        else if (option == "--renderer")
        {
            if (value == "gdi")
                options.renderer = PanelRenderer::GdiPlus;
            else if (value == "opengl")
                options.renderer = PanelRenderer::OpenGL;
            else
                return OptionsError{"--renderer takes gdi or opengl, not " + value};
        }
        else
        {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // strtod also reads "inf" and "nan", and makes "1e999" infinite; isfinite refuses all
            // three. Zero is accepted.
            if (end == value.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
                return OptionsError{"--seconds takes a number of seconds, not " + value};
            options.seconds = seconds;
        }
    }
    return options;
}

} // namespace tessel::panel
