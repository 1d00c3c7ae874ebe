// The tool end to end, as `make panel` runs it but with a screenshot: with no display named it starts an X
// server of its own, shows the control panel on it with the simulated Tessel connected, writes the main
// window as a PNG and closes it cleanly.
#include <ToolRun.h>

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using tessel::machine::ToolRun;

ToolRun RunPanel(const std::string& arguments)
{
    // No DISPLAY: the tool brings its own X server, as in CI.
    return tessel::machine::RunTool("env -u DISPLAY " + std::string(TESSEL_PANEL_PROGRAM) + " " + arguments);
}

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
};

Image ReadPng(const std::filesystem::path& path)
{
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
        return image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
        image.pixels.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return image;
}

bool XvfbInstalled()
{
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

TEST(TesselPanel, AScreenshotShowsTheConnectedTesselInTheWindow)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "tessel-panel-e2e";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path png = folder / "panel.png";

    const ToolRun run = RunPanel("--state " + (folder / "state").string() + " --screenshot " + png.string());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("It shows \"Hardware Connected\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("The control panel ended with exit code 0"), std::string::npos) << run.output;

    const Image image = ReadPng(png);
    // The client area of the skin's 480 x 320 window in its fixed frame.
    ASSERT_EQ(image.width, 474) << run.output;
    ASSERT_EQ(image.height, 291);
    std::map<uint32_t, size_t> colours;
    for (uint32_t pixel : image.pixels)
        ++colours[pixel];
    constexpr uint32_t kBackground = 0x1E2A38;
    constexpr uint32_t kButton = 0x35506E;
    EXPECT_GT(colours[kBackground], image.pixels.size() / 2) << "the main control's background";
    EXPECT_GE(colours[kButton], 100u * 20u) << "the support button, whole";
    // Text: the product name, the states and the version, smoothed.
    EXPECT_GT(colours.size(), 8u);
    EXPECT_EQ(image.pixels[0], kBackground) << "nothing above or left of the view";
}

TEST(TesselPanel, BadOptionsExitWithUsage)
{
    const ToolRun run = RunPanel("--seconds soon");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: tessel-panel"), std::string::npos) << run.output;
}

} // namespace
