/*
 * Checks ParseSetupOptions from both sides: command lines it accepts, with the state folder and
 * launcher text expected from each, and those that end in help or an error.
 */
#include "SetupOptions.h"

#include <gtest/gtest.h>

namespace
{

using tessel::setup::HelpRequested;
using tessel::setup::OptionsError;
using tessel::setup::ParseSetupOptions;
using tessel::setup::SetupOptions;

TEST(SetupOptions, TheStateIsTheToolsAndEverythingElseGoesToTheLauncher)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::optional<std::string> state;
        std::wstring launcher;
    };
    // In the third case --state follows a launcher option: the folder is taken out and only -quiet
    // remains. The last case keeps a value without blanks unquoted.
    const Case cases[] = {
        {{}, std::nullopt, L""},
        {{"--state", "dir"}, "dir", L""},
        {{"-quiet", "--state", "dir"}, "dir", L"-quiet"},
        // The shell took the quotes away: they come back around the value with its blanks.
        {{"-msiargs", "/i $MSIPATH /qn"}, std::nullopt, L"-msiargs '/i $MSIPATH /qn'"},
        {{"/quiet", "-msiargs", "/passive"}, std::nullopt, L"/quiet -msiargs /passive"},
    };
    for (const Case& c : cases)
    {
        const auto parsed = ParseSetupOptions(c.arguments);
        const auto* options = std::get_if<SetupOptions>(&parsed);
        ASSERT_NE(options, nullptr) << testing::PrintToString(c.arguments);
        // The expected string becomes a path first, so both sides are optional paths and an unset
        // state equals only nullopt.
        EXPECT_EQ(options->state, c.state ? std::optional<std::filesystem::path>(*c.state) : std::nullopt);
        EXPECT_EQ(options->launcherArguments, c.launcher) << testing::PrintToString(c.arguments);
    }
}

TEST(SetupOptions, HelpAndMistakes)
{
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(ParseSetupOptions({"-quiet", "--help"})));
    // In order: no value, an empty value, an option this tool does not have, and a single quote
    // inside a value with a blank.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--state"},
                                                      {"--state", ""},
                                                      {"--seconds", "3"},
                                                      {"-msiargs", "it's quoted"}})
        EXPECT_TRUE(std::holds_alternative<OptionsError>(ParseSetupOptions(arguments)))
            << testing::PrintToString(arguments);
}

} // namespace
