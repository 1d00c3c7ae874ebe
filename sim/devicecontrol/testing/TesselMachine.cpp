/*
 * Builds the simulated machine out of a temporary registry, a USB bus and the installed driver,
 * and keeps by port what is plugged in. Plug puts a device on the bus and then announces it to the
 * driver; Unplug goes the same way in reverse. Faults are remembered per port, not per device, so
 * they outlive an unplug. Finish empties the ports before it asks for the leak report, and the
 * destructor runs it again.
 */
#include "TesselMachine.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <km/standin/Pool.h>
#include <registry/TemporaryRegistry.h>

#include <algorithm>
#include <map>
#include <optional>

namespace tessel::devicecontrol_test
{

namespace
{
const std::wstring kServiceName = L"CorvidTessel";
// The driver's tag of its objects and contexts, the control client's context among them.
// "PcNw" in memory order.
constexpr uint32_t kDriverObjectTag = 'P' | 'c' << 8 | 'N' << 16 | static_cast<uint32_t>('w') << 24;
} // namespace

// Members are destroyed in reverse order, so the bus goes while the virtual time scope is still in
// force, and the registry goes last.
struct TesselMachine::State
{
    registry::TemporaryRegistry registry;
    std::optional<core::VirtualTimeScope> time;
    usb::UsbBus bus;
    std::map<unsigned, PDEVICE_OBJECT> plugged;
    std::map<unsigned, std::shared_ptr<sim::TesselDevice>> devices;
    std::map<unsigned, std::vector<sim::ControlFault>> faults;
};

TesselMachine::TesselMachine(const std::string& driverImage, MachineTime time)
    : state_(std::make_unique<State>())
{
    if (time == MachineTime::Virtual)
        state_->time.emplace();
    km::pnp::InstallDriverService(kServiceName, driverImage, {L"USB\\VID_3E6D&PID_5C1B"});
}

TesselMachine::~TesselMachine()
{
    Finish();
}

bool TesselMachine::Plug(unsigned port)
{
    auto device = std::make_shared<sim::TesselDevice>();
    // Added before the device reaches the bus, so that they already apply to the requests the
    // driver makes while starting it.
    for (const sim::ControlFault& fault : state_->faults[port])
        device->AddControlFault(fault);
    PDEVICE_OBJECT pdo = state_->bus.Plug(port, device);
    if (pdo == nullptr)
        return false;
    // Recorded before the driver's start is known: a device that fails to start stays plugged
    // until Unplug or Finish.
    state_->devices[port] = device;
    state_->plugged[port] = pdo;
    return km::pnp::DeviceArrived(pdo) == STATUS_SUCCESS;
}

void TesselMachine::Unplug(unsigned port)
{
    auto it = state_->plugged.find(port);
    if (it == state_->plugged.end())
        return;
    PDEVICE_OBJECT pdo = it->second;
    // Erasing the entry is also what ends the loop in Finish.
    state_->plugged.erase(it);
    state_->devices.erase(port);
    state_->bus.Unplug(port);
    km::pnp::DeviceRemoved(pdo);
}

void TesselMachine::FailDeviceRequests(unsigned port, const DeviceRequestFault& fault)
{
    sim::ControlFault control;
    control.bRequest = fault.request;
    // A negative value leaves the field unset, which matches any request; 0 is a real value to
    // match.
    if (fault.requestType >= 0)
        control.bmRequestType = static_cast<uint8_t>(fault.requestType);
    if (fault.value >= 0)
        control.wValue = static_cast<uint16_t>(fault.value);
    control.handshake = fault.unanswered ? usb::Handshake::NoResponse : usb::Handshake::Stall;
    state_->faults[port].push_back(control);
    if (auto it = state_->devices.find(port); it != state_->devices.end())
        it->second->AddControlFault(control);
}

uint32_t TesselMachine::DeviceSampleRate(unsigned port)
{
    auto it = state_->devices.find(port);
    return it != state_->devices.end() ? it->second->SampleRate() : 0;
}

void TesselMachine::RefuseNextControlFilterOpen()
{
    // The next single allocation with this tag fails, whoever makes it, so call this right before
    // the open.
    km::pool::FailNextOfTag(kDriverObjectTag, 1);
}

void TesselMachine::AdvanceMilliseconds(unsigned milliseconds)
{
    if (state_->time)
        state_->time->Advance(static_cast<core::Time>(milliseconds) * core::kTimePerMillisecond);
}

bool TesselMachine::DriverLoaded() const
{
    const auto drivers = km::pnp::LoadedDrivers();
    return std::find(drivers.begin(), drivers.end(), kServiceName) != drivers.end();
}

std::string TesselMachine::Finish()
{
    while (!state_->plugged.empty())
        Unplug(state_->plugged.begin()->first);
    // Pending work has to run before the report is read; in virtual time it is run here, in real
    // time it is waited for.
    if (state_->time)
        state_->time->RunDue();
    else
        km::pnp::WaitUntilIdle();
    return km::pnp::LastUnloadLeakReport(kServiceName);
}

} // namespace tessel::devicecontrol_test
