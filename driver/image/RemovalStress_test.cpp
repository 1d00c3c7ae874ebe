// Clients that open and close the control filter and the wave pins while the Tessel is unplugged and plugged
// again, in virtual and in real time. Every round ends with the driver unloaded and nothing of its own left
// in the pool; a handle left on a removed device stops the process at its close. The rounds are bounded by
// count: TESSEL_REMOVAL_STRESS_ROUNDS sets them (a modest number by default, thousands for a soak).
#include <windows.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>

#include "interface/ControlPropertySets.h"
#include "testing/ControlTestClient.h"
#include "testing/TesselMachine.h"
#include "wave/test/WaveKsClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

using tessel::devicecontrol_test::MachineTime;
using tessel::devicecontrol_test::TesselMachine;

constexpr int kDefaultRounds = 25;

int Rounds()
{
    const char* text = std::getenv("TESSEL_REMOVAL_STRESS_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : kDefaultRounds;
}

enum class ClientKind
{
    ControlFilter, // opens the control filter and asks it for the sample rate
    RenderPin,     // opens the render filter and connects its pin
    CapturePin,    // opens the capture filter and connects its pin
};

// What the clients of one round share with the thread that unplugs the device.
struct Round
{
    std::atomic<bool> unplugged{false};
    std::atomic<int> attempts{0}; // opens tried
    std::atomic<int> opened{0};   // opens that succeeded
    std::atomic<int> running{0};  // clients not yet finished
};

void OpenAndClose(ClientKind kind, Round& round)
{
    ++round.attempts;
    if (kind == ClientKind::ControlFilter)
    {
        tessel::control_test::Client client;
        if (!client.IsOpen())
            return;
        ++round.opened;
        client.GetUlong(tessel::control_test::DeviceSet, static_cast<ULONG>(DeviceProperty::SampleRate));
        return;
    }
    const bool render = kind == ClientKind::RenderPin;
    const auto paths = tessel::wave_test::EndpointPaths(render ? KSCATEGORY_RENDER : KSCATEGORY_CAPTURE,
                                                        render ? tessel::wave_test::RenderReference
                                                               : tessel::wave_test::CaptureReference);
    if (paths.empty())
        return;
    HANDLE filter = tessel::wave_test::Open(paths.front());
    if (filter == INVALID_HANDLE_VALUE)
        return;
    ++round.opened;
    DWORD error = 0;
    if (HANDLE pin = tessel::wave_test::CreatePin(filter, 0, tessel::wave_test::Pcm16(44100), &error))
        CloseHandle(pin);
    CloseHandle(filter);
}

// A client opens and closes until a few tries after the device was unplugged.
void RunClient(ClientKind kind, Round& round)
{
    for (int afterUnplug = 0; afterUnplug < 3;)
    {
        if (round.unplugged)
            ++afterUnplug;
        OpenAndClose(kind, round);
    }
    --round.running;
}

class RemovalStressTest : public ::testing::TestWithParam<MachineTime>
{
protected:
    // Lets the clients run for a moment, moving virtual time on as they may wait for the device.
    void LetClientsRun()
    {
        if (GetParam() == MachineTime::Virtual)
            m_machine.AdvanceMilliseconds(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    TesselMachine m_machine{DRIVER_IMAGE_PATH, GetParam()};
};

TEST_P(RemovalStressTest, ClientsOpeningAndClosingWhileTheDeviceComesAndGoesLeaveNothingBehind)
{
    const std::vector<ClientKind> kinds{ClientKind::ControlFilter, ClientKind::ControlFilter,
                                        ClientKind::RenderPin, ClientKind::CapturePin};
    const int rounds = Rounds();
    int opened = 0;
    for (int n = 0; n < rounds; ++n)
    {
        SCOPED_TRACE("round " + std::to_string(n));
        ASSERT_TRUE(m_machine.Plug(1));
        Round round;
        round.running = static_cast<int>(kinds.size());
        std::vector<std::thread> clients;
        for (ClientKind kind : kinds)
            clients.emplace_back(RunClient, kind, std::ref(round));
        // The unplug meets the clients at a different point each round: before any open, or after a few.
        const int opensBefore = n % 5;
        while (round.opened < opensBefore && round.attempts < 100 * (opensBefore + 1))
            LetClientsRun();
        m_machine.Unplug(1);
        round.unplugged = true;
        // In real time the clients end on their own; in virtual time they may wait for the clock.
        while (GetParam() == MachineTime::Virtual && round.running > 0)
            LetClientsRun();
        for (std::thread& client : clients)
            client.join();
        opened += round.opened;
        ASSERT_EQ(m_machine.Finish(), "");
        ASSERT_FALSE(m_machine.DriverLoaded());
    }
    EXPECT_GT(opened, rounds) << "the clients reached the driver";
}

INSTANTIATE_TEST_SUITE_P(BothTimes, RemovalStressTest,
                         ::testing::Values(MachineTime::Virtual, MachineTime::Real),
                         [](const auto& info)
                         { return info.param == MachineTime::Virtual ? "Virtual" : "Real"; });

} // namespace
