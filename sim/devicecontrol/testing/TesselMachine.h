// A machine for end-to-end tests of the user-mode clients: a fresh registry, the driver installed from a
// given image, and simulated Tessels plugged into ports of one simulated USB bus, in virtual or real time.
// Free of the Windows headers, so that the client side of a test sees only user mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tessel::devicecontrol_test
{

enum class MachineTime
{
    Virtual,
    Real,
};

// A control request a device answers with a stall, or leaves unanswered, every time it comes.
struct DeviceRequestFault
{
    uint8_t request;      // bRequest
    int requestType = -1; // bmRequestType, or -1 for any
    int value = -1;       // wValue, or -1 for any
    bool unanswered = false;
};

class TesselMachine
{
public:
    TesselMachine(const std::string& driverImage, MachineTime time);
    ~TesselMachine();
    TesselMachine(const TesselMachine&) = delete;
    TesselMachine& operator=(const TesselMachine&) = delete;

    // Plugs a Tessel into the port (1 to 4) and lets the driver start it; false when it does not start.
    bool Plug(unsigned port);
    // Surprise removal of the device on the port; the removal completes once its last client has closed.
    void Unplug(unsigned port);
    // The device on the port (plugged now or later) answers the request with the fault from now on.
    void FailDeviceRequests(unsigned port, const DeviceRequestFault& fault);
    // The sample rate the device on the port runs at (0 when none is plugged).
    uint32_t DeviceSampleRate(unsigned port);
    // The next client that opens a control filter is refused, as when the driver is out of memory for it;
    // later opens succeed.
    void RefuseNextControlFilterOpen();
    // Virtual time only: moves the clock on, running what falls due (USB frames, timers, work items).
    void AdvanceMilliseconds(unsigned milliseconds);
    // Whether the driver image is loaded now.
    bool DriverLoaded() const;
    // Unplugs every device, lets the driver unload and answers the pool it left ("" when none). Every client
    // must have closed.
    std::string Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tessel::devicecontrol_test
