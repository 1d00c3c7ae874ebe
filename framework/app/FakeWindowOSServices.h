// FakeWindowOSServices: an operating-system window for tests of root windows and controls: it records what is
// asked of it and answers from fields the test sets.
#pragma once

#include "app/WindowOSServices.h"

#include <functional>
#include <vector>

namespace Vosk
{

// The public fields serve both ways: a test sets what the queries answer and reads back what the
// calls left behind. Each method returning an HRESULT returns 0 (S_OK), so a failing window cannot
// be played with this class.
class FakeWindowOSServices final : public IWindowOSServices
{
public:
    HRESULT SetTitle(const StringT<wchar_t, char>& text) override
    {
        title = text;
        return 0;
    }
    HRESULT InvalidateAll() override
    {
        ++invalidateAllCount;
        return 0;
    }
    HRESULT InvalidateRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        invalidated.push_back(LongRect{x, y, width, height});
        return 0;
    }
    HRESULT GetClientRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                          std::int32_t& height) override
    {
        // Client coordinates start at zero wherever the window stands; origin matters only to the
        // two conversions below.
        x = 0;
        y = 0;
        width = clientSize.x;
        height = clientSize.y;
        return 0;
    }
    void ScreenToClient(LongPoint& out, const LongPoint& point) override
    {
        // With the default origin of 100, 50 the screen point 110, 70 becomes the client point 10,
        // 20.
        out = LongPoint{point.x - origin.x, point.y - origin.y};
    }
    void ClientToScreen(LongPoint& out, const LongPoint& point) override
    {
        out = LongPoint{point.x + origin.x, point.y + origin.y};
    }
    HRESULT SetWindowRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        // There is no frame: the whole window rectangle becomes the client area, and later
        // conversions use the new origin.
        origin = LongPoint{x, y};
        clientSize = LongPoint{width, height};
        return 0;
    }
    bool ShowWindow(std::int32_t showCommand) override
    {
        // The answer is the visibility before the call, as with the Win32 function; 0 hides and
        // any other command shows.
        const bool was = visible;
        visible = showCommand != 0;
        return was;
    }
    HRESULT RedrawNow() override
    {
        ++redrawCount;
        return 0;
    }
    HRESULT BringToTop() override { return 0; }
    HRESULT SetTopMost(bool) override { return 0; }
    HRESULT EndModal(std::int32_t result) override
    {
        // Recorded before the callback runs, so the callback already finds its result in the list.
        endResults.push_back(result);
        if (onEndModal)
        {
            onEndModal(result);
        }
        return 0;
    }
    // Returns at once, without a message loop.
    std::int32_t RunModal() override { return 0; }
    bool IsModal() override { return false; }
    bool IsActive() override { return active; }
    bool HasFocus() override { return active; }
    HRESULT SetFocus() override
    {
        // Only counted: active stays as the test set it, so HasFocus does not turn true by this
        // call.
        ++focusRequests;
        return 0;
    }
    HCURSOR SetCursor(HCURSOR next) override
    {
        // The earlier cursor goes back to the caller, who can restore it later.
        const HCURSOR previous = cursor;
        cursor = next;
        return previous;
    }
    void GetCursorPos(LongPoint& point) override { point = pointer; }
    std::uint32_t GetMouseButtons() override { return buttons; }
    HWND GetWindowHandle() override { return nullptr; }
    void SetTextInputState(bool, std::int32_t) override {}

    bool active = false;
    bool visible = false;
    LongPoint origin{100, 50};
    LongPoint clientSize{640, 480};
    LongPoint pointer;
    std::uint32_t buttons = 0;
    HCURSOR cursor = nullptr;
    StringT<wchar_t, char> title;
    int invalidateAllCount = 0;
    int redrawCount = 0;
    int focusRequests = 0;
    std::vector<LongRect> invalidated;
    std::vector<std::int32_t> endResults;
    // What ending the window does besides, as a modeless window's end releases its root window.
    std::function<void(std::int32_t)> onEndModal;
};

} // namespace Vosk
