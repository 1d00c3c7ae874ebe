// LTextBox's text, caret, selection, geometry, looks and validation.
#include "controls/TextBox.h"

#include "app/FrameworkApp.h"
#include "app/RootWindow.h"
#include "app/StringTable.h"
#include "render/Look.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Up to this size a double still holds every whole pixel exactly, and up to the next limit a float
// does.
constexpr double ExtentLimit = 4503599627370496.0; // 2^52
constexpr double FloatLimit = 8388608.0;           // 2^23
constexpr double EmptyLimit = 1.0 / 8388608.0;     // 2^-23
// Either bit counts as held, so a press and the drag that follows it are treated alike.
constexpr std::uint32_t LeftHeld = ConditionLeftPressed | ConditionLeftDrag;
constexpr std::uint32_t CaretWhite = 0xFFFFFFFF;
constexpr std::uint32_t CaretBlack = 0xFF000000;
// The caret turns white over colours whose average channel lies below this.
constexpr std::uint32_t DarkLimit = 129;
// Clock readings are sums of floating-point steps: a toggle due within this is due.
constexpr double DueTolerance = 1e-9;

// Clamped before narrowing, so a huge coordinate ends at the limit instead of losing whole pixels:
// 1e10 becomes 8388608.
float ToFloat(double value)
{
    return static_cast<float>(std::clamp(value, -FloatLimit, FloatLimit));
}

double Now()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetTimeSeconds() : 0.0;
}

// The text's bounds through the application's renderer, a non-zero x folded into the width; nothing without
// a renderer.
FloatRect Measure(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font)
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LRenderer> renderer =
        application != nullptr ? application->GetRenderer() : RCPtr<LRenderer>();
    if (!renderer)
    {
        return FloatRect{};
    }
    FloatRect bounds = renderer->MeasureText(text, font);
    if (bounds.x != 0)
    {
        // Callers place text by its width alone, so the width has to reach from the origin to the
        // right edge: x 2 and width 10 give 12.
        bounds.width += bounds.x;
    }
    return bounds;
}

bool IsBlank(wchar_t character)
{
    return std::iswspace(static_cast<std::wint_t>(character)) != 0;
}

} // namespace

