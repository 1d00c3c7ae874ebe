// The framework's key record.
#pragma once

#include <cstdint>

namespace Vosk
{

struct KeyCode
{
    std::uint32_t virtualKey = 0; // the Windows virtual-key code
    std::uint32_t modifiers = 0;
    std::uint32_t character = 0;
};

} // namespace Vosk
