// IWindowOSServices: the operations through which a root window and its controls reach their operating-system
// window: invalidation, coordinates, placement, showing, modal loops, focus, the cursor and the pointer
// state.
#pragma once

#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/StringT.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

class IWindowOSServices
{
public:
    virtual HRESULT SetTitle(const StringT<wchar_t, char>& text) = 0;
    virtual HRESULT InvalidateAll() = 0;
    virtual HRESULT InvalidateRect(std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height) = 0;
    virtual HRESULT GetClientRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                                  std::int32_t& height) = 0;
    virtual void ScreenToClient(LongPoint& out, const LongPoint& point) = 0;
    virtual void ClientToScreen(LongPoint& out, const LongPoint& point) = 0;
    virtual HRESULT SetWindowRect(std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height) = 0;
    // Whether the window was visible before.
    virtual bool ShowWindow(std::int32_t showCommand) = 0;
    virtual HRESULT RedrawNow() = 0;
    virtual HRESULT BringToTop() = 0;
    virtual HRESULT SetTopMost(bool topMost) = 0;
    // Ends a modal loop with the result, or destroys a modeless window.
    virtual HRESULT EndModal(std::int32_t result) = 0;
    virtual std::int32_t RunModal() = 0;
    virtual bool IsModal() = 0;
    virtual bool IsActive() = 0;
    virtual bool HasFocus() = 0;
    virtual HRESULT SetFocus() = 0;
    // The cursor that was current before.
    virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
    // The last pointer position in client pixels.
    virtual void GetCursorPos(LongPoint& point) = 0;
    // Bit 1 left, 2 middle, 4 right.
    virtual std::uint32_t GetMouseButtons() = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual void SetTextInputState(bool active, std::int32_t value) = 0;

protected:
    ~IWindowOSServices() = default;
};

} // namespace Vosk