LTextBox::LTextBox(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
    : LScrollView(parent, name, mostDerived)
{
}

std::int32_t LTextBox::SetText(const StringT<wchar_t, char>& text)
{
    return ApplyText(text, true);
}

std::int32_t LTextBox::ReplaceText(const StringT<wchar_t, char>& text, bool caretToStart)
{
    return ApplyText(text, caretToStart);
}

std::int32_t LTextBox::ApplyText(const StringT<wchar_t, char>& text, bool caretToStart)
{
    // When the text is not taken, the result is 1 and nothing below runs: extent, selection and
    // caret stay, and no change is announced. DeleteRange and InsertCharacter read any result but
    // 0 as "not changed".
    if (!SetTextInternal(text, true))
    {
        return 1;
    }
    // Held until the return, because a receiver of the text change may release the text box.
    const RCPtr<LControl> self(this);
    // A skin without look 0's label has nothing to measure: the extent is empty.
    DoublePoint extent;
    if (const RCPtr<LLook> look = LookAt(LookNormal); look && look->GetLabel())
    {
        const LongPoint size = look->GetLabel()->GetExtent();
        extent = DoublePoint{std::clamp(static_cast<double>(size.x), -ExtentLimit, ExtentLimit),
                             std::clamp(static_cast<double>(size.y), -ExtentLimit, ExtentLimit)};
    }
    SetClientExtent(extent);
    // The old selection counts characters of the old text, so it goes before the caret is placed.
    // With no selection left, SetCaret also moves the anchor.
    ClearSelection();
    const std::int32_t length = GetText().GetLength();
    if (caretToStart)
    {
        SetCaret(0, true);
    }
    else if (m_caret > length)
    {
        // A shorter text never leaves the caret beyond its end.
        SetCaret(length, true);
    }
    else
    {
        // The index is still valid, but the text before it may have another width, so the
        // rectangle is measured again.
        UpdateCaretRect();
    }
    if (!m_placeholder.IsEmpty())
    {
        if (const RCPtr<LLook> placeholder = LookAt(LookPlaceholder))
        {
            placeholder->SetText(m_placeholder);
            UpdateLooks();
        }
    }
    Notify(LNotification::Create(L"NID_TEXTBOX_TEXT_CHANGE", RCPtr<LRefCountedObject>(this)));
    return 0;
}

// Accepts 0 up to and including the length, since the caret can stand after the last character:
// "abc" allows 0 to 3. The result is 0 when the caret was placed and 1 when it already stood
// there. Force repeats the placing at an unchanged index, which is needed after the text around it
// has changed.
std::int32_t LTextBox::SetCaret(std::int32_t index, bool force)
{
    if (index < 0 || index > GetText().GetLength())
    {
        return VOSK_E_INVALIDARG;
    }
    if (index == m_caret && !force)
    {
        if (m_selectionLength == 0)
        {
            m_anchor = m_caret;
        }
        return 1;
    }
    m_caret = index;
    // Without a selection the anchor follows the caret; with one it stays put as the fixed end
    // from which the selection is extended.
    if (m_selectionLength == 0)
    {
        m_anchor = index;
    }
    UpdateCaretRect();
    // Placing the caret shows it at once and restarts the blink period, so it stays visible while
    // it is being moved.
    m_caretVisible = true;
    m_nextBlinkTime = Now() + CaretShownTime;
    Redraw();
    return 0;
}

// Both ends are inclusive and may come in either order: 1 and 3, or 3 and 1, select three
// characters from index 1. The pair 0 and -1 selects the whole text, a first of -1 clears the
// selection, and other values outside the text leave it as it was.
void LTextBox::SelectCharacters(std::int32_t first, std::int32_t last)
{
    if (first == -1)
    {
        ClearSelection();
        return;
    }
    if (first < -1)
    {
        return;
    }
    const std::int32_t length = GetText().GetLength();
    std::int32_t start = 0;
    std::int32_t count = 0;
    if (first == 0 && last == -1)
    {
        count = length;
    }
    else
    {
        if (first >= length || last < 0 || last >= length)
        {
            return;
        }
        start = std::min(first, last);
        count = std::abs(last - first) + 1;
    }
    const bool changed = start != m_selectionStart || count != m_selectionLength;
    m_selectionStart = start;
    m_selectionLength = count;
    m_anchor = start;
    if (changed)
    {
        UpdateLooks();
    }
}

// Turns a start and a count into the inclusive ends SelectCharacters expects. That method puts the
// anchor at the start, so the wanted anchor is set afterwards; this matters when the selection
// grows to the left. A count of 0 leaves an empty selection at the start.
void LTextBox::SelectFromAnchor(std::int32_t start, std::int32_t count, std::int32_t anchor)
{
    if (count > 0)
    {
        SelectCharacters(start, start + count - 1);
    }
    else if (m_selectionStart != start || m_selectionLength != 0)
    {
        m_selectionStart = start;
        m_selectionLength = 0;
        UpdateLooks();
    }
    m_anchor = anchor;
}

// The selection spans the characters between the anchor and the index: anchor 5 and index 2 select
// three characters from 2, and the anchor stays 5. The caret moves last, when the selection's
// length already tells SetCaret whether to leave the anchor alone.
void LTextBox::ExtendSelectionTo(std::int32_t index)
{
    const std::int32_t anchor = m_anchor;
    SelectFromAnchor(std::min(anchor, index), std::abs(index - anchor), anchor);
    SetCaret(index, false);
}

void LTextBox::ClearSelection()
{
    const bool had = m_selectionLength > 0;
    m_selectionStart = 0;
    m_selectionLength = 0;
    m_anchor = 0;
    if (had)
    {
        UpdateLooks();
    }
}

// True means that nothing was deleted, false that the text changed and the caret now stands where
// the range began.
bool LTextBox::DeleteRange(std::int32_t start, std::int32_t count)
{
    WString text = GetText();
    if (!text.Delete(start, count) || ApplyText(text, false) != 0)
    {
        return true;
    }
    SetCaret(start, true);
    return false;
}

void LTextBox::DeleteSelection()
{
    if (m_selectionLength > 0)
    {
        DeleteRange(m_selectionStart, m_selectionLength);
    }
}

std::int32_t LTextBox::ReplaceSelection(const StringT<wchar_t, char>& text)
{
    if (m_selectionLength <= 0)
    {
        return VOSK_E_FAIL;
    }
    const WString& current = GetText();
    // Copied because ApplyText clears the selection before the caret is placed.
    const std::int32_t start = m_selectionStart;
    const std::int32_t result =
        ApplyText(current.Left(start) + text + current.Mid(start + m_selectionLength), false);
    // Cleared before the caret moves, so that the anchor follows the caret.
    ClearSelection();
    // The caret lands behind the inserted text: replacing the first five characters of "hello
    // world" with "bye" puts it at 3. The minimum keeps it in range should the stored text end
    // earlier.
    SetCaret(std::min(start + text.GetLength(), GetText().GetLength()), true);
    return result;
}

std::int32_t LTextBox::InsertCharacter(wchar_t character)
{
    if (m_selectionLength > 0)
    {
        const std::int32_t start = m_selectionStart;
        DeleteSelection();
        SetCaret(start, true);
    }
    WString text = GetText();
    // Insert has to return 0 to count as success, unlike Delete in DeleteRange, where 0 counts as
    // failure.
    if (text.Insert(m_caret, WString(character)) != 0 || ApplyText(text, false) != 0)
    {
        return 1;
    }
    // ApplyText left the caret at its index, in front of the new character, so it still has to
    // step over it.
    SetCaret(m_caret + 1, true);
    return 0;
}

// The receivers of the first notification share the parameter object and answer through it, so its
// fields are read only after Notify. A valid of 0 rejects the text: it stays unchanged and
// NID_TEXTBOX_VALIDATED is not sent. Otherwise a corrected text is applied before the second
// notification goes out.
ConstRCPtr<LTextValidationParams> LTextBox::Validate()
{
    const RCPtr<LControl> self(this);
    const RCPtr<LTextValidationParams> parameter(new LTextValidationParams(GetText()));
    Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(parameter.Get())));
    if (parameter->valid != 0 && parameter->validated != GetText())
    {
        ApplyText(parameter->validated, false);
    }
    if (parameter->valid != 0)
    {
        Notify(LNotification::Create(L"NID_TEXTBOX_VALIDATED", RCPtr<LRefCountedObject>(parameter.Get())));
    }
    return ConstRCPtr<LTextValidationParams>(parameter.Get());
}

