// ComboLooks: the looks by state of the drop-down controls that show their value in a field of their own (the
// combo box and the combo slider), and the look that a control's state calls for.
#pragma once

#include <cstdint>

namespace Vosk
{

class LDropDownControl;

struct ComboLooks
{
    static constexpr std::int32_t LookIdle = 0;
    static constexpr std::int32_t LookFocused = 1;
    static constexpr std::int32_t LookHovered = 2;
    static constexpr std::int32_t LookHoveredFocused = 3;
    static constexpr std::int32_t LookOpen = 4;
    static constexpr std::int32_t LookOpenHovered = 5;
    static constexpr std::int32_t LookDisabled = 6;

    // Disabled (itself or an ancestor) before open, open before hovered; focused counts the focus of a child.
    static std::int32_t LookOfState(const LDropDownControl& control);
};

} // namespace Vosk
