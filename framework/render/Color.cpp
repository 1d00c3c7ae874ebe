#include "render/Color.h"

#include <algorithm>
#include <cstring>

namespace Vosk
{

namespace
{

constexpr float ChannelScale = 0.003921569f; // 1/255 as a float

std::uint32_t PackChannel(float channel, int shift)
{
    const float scaled = channel * 255.0f;
    // Half away from zero, then clamped; the float is clamped first so that the conversion stays defined.
    const float rounded = std::clamp(scaled < 0 ? scaled - 0.5f : scaled + 0.5f, -1.0f, 256.0f);
    return static_cast<std::uint32_t>(std::clamp(static_cast<int>(rounded), 0, 255)) << shift;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

ColorT<float>::ColorT(std::uint32_t argb)
    : red(static_cast<float>((argb >> 16) & 0xFF) * ChannelScale),
      green(static_cast<float>((argb >> 8) & 0xFF) * ChannelScale),
      blue(static_cast<float>(argb & 0xFF) * ChannelScale),
      alpha(static_cast<float>((argb >> 24) & 0xFF) * ChannelScale)
{
}

void ColorT<float>::FromHexString(const char* text)
{
    if (text == nullptr)
    {
        return;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text += 2;
    }
    // The leading hexadecimal digits, at most eight, as a scan with the width 8 reads them.
    std::uint32_t value = 0;
    for (int i = 0; i < 8 && HexDigit(text[i]) >= 0; ++i)
    {
        value = value << 4 | static_cast<std::uint32_t>(HexDigit(text[i]));
    }
    const ColorT packed(value);
    switch (std::strlen(text))
    {
    case 2:
        alpha = static_cast<float>(value & 0xFF) * ChannelScale;
        break;
    case 6:
        red = packed.red;
        green = packed.green;
        blue = packed.blue;
        break;
    case 8:
        *this = packed;
        break;
    default:
        break;
    }
}

std::uint32_t ColorT<float>::ToARGB() const
{
    return PackChannel(alpha, 24) | PackChannel(red, 16) | PackChannel(green, 8) | PackChannel(blue, 0);
}

} // namespace Vosk
