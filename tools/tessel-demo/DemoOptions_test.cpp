/*
 * Checks ParseDemoOptions through the alternative it returns: the defaults, all options in one
 * call, help after a valid option, and a table of arguments that must be refused.
 */
#include "DemoOptions.h"

#include <gtest/gtest.h>

namespace tessel::demo
{
namespace
{

TEST(DemoOptions, DefaultsAndEveryOption)
{
    const ParsedOptions none = ParseDemoOptions({});
    ASSERT_TRUE(std::holds_alternative<DemoOptions>(none));
    const DemoOptions& defaults = std::get<DemoOptions>(none);
    EXPECT_FALSE(defaults.state);
    EXPECT_EQ(defaults.seconds, 5.0);
    EXPECT_FALSE(defaults.virtualTime);
    EXPECT_EQ(defaults.rate, 48000u);
    EXPECT_FALSE(defaults.buffer);

    const ParsedOptions all = ParseDemoOptions(
        {"--state", "/tmp/x", "--seconds", "0.25", "--virtual", "--rate", "192000", "--buffer", "32"});
    ASSERT_TRUE(std::holds_alternative<DemoOptions>(all));
    const DemoOptions& options = std::get<DemoOptions>(all);
    EXPECT_EQ(options.state, std::filesystem::path("/tmp/x"));
    // 0.25 is exact in binary, so an exact comparison holds.
    EXPECT_EQ(options.seconds, 0.25);
    EXPECT_TRUE(options.virtualTime);
    EXPECT_EQ(options.rate, 192000u);
    EXPECT_EQ(options.buffer, 32u);

    // Help wins although a valid rate was parsed before it.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(ParseDemoOptions({"--rate", "44100", "--help"})));
}

TEST(DemoOptions, BadArgumentsAreNamed)
{
    // Each row starts with the option at fault, because the loop looks for that first element in
    // the error message. The --buffer rows cover zero, trailing text and a size above the limit.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"--rate"},          {"--rate", "fast"},       {"--rate", "0"},
        {"--rate", "-48000"}, {"--seconds", "0"},  {"--seconds", "nan"},     {"--seconds", "1e9"},
        {"--buffer", "0"},    {"--buffer", "64k"}, {"--buffer", "99999999"}, {"--state", ""},
    };
    for (const auto& arguments : cases)
    {
        const ParsedOptions parsed = ParseDemoOptions(arguments);
        // Must stop the test on failure, since std::get would throw on another alternative.
        ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << arguments[0];
        EXPECT_NE(std::get<OptionsError>(parsed).message.find(arguments[0]), std::string::npos)
            << std::get<OptionsError>(parsed).message;
    }
}

} // namespace
} // namespace tessel::demo
