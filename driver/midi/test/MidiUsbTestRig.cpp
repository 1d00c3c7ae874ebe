#include "MidiUsbTestRig.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <registry/TemporaryRegistry.h>

namespace tessel::midi_test
{

namespace
{
const std::wstring ServiceName = L"CorvidTessel";
} // namespace

struct MidiUsbTestRig::State
{
    registry::TemporaryRegistry registry;
    core::VirtualTimeScope time;
    usb::UsbBus bus;
    std::shared_ptr<sim::TesselDevice> device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS arrival = STATUS_UNSUCCESSFUL;
    bool unplugged = false;
};

MidiUsbTestRig::MidiUsbTestRig() : state_(std::make_unique<State>())
{
    km::pnp::InstallDriverService(ServiceName, DRIVER_IMAGE_PATH, {L"USB\\VID_3E6D&PID_5C1B"});
    state_->pdo = state_->bus.Plug(1, state_->device);
    state_->arrival = km::pnp::DeviceArrived(state_->pdo);
}

MidiUsbTestRig::~MidiUsbTestRig()
{
    Finish();
}

bool MidiUsbTestRig::Arrived() const
{
    return state_->arrival == STATUS_SUCCESS;
}

void MidiUsbTestRig::AdvanceMs(int64_t ms)
{
    state_->time.Advance(ms * core::kTimePerMillisecond);
}

int64_t MidiUsbTestRig::NowMs() const
{
    return state_->time.Now() / core::kTimePerMillisecond;
}

void MidiUsbTestRig::QueueMidiIn(const std::vector<UsbMidiPacket>& packets)
{
    state_->device->QueueMidiIn(packets);
}

void MidiUsbTestRig::QueueMidiInRaw(const std::vector<uint8_t>& bytes)
{
    state_->device->QueueMidiInRaw(bytes);
}

void MidiUsbTestRig::SetMidiLoopback(bool on)
{
    state_->device->SetMidiLoopback(on);
}

std::vector<MidiOutTransfer> MidiUsbTestRig::MidiOut() const
{
    std::vector<MidiOutTransfer> transfers;
    for (const sim::MidiOutRecord& record : state_->device->MidiOutRecords())
    {
        // Microframes count from the bus's start, which is interrupt time 0.
        transfers.push_back({static_cast<int64_t>(record.when / 8), record.bytes});
    }
    return transfers;
}

size_t MidiUsbTestRig::QueuedMidiIn() const
{
    return state_->device->QueuedMidiInPackets();
}

std::string MidiUsbTestRig::Finish()
{
    if (!state_->unplugged)
    {
        state_->unplugged = true;
        state_->bus.Unplug(1);
        km::pnp::DeviceRemoved(state_->pdo);
    }
    state_->time.RunDue();
    return km::pnp::LastUnloadLeakReport(ServiceName);
}

} // namespace tessel::midi_test
