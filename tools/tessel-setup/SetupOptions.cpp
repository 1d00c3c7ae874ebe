/*
 * Splits the command line in one pass: --state and help are taken here, other arguments starting
 * with two dashes are refused, and the rest are joined with blanks into one wide string for the
 * launcher. The first help request or mistake ends the parse, so of two the earlier one decides.
 */
#include "SetupOptions.h"

namespace tessel::setup
{

const char* const kSetupUsage =
    "usage: tessel-setup [--state DIR] [launcher options]\n"
    "  --state DIR         install on the machine kept in DIR (default: a temporary folder, removed at the\n"
    "                      end); DIR starts as a fresh machine, and tessel-panel and tessel-demo given the\n"
    "                      same DIR run on what was installed\n"
    "  launcher options    passed to SetupStarter.exe: -quiet, -msiargs '<Windows Installer arguments>'\n"
    "                      ($MSIPATH stands for the package's path)\n";

ParsedOptions ParseSetupOptions(const std::vector<std::string>& arguments)
{
    SetupOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return HelpRequested{};
        if (argument == "--state")
        {
            // The length test comes first, as the last argument has no next element to look at.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return OptionsError{"--state needs a folder"};
            options.state = arguments[++i];
            continue;
        }
        // A mistyped option of the tool's own stops here instead of reaching the launcher.
        if (argument.starts_with("--"))
            return OptionsError{"unknown option " + argument};
        std::wstring wide(argument.begin(), argument.end());
        if (wide.find_first_of(L" \t") != std::wstring::npos)
        {
            // A quote inside would end the quoted value early. An argument without blanks is not
            // wrapped, so there a quote passes through.
            if (wide.find(L'\'') != std::wstring::npos)
                return OptionsError{"a launcher argument with blanks cannot hold a single quote: " +
                                    argument};
            wide = L"'" + wide + L"'";
        }
        options.launcherArguments += (options.launcherArguments.empty() ? L"" : L" ") + wide;
    }
    return options;
}

} // namespace tessel::setup
