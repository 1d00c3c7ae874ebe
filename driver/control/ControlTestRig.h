// The simulated Tessel on the simulated USB bus, in virtual time with a fresh registry, and the control
// test image loaded for it by the Plug and Play manager. Free of the Windows headers, so that the client
// side of a test sees only user mode.
#pragma once

#include <LowMemory.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tessel::control_test
{

// The control test images: the device lifecycle with a recording streaming side, or with the driver's
// own streaming side.
extern const char* const RecordingImage;
extern const char* const StreamingImage;

using tessel::LowMemory;

class ControlTestRig
{
public:
    explicit ControlTestRig(const char* image = RecordingImage);
    ~ControlTestRig();
    ControlTestRig(const ControlTestRig&) = delete;
    ControlTestRig& operator=(const ControlTestRig&) = delete;

    bool Arrived() const;
    bool Stop();
    bool Start();
    // Surprise removal now; the removal itself once the last client has closed.
    void Unplug();
    // Unplugs the device unless done already, lets the driver unload and answers the pool it left
    // ("" when none). Every client must have closed.
    std::string Finish();

    // Class requests the device does not handle itself: bRequest 0x42 answers bytes 0, 1, 2, ... (only
    // five of them for wValue 5); others stall. Counts every one that reaches the device.
    void AnswerClassRequests();
    int ClassRequestsSeen() const;

    // The device plays its output back into its input, delayed by frames.
    void LoopOutputToInput(uint32_t frames);
    // Lets virtual time run on (the rig's thread drives it).
    void Advance(int64_t milliseconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessel::control_test
