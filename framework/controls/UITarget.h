// UITarget: the input face of a control, through which its root window hands it pointer, wheel, key, focus
// and layout events. Answers of the pointer and key operations: 0 handled, 1 not handled.
#pragma once

#include "foundation/Geometry.h"
#include "foundation/NotificationParams.h"
#include "foundation/RCPtr.h"

#include <cstdint>

namespace Vosk
{

class LKeyParam;

class UITarget
{
public:
    virtual std::int32_t OnMouseEnter() = 0;
    // The point is in the control's coordinates.
    virtual std::int32_t OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) = 0;
    virtual std::int32_t OnMouseDown(const ConstRCPtr<LMouseButtonParam>& parameter) = 0;
    virtual std::int32_t OnMouseUp(const ConstRCPtr<LMouseButtonParam>& parameter) = 0;
    virtual std::int32_t OnMouseLeave() = 0;
    // Begins a press of the button at x, y: 0, or 1 when the control refuses it.
    virtual std::int32_t OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y) = 0;
    // Ends the press: 1 when none was in progress.
    virtual std::int32_t OnDragEnd() = 0;
    virtual std::int32_t OnKey(const ConstRCPtr<LKeyParam>& key) = 0;
    // The vertical wheel (codes 0 and 1) and the horizontal one (codes 2 and 3); the point stays in window
    // client coordinates.
    virtual std::int32_t OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& parameter) = 0;
    virtual std::int32_t OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& parameter) = 0;
    // The window's client area has this width (x) and height (y).
    virtual std::int32_t OnUpdateLayout(const LongPoint& size) = 0;
    virtual bool CanReleaseFocus() = 0;
    virtual bool OnFocusLost() = 0;

protected:
    ~UITarget() = default;
};

} // namespace Vosk
