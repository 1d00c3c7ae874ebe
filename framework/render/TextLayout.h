// LFontText: a text laid out in a box. The text is split into lines at line feeds, optionally word-wrapped to
// the box width, and each line is placed by horizontal and vertical alignment factors. All measuring goes
// through the application's renderer and the font's line height, so every back end lays text out alike.
// Layout is lazy: a change drops what it invalidates, and the next query lays out and places again.
#pragma once

#include "app/Font.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringArray.h"
#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

class LMeasurementRenderer;

// The text split at any of the separator characters. A text without any is one element (also when empty); a
// trailing separator adds no empty last element, two in a row give an empty one between them.
StringArrayT<wchar_t, char> SplitString(const StringT<wchar_t, char>& text, const wchar_t* separators);

// The smallest rectangle holding both into result; true when it is non-empty, that is when its width and
// height both exceed the single-precision epsilon.
bool UnionRect(const FloatRect& a, const FloatRect& b, FloatRect& result);

class LFontText : public virtual LRefCountedObject
{
public:
    static RCPtr<LFontText> Create(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font)
    {
        return RCPtr<LFontText>(new LFontText(text, font));
    }

    // false when the text is the same; otherwise the layout is dropped.
    bool SetText(const StringT<wchar_t, char>& text);
    // true (and the layout dropped) when exactly one of the fonts is null or both differ in face (exactly),
    // size or style.
    bool SetFont(const ConstRCPtr<LFont>& font);
    // A change of the wrap flag or the box size drops the layout; a change of an alignment only the
    // placement.
    void SetWrap(bool wrap);
    void SetBoxSize(std::int32_t width, std::int32_t height);
    // 0 left (top), 0.5 centre, 1 right (bottom); other factors are used as they are.
    void SetAlignment(float horizontal, float vertical);

    const StringT<wchar_t, char>& GetText() const { return m_text; }
    const ConstRCPtr<LFont>& GetFont() const { return m_font; }
    bool GetWrap() const { return m_wrap; }
    std::int32_t GetBoxWidth() const { return m_boxWidth; }
    std::int32_t GetBoxHeight() const { return m_boxHeight; }

    // Lays out and places when needed: the number of lines, at least 1.
    std::uint32_t GetLineCount();
    // After GetLineCount: the placed rectangle of the line, or an all-zero rectangle for a bad index.
    const FloatRect& GetLineAt(std::uint32_t index) const;
    // After GetLineCount: the text of the line, or the empty text for a bad index.
    const StringT<wchar_t, char>& GetLineText(std::uint32_t index) const;
    // The size of the union of every line's rectangle and the point (0, 0), in whole pixels.
    LongPoint GetExtent();
    // The width the text needs without wrapping: exact, and in whole pixels.
    float GetUnwrappedWidth() const;
    std::int32_t GetNaturalWidth() const;
    // The height of the lines the text would have in that width (wrapped only when wrap is set).
    std::int32_t GetHeightForWidth(std::int32_t width) const;

protected:
    LFontText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) : m_text(text), m_font(font)
    {
    }
    ~LFontText() override = default;

private:
    void DropLayout()
    {
        m_lines.Clear();
        m_lineRects.Clear();
    }
    std::int32_t LineHeight() const;
    // The lines of the text in the width, wrapped when wrap is set, else split at line feeds.
    StringArrayT<wchar_t, char> LayOut(const LMeasurementRenderer* renderer, std::int32_t width) const;

    StringT<wchar_t, char> m_text;
    ConstRCPtr<LFont> m_font;
    float m_horizontalAlignment = 0;
    float m_verticalAlignment = 0;
    bool m_wrap = false;
    std::int32_t m_boxWidth = 0;
    std::int32_t m_boxHeight = 0;
    StringArrayT<wchar_t, char> m_lines;
    Array<FloatRect> m_lineRects;
};

} // namespace Vosk
