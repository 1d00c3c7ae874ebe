// The driver image on the simulated Tessel (ImageTestRig) with its one render and one capture endpoint
// found, as every wave test begins.
#pragma once

#include "testing/ImageTestRig.h"
#include "wave/test/WaveKsClient.h"

#include <gtest/gtest.h>

#include <string>

namespace tessel::wave_test
{

class WaveEndpointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rig.Arrived());
        const auto render = EndpointPaths(KSCATEGORY_RENDER, RenderReference);
        const auto capture = EndpointPaths(KSCATEGORY_CAPTURE, CaptureReference);
        ASSERT_EQ(render.size(), 1u);
        ASSERT_EQ(capture.size(), 1u);
        m_renderPath = render[0];
        m_capturePath = capture[0];
    }

    driver_test::ImageTestRig m_rig{DRIVER_IMAGE_PATH};
    std::wstring m_renderPath;
    std::wstring m_capturePath;
};

} // namespace tessel::wave_test
