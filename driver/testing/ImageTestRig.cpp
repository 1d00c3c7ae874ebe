/*
 * Runs a driver image against a simulated USB device through the whole Plug and Play cycle:
 * install, arrival, stop, start and removal. The state holds the registry, virtual clock, bus and
 * device that the calls share, and tests observe the driver through what the device records.
 * Finish ends the cycle and returns the leak report of the unload.
 */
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

// Members are destroyed in reverse order, so the registry and the clock outlive the bus and the
// device.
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

ImageTestRig::ImageTestRig(const std::string& imagePath) : m_state(std::make_unique<State>())
{
    // The service is installed before the device arrives, so that its hardware ID can be matched
    // to the driver.
    km::pnp::InstallDriverService(ServiceName, imagePath, {L"USB\\VID_3E6D&PID_5C1B"});
    m_state->pdo = m_state->bus.Plug(1, m_state->device);
    m_state->arrival = km::pnp::DeviceArrived(m_state->pdo);
}

ImageTestRig::~ImageTestRig()
{
    // Unplug or Finish may already have removed the device; the flag keeps it from being removed
    // twice.
    if (!m_state->unplugged)
    {
        Unplug();
    }
    m_state->time.RunDue();
}

bool ImageTestRig::Arrived() const
{
    return m_state->arrival == STATUS_SUCCESS;
}

sim::TesselDevice& ImageTestRig::Device() const
{
    return *m_state->device;
}

bool ImageTestRig::Stop()
{
    return km::pnp::StopDevice(m_state->pdo) == STATUS_SUCCESS;
}

bool ImageTestRig::Start()
{
    return km::pnp::StartDevice(m_state->pdo) == STATUS_SUCCESS;
}

void ImageTestRig::Unplug()
{
    m_state->unplugged = true;
    m_state->bus.Unplug(1);
    km::pnp::DeviceRemoved(m_state->pdo);
}

std::string ImageTestRig::Finish()
{
    if (!m_state->unplugged)
    {
        Unplug();
    }
    // Work still due in virtual time runs before the report is read.
    m_state->time.RunDue();
    return km::pnp::LastUnloadLeakReport(ServiceName);
}

size_t ImageTestRig::FilterFactoryCount() const
{
    PKSDEVICE device = KsGetDeviceForDeviceObject(km::pnp::StackTop(m_state->pdo));
    if (device == nullptr)
    {
        return 0;
    }
    size_t count = 0;
    // KS requires the device mutex while the list of filter factories is walked.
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
    m_state->time.Advance(static_cast<core::Time>(milliseconds) * core::kTimePerMillisecond);
}

unsigned ImageTestRig::Configuration() const
{
    return m_state->device->Configuration();
}

uint32_t ImageTestRig::SampleRate() const
{
    return m_state->device->SampleRate();
}

bool ImageTestRig::Streaming() const
{
    // Alternate setting 0 is the idle one that carries no stream, so both directions must have
    // left it.
    return m_state->device->AlternateSetting(sim::kPlaybackInterface) != 0 &&
           m_state->device->AlternateSetting(sim::kCaptureInterface) != 0;
}

size_t ImageTestRig::PlaybackPackets() const
{
    return m_state->device->OutPacketFrames().size();
}

void ImageTestRig::LoopBack(uint32_t delayFrames)
{
    m_state->device->SetInputSignal(sim::InputSignal::Loopback);
    m_state->device->SetLoopbackDelay(delayFrames);
}

} // namespace tessel::driver_test
