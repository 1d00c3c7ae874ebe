/*
 * Checks that skin hex text sets channels according to its length, and that packing rounds, clamps
 * and gives back each 8-bit channel value unchanged.
 */
#include "render/Color.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

TEST(Color, ReadsSkinHexTextByItsLength)
{
    struct Case
    {
        const char* text;
        std::uint32_t expected;
    };
    // Each case starts from 0x40102030.
    for (const Case& c : {Case{"0x80", 0x80102030}, Case{"FF0000", 0x40FF0000},
                          Case{"0XFFFF0000", 0xFFFF0000}, Case{"12345", 0x40102030}, Case{"", 0x40102030},
                          Case{"zz", 0x00102030}, Case{"0x0000ff", 0x400000FF}})
    {
        // "zz" has the length of an alpha value but no digits, so its value stays 0 and alpha
        // becomes 0.
        Color color(0x40102030u);
        color.FromHexString(c.text);
        EXPECT_EQ(color.ToARGB(), c.expected) << c.text;
    }
    Color unchanged(0x11223344u);
    unchanged.FromHexString(nullptr);
    EXPECT_EQ(unchanged.ToARGB(), 0x11223344u);
    Color red;
    red.FromHexString("0xFF0000");
    EXPECT_EQ(red.ToARGB(), 0x00FF0000u) << "six digits keep alpha 0";
}

TEST(Color, PacksWithRoundingAndClamping)
{
    // 0.5 gives 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(Color(1.2f, -0.1f, 0.5f, 1.0f).ToARGB(), 0xFFFF0080u);
    EXPECT_EQ(Color(1e30f, -1e30f, 0.0f, 0.0f).ToARGB(), 0x00FF0000u);
    for (std::uint32_t channel = 0; channel < 256; ++channel)
    {
        // Green runs against the other channels, so a mix-up with green shows.
        const std::uint32_t packed = channel << 24 | channel << 16 | (255 - channel) << 8 | channel;
        EXPECT_EQ(Color(packed).ToARGB(), packed);
    }
    EXPECT_EQ(Color(0x80000000u), Color(0x80000000u));
    EXPECT_FALSE(Color(0x80000000u) == Color(0x81000000u));
}

} // namespace
} // namespace Vosk
