#include "testing/DeviceRig.h"

#include "device/ModelStart.h"
#include "PoolTags.h"

#include <gtest/gtest.h>
#include <km/standin/IoManager.h>

#include <new>
#include <vector>

namespace tessel::driver_test
{
DeviceRig::DeviceRig(sim::TesselDescriptorOptions options, unsigned port)
    : device_(std::make_shared<sim::TesselDevice>(options)), port_(port)
{
    CreateDriverSettingsKey();
    pdo_ = bus_.Plug(port_, device_);
    driver_ = km::io::CreateDriverObject(L"\\Driver\\TesselRig");
    if (pdo_ == nullptr || !NT_SUCCESS(IoCreateDevice(driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo_)))
    {
        ADD_FAILURE() << "the simulated device did not come up";
        return;
    }
    link_.PhysicalDeviceObject = pdo_;
    link_.FunctionalDeviceObject = fdo_;
    link_.NextDeviceObject = IoAttachDeviceToDeviceStack(fdo_, pdo_);
    fdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    link_.InitializeRemoveLock();
    link_.PnpState.Reset(DevicePnpState::NotStarted);
    BuildDriverRegistryBasePath(basePath_);
}

bool DeviceRig::CreateModel(CreateStreamingPartsRoutine createParts)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(TesselModel), TagObject);
    if (memory == nullptr)
    {
        return false;
    }
    RtlZeroMemory(memory, sizeof(TesselModel));
    model_ = new (memory) TesselModel(&link_, basePath_);
    if (!NT_SUCCESS(model_->Initialize(createParts)))
    {
        model_->Teardown();
        ExFreePoolWithTag(model_, TagObject);
        model_ = nullptr;
        return false;
    }
    if (createParts == CreateTestStreamingParts)
    {
        engine_ = LastTestStreamingSide.Engine;
        streaming_ = LastTestStreamingSide.Streaming;
        midi_ = LastTestStreamingSide.Midi;
    }
    return true;
}

NTSTATUS DeviceRig::Start()
{
    link_.PnpState.Set(DevicePnpState::Started);
    return StartModel(*model_);
}

void DeviceRig::Remove()
{
    if (model_ == nullptr)
    {
        return;
    }
    model_->CloseHardware(CloseReason::Stop);
    link_.PnpState.Set(DevicePnpState::Removed);
    if (NT_SUCCESS(IoAcquireRemoveLock(&link_.RemoveLock, this)))
    {
        IoReleaseRemoveLockAndWait(&link_.RemoveLock, this);
    }
    model_->Teardown();
    ExFreePoolWithTag(model_, TagObject);
    model_ = nullptr;
}

DeviceRig::~DeviceRig()
{
    Remove();
    if (fdo_ != nullptr)
    {
        IoDetachDevice(link_.NextDeviceObject);
        IoDeleteDevice(fdo_);
    }
    bus_.Unplug(port_);
    RunDue();
    if (driver_ != nullptr)
    {
        km::io::DeleteDriverObject(driver_);
    }
}

} // namespace tessel::driver_test
