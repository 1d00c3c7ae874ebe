#include "testing/ImageTestRig.h"

#include <TesselDevice.h>
#include <UsbBus.h>
#include <core/Clock.h>
#include <km/standin/Pnp.h>
#include <ks.h>
#include <registry/TemporaryRegistry.h>

namespace tessel::driver_test
{

namespace
{
const std::wstring ServiceName = L"CorvidTessel";
} // namespace

struct ImageTestRig::State
{
    registry::TemporaryRegistry registry;
    core::VirtualTimeScope time;
    usb::UsbBus bus;
    std::shared_ptr<sim::TesselDevice> device = std::make_shared<sim::TesselDevice>();
    PDEVICE_OBJECT pdo = nullptr;
    NTSTATUS arrival = STATUS_UNSUCCESSFUL;
    bool unplugged = false;
};

ImageTestRig::ImageTestRig(const std::string& imagePath) : state_(std::make_unique<State>())
{
    km::pnp::InstallDriverService(ServiceName, imagePath, {L"USB\\VID_3E6D&PID_5C1B"});
    state_->pdo = state_->bus.Plug(1, state_->device);
    state_->arrival = km::pnp::DeviceArrived(state_->pdo);
}

ImageTestRig::~ImageTestRig()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    state_->time.RunDue();
}

bool ImageTestRig::Arrived() const
{
    return state_->arrival == STATUS_SUCCESS;
}

sim::TesselDevice& ImageTestRig::Device() const
{
    return *state_->device;
}

bool ImageTestRig::Stop()
{
    return km::pnp::StopDevice(state_->pdo) == STATUS_SUCCESS;
}

bool ImageTestRig::Start()
{
    return km::pnp::StartDevice(state_->pdo) == STATUS_SUCCESS;
}

void ImageTestRig::Unplug()
{
    state_->unplugged = true;
    state_->bus.Unplug(1);
    km::pnp::DeviceRemoved(state_->pdo);
}

std::string ImageTestRig::Finish()
{
    if (!state_->unplugged)
    {
        Unplug();
    }
    state_->time.RunDue();
    return km::pnp::LastUnloadLeakReport(ServiceName);
}

size_t ImageTestRig::FilterFactoryCount() const
{
    PKSDEVICE device = KsGetDeviceForDeviceObject(km::pnp::StackTop(state_->pdo));
    if (device == nullptr)
    {
        return 0;
    }
    size_t count = 0;
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory))
    {
        ++count;
    }
    KsReleaseDevice(device);
    return count;
}

void ImageTestRig::AdvanceMilliseconds(unsigned milliseconds)
{
    state_->time.Advance(static_cast<core::Time>(milliseconds) * core::kTimePerMillisecond);
}

unsigned ImageTestRig::Configuration() const
{
    return state_->device->Configuration();
}

uint32_t ImageTestRig::SampleRate() const
{
    return state_->device->SampleRate();
}

bool ImageTestRig::Streaming() const
{
    return state_->device->AlternateSetting(sim::kPlaybackInterface) != 0 &&
           state_->device->AlternateSetting(sim::kCaptureInterface) != 0;
}

size_t ImageTestRig::PlaybackPackets() const
{
    return state_->device->OutPacketFrames().size();
}

void ImageTestRig::LoopBack(uint32_t delayFrames)
{
    state_->device->SetInputSignal(sim::InputSignal::Loopback);
    state_->device->SetLoopbackDelay(delayFrames);
}

} // namespace tessel::driver_test
