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

class LifecycleTest : public testing::Test
{
protected:
    LifecycleTest()
    {
        km::pnp::InstallDriverService(ServiceName, DRIVER_TEST_IMAGE_PATH, {L"USB\\VID_3E6D&PID_5C1B"});
    }

    PDEVICE_OBJECT Plug()
    {
        pdo_ = bus_.Plug(1, device_);
        return pdo_;
    }

    // Surprise removal, then the removal itself; the driver unloads with its last device.
    void Unplug()
    {
        bus_.Unplug(1);
        km::pnp::DeviceRemoved(pdo_);
        time_.RunDue();
    }

    registry::TemporaryRegistry registry_;
    core::VirtualTimeScope time_;
    usb::UsbBus bus_;
    std::shared_ptr<sim::TesselDevice> device_ = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo_ = nullptr;
};
} // namespace

TEST_F(LifecycleTest, StartsConfiguresAndRemovesWithoutLeaks)
{
    ASSERT_NE(Plug(), nullptr);
    EXPECT_EQ(km::pnp::DeviceArrived(pdo_), STATUS_SUCCESS);
    EXPECT_TRUE(km::pnp::IsStarted(pdo_));
    EXPECT_EQ(device_->Configuration(), 1);
    EXPECT_EQ(device_->SampleRate(), 44100u);

    // The pin names under MediaCategories.
    for (const MediaCategoryName& entry : MediaCategoryNames)
    {
        EXPECT_EQ(ReadString(ControlKey + entry.KeyPath, L"Name"), std::wstring(entry.Name));
    }

    Unplug();
    EXPECT_FALSE(km::pnp::IsStarted(pdo_));
    EXPECT_TRUE(km::pnp::LoadedDrivers().empty());
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

TEST_F(LifecycleTest, StopAndStartAgain)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(km::pnp::StopDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(device_->Configuration(), 0);
    EXPECT_EQ(km::pnp::StartDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(device_->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

TEST_F(LifecycleTest, PowerDownClosesAndPowerUpReopens)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(km::pnp::SetDevicePower(pdo_, PowerDeviceD3), STATUS_SUCCESS);
    time_.RunDue();
    EXPECT_EQ(device_->Configuration(), 0);
    // Between two low-power states nothing changes.
    EXPECT_EQ(km::pnp::SetDevicePower(pdo_, PowerDeviceD2), STATUS_SUCCESS);
    EXPECT_EQ(device_->Configuration(), 0);
    EXPECT_EQ(km::pnp::SetDevicePower(pdo_, PowerDeviceD0), STATUS_SUCCESS);
    time_.RunDue();
    EXPECT_EQ(device_->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

TEST_F(LifecycleTest, AllocationFailureAtEachTagFailsTheStartWithoutLeaks)
{
    for (ULONG tag : {TagObject, TagDescriptor, TagInterfaceList, TagPipe})
    {
        auto device = std::make_shared<sim::TesselDevice>();
        PDEVICE_OBJECT pdo = bus_.Plug(2, device);
        ASSERT_NE(pdo, nullptr);
        km::pool::FailTag(tag, true);
        EXPECT_FALSE(NT_SUCCESS(km::pnp::DeviceArrived(pdo))) << km::pool::TagText(tag);
        km::pool::ClearFailures();
        bus_.Unplug(2);
        km::pnp::DeviceRemoved(pdo);
        time_.RunDue();
        EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "") << km::pool::TagText(tag);
    }
}

TEST_F(LifecycleTest, NoPinNamesBeforeVista)
{
    km::SetOsVersion(0x05010000);
    ASSERT_NE(Plug(), nullptr);
    EXPECT_EQ(km::pnp::DeviceArrived(pdo_), STATUS_SUCCESS);
    km::SetOsVersion(0x0A000000);
    EXPECT_FALSE(ReadString(ControlKey + MediaCategoryNames[0].KeyPath, L"Name").has_value());
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}

TEST_F(LifecycleTest, PowerChangesAtDispatchLevelAreQueuedAndNoneOvertakesAnother)
{
    ASSERT_NE(Plug(), nullptr);
    ASSERT_EQ(km::pnp::DeviceArrived(pdo_), STATUS_SUCCESS);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    EXPECT_EQ(km::pnp::SetDevicePower(pdo_, PowerDeviceD3), STATUS_SUCCESS);
    KeLowerIrql(irql);
    EXPECT_EQ(device_->Configuration(), 1);
    // At PASSIVE_LEVEL, but behind the queued power-down.
    EXPECT_EQ(km::pnp::SetDevicePower(pdo_, PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(device_->Configuration(), 1);
    time_.RunDue();
    EXPECT_EQ(device_->Configuration(), 1);
    Unplug();
    EXPECT_EQ(km::pnp::LastUnloadLeakReport(ServiceName), "");
}
