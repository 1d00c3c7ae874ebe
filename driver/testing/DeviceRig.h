// A simulated Tessel on the simulated USB bus, in virtual time, with a fresh registry, and the
// driver's device model on a functional device object of its own: what the model, controller and
// transport tests run against.
#pragma once

#include "model/DeviceModel.h"
#include "testing/RegistryChecks.h"
#include "testing/TestStreamingParts.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <registry/TemporaryRegistry.h>

#include <memory>
#include <optional>
#include <string>

namespace tessel::driver_test
{

class DeviceRig
{
public:
    explicit DeviceRig(sim::TesselDescriptorOptions options = {}, unsigned port = 1);
    ~DeviceRig();
    DeviceRig(const DeviceRig&) = delete;
    DeviceRig& operator=(const DeviceRig&) = delete;

    // Builds the device model on the device (as Add does), with the recording streaming side unless
    // another is given; false when that fails.
    bool CreateModel(CreateStreamingPartsRoutine createParts = CreateTestStreamingParts);
    // Loads the port setting and opens the model (as Start does).
    NTSTATUS Start();
    // Closes the hardware and frees the model (as Stop and Remove do).
    void Remove();

    void Advance(core::Time delta) { m_time.Advance(delta); }
    void RunDue() { m_time.RunDue(); }

    TesselModel& Model() { return *m_model; }
    UsbDeviceController& Controller() { return *m_model->GetController(); }
    // The recording streaming side (only when the model was built with it).
    TestEngine& Engine() { return *m_engine; }
    TestStreaming& Streaming() { return *m_streaming; }
    TestMidiSide& Midi() { return *m_midi; }
    sim::TesselDevice& Device() { return *m_device; }
    usb::UsbBus& Bus() { return m_bus; }
    DeviceLink& Link() { return m_link; }
    unsigned Port() const { return m_port; }

private:
    registry::TemporaryRegistry m_registry;
    core::VirtualTimeScope m_time;
    usb::UsbBus m_bus;
    std::shared_ptr<sim::TesselDevice> m_device;
    unsigned m_port;
    PDRIVER_OBJECT m_driver = nullptr;
    PDEVICE_OBJECT m_pdo = nullptr;
    PDEVICE_OBJECT m_fdo = nullptr;
    DeviceLink m_link{};
    WCHAR m_basePath[RegistryPathChars] = {};
    TesselModel* m_model = nullptr;
    TestEngine* m_engine = nullptr;
    TestStreaming* m_streaming = nullptr;
    TestMidiSide* m_midi = nullptr;
};

} // namespace tessel::driver_test
