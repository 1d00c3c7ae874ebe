// For the controls' tests: the pointer, wheel and keys of a skin test window, given to its root window as
// the operating system would, with the pointer and buttons its window reports kept in step.
#pragma once

#include "app/KeyCode.h"
#include "app/RootWindow.h"
#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"

#include <cstdint>

namespace Vosk::Testing
{

// Input into the skin window's root window, with the pointer and buttons its operating-system window reports.
class Pointer
{
public:
    explicit Pointer(SkinTestWindow& skin) : m_skin(skin) {}

    void Move(std::int32_t x, std::int32_t y, std::uint32_t modifiers = 0)
    {
        m_skin.osWindow.pointer = LongPoint{x, y};
        m_skin.window->OnMouseMove(LongPoint{x, y}, modifiers, 0);
    }
    void Press(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        m_skin.osWindow.buttons |= button;
        m_skin.window->OnMouseButton(LRootWindow::ButtonPress, static_cast<std::int32_t>(button), 0,
                                     LongPoint{x, y}, 0);
        m_skin.osWindow.pointer = LongPoint{x, y};
    }
    void Release(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        m_skin.osWindow.buttons &= ~button;
        m_skin.window->OnMouseButton(LRootWindow::ButtonRelease, static_cast<std::int32_t>(button), 0,
                                     LongPoint{x, y}, 0);
        m_skin.osWindow.pointer = LongPoint{x, y};
    }
    // Moves to the point, then presses and releases the button there.
    void Click(std::int32_t x, std::int32_t y, std::uint32_t button = MouseButtonLeft)
    {
        Move(x, y);
        Press(x, y, button);
        Release(x, y, button);
    }
    void Wheel(std::int32_t x, std::int32_t y, std::int32_t code)
    {
        m_skin.window->OnMouseWheel(LongPoint{x, y}, 0, code);
    }
    // A key press (down) or release of the virtual key, to the focused control.
    void Key(std::uint8_t virtualKey, bool down, std::uint8_t repeat = 0)
    {
        m_skin.window->OnKey(LKeyParam::Create(KeyCode::FromKey(virtualKey, down, repeat, 0), 1));
    }

private:
    SkinTestWindow& m_skin;
};

} // namespace Vosk::Testing
