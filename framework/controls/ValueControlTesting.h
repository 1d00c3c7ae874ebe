// For the tests of the value controls (slider, knob): a log of what they announce, and the pointer, keys and
// wheel of a skin test window.
#pragma once

#include "app/RootWindow.h"
#include "controls/ControlParams.h"
#include "controls/SkinTestWindow.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vosk::Testing
{

// Records each value notification as a line: "value 0.5 63.5", "capture 1", "key down", "key up" (with "-"
// when the key parameter is missing).
class ValueLog : public LNotificationClient
{
public:
    static RCPtr<ValueLog> Create() { return RCPtr<ValueLog>(new ValueLog()); }

    void Listen(const RCPtr<LControl>& control)
    {
        for (const wchar_t* name : {L"NID_VALUE_CHANGE", L"NID_VALUE_CHANGE_CAPTURE",
                                    L"NID_VALUE_CHANGE_KEY_DOWN", L"NID_VALUE_CHANGE_KEY_UP"})
        {
            Register(ConstRCPtr<LNotificationDistributor>(control.Get()), name, 0);
        }
    }
    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& /*distributor*/,
                         const RCPtr<LNotification>& notification) override
    {
        const StringT<wchar_t, char> id(notification->GetID());
        const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
        char line[64];
        if (id.Equals(L"NID_VALUE_CHANGE"))
        {
            const RCPtr<LValueParam> value = RCPtr<LValueParam>::CastFrom(parameter);
            std::snprintf(line, sizeof line, "value %g %g", value->normalised, value->mapped);
        }
        else if (id.Equals(L"NID_VALUE_CHANGE_CAPTURE"))
        {
            const RCPtr<LHolder<bool>> capture = RCPtr<LHolder<bool>>::CastFrom(parameter);
            std::snprintf(line, sizeof line, "capture %d", *capture->Get() ? 1 : 0);
        }
        else
        {
            const bool down = id.Equals(L"NID_VALUE_CHANGE_KEY_DOWN");
            const bool keyed = RCPtr<LKeyParam>::CastFrom(parameter).Get() != nullptr;
            std::snprintf(line, sizeof line, "key %s%s", down ? "down" : "up", keyed ? "" : " -");
        }
        log.emplace_back(line);
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;

protected:
    ValueLog() = default;
};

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
    void Press(std::int32_t x, std::int32_t y)
    {
        m_skin.osWindow.buttons |= MouseButtonLeft;
        m_skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, LongPoint{x, y}, 0);
        m_skin.osWindow.pointer = LongPoint{x, y};
    }
    void Release(std::int32_t x, std::int32_t y)
    {
        m_skin.osWindow.buttons &= ~MouseButtonLeft;
        m_skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
        m_skin.osWindow.pointer = LongPoint{x, y};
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
