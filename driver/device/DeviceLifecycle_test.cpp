// The device lifecycle end to end: the Plug and Play manager loads the driver image for the simulated Tessel,
// adds and starts it, and stops, removes and powers it, in virtual time.
#include "testing/RegistryChecks.h"
#include "device/MediaCategoryNames.h"
#include "PoolTags.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/OsVersion.h>
#include <km/standin/Pnp.h>
#include <km/standin/Pool.h>
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::driver_test;

namespace
{
const std::wstring ServiceName = L"CorvidTessel";
const std::wstring ControlKey = L"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control";

// Each test gets its own registry, virtual clock, bus and simulated device. The members are
// constructed before the constructor body runs, so the service is installed into the temporary
// registry. Queued work runs when a test calls RunDue, which lets a test look at the state before
// and after it.
class LifecycleTest : public testing::Test
{
protected:
    LifecycleTest()
    {
        km::pnp::InstallDriverService(ServiceName, DRIVER_TEST_IMAGE_PATH, {L"USB\\VID_3E6D&PID_5C1B"});
    }

    // Only creates the physical device object; the driver sees the device when the test calls
    // DeviceArrived.
    PDEVICE_OBJECT Plug()
    {
        m_pdo = m_bus.Plug(1, m_device);
        return m_pdo;
    }

    // Surprise removal, then the removal itself; the driver unloads with its last device.
    void Unplug()
    {
        m_bus.Unplug(1);
        km::pnp::DeviceRemoved(m_pdo);
        // Work that is still due has to run before the unload and leak checks that follow.
        m_time.RunDue();
    }

    registry::TemporaryRegistry m_registry;
    core::VirtualTimeScope m_time;
    usb::UsbBus m_bus;
    std::shared_ptr<sim::TesselDevice> m_device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT m_pdo = nullptr;
};
} // namespace

TEST_F(LifecycleTest, StartsConfiguresAndRemovesWithoutLeaks)
{
    ASSERT_NE(Plug(), nullptr);
    EXPECT_EQ(km::pnp::DeviceArrived(m_pdo), STATUS_SUCCESS);
    EXPECT_TRUE(km::pnp::IsStarted(m_pdo));
    // Configuration 1 means that the driver has configured the device; 0, in the tests below,
    // means that it has closed it.
    EXPECT_EQ(m_device->Configuration(), 1);
    EXPECT_EQ(m_device->SampleRate(), 44100u);

    // The pin names under MediaCategories.
    for (const MediaCategoryName& entry : MediaCategoryNames)
    {
        EXPECT_EQ(ReadString(ControlKey + entry.KeyPath, L"Name"), std::wstring(entry.Name));
    }

    Unplug();
    EXPECT_FALSE(km::pnp::IsStarted(m_pdo));
    // The leak report is taken at unload, so this check also shows that the report below belongs
    // to a finished unload.
    EXPECT_TRUE(km::pnp::LoadedDrivers().empty());
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

// The same device object is started twice, so Stop must leave the context in a state from which
// Start can configure the device again.
TEST_F(LifecycleTest, StopAndStartAgain)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(m_pdo), STATUS_SUCCESS);
    EXPECT_EQ(km::pnp::StopDevice(m_pdo), STATUS_SUCCESS);
    EXPECT_EQ(m_device->Configuration(), 0);
    EXPECT_EQ(km::pnp::StartDevice(m_pdo), STATUS_SUCCESS);
    EXPECT_EQ(m_device->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

// Walks D0 to D3 to D2 to D0. Only the steps that leave or enter D0 may change the configuration,
// so it reads 0, 0 and then 1.
TEST_F(LifecycleTest, PowerDownClosesAndPowerUpReopens)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(m_pdo), STATUS_SUCCESS);
    EXPECT_EQ(km::pnp::SetDevicePower(m_pdo, PowerDeviceD3), STATUS_SUCCESS);
    m_time.RunDue();
    EXPECT_EQ(m_device->Configuration(), 0);
    // Between two low-power states nothing changes.
    EXPECT_EQ(km::pnp::SetDevicePower(m_pdo, PowerDeviceD2), STATUS_SUCCESS);
    EXPECT_EQ(m_device->Configuration(), 0);
    EXPECT_EQ(km::pnp::SetDevicePower(m_pdo, PowerDeviceD0), STATUS_SUCCESS);
    m_time.RunDue();
    EXPECT_EQ(m_device->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

// Each round fails every allocation with one tag and plugs a fresh simulated device, so no state
// carries over between tags. The start must fail, and the driver must still unload without leaks
// from wherever it gave up.
TEST_F(LifecycleTest, AllocationFailureAtEachTagFailsTheStartWithoutLeaks)
{
    for (ULONG tag : {TagObject, TagDescriptor, TagInterfaceList, TagPipe})
    {
        auto device = std::make_shared<sim::TesselDevice>();
        PDEVICE_OBJECT pdo = m_bus.Plug(2, device);
        ASSERT_NE(pdo, nullptr);
        km::pool::FailTag(tag, true);
        EXPECT_FALSE(NT_SUCCESS(km::pnp::DeviceArrived(pdo))) << km::pool::TagText(tag);
        // Cleared before the removal, so that only the start runs short of memory and the teardown
        // works with a normal pool.
        km::pool::ClearFailures();
        m_bus.Unplug(2);
        km::pnp::DeviceRemoved(pdo);
        m_time.RunDue();
        EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "") << km::pool::TagText(tag);
    }
}

TEST_F(LifecycleTest, NoPinNamesBeforeVista)
{
    // The major version is in the top byte and the minor in the next: 5.1 here, which is below
    // Vista's 6.0. It is set before the device arrives because the names are written during the
    // start.
    km::SetOsVersion(0x05010000);
    ASSERT_NE(Plug(), nullptr);
    EXPECT_EQ(km::pnp::DeviceArrived(m_pdo), STATUS_SUCCESS);
    km::SetOsVersion(0x0A000000);
    EXPECT_FALSE(ReadString(ControlKey + MediaCategoryNames[0].KeyPath, L"Name").has_value());
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

// The power-down arrives at DISPATCH_LEVEL and waits in a queue; the power-up follows at
// PASSIVE_LEVEL, where it could run at once. If it did, the older power-down would run last and
// leave configuration 0.
TEST_F(LifecycleTest, PowerChangesAtDispatchLevelAreQueuedAndNoneOvertakesAnother)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(m_pdo), STATUS_SUCCESS);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(km::pnp::SetDevicePower(m_pdo, PowerDeviceD3), STATUS_SUCCESS);
    KeLowerIrql(irql);
    // Still configured: nothing may be closed at raised IRQL.
    EXPECT_EQ(m_device->Configuration(), 1);
    // At PASSIVE_LEVEL, but behind the queued power-down.
    EXPECT_EQ(km::pnp::SetDevicePower(m_pdo, PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(m_device->Configuration(), 1);
    m_time.RunDue();
    // The queue has run power-down and then power-up, ending at 1.
    EXPECT_EQ(m_device->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}
