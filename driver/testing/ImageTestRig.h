// The simulated Tessel on the simulated USB bus, in virtual time with a fresh registry, and a driver image
// loaded for it by the Plug and Play manager. Free of the Windows headers, so that the client side of a
// test sees only user mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessel::sim
{
class TesselDevice;
} // namespace tessel::sim

namespace tessel::driver_test
{

class ImageTestRig
{
public:
    // Installs the image as the service of the Tessel's hardware ID, plugs the device and lets it arrive.
    explicit ImageTestRig(const std::string& imagePath);
    ~ImageTestRig();
    ImageTestRig(const ImageTestRig&) = delete;
    ImageTestRig& operator=(const ImageTestRig&) = delete;

    bool Arrived() const;
    bool Stop();
    bool Start();
    // Surprise removal now; the removal itself once the last client has closed.
    void Unplug();
    // Unplugs the device unless done already, lets the driver unload and answers the pool it left
    // ("" when none). Every client must have closed.
    std::string Finish();

    // The kernel-streaming filter factories the driver has made on the device (each with its create
    // item), enabled or not.
    size_t FilterFactoryCount() const;

    // Moves virtual time on; every timer, DPC and USB frame due by then runs.
    void AdvanceMilliseconds(unsigned milliseconds);

    // The device as the host left it.
    unsigned Configuration() const;
    uint32_t SampleRate() const;
    // Both audio streaming interfaces run their streaming alternate setting.
    bool Streaming() const;
    // Playback packets the device has received so far.
    size_t PlaybackPackets() const;
    // The device plays its output back into its input, delayed by delayFrames.
    void LoopBack(uint32_t delayFrames);
    // The simulated device itself, for tests that feed it or read what it received.
    sim::TesselDevice& Device() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tessel::driver_test