// Skips blanks, then a word, then the blanks behind it, and stops at the next word or the end. In
// "ab cd" a caret at 1 goes to 3. A caret before leading blanks passes over the first word as
// well: in "  ab  cd" it goes from 0 to 6.
std::int32_t LTextBox::FindNextWordStart() const
{
    const WString& text = GetText();
    const std::int32_t length = text.GetLength();
    const wchar_t* chars = text.GetChars();
    std::int32_t i = m_caret;
    if (i >= length)
    {
        return m_caret;
    }
    while (i < length && IsBlank(chars[i]))
    {
        ++i;
    }
    while (i < length && !IsBlank(chars[i]))
    {
        ++i;
    }
    while (i < length && IsBlank(chars[i]))
    {
        ++i;
    }
    return i;
}

std::int32_t LTextBox::FindWordStart() const
{
    if (m_caret <= 0)
    {
        return 0;
    }
    const WString& text = GetText();
    const wchar_t* chars = text.GetChars();
    // Starts with the character left of the caret, so a caret already at a word's start goes to
    // the word before: in "ab cd" 5 leads to 3, and 3 leads to 0.
    std::int32_t i = std::min(m_caret, text.GetLength()) - 1;
    while (i > 0 && IsBlank(chars[i]))
    {
        --i;
    }
    while (i > 0 && !IsBlank(chars[i]))
    {
        --i;
    }
    // The scan stops on the blank in front of the word or on index 0; only the blank needs the
    // step forward.
    return i >= 0 && IsBlank(chars[i]) ? i + 1 : i;
}

RCPtr<LLook> LTextBox::LookAt(std::int32_t index) const
{
    return index >= 0 && index < GetLookCount() ? GetLook(index) : RCPtr<LLook>();
}

// The label's box in the control's coordinates, without scrolling; all zero when look 0 has no
// label.
DoubleRect LTextBox::GetTextArea() const
{
    const RCPtr<LLook> look = LookAt(LookNormal);
    if (!look || !look->GetLabel())
    {
        return DoubleRect{};
    }
    const LongPoint origin = look->GetLabelOrigin();
    return DoubleRect{static_cast<double>(origin.x), static_cast<double>(origin.y),
                      static_cast<double>(look->GetLabel()->GetBoxWidth()),
                      static_cast<double>(look->GetLabel()->GetBoxHeight())};
}

