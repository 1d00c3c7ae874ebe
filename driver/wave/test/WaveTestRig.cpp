/*
 * Runs a driver image against a simulated device: the constructor installs the driver, plugs the
 * device into the bus and announces it, and the later calls act on the device object obtained
 * there. All state sits in State, and its unplugged flag lets Finish and the destructor share the
 * teardown without removing the device twice.
 */
#include "WaveTestRig.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <registry/TemporaryRegistry.h>

namespace tessel::wave_test
{

namespace
{
const std::wstring ServiceName = L"CorvidTessel";
} // namespace

// Members are destroyed in reverse order, so the device and bus go before the virtual time and
// registry they were created after.
struct WaveTestRig::State
{
    registry::TemporaryRegistry registry;
    core::VirtualTimeScope time;
    usb::UsbBus bus;
    std::shared_ptr<sim::TesselDevice> device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS arrival = STATUS_UNSUCCESSFUL;
    bool unplugged = false;
};

WaveTestRig::WaveTestRig(const std::string& imagePath) : state_(std::make_unique<State>())
{
    // The service has to be installed before the arrival is announced, so that a driver exists to
    // match the device.
    km::pnp::InstallDriverService(ServiceName, imagePath, {L"USB\\VID_3E6D&PID_5C1B"});
    state_->pdo = state_->bus.Plug(1, state_->device);
    state_->arrival = km::pnp::DeviceArrived(state_->pdo);
}

WaveTestRig::~WaveTestRig()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    // Runs what the removal left due while the bus and device still exist.
    state_->time.RunDue();
}

void WaveTestRig::Unplug()
{
    // Unplug does not test this flag itself; its callers in the teardown do.
    state_->unplugged = true;
    state_->bus.Unplug(1);
    km::pnp::DeviceRemoved(state_->pdo);
}

bool WaveTestRig::Arrived() const
{
    return state_->arrival == STATUS_SUCCESS;
}

void WaveTestRig::Advance(unsigned milliseconds)
{
    for (unsigned i = 0; i < milliseconds; ++i)
    {
        state_->time.Advance(core::kTimePerMillisecond);
    }
}

void WaveTestRig::LoopBack(unsigned delayFrames)
{
    state_->device->SetInputSignal(sim::InputSignal::Loopback);
    state_->device->SetLoopbackDelay(delayFrames);
}

unsigned WaveTestRig::DeviceRate() const
{
    return state_->device->SampleRate();
}

bool WaveTestRig::Stop()
{
    return km::pnp::StopDevice(state_->pdo) == STATUS_SUCCESS;
}

bool WaveTestRig::Start()
{
    // The result is not stored: Arrived goes on reporting the arrival from the constructor.
    return km::pnp::StartDevice(state_->pdo) == STATUS_SUCCESS;
}

std::string WaveTestRig::Finish()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    // Work that is due has to run before the report is read, as the unload may depend on it.
    state_->time.RunDue();
    return km::pnp::LastUnloadLeakReport(ServiceName);
}

} // namespace tessel::wave_test
