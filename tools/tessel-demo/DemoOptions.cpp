/*
 * Turns an argument list into a DemoOptions, a HelpRequested or an OptionsError in one pass from
 * left to right. The first argument that settles the outcome ends the pass, so a help flag hides
 * errors after it but not errors before it. Numeric values go through ParseNumber and then a range
 * check here; an option given twice keeps its last value.
 */
#include "DemoOptions.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tessel::demo
{

const char* const kDemoUsage =
    "usage: tessel-demo [--state DIR] [--seconds S] [--virtual] [--rate HZ] [--buffer FRAMES]\n"
    "  --state DIR       run on the machine kept in DIR, as tessel-setup or an earlier run left it; the\n"
    "                    package is registered when DIR holds no installation (default: a temporary\n"
    "                    folder, removed at the end)\n"
    "  --seconds S       stream for S seconds (default 5; fractions allowed)\n"
    "  --virtual         run on the virtual clock: as fast as the machine allows, and the same every run\n"
    "  --rate HZ         sample rate (default 48000)\n"
    "  --buffer FRAMES   ASIO buffer size (default: the driver's preferred size)\n";

namespace
{

// Accepts the text only when all of it is one number in range for T. from_chars stops at the first
// character it cannot use, so "64k" leaves `at` on the k and fails; an unsigned T also refuses
// "-48000".
template <typename T> bool ParseNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end;
}

} // namespace

ParsedOptions ParseDemoOptions(const std::vector<std::string>& arguments)
{
    DemoOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h")
            return HelpRequested{};
        if (name == "--virtual")
        {
            options.virtualTime = true;
            continue;
        }
        // Checked before the value is looked for, so a lone "--bogus" is reported as unknown and
        // not as lacking a value.
        if (name != "--state" && name != "--seconds" && name != "--rate" && name != "--buffer")
            return OptionsError{"unknown option '" + name + "'"};
        if (i + 1 == arguments.size())
            return OptionsError{name + " needs a value"};
        const std::string& value = arguments[++i];
        if (name == "--state")
        {
            if (value.empty())
                return OptionsError{"--state needs a folder"};
            options.state = value;
        }
        else if (name == "--seconds")
        {
            double seconds = 0;
            // from_chars reads "nan" and "inf" as doubles, and NaN passes both comparisons, hence
            // the isfinite test.
            if (!ParseNumber(value, seconds) || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600)
                return OptionsError{"--seconds takes a number of seconds above 0 and at most 3600, not '" +
                                    value + "'"};
            options.seconds = seconds;
        }
        else if (name == "--rate")
        {
            uint32_t rate = 0;
            if (!ParseNumber(value, rate) || rate == 0)
                return OptionsError{"--rate takes a sample rate in hertz, not '" + value + "'"};
            options.rate = rate;
        }
        else
        {
            // Only --buffer is left here, by the name check above. The largest size accepted is
            // 1048576 frames.
            uint32_t frames = 0;
            if (!ParseNumber(value, frames) || frames == 0 || frames > 1u << 20)
                return OptionsError{"--buffer takes a number of frames, not '" + value + "'"};
            options.buffer = frames;
        }
    }
    return options;
}

} // namespace tessel::demo
