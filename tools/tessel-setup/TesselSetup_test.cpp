// The package's whole life on one machine, as a person runs it with `make setup`, `make panel` and `make
// demo` given the same state folder: the launcher installs the package on a fresh machine, the control panel
// shows the Tessel connected and the installed version, and the demo streams through the installed ASIO
// driver.
#include <ToolRun.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

using tessel::machine::RunTool;
using tessel::machine::ToolRun;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(TesselSetup, InstallThenControlThenStreamOnOneMachine)
{
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    const std::filesystem::path state = std::filesystem::path(::testing::TempDir()) / "tessel-setup-e2e";
    std::filesystem::remove_all(state);
    const std::string stateOption = " --state " + state.string();

    // The shell takes the quotes away, as make's does; the tool gives the launcher its value back whole.
    const ToolRun setup =
        RunTool(std::string(TESSEL_SETUP_PROGRAM) + stateOption + " -msiargs '/i $MSIPATH /qn'");
    ASSERT_EQ(setup.status, 0) << setup.output;
    EXPECT_TRUE(Contains(setup.output, "The x86 runtime installer ended with exit code 0")) << setup.output;
    EXPECT_TRUE(Contains(setup.output, "DunmereInstaller.msi\" /qn")) << setup.output;
    EXPECT_TRUE(Contains(setup.output, "the backup of the driver settings was present while it ran"))
        << setup.output;
    EXPECT_TRUE(Contains(setup.output, "SetupStarter.exe ended with exit code 0")) << setup.output;
    EXPECT_TRUE(Contains(setup.output, "Installed: Corvid Tessel Driver (x64, Windows 10) 1.4.2"))
        << setup.output;

    // The control panel runs on what the launcher installed: no registration of its own.
    const ToolRun panel = RunTool("env -u DISPLAY " + std::string(TESSEL_PANEL_PROGRAM) + stateOption +
                                  " --screenshot " + (state / "panel.png").string());
    ASSERT_EQ(panel.status, 0) << panel.output;
    EXPECT_TRUE(
        Contains(panel.output, "Using the installed package: Corvid Tessel Driver (x64, Windows 10) 1.4.2"))
        << panel.output;
    EXPECT_FALSE(Contains(panel.output, "Registering the package")) << panel.output;
    EXPECT_TRUE(Contains(panel.output, "It shows \"Hardware Connected\" and the installed version \"1.4.2\""))
        << panel.output;

    // And the demo streams through the installed ASIO driver, on the virtual clock.
    const ToolRun demo = RunTool(std::string(TESSEL_DEMO_PROGRAM) + stateOption + " --virtual --seconds 1");
    EXPECT_EQ(demo.status, 0) << demo.output;
    EXPECT_TRUE(Contains(demo.output, "Using the installed package")) << demo.output;
    EXPECT_FALSE(Contains(demo.output, "Registering the package")) << demo.output;
    std::filesystem::remove_all(state);
}

} // namespace
