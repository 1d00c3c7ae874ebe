/*
 * Binds a test rig to one of the two driver images and lets the simulated device answer class
 * requests through a responder, which counts them in an atomic counter shared with the rig.
 */
#include "control/ControlTestRig.h"

#include <TesselDevice.h>

#include <algorithm>

namespace tessel::control_test
{

const char* const RecordingImage = CONTROL_TEST_IMAGE_PATH;
const char* const StreamingImage = CONTROL_STREAMING_IMAGE_PATH;

ControlTestRig::ControlTestRig(const char* image) : ImageTestRig(image) {}

void ControlTestRig::AnswerClassRequests()
{
    Device().SetClassRequestResponder(
        [seen = m_classRequests](const usb::SetupPacket& setup, std::span<uint8_t> data)
        {
            // Counted before the request is judged, so a stalled request counts too.
            ++*seen;
            if (setup.bRequest != 0x42)
            {
                return usb::TransferResult::Stall();
            }
            // wValue 5 asks for a short answer of five bytes.
            const size_t length = setup.wValue == 0x0005 ? std::min<size_t>(5, data.size()) : data.size();
            // With wValue 5 and a three-byte buffer, min(5, 3) sends bytes 0, 1 and 2.
            for (size_t i = 0; i < length; ++i)
            {
                data[i] = static_cast<uint8_t>(i);
            }
            return usb::TransferResult::Ack(length);
        });
}

int ControlTestRig::ClassRequestsSeen() const
{
    return m_classRequests->load();
}

} // namespace tessel::control_test
