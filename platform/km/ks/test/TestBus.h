// The kernel side of the stack tests, usable from user-mode test code: a test bus with one device, and the
// Plug and Play manager's controls for it.
#pragma once

#include <basetsd.h>

#include <string>

namespace kstest
{

// Records the test minidriver as the driver of the test bus's device (or of the given hardware ID).
void InstallTestDriver(const char* imagePath, const wchar_t* hardwareId = L"TESTBUS\\VID_1234&PID_0001");
bool AnyDriverLoaded();
std::string TestDriverLeakReport();
// Waits until the Plug and Play manager's queued work (a removal after a last close among it) is done.
void WaitForPlugAndPlay();

class TestBus
{
public:
    TestBus();
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    NTSTATUS Plug();                    // the device arrives
    void Unplug();                      // the device is surprise-removed
    NTSTATUS Stop();                    // query-stop and stop
    NTSTATUS Start();                   // start again
    NTSTATUS SetPower(int deviceState); // 0 to 3: D0 to D3
    bool Started() const;

private:
    struct Bus;
    Bus* bus_;
};

// The simulated USB bus with the Plug and Play manager listening, and a simulated Tessel for port 1.
class UsbPort
{
public:
    UsbPort();
    ~UsbPort();
    UsbPort(const UsbPort&) = delete;
    UsbPort& operator=(const UsbPort&) = delete;

    // Each waits until the Plug and Play manager has handled what the bus reported.
    void Plug();
    void Unplug();

private:
    struct Impl;
    Impl* impl_;
};

} // namespace kstest
