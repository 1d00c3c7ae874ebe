/*
 * Builds the device stack that the driver model needs on a simulated USB device and takes it down
 * again. The constructor plugs the device in and attaches a functional device object; CreateModel,
 * Start and Remove then run the model on it in that order. The destructor removes what is left,
 * from the model down to the driver object.
 */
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
    : m_device(std::make_shared<sim::TesselDevice>(options)), m_port(port)
{
    CreateDriverSettingsKey();
    m_pdo = m_bus.Plug(m_port, m_device);
    m_driver = km::io::CreateDriverObject(L"\\Driver\\TesselRig");
    if (m_pdo == nullptr ||
        !NT_SUCCESS(IoCreateDevice(m_driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &m_fdo)))
    {
        ADD_FAILURE() << "the simulated device did not come up";
        return;
    }
    m_link.PhysicalDeviceObject = m_pdo;
    m_link.FunctionalDeviceObject = m_fdo;
    // The returned device is the one directly below ours, which the destructor later detaches
    // from.
    m_link.NextDeviceObject = IoAttachDeviceToDeviceStack(m_fdo, m_pdo);
    m_fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    m_link.InitializeRemoveLock();
    m_link.PnpState.Reset(DevicePnpState::NotStarted);
    BuildDriverRegistryBasePath(m_basePath);
}

bool DeviceRig::CreateModel(CreateStreamingPartsRoutine createParts)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(TesselModel), TagObject);
    if (memory == nullptr)
    {
        return false;
    }
    RtlZeroMemory(memory, sizeof(TesselModel));
    // The model is constructed inside pool memory, so it is released with Teardown and
    // ExFreePoolWithTag, not delete.
    m_model = new (memory) TesselModel(&m_link, m_basePath);
    if (!NT_SUCCESS(m_model->Initialize(createParts)))
    {
        m_model->Teardown();
        ExFreePoolWithTag(m_model, TagObject);
        m_model = nullptr;
        return false;
    }
    // With another routine these pointers stay null, and Engine, Streaming and Midi must not be
    // used.
    if (createParts == CreateTestStreamingParts)
    {
        m_engine = LastTestStreamingSide.Engine;
        m_streaming = LastTestStreamingSide.Streaming;
        m_midi = LastTestStreamingSide.Midi;
    }
    return true;
}

NTSTATUS DeviceRig::Start()
{
    m_link.PnpState.Set(DevicePnpState::Started);
    return StartModel(*m_model);
}

void DeviceRig::Remove()
{
    if (m_model == nullptr)
    {
        return;
    }
    m_model->CloseHardware(CloseReason::Stop);
    m_link.PnpState.Set(DevicePnpState::Removed);
    // The waiting release gives up a reference of its own, so one is taken first; it then blocks
    // until the other holders are done.
    if (NT_SUCCESS(IoAcquireRemoveLock(&m_link.RemoveLock, this)))
    {
        IoReleaseRemoveLockAndWait(&m_link.RemoveLock, this);
    }
    m_model->Teardown();
    ExFreePoolWithTag(m_model, TagObject);
    m_model = nullptr;
}

DeviceRig::~DeviceRig()
{
    Remove();
    if (m_fdo != nullptr)
    {
        IoDetachDevice(m_link.NextDeviceObject);
        IoDeleteDevice(m_fdo);
    }
    m_bus.Unplug(m_port);
    // Work that the unplugging made due runs before the driver object is deleted.
    RunDue();
    if (m_driver != nullptr)
    {
        km::io::DeleteDriverObject(m_driver);
    }
}

} // namespace tessel::driver_test
