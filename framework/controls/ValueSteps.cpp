/*
 * Turns arrow keys and wheel notches into unit steps of a control's mapped value. One flag,
 * m_keyHeld, joins repeated presses into a single series between a key-down and a key-up
 * notification.
 */
#include "controls/ValueSteps.h"

#include "app/RootWindow.h"

#include <windows.h>

namespace Vosk
{
namespace
{

void Send(LControl& control, const wchar_t* name, const LRefCountedObject* parameter)
{
    control.Notify(
        LNotification::Create(name, RCPtr<LRefCountedObject>(const_cast<LRefCountedObject*>(parameter))));
}

} // namespace

void StepMappedValue(LControl& control, double step)
{
    // The step is added on the mapped scale and then converted back, so under a curved taper equal
    // steps can change the normalized value by different amounts.
    control.SetValue(control.ValueToNormalized(control.NormalizedToValue(control.GetValue()) + step));
}

double WheelStep(const LMouseWheelParam& wheel)
{
    return wheel.wheelDelta == LRootWindow::WheelUp || wheel.wheelDelta == LRootWindow::WheelRight ? 1.0
                                                                                                   : -1.0;
}

std::int32_t ArrowKeySteps::Handle(LControl& control, const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
    {
        return 1;
    }
    const std::uint32_t code = key->key.code;
    const std::uint32_t virtualKey = (code & KeyCode::VirtualKeyMask) >> 16;
    // VK_LEFT, VK_UP, VK_RIGHT and VK_DOWN are the consecutive values 0x25 to 0x28, so one range
    // test covers the four arrows.
    if (virtualKey < VK_LEFT || virtualKey > VK_DOWN || (code & KeyCode::NoKey) != 0)
    {
        return 1;
    }
    // The control may be released by a receiver of its notifications.
    const RCPtr<LControl> self(&control);
    if ((code & KeyCode::KeyDown) == 0)
    {
        m_keyHeld = false;
        Send(control, L"NID_VALUE_CHANGE_KEY_UP", key.Get());
        return 0;
    }
    if (!m_keyHeld)
    {
        // Set before sending, so that a receiver that calls back in finds the series already open
        // and does not start a second one.
        m_keyHeld = true;
        Send(control, L"NID_VALUE_CHANGE_KEY_DOWN", key.Get());
    }
    StepMappedValue(control, virtualKey == VK_UP || virtualKey == VK_RIGHT ? 1.0 : -1.0);
    return 0;
}

void ArrowKeySteps::EndOnFocusLost(LControl& control)
{
    if (m_keyHeld)
    {
        m_keyHeld = false;
        Send(control, L"NID_VALUE_CHANGE_KEY_UP", nullptr);
    }
}

} // namespace Vosk
