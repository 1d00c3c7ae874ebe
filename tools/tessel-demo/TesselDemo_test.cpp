// The demo end to end, as `make demo` runs it but on the virtual clock: every rate, at the smallest, two
// common and the largest buffer sizes. Each run is its own process, as a user's would be.
#include <ToolRun.h>
#include <registry/RegistryStore.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

namespace
{

using tessel::machine::ToolRun;

ToolRun RunDemo(const std::string& arguments)
{
    return tessel::machine::RunTool(std::string(TESSEL_DEMO_PROGRAM) + " " + arguments);
}

class TesselDemo : public ::testing::TestWithParam<std::tuple<unsigned, unsigned>>
{
};

TEST_P(TesselDemo, StreamsCleanlyOnTheVirtualClock)
{
    const auto [rate, buffer] = GetParam();
    const ToolRun run = RunDemo("--virtual --seconds 0.4 --rate " + std::to_string(rate) + " --buffer " +
                                std::to_string(buffer));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Streaming was clean."), std::string::npos) << run.output;
    // The device's converter paths are what the driver's latencies count on, to the sample.
    EXPECT_NE(run.output.find("the measured round trip matches"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::to_string(buffer) + " frames at " + std::to_string(rate) + " Hz"),
              std::string::npos)
        << run.output;
}

INSTANTIATE_TEST_SUITE_P(EveryRate, TesselDemo,
                         ::testing::Combine(::testing::Values(44100u, 48000u, 88200u, 96000u, 176400u,
                                                              192000u),
                                            ::testing::Values(32u, 64u, 256u, 2048u)),
                         [](const auto& info)
                         {
                             return std::to_string(std::get<0>(info.param)) + "Hz_" +
                                    std::to_string(std::get<1>(info.param)) + "frames";
                         });

TEST(TesselDemoCommandLine, BadOptionsExitWithUsage)
{
    const ToolRun run = RunDemo("--rate fast");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("--rate takes a sample rate"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage: tessel-demo"), std::string::npos) << run.output;
}

TEST(TesselDemoCommandLine, ARunTooShortForTheImpulseTrainIsRefused)
{
    for (const char* arguments : {"--virtual --seconds 0.02", "--virtual --seconds 0.2 --buffer 2048"})
    {
        const ToolRun run = RunDemo(arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("is too short to judge the stream"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not clean"), std::string::npos) << run.output;
    }
}

// A kept state folder is a machine that lives on between runs: what is in its store stays, and the demo
// registers the package itself only when the store holds no installation.
TEST(TesselDemoCommandLine, AKeptStateFolderKeepsItsMachineAndHoldsTheRegistrationAfterwards)
{
    using tessel::registry::KeyId;
    using tessel::registry::RegistryStore;
    using tessel::registry::RegStatus;
    using tessel::registry::RegValue;
    using tessel::registry::RegView;

    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "tessel-demo-state";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        RegistryStore earlier(folder / "registry.sqlite3");
        KeyId key = 0;
        ASSERT_EQ(earlier.CreateKey(earlier.Root(tessel::registry::RootKey::LocalMachine),
                                    L"SOFTWARE\\Leftover", RegView::Native, key),
                  RegStatus::Ok);
    }
    // The run itself is refused as too short; what it leaves in the folder is what matters here.
    RunDemo("--virtual --seconds 0.05 --state " + folder.string());

    RegistryStore store(folder / "registry.sqlite3");
    const KeyId machine = store.Root(tessel::registry::RootKey::LocalMachine);
    KeyId key = 0;
    EXPECT_EQ(store.OpenKey(machine, L"SOFTWARE\\Leftover", RegView::Native, key), RegStatus::Ok);
    ASSERT_EQ(store.OpenKey(machine, L"SOFTWARE\\ASIO\\Corvid Tessel ASIO", RegView::Native, key),
              RegStatus::Ok);
    RegValue clsid;
    ASSERT_EQ(store.GetValue(key, L"CLSID", clsid), RegStatus::Ok);
    EXPECT_EQ(tessel::registry::SzText(clsid.data), L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}");
    ASSERT_EQ(
        store.OpenKey(machine, L"SYSTEM\\CurrentControlSet\\Services\\CorvidTessel", RegView::Native, key),
        RegStatus::Ok);
    std::filesystem::remove_all(folder);
}

} // namespace
