// The tool's command line: what each option keeps, and what is refused with a message.
#include "PanelOptions.h"

#include <gtest/gtest.h>

namespace tessel::panel
{
namespace
{

TEST(PanelOptions, TakesTheStateFolderTheScreenshotTheSecondsTheResolutionAndTheRenderer)
{
    const ParsedOptions parsed =
        ParsePanelOptions({"--state", "machine", "--screenshot", "panel.png", "--seconds", "2.5", "--dpi",
                           "192", "--renderer", "opengl"});
    const auto* options = std::get_if<PanelOptions>(&parsed);
    // get_if gives null when the parse ended as help or an error; the assertion stops the test
    // before the pointer is used.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->state, std::filesystem::path("machine"));
    EXPECT_EQ(options->screenshot, std::filesystem::path("panel.png"));
    EXPECT_EQ(options->seconds, 2.5);
    EXPECT_EQ(options->dpi, 192u);
    EXPECT_EQ(options->renderer, PanelRenderer::OpenGL);
    // The other renderer name, together with the lowest resolution that is accepted.
    const ParsedOptions gdi = ParsePanelOptions({"--renderer", "gdi", "--dpi", "72"});
    ASSERT_TRUE(std::holds_alternative<PanelOptions>(gdi));
    EXPECT_EQ(std::get<PanelOptions>(gdi).renderer, PanelRenderer::GdiPlus);
    EXPECT_EQ(std::get<PanelOptions>(gdi).dpi, 72u);

    // No arguments make a valid command line: the optional fields stay unset and the resolution
    // keeps its default.
    const ParsedOptions none = ParsePanelOptions({});
    ASSERT_TRUE(std::holds_alternative<PanelOptions>(none));
    EXPECT_FALSE(std::get<PanelOptions>(none).seconds) << "open until closed";
    EXPECT_EQ(std::get<PanelOptions>(none).dpi, 96u);
    EXPECT_FALSE(std::get<PanelOptions>(none).renderer) << "the stored choice";
    // Help wins even after an option that parsed well, so the result holds HelpRequested and no
    // options.
    EXPECT_TRUE(std::holds_alternative<HelpRequested>(ParsePanelOptions({"--seconds", "1", "--help"})));
}

TEST(PanelOptions, RefusesWhatItCannotUse)
{
    // Cases that look alike test different limits: 71 and 481 lie one outside the range, 2s starts
    // as a number but does not end as one, and inf reads as a floating-point value that no clock
    // duration could hold. A missing value and an empty one share the same message.
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--fast"}, "unknown option --fast"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--state", ""}, "--state needs a value"},
        {{"--seconds", "soon"}, "--seconds takes a number of seconds, not soon"},
        {{"--seconds", "-1"}, "--seconds takes a number of seconds, not -1"},
        {{"--seconds", "inf"}, "--seconds takes a number of seconds, not inf"},
        {{"--seconds", "2s"}, "--seconds takes a number of seconds, not 2s"},
        {{"--dpi", "71"}, "--dpi takes a whole number from 72 to 480, not 71"},
        {{"--dpi", "481"}, "--dpi takes a whole number from 72 to 480, not 481"},
        {{"--dpi", "-96"}, "--dpi takes a whole number from 72 to 480, not -96"},
        {{"--dpi", "144.5"}, "--dpi takes a whole number from 72 to 480, not 144.5"},
        {{"--renderer", "d3d"}, "--renderer takes gdi or opengl, not d3d"},
    };
    for (const auto& c : cases)
    {
        const ParsedOptions parsed = ParsePanelOptions(c.arguments);
        const auto* error = std::get_if<OptionsError>(&parsed);
        // The expected message tells which case failed, as all of them run through the same lines.
        ASSERT_NE(error, nullptr) << c.message;
        EXPECT_EQ(error->message, c.message);
    }
}

} // namespace
} // namespace tessel::panel
