// The simulated Tessel on the simulated USB bus, in virtual time with a fresh registry, and a wave test
// image loaded for it by the Plug and Play manager. Free of the Windows headers, so that the client side
// of a test sees only user mode.
#pragma once

#include <memory>
#include <string>

namespace tessel::wave_test
{

class WaveTestRig
{
public:
    // Installs the driver image at imagePath for the Tessel and plugs the device in.
    explicit WaveTestRig(const std::string& imagePath);
    ~WaveTestRig();
    WaveTestRig(const WaveTestRig&) = delete;
    WaveTestRig& operator=(const WaveTestRig&) = delete;

    bool Arrived() const;
    // Moves virtual time on, one millisecond at a time, running every timer, DPC and USB frame due.
    void Advance(unsigned milliseconds);
    // The device records what it plays back, delayed by delayFrames.
    void LoopBack(unsigned delayFrames);
    // The rate the device's clock runs at.
    unsigned DeviceRate() const;
    // Surprise removal now; the removal itself once the last client has closed.
    void Unplug();
    bool Stop();
    bool Start();
    // Unplugs the device unless done already, lets the driver unload and answers the pool it left ("" when
    // none). Every client must have closed.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessel::wave_test
