/*
 * Drives a simulated device through plugging, faults and unplugging on one root port. Plug and
 * Unplug each change the bus and then wait for Plug and Play to go idle, so what they report is
 * the settled state. The device object outlives an unplug, and the physical device object pointer
 * tells whether it is currently plugged in.
 */
#include "SimulatedTessel.h"

#include <PackageInstallation.h>
#include <TesselDevice.h>
#include <UsbBus.h>
#include <km/standin/Pnp.h>
#include <pnp/UsbPnpListener.h>

namespace tessel::machine
{

namespace
{

constexpr unsigned kPort = 1;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end()); // device names and services are ASCII
}

} // namespace

// The listener is built on the bus, so the bus must be declared first; destruction in reverse
// order then removes the listener before the bus it refers to.
struct SimulatedTessel::State
{
    usb::UsbBus bus;
    km::pnp::UsbPnpListener pnp{bus};
    std::shared_ptr<sim::TesselDevice> device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
};

SimulatedTessel::SimulatedTessel(uint32_t converterDelayFrames) : state_(std::make_unique<State>())
{
    state_->device->SetInputSignal(sim::InputSignal::Loopback);
    state_->device->SetLoopbackDelay(converterDelayFrames);
    state_->device->SetOutRecordLimit(0); // the host records what comes back; the device keeps nothing
}

// Unplugs while the bus and listener still exist; the leak report is dropped here, so a caller who
// wants it must call Unplug first.
SimulatedTessel::~SimulatedTessel()
{
    if (state_->pdo != nullptr)
        Unplug();
}

SimulatedTessel::Arrival SimulatedTessel::Plug()
{
    Arrival arrival;
    state_->pdo = state_->bus.Plug(kPort, state_->device);
    // A refused plug answers the default Arrival: not started, no instance and no drivers.
    if (state_->pdo == nullptr)
        return arrival;
    km::pnp::WaitUntilIdle();
    arrival.started = km::pnp::IsStarted(state_->pdo);
    arrival.instanceId = Narrow(km::pnp::InstanceId(state_->pdo));
    for (const std::wstring& service : km::pnp::LoadedDrivers())
        arrival.loadedDrivers.push_back(Narrow(service));
    return arrival;
}

std::string SimulatedTessel::Unplug()
{
    // A second Unplug, or one without a device, answers an empty report and leaves the bus alone.
    if (state_->pdo == nullptr)
        return {};
    state_->bus.Unplug(kPort);
    km::pnp::WaitUntilIdle();
    state_->pdo = nullptr;
    // Read after the wait, so that the report covers the unload this unplug brought about.
    return km::pnp::LastUnloadLeakReport(installer::kDriverServiceName);
}

uint64_t SimulatedTessel::PlaybackAnomalies() const
{
    return state_->device->OutAnomalyCount();
}

void SimulatedTessel::DelayNextCaptureCompletion(uint32_t frames)
{
    state_->bus.DelayNextCompletion(kPort, sim::kCaptureEndpoint, frames);
}

// The status arrives as a plain integer and is cast here, which keeps USB driver types out of the
// class's interface.
void SimulatedTessel::FailNextTransfer(bool playback, int32_t usbdStatus)
{
    state_->bus.FailNextTransfer(kPort, playback ? sim::kPlaybackEndpoint : sim::kCaptureEndpoint,
                                 static_cast<USBD_STATUS>(usbdStatus), STATUS_UNSUCCESSFUL);
}

} // namespace tessel::machine