// The first line may be set off within the label's box, so its offset is added: a box at 4, 2 with
// a line at 1, 0 gives 5, 2.
DoublePoint LTextBox::GetLineOrigin() const
{
    const DoubleRect area = GetTextArea();
    DoublePoint origin{area.x, area.y};
    if (const RCPtr<LLook> look = LookAt(LookNormal); look && look->GetLabel())
    {
        const RCPtr<LFontText>& label = look->GetLabel();
        if (label->GetLineCount() > 0)
        {
            const FloatRect& line = label->GetLineAt(0);
            origin.x += line.x;
            origin.y += line.y;
        }
    }
    return origin;
}

float LTextBox::MeasureWidth(const StringT<wchar_t, char>& text) const
{
    return Measure(text, GetFont()).width;
}

// The position is the line origin plus the width of all text before the index, without scrolling.
// The width is one less than measured, so that x plus width names the last pixel column: origin 5,
// 20 of text before and a character 8 wide give x 25 and width 7. An index equal to the length is
// accepted and measures an empty text.
FloatRect LTextBox::GetCharacterRect(std::int32_t index) const
{
    const WString& text = GetText();
    if (index < 0 || index > text.GetLength())
    {
        return FloatRect{};
    }
    const DoublePoint origin = GetLineOrigin();
    const FloatRect character = Measure(text.Mid(index, 1), GetFont());
    return FloatRect{ToFloat(origin.x + MeasureWidth(text.Left(index))), ToFloat(origin.y),
                     character.width - 1, character.height};
}

// Both indexes are inclusive and may be swapped. The rectangle runs from the left edge of the
// lower character to the right edge of the higher one: 25 and 41 with a width of 7 give a width of
// 23. Height and y come from the lower one, so the range is treated as a single line.
FloatRect LTextBox::GetRangeRect(std::int32_t first, std::int32_t last) const
{
    const std::int32_t length = GetText().GetLength();
    if (first < 0 || first > length || last < 0 || last > length)
    {
        return FloatRect{};
    }
    if (first == last)
    {
        return GetCharacterRect(first);
    }
    const FloatRect low = GetCharacterRect(std::min(first, last));
    const FloatRect high = GetCharacterRect(std::max(first, last));
    return FloatRect{low.x, low.y, high.x + high.width - low.x, low.height};
}

void LTextBox::UpdateCaretRect()
{
    const DoublePoint origin = GetLineOrigin();
    const WString& text = GetText();
    const std::int32_t caret = std::min(m_caret, text.GetLength());
    const float lineHeight = GetFont() ? static_cast<float>(GetFont()->GetLineHeight()) : 0.0f;
    // The caret stands one pixel left of the character that follows it: origin 5 and 20 of text
    // before it give 24. Scrolling is left out here and subtracted when drawing.
    m_caretRect = FloatRect{ToFloat(origin.x + MeasureWidth(text.Left(caret)) - 1), ToFloat(origin.y), 1.0f,
                            lineHeight};
}

std::int32_t LTextBox::HitTestCharacter(const LongPoint& point) const
{
    const DoubleRect area = GetTextArea();
    const DoublePoint scroll = GetScrollOffset();
    // Clamped before the scroll offset is added, so a pointer dragged outside the box hits the
    // visible edge of the text rather than a character scrolled out of view.
    const double x = std::clamp(static_cast<double>(point.x), area.x, area.x + area.width) + scroll.x;
    const double y = std::clamp(static_cast<double>(point.y), area.y, area.y + area.height) + scroll.y;
    const DoublePoint origin = GetLineOrigin();
    WString line = GetText();
    if (const RCPtr<LLook> look = LookAt(LookNormal); look && look->GetLabel())
    {
        const RCPtr<LFontText>& label = look->GetLabel();
        const std::uint32_t lines = label->GetLineCount();
        const double lineHeight = GetFont() ? GetFont()->GetLineHeight() : 0;
        const double firstBottom = area.y + label->GetLineAt(0).y + label->GetLineAt(0).height;
        if (lines > 1 && y > firstBottom && lineHeight > 0)
        {
            const auto index = static_cast<std::uint32_t>(
                std::min((y - firstBottom) / lineHeight + 1, static_cast<double>(lines - 1)));
            line = label->GetLineText(index);
        }
    }
    const std::int32_t count = line.GetLength();
    std::int32_t low = 0;
    std::int32_t high = count - 1;
    // A binary search that measures the text before the middle character at each step, which works
    // because those widths grow with the index.
    while (low <= high)
    {
        const std::int32_t middle = low + (high - low) / 2;
        const double left = origin.x + MeasureWidth(line.Left(middle));
        const double right = left + MeasureWidth(line.Mid(middle, 1)) - 1;
        if (x > right)
        {
            low = middle + 1;
        }
        else if (x < left)
        {
            high = middle - 1;
        }
        else
        {
            // The half of the character that is hit decides the side: between 10 and 17 the middle
            // is 13.5, so 13 gives the index before the character and 14 the one after it.
            return x >= (left + right) / 2 ? middle + 1 : middle;
        }
    }
    // A point right of the last character drives low up to count and gives the line's end, as does
    // an empty line with 0; a point left of the first character gives 0.
    return low > count - 1 ? count : 0;
}

