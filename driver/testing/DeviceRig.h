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

    void Advance(core::Time delta) { time_.Advance(delta); }
    void RunDue() { time_.RunDue(); }

    TesselModel& Model() { return *model_; }
    UsbDeviceController& Controller() { return *model_->GetController(); }
    // The recording streaming side (only when the model was built with it).
    TestEngine& Engine() { return *engine_; }
    TestStreaming& Streaming() { return *streaming_; }
    TestMidiSide& Midi() { return *midi_; }
    sim::TesselDevice& Device() { return *device_; }
    usb::UsbBus& Bus() { return bus_; }
    DeviceLink& Link() { return link_; }
    unsigned Port() const { return port_; }

private:
    registry::TemporaryRegistry registry_;
    core::VirtualTimeScope time_;
    usb::UsbBus bus_;
    std::shared_ptr<sim::TesselDevice> device_;
    unsigned port_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    DeviceLink link_{};
    WCHAR basePath_[RegistryPathChars] = {};
    TesselModel* model_ = nullptr;
    TestEngine* engine_ = nullptr;
    TestStreaming* streaming_ = nullptr;
    TestMidiSide* midi_ = nullptr;
};

} // namespace tessel::driver_test
