// LToolTip: the small text window near the pointer while it rests on a control with a tooltip text. The
// control creates it from the skin's "toolTip" descriptor as its own child and opens it; the tooltip times
// its own appearance on idle ticks against the application's millisecond clock: shown after 500 ms, at once
// when another tooltip closed less than 50 ms before, gone after 5 s. It stands inside its window and is
// never hit, so clicks reach the control under it.
#pragma once

#include "controls/Control.h"

#include <cstdint>

namespace Vosk
{

class LToolTip : public LControl
{
public:
    static constexpr std::uint32_t ShowDelay = 500;
    static constexpr std::uint32_t ShowTime = 5000;
    static constexpr std::uint32_t ReopenTime = 50;
    // The pointer's distance above the tooltip.
    static constexpr double PointerOffset = 20;

    LToolTip(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // Starts showing: at once within 50 ms of another tooltip's close, else after the delay. 0.
    std::int32_t Open();
    // Ends the tooltip and has its parent remove it; a closed tooltip is never reused. 0.
    std::int32_t Close();

    // 0 closed, 1 waiting to be shown, 2 shown.
    std::int32_t GetState() const { return m_state; }

    bool IsTransparentAt(const LongPoint& point) const override;
    void OnIdleTick() override;
    // Reads no create parameters: a tooltip never takes the focus. 0.
    std::int32_t ReadCreateParams() override;
    // Created hidden. 0.
    std::int32_t OnCreated() override;

protected:
    ~LToolTip() override = default;

private:
    // Below the pointer, moved inside the window's edges.
    void Place();
    void Show();

    std::int32_t m_state = 0;
    std::uint32_t m_stateTime = 0;
};

} // namespace Vosk
