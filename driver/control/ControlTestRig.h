// The driver image on the simulated Tessel (ImageTestRig), loaded from one of the control test images, with
// the device's answers to vendor class requests at hand. Free of the Windows headers, so that the client
// side of a test sees only user mode.
#pragma once

#include "testing/ImageTestRig.h"

#include <LowMemory.h>

#include <atomic>
#include <memory>

namespace tessel::control_test
{

// The control test images: the device lifecycle with a recording streaming side, or with the driver's
// own streaming side.
extern const char* const RecordingImage;
extern const char* const StreamingImage;

using tessel::LowMemory;

class ControlTestRig : public driver_test::ImageTestRig
{
public:
    explicit ControlTestRig(const char* image = RecordingImage);

    // Class requests the device does not handle itself: bRequest 0x42 answers bytes 0, 1, 2, ... (only
    // five of them for wValue 5); others stall. Counts every one that reaches the device.
    void AnswerClassRequests();
    int ClassRequestsSeen() const;

private:
    // Shared with the device's responder, which may outlive this part of the rig while the device goes.
    std::shared_ptr<std::atomic<int>> m_classRequests = std::make_shared<std::atomic<int>>(0);
};

} // namespace tessel::control_test
