#include "ControlTestRig.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <registry/TemporaryRegistry.h>

#include <algorithm>
#include <atomic>

namespace tessel::control_test
{

const char* const RecordingImage = CONTROL_TEST_IMAGE_PATH;
const char* const StreamingImage = CONTROL_STREAMING_IMAGE_PATH;

namespace
{
const std::wstring ServiceName = L"CorvidTessel";
} // namespace

struct ControlTestRig::State
{
    registry::TemporaryRegistry registry;
    core::VirtualTimeScope time;
    usb::UsbBus bus;
    std::shared_ptr<sim::TesselDevice> device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS arrival = STATUS_UNSUCCESSFUL;
    bool unplugged = false;
    std::atomic<int> classRequests{0};
};

ControlTestRig::ControlTestRig(const char* image) : state_(std::make_unique<State>())
{
    km::pnp::InstallDriverService(ServiceName, image, {L"USB\\VID_3E6D&PID_5C1B"});
    state_->pdo = state_->bus.Plug(1, state_->device);
    state_->arrival = km::pnp::DeviceArrived(state_->pdo);
}

ControlTestRig::~ControlTestRig()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    state_->time.RunDue();
}

bool ControlTestRig::Arrived() const
{
    return state_->arrival == STATUS_SUCCESS;
}

bool ControlTestRig::Stop()
{
    return km::pnp::StopDevice(state_->pdo) == STATUS_SUCCESS;
}

bool ControlTestRig::Start()
{
    return km::pnp::StartDevice(state_->pdo) == STATUS_SUCCESS;
}

void ControlTestRig::Unplug()
{
    state_->unplugged = true;
    state_->bus.Unplug(1);
    km::pnp::DeviceRemoved(state_->pdo);
}

std::string ControlTestRig::Finish()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    state_->time.RunDue();
    return km::pnp::LastUnloadLeakReport(ServiceName);
}

void ControlTestRig::AnswerClassRequests()
{
    state_->device->SetClassRequestResponder(
        [this](const usb::SetupPacket& setup, std::span<uint8_t> data)
        {
            ++state_->classRequests;
            if (setup.bRequest != 0x42)
            {
                return usb::TransferResult::Stall();
            }
            // wValue 5 asks for a short answer of five bytes.
            const size_t length = setup.wValue == 0x0005 ? std::min<size_t>(5, data.size()) : data.size();
            for (size_t i = 0; i < length; ++i)
            {
                data[i] = static_cast<uint8_t>(i);
            }
            return usb::TransferResult::Ack(length);
        });
}

void ControlTestRig::LoopOutputToInput(uint32_t frames)
{
    state_->device->SetInputSignal(sim::InputSignal::Loopback);
    state_->device->SetLoopbackDelay(frames);
}

void ControlTestRig::Advance(int64_t milliseconds)
{
    state_->time.Advance(milliseconds * core::kTimePerMillisecond);
}

int ControlTestRig::ClassRequestsSeen() const
{
    return state_->classRequests.load();
}

} // namespace tessel::control_test
