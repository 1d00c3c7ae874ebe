// The simulated Corvid Tessel on a simulated USB bus whose host controller reports to the stand-in's Plug and
// Play manager: plugging it in loads the installed driver and starts the device. Its outputs are wired back
// to its inputs through a fixed converter delay, as a loopback cable from the outputs to the inputs would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessel::machine
{

class SimulatedTessel
{
public:
    explicit SimulatedTessel(uint32_t converterDelayFrames);
    ~SimulatedTessel();
    SimulatedTessel(const SimulatedTessel&) = delete;
    SimulatedTessel& operator=(const SimulatedTessel&) = delete;

    struct Arrival
    {
        bool started = false;
        std::string instanceId;                 // the device instance Plug and Play gave it
        std::vector<std::string> loadedDrivers; // service names
    };
    // Plugs the device into root port 1 and waits until Plug and Play has dealt with it.
    Arrival Plug();
    // Pulls the device out and waits until its stack is gone; answers what the driver left in the pool when
    // it unloaded ("" when nothing).
    std::string Unplug();

    // Playback stream faults the device noticed (buffer under- or overruns, packets off its clock).
    uint64_t PlaybackAnomalies() const;

    // A glitch of the bus: the next capture transfer completes this many USB frames late.
    void DelayNextCaptureCompletion(uint32_t frames);
    // A glitch of the bus: the next playback or capture transfer fails with this USBD status.
    void FailNextTransfer(bool playback, int32_t usbdStatus);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessel::machine
