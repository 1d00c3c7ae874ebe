// The start of the driver image under memory pressure: each allocation made while the device is added
// and started fails in turn; the device then starts or fails cleanly, and the driver unloads leaking
// nothing.
#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <km/standin/Pool.h>
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

using namespace tessel;

namespace
{
const std::wstring ServiceName = L"CorvidTessel";

class DriverImageStartTest : public testing::Test
{
protected:
    DriverImageStartTest()
    {
        km::pnp::InstallDriverService(ServiceName, DRIVER_IMAGE_PATH, {L"USB\\VID_3E6D&PID_5C1B"});
    }

    // Plugs a device, lets it arrive with the n-th allocation from then on failing (0: none), removes it
    // and lets the driver unload. Answers the allocations the arrival made.
    uint64_t ArriveAndRemove(uint64_t failing)
    {
        auto device = std::make_shared<sim::TesselDevice>();
        PDEVICE_OBJECT pdo = m_bus.Plug(1, device);
        EXPECT_NE(pdo, nullptr);
        const uint64_t mark = km::pool::Mark();
        km::pool::FailNthAllocation(failing);
        const NTSTATUS status = km::pnp::DeviceArrived(pdo);
        km::pool::ClearFailures();
        const uint64_t allocations = km::pool::Mark() - mark;
        if (failing == 0)
        {
            EXPECT_EQ(status, STATUS_SUCCESS);
            EXPECT_EQ(device->Configuration(), 1);
        }
        m_bus.Unplug(1);
        km::pnp::DeviceRemoved(pdo);
        m_time.RunDue();
        return allocations;
    }

    registry::TemporaryRegistry m_registry;
    core::VirtualTimeScope m_time;
    usb::UsbBus m_bus;
};
} // namespace

TEST_F(DriverImageStartTest, EachFailedAllocationFailsOrSparesTheStartAndLeaksNothing)
{
    const uint64_t allocations = ArriveAndRemove(0);
    ASSERT_GT(allocations, 0u);
    ASSERT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
    for (uint64_t n = 1; n <= allocations; ++n)
    {
        ArriveAndRemove(n);
        ASSERT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "") << "allocation " << n << " failed";
    }
}
