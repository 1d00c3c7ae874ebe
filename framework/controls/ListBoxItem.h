// LListBoxItem: the control that shows one row of a list box. The list box clones it from its template and
// pushes the row's text, selection (the value: selected from 0.5), highlight, enabled state and emptiness
// into it; the item shows one of fourteen looks for that state (as the button's, with highlighted in place of
// focused, and 13 for every empty row), never takes the keyboard focus, and can hand a drag that starts on it
// to its list. Skins also use it as an overlay button.
#pragma once

#include "controls/Control.h"

namespace Vosk
{

class LListBoxItem : public LControl
{
public:
    static constexpr std::int32_t LookNormal = 0;
    static constexpr std::int32_t LookHover = 1;
    static constexpr std::int32_t LookPressed = 2;
    static constexpr std::int32_t LookHighlightedOffset = 3;
    static constexpr std::int32_t LookDisabled = 6;
    static constexpr std::int32_t LookSelectedOffset = 7;
    static constexpr std::int32_t LookEmpty = 13;

    LListBoxItem(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    void OnValueChanged() override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // Whatever its create parameters say, an item is not focusable. 0.
    std::int32_t OnCreated() override;
    // The row's own text while its look cuts it off, else its "TOOLTIP" text.
    StringT<wchar_t, char> GetToolTipText() const override;
    // With forward drags set, the press goes to the parent at the same point of the window, and the parent's
    // answer is returned.
    std::int32_t OnDragStart(std::int32_t button, std::int32_t x, std::int32_t y) override;

    // The look of the item's state.
    virtual std::int32_t GetStateLookIndex() const;
    // Shows the state's look and redraws the item. 0.
    std::int32_t RefreshStateLook();
    // An empty item has no text and shows look 13.
    void SetEmpty(bool empty);
    bool IsEmpty() const { return m_empty; }
    bool IsSelected() const { return GetValue() >= 0.5; }
    // The list box sets the highlight, then refreshes the look.
    void SetHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool IsHighlighted() const { return m_highlighted; }
    void SetForwardDrags(bool forward) { m_forwardDrags = forward; }
    bool ForwardsDrags() const { return m_forwardDrags; }

protected:
    ~LListBoxItem() override = default;

private:
    bool m_highlighted = false;
    bool m_forwardDrags = false;
    bool m_empty = false;
};

} // namespace Vosk
