// ColorT<float>: the colour of every drawing operation, four channels from 0 to 1, and its packed 0xAARRGGBB
// form. 0x00FFFFFF, transparent white, stands for "no colour".
#pragma once

#include <cstdint>

namespace Vosk
{

inline constexpr std::uint32_t NoColor = 0x00FFFFFF;

template <class T> struct ColorT;

template <> struct ColorT<float>
{
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;

    ColorT() = default;
    ColorT(float red, float green, float blue, float alpha) : red(red), green(green), blue(blue), alpha(alpha)
    {
    }
    // From packed 0xAARRGGBB.
    explicit ColorT(std::uint32_t argb);

    // Reads skin colour text: an optional "0x", then 2 hexadecimal digits (alpha only), 6 (red, green and
    // blue; alpha kept) or 8 (AARRGGBB). Text of any other length, or none, leaves the colour as it is.
    void FromHexString(const char* text);
    // Each channel times 255 rounded half away from zero, clamped to 0..255, packed as 0xAARRGGBB.
    std::uint32_t ToARGB() const;

    bool operator==(const ColorT& other) const = default;
};

using Color = ColorT<float>;

} // namespace Vosk