void LTextBox::SetCharacterFilter(const StringT<wchar_t, char>& filter, bool allowed)
{
    m_filter = filter;
    m_filterAllows = allowed;
}

void LTextBox::Redraw()
{
    InvalidateLocalRect(DoubleRect{0, 0, GetBounds().width, GetBounds().height}, true);
}

// Picks the looks in order of precedence: disabled first, then the placeholder of an empty box
// without focus, then the plain state, and the selection highlight on top only with focus. It
// reads text, selection, scroll offset and conditions afresh, so it has to run again after one of
// them changes.
void LTextBox::UpdateLooks()
{
    const std::uint32_t conditions = GetConditions();
    if ((conditions & ConditionEnabled) == 0)
    {
        ClearLookRegions();
        ShowLook(LookDisabled);
        return;
    }
    const bool focused = (conditions & ConditionHasFocus) != 0;
    // A held button counts as hot too, so the look stays while a selection is dragged outside the
    // control.
    const bool hot = (conditions & (ConditionHoverShown | LeftHeld)) != 0;
    const DoubleRect area = GetTextArea();
    if (!focused && GetText().IsEmpty() && !m_placeholder.IsEmpty())
    {
        const RCPtr<LLook> placeholder = LookAt(LookPlaceholder);
        if (!placeholder || !placeholder->GetLabel() || placeholder->GetLabel()->GetText().IsEmpty())
        {
            return;
        }
        const LongPoint size = placeholder->GetLabel()->GetExtent();
        const auto x = static_cast<std::int32_t>(std::floor(area.x + 0.5));
        const auto y = static_cast<std::int32_t>(std::floor(area.y + 0.5));
        RectRegion region;
        region.AddRect(x, y, x + size.x, y + size.y);
        SetLookRegion(LookPlaceholder, region);
        CombineLookRegions(LookEmpty, LookPlaceholder);
        ShowLook(LookEmpty);
        SetLookWeight(LookPlaceholder, 1.0f, false);
        return;
    }
    const std::int32_t state = focused ? (hot ? LookFocusedHot : LookFocused) : (hot ? LookHot : LookNormal);
    if (!focused || m_selectionLength <= 0)
    {
        ClearLookRegions();
        ShowLook(state);
        return;
    }
    const std::int32_t highlight = hot ? LookSelectionHot : LookSelection;
    // The selection is a start and a count while the range takes inclusive ends: start 2 and count
    // 3 become 2 and 4.
    const FloatRect range = GetRangeRect(m_selectionStart, m_selectionStart + m_selectionLength - 1);
    const DoublePoint scroll = GetScrollOffset();
    DoubleRect selected{range.x - scroll.x, range.y - scroll.y, range.width, range.height};
    RectRegion region;
    // The highlight is cut to the text area. A selection scrolled out of it adds no rectangle, and
    // the empty region is still passed on below.
    if (selected.Intersect(area) && selected.width > EmptyLimit && selected.height > EmptyLimit)
    {
        // Each edge is rounded by itself, not the width: 10.4 with width 5.2 covers 10 to 16,
        // where a rounded width would end at 15.
        const auto left = static_cast<std::int32_t>(std::floor(selected.x + 0.5));
        const auto top = static_cast<std::int32_t>(std::floor(selected.y + 0.5));
        const auto right = static_cast<std::int32_t>(std::floor(selected.x + selected.width + 0.5));
        const auto bottom = static_cast<std::int32_t>(std::floor(selected.y + selected.height + 0.5));
        region.AddRect(left, top, right, bottom);
    }
    if (LookAt(highlight))
    {
        SetLookRegion(highlight, region);
        CombineLookRegions(state, highlight);
    }
    ShowLook(state);
    SetLookWeight(highlight, 1.0f, false);
}

