// LTextBox: the framework's single-line editable text field, a scroll view whose scrollable extent is the
// extent of its text. It keeps a caret, a selection and the anchor a selection grows from, all in UTF-16
// units; measures its characters through the application's renderer; shows a state look with the selection
// highlighted, a placeholder while empty and unfocused, and a caret that blinks on idle ticks in black or
// white against what lies under it. Its owner validates the text through NID_TEXTBOX_VALIDATING and
// NID_TEXTBOX_VALIDATED; it serves the framework's edit commands and offers them in its context menu.
#pragma once

#include "controls/ScrollView.h"

#include <cstdint>

namespace Vosk
{

class LTextValidationParams;

class LTextBox : public LScrollView
{
public:
    // The looks by state; a skin leaves out those it does not need.
    static constexpr std::int32_t LookNormal = 0;
    static constexpr std::int32_t LookHot = 1;
    static constexpr std::int32_t LookEmpty = 2;
    static constexpr std::int32_t LookFocused = 3;
    static constexpr std::int32_t LookFocusedHot = 4;
    static constexpr std::int32_t LookDisabled = 6;
    static constexpr std::int32_t LookPlaceholder = 9;
    static constexpr std::int32_t LookSelection = 10;
    static constexpr std::int32_t LookSelectionHot = 11;

    // Blink phases on the application's clock, in seconds.
    static constexpr double CaretShownTime = 0.5;
    static constexpr double CaretHiddenTime = 0.3;

    LTextBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived);

    // The text with the caret at 0: ApplyText's answer.
    std::int32_t SetText(const StringT<wchar_t, char>& text) override;
    // The text, the caret at 0 or kept (clamped to the new length): ApplyText's answer.
    virtual std::int32_t ReplaceText(const StringT<wchar_t, char>& text, bool caretToStart);
    // 0 when the text changed (NID_TEXTBOX_TEXT_CHANGE sent, the selection cleared), 1 when it was equal
    // (nothing happens).
    std::int32_t ApplyText(const StringT<wchar_t, char>& text, bool caretToStart);

    // Caret and selection, in UTF-16 units.
    std::int32_t GetCaret() const { return m_caret; }
    std::int32_t GetSelectionStart() const { return m_selectionStart; }
    std::int32_t GetSelectionLength() const { return m_selectionLength; }
    std::int32_t GetAnchor() const { return m_anchor; }
    // E_INVALIDARG outside 0 to the length; 1 when the caret is there already and not forced; else 0 once
    // the caret moved and shows for a full phase.
    std::int32_t SetCaret(std::int32_t index, bool force);
    // -1 clears; (0, -1) selects everything; otherwise both ends must be characters of the text.
    void SelectCharacters(std::int32_t first, std::int32_t last);
    // count characters from start, or an empty selection at start; then the anchor.
    void SelectFromAnchor(std::int32_t start, std::int32_t count, std::int32_t anchor);
    // The characters between the anchor and the index; the caret moves to the index.
    void ExtendSelectionTo(std::int32_t index);
    void ClearSelection();
    // true when nothing changed.
    bool DeleteRange(std::int32_t start, std::int32_t count);
    void DeleteSelection();
    // E_FAIL without a selection, else ApplyText's answer; the caret ends after the string.
    std::int32_t ReplaceSelection(const StringT<wchar_t, char>& text);
    // Replaces a selection or inserts at the caret: 0 when the text changed.
    std::int32_t InsertCharacter(wchar_t character);
    // Runs the validation protocol; the caller reads the parameter's valid flag.
    ConstRCPtr<LTextValidationParams> Validate();

    // Word starts from the caret: the next word's first character, and the first character of the word at
    // or before the caret (of the previous word from a word's first character).
    std::int32_t FindNextWordStart() const;
    std::int32_t FindWordStart() const;

    // Geometry, in control coordinates before scrolling. The text area is look 0's label box (empty without
    // one).
    DoubleRect GetTextArea() const;
    FloatRect GetCharacterRect(std::int32_t index) const;
    FloatRect GetRangeRect(std::int32_t first, std::int32_t last) const;
    const FloatRect& GetCaretRect() const { return m_caretRect; }
    // The caret index for a point (control coordinates).
    std::int32_t HitTestCharacter(const LongPoint& point) const;

    // The character filter typed characters pass: allowed lists the only characters taken, otherwise the
    // characters refused. Empty takes every character.
    void SetCharacterFilter(const StringT<wchar_t, char>& filter, bool allowed);
    const StringT<wchar_t, char>& GetCharacterFilter() const { return m_filter; }
    const StringT<wchar_t, char>& GetPlaceholderText() const { return m_placeholder; }
    bool IsCaretVisible() const { return m_caretVisible; }

    // Shows the look of the state, the selection highlight and the placeholder.
    void UpdateLooks();

    DoublePoint SetScrollOffset(const DoublePoint& offset) override;
    bool IsCommandTarget() const override { return true; }
    bool CanPerformEdit(std::int32_t operation) const override;
    std::int32_t PerformEdit(std::int32_t operation) override;
    // Validates the text first when the text box holds the focus.
    HRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& parameter) override;
    // Builds the edit menu from the application's string table.
    void OnAttachedToRoot() override;
    // The enabled state of the four edit commands.
    std::int32_t QueryCommandState(const RCPtr<LMenuDescriptor>& menu, std::int32_t index,
                                   const StringT<wchar_t, char>& command, MenuItemState& state) override;
    // A LABEL string is the placeholder, never content.
    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    void OnPointerMove(const ConstRCPtr<LPointWithModifiersParam>& parameter) override;
    // A double click or a Ctrl click selects the word at the caret.
    void BeforeLeftClick(const ConstRCPtr<LMouseButtonParam>& parameter) override;
    std::int32_t OnKeyDown(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdleTick() override;
    HRESULT DrawOverlay(const RCPtr<LRenderer>& renderer) override;
    std::int32_t Initialize() override;
    StringT<wchar_t, char> GetToolTipText() const override;
    // Validates: a rejected text keeps the focus.
    bool CanReleaseFocus() override;

protected:
    ~LTextBox() override = default;

private:
    // A typed character through the filter: 0 taken or dropped, 1 left to the parent.
    std::int32_t OnCharacter(wchar_t character);
    void UpdateCaretRect();
    // The look of the index, or null (also past the looks).
    RCPtr<LLook> LookAt(std::int32_t index) const;
    // The top-left corner of the first line of look 0's text.
    DoublePoint GetLineOrigin() const;
    float MeasureWidth(const StringT<wchar_t, char>& text) const;
    void Redraw();

    StringT<wchar_t, char> m_filter;
    bool m_filterAllows = true;
    StringT<wchar_t, char> m_placeholder;
    std::int32_t m_caret = 0;
    std::int32_t m_selectionStart = 0;
    std::int32_t m_selectionLength = 0;
    std::int32_t m_anchor = 0;
    FloatRect m_caretRect;
    bool m_settingScrollOffset = false;
    bool m_caretVisible = true;
    double m_nextBlinkTime = 0;
};

} // namespace Vosk