DoublePoint LTextBox::SetScrollOffset(const DoublePoint& offset)
{
    // The base call or the selection update below may lead back here; such a nested call changes
    // nothing and returns the current offset.
    if (m_settingScrollOffset)
    {
        return GetScrollOffset();
    }
    const RCPtr<LControl> self(this);
    m_settingScrollOffset = true;
    const DoublePoint result = LScrollView::SetScrollOffset(offset);
    if (IsAutoScrolling(0))
    {
        const double areaWidth = GetTextArea().width;
        const double extent = GetClientExtent().x;
        // Auto scrolling stops at either end: an extent of 300 in an area of 200 ends at 103. Text
        // that fits makes the end 0, so it stops at once.
        const double end = extent > areaWidth ? extent - areaWidth + 3 : 0;
        if (result.x <= 0 || result.x >= end)
        {
            StopAutoScroll(0);
        }
    }
    // With the button held, scrolling moves the text under a resting pointer, so the selection is
    // extended to the character now beneath it. Otherwise only the highlight has to follow the new
    // offset.
    if ((GetConditions() & LeftHeld) != 0 && GetRootWindowRef())
    {
        const LongPoint cursor = GetRootWindowRef()->GetCursorPos();
        const DoublePoint position = GetRootPosition();
        const DoublePoint local{std::clamp(cursor.x - position.x, -ExtentLimit, ExtentLimit),
                                std::clamp(cursor.y - position.y, -ExtentLimit, ExtentLimit)};
        ExtendSelectionTo(HitTestCharacter(local.ToLongPoint()));
    }
    else
    {
        UpdateLooks();
    }
    m_settingScrollOffset = false;
    return result;
}

std::int32_t LTextBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // The string LABEL serves as placeholder here, not as text, so the text from before the base
    // call is put back when the table has one.
    const WString before = GetText();
    const std::int32_t result = LScrollView::ApplyDescriptor(descriptor);
    const RCPtr<LStringTable> table = GetStringTable();
    WString label;
    if (table && table->GetString(L"LABEL", label))
    {
        SetText(before);
        m_placeholder = label;
        if (!m_placeholder.IsEmpty())
        {
            if (const RCPtr<LLook> placeholder = LookAt(LookPlaceholder))
            {
                // SetText above still worked with the previous placeholder, so the look needs the
                // new one now.
                placeholder->SetText(m_placeholder);
                UpdateLooks();
            }
        }
    }
    return result;
}

std::int32_t LTextBox::Initialize()
{
    if (LScrollView::Initialize() >= 0)
    {
        SetTextScrollsWithContent(true);
        UpdateCaretRect();
    }
    return 0;
}

void LTextBox::OnIdleTick()
{
    const double now = Now();
    if (now + DueTolerance < m_nextBlinkTime)
    {
        return;
    }
    m_caretVisible = !m_caretVisible;
    // Counted from now and not from the missed time, so a late tick toggles the caret once instead
    // of catching up with several toggles.
    m_nextBlinkTime = now + (m_caretVisible ? CaretShownTime : CaretHiddenTime);
    Redraw();
}

HRESULT LTextBox::DrawOverlay(const RCPtr<LRenderer>& renderer)
{
    // Blinking goes on without focus, so the focus is checked here, when drawing.
    if (!HasFocus() || !m_caretVisible || !renderer)
    {
        return 0;
    }
    const DoublePoint scroll = GetScrollOffset();
    const FloatPoint top{ToFloat(m_caretRect.x - scroll.x), ToFloat(m_caretRect.y - scroll.y)};
    const FloatPoint bottom{top.x, ToFloat(m_caretRect.y + m_caretRect.height - scroll.y)};
    std::uint32_t under = 0;
    // The colour starts at 0, so if the call leaves it untouched the caret is drawn white.
    GetColorAtPoint(under, DoublePoint{top.x, top.y}.ToLongPoint(), -1);
    // The mean of the three colour channels, ignoring the top byte: 0x336699 gives (51 + 102 +
    // 153) / 3 = 102, which lies below 129 and makes the caret white.
    const std::uint32_t average = (((under >> 16) & 0xFF) + ((under >> 8) & 0xFF) + (under & 0xFF)) / 3;
    renderer->DrawLine(top, bottom, Color(average < DarkLimit ? CaretWhite : CaretBlack), 1.0f);
    return 0;
}

StringT<wchar_t, char> LTextBox::GetToolTipText() const
{
    return GetClippedTextToolTip();
}

} // namespace Vosk
