/*
 * Turns a text into lines and places them in a box, measuring through the running application's
 * renderer. The text is split at line feeds, wrapped if asked, and stored in m_lines, from which
 * m_lineRects gets one rectangle per line. These two arrays are a cache: the setters empty what a
 * change invalidates, and GetLineCount fills whichever is empty. GetLineAt and GetLineText read
 * the cache as it stands, while the unwrapped width and the height for a width are worked out on
 * temporary lines.
 */
#include "render/TextLayout.h"

#include "app/FrameworkApp.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{

namespace
{

using WString = StringT<wchar_t, char>;

constexpr float FloatEpsilon = 1.1920929e-7f;
// The limit is 2^23, far inside the 32-bit integer range, so the cast in RoundExtent cannot
// overflow.
constexpr float ExtentLimit = 8388608.0f;

RCPtr<LRenderer> CurrentRenderer()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetRenderer() : RCPtr<LRenderer>();
}

// The text's bounds with a non-zero x folded into the width; nothing without a renderer.
FloatRect Measure(const LMeasurementRenderer* renderer, const WString& text, const ConstRCPtr<LFont>& font)
{
    if (renderer == nullptr)
    {
        return FloatRect{};
    }
    FloatRect bounds = renderer->MeasureText(text, font);
    if (bounds.x != 0)
    {
        bounds.width += bounds.x;
    }
    return bounds;
}

// The last index of the character among the first count characters, or -1.
std::int32_t LastIndexOf(const WString& text, wchar_t character, std::int32_t count)
{
    const wchar_t* chars = text.GetChars();
    for (std::int32_t i = std::min(count, text.GetLength()) - 1; i >= 0; --i)
    {
        if (chars[i] == character)
        {
            return i;
        }
    }
    return -1;
}

// Keeps a raw renderer pointer and a reference to the font, so a fitter must not outlive either;
// LayOut uses one as a local for a single pass.
class LineFitter
{
public:
    LineFitter(const LMeasurementRenderer* renderer, const ConstRCPtr<LFont>& font, std::int32_t maximum)
        : m_renderer(renderer), m_font(font), m_maximum(static_cast<float>(maximum))
    {
    }

    // The number of leading characters of the candidate that form one line: broken at the last space or
    // after the last hyphen that fits, or the whole first word when nothing fits.
    std::int32_t Fit(WString candidate) const
    {
        // Strictly less here, but at most the maximum further down: a text exactly as wide as the
        // box enters the loop and is broken at its last space. At 7 pixels a character, "ab cd"
        // gives 2 in a width of 35 and 5 in 36.
        if (Width(candidate) < m_maximum)
        {
            return candidate.GetLength();
        }
        for (;;)
        {
            const std::int32_t space = LastIndexOf(candidate, L' ', candidate.GetLength());
            // A space at index 0 does not count, as the line before it would be empty. This keeps
            // the result at 1 or more for a non-empty text, which WrapParagraph needs to advance.
            if (space >= 1)
            {
                const WString left = candidate.Left(space);
                if (Width(left) <= m_maximum)
                {
                    // Adding 1 turns the index into a count that includes the hyphen, and a miss
                    // (-1) into 0. For "a b-c" at 7 pixels a character in a width of 28, the space
                    // leaves 1 character but the hyphen gives 4, so the line is "a b-".
                    const std::int32_t hyphen = LastIndexOf(candidate, L'-', candidate.GetLength()) + 1;
                    if (hyphen > left.GetLength() && Width(candidate.Left(hyphen)) <= m_maximum)
                    {
                        return hyphen;
                    }
                    return left.GetLength();
                }
                candidate = left;
                continue;
            }
            // The last character is left out of the search. A candidate already cut to "self-"
            // would otherwise find its own hyphen again, never get shorter and keep the loop
            // running.
            const std::int32_t hyphen = LastIndexOf(candidate, L'-', candidate.GetLength() - 1) + 1;
            if (hyphen == 0)
            {
                return candidate.GetLength();
            }
            if (Width(candidate.Left(hyphen)) <= m_maximum)
            {
                return hyphen;
            }
            candidate = candidate.Left(hyphen);
        }
    }

private:
    float Width(const WString& text) const { return Measure(m_renderer, text, m_font).width; }

    const LMeasurementRenderer* m_renderer;
    const ConstRCPtr<LFont>& m_font;
    float m_maximum;
};

// Appends the paragraph's lines: every paragraph gives at least one, and the whitespace a line was broken at
// never starts the next.
void WrapParagraph(const LineFitter& fitter, const WString& paragraph, StringArrayT<wchar_t, char>& lines)
{
    WString rest = paragraph;
    std::int32_t count = fitter.Fit(rest);
    WString line = count < rest.GetLength() ? rest.Left(count) : rest;
    while (count < rest.GetLength())
    {
        // Whitespace alone after the break gives no further line: "ab" followed by two spaces,
        // broken after 2 characters, ends with the single line "ab".
        rest = rest.Mid(count).TrimLeft(L" \t\r\n");
        if (rest.IsEmpty())
        {
            break;
        }
        lines.Add(line);
        count = fitter.Fit(rest);
        line = rest.Left(count);
    }
    lines.Add(line);
}

std::int32_t RoundExtent(float value)
{
    const float clamped = std::clamp(value, -ExtentLimit, ExtentLimit);
    return static_cast<std::int32_t>(std::round(clamped));
}

} // namespace

StringArrayT<wchar_t, char> SplitString(const StringT<wchar_t, char>& text, const wchar_t* separators)
{
    StringArrayT<wchar_t, char> pieces;
    const WString set(separators);
    WString rest = text;
    for (;;)
    {
        const std::int32_t at = rest.FindOneOf(set, 0);
        if (at < 0)
        {
            pieces.Add(rest);
            break;
        }
        // The piece is added before the remainder is looked at, and an empty remainder ends the
        // loop unadded: "a\n" gives "a" alone, "\n" gives one empty piece.
        pieces.Add(rest.Left(at));
        rest = rest.Mid(at + 1);
        if (rest.IsEmpty())
        {
            break;
        }
    }
    return pieces;
}

bool UnionRect(const FloatRect& a, const FloatRect& b, FloatRect& result)
{
    // The four edges are computed before result is written, so result may be the same object as a
    // or b; GetExtent relies on this.
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    const float right = std::max(a.x + a.width, b.x + b.width);
    const float bottom = std::max(a.y + a.height, b.y + b.height);
    result = FloatRect{left, top, right - left, bottom - top};
    return result.width > FloatEpsilon && result.height > FloatEpsilon;
}

bool LFontText::SetText(const StringT<wchar_t, char>& text)
{
    if (text.GetChars() == m_text.GetChars() || text == m_text)
    {
        return false;
    }
    m_text = text;
    DropLayout();
    return true;
}

bool LFontText::SetFont(const ConstRCPtr<LFont>& font)
{
    // The first test settles the case of exactly one null font. Past it, a non-null font means
    // that m_font is non-null too, so both can be dereferenced.
    const bool changed =
        static_cast<bool>(font) != static_cast<bool>(m_font) ||
        (font && (!font->GetFaceName().Equals(m_font->GetFaceName().GetChars()) ||
                  font->GetSize() != m_font->GetSize() || font->GetStyle() != m_font->GetStyle()));
    if (changed)
    {
        DropLayout();
    }
    m_font = font;
    return changed;
}

void LFontText::SetWrap(bool wrap)
{
    if (wrap != m_wrap)
    {
        m_wrap = wrap;
        DropLayout();
    }
}

void LFontText::SetBoxSize(std::int32_t width, std::int32_t height)
{
    if (width != m_boxWidth || height != m_boxHeight)
    {
        m_boxWidth = width;
        m_boxHeight = height;
        DropLayout();
    }
}

void LFontText::SetAlignment(float horizontal, float vertical)
{
    if (horizontal != m_horizontalAlignment || vertical != m_verticalAlignment)
    {
        m_horizontalAlignment = horizontal;
        m_verticalAlignment = vertical;
        // Line breaks do not depend on the alignment, so m_lines stays and the next GetLineCount
        // only places the lines again.
        m_lineRects.Clear();
    }
}

std::int32_t LFontText::LineHeight() const
{
    return m_font ? std::max(m_font->GetLineHeight(), 0) : 0;
}

StringArrayT<wchar_t, char> LFontText::LayOut(const LMeasurementRenderer* renderer, std::int32_t width) const
{
    if (!m_wrap)
    {
        return SplitString(m_text, L"\n");
    }
    StringArrayT<wchar_t, char> lines;
    const LineFitter fitter(renderer, m_font, width);
    const StringArrayT<wchar_t, char> paragraphs = SplitString(m_text, L"\n");
    for (std::int32_t i = 0; i < paragraphs.GetCount(); ++i)
    {
        WrapParagraph(fitter, paragraphs.GetAt(i), lines);
    }
    return lines;
}

std::uint32_t LFontText::GetLineCount()
{
    const RCPtr<LRenderer> renderer = CurrentRenderer();
    if (m_lines.GetCount() == 0)
    {
        m_lines.Assign(LayOut(renderer.Get(), m_boxWidth));
    }
    if (m_lineRects.GetCount() == 0)
    {
        if (m_lines.GetCount() == 0)
        {
            m_lines.Add(WString());
        }
        const float lineHeight = static_cast<float>(LineHeight());
        // The spare height times the factor: a box 100 high with three lines of 16 and a factor of
        // 0.5 gives 52 x 0.5 = 26. With more lines than fit, the spare height is negative.
        const float top =
            (static_cast<float>(m_boxHeight) - lineHeight * static_cast<float>(m_lines.GetCount())) *
            m_verticalAlignment;
        for (std::int32_t i = 0; i < m_lines.GetCount(); ++i)
        {
            FloatRect rect = Measure(renderer.Get(), m_lines.GetAt(i), m_font);
            rect.x = (static_cast<float>(m_boxWidth) - rect.width) * m_horizontalAlignment;
            rect.y = lineHeight * static_cast<float>(i) + top;
            m_lineRects.Add(rect);
        }
    }
    return static_cast<std::uint32_t>(m_lineRects.GetCount());
}

const FloatRect& LFontText::GetLineAt(std::uint32_t index) const
{
    // Static, so that the reference returned for a bad index stays valid after the call.
    static const FloatRect none{};
    return index < static_cast<std::uint32_t>(m_lineRects.GetCount())
               ? m_lineRects.GetAt(static_cast<std::int32_t>(index))
               : none;
}

const StringT<wchar_t, char>& LFontText::GetLineText(std::uint32_t index) const
{
    static const WString none;
    return index < static_cast<std::uint32_t>(m_lines.GetCount())
               ? m_lines.GetAt(static_cast<std::int32_t>(index))
               : none;
}

LongPoint LFontText::GetExtent()
{
    const std::uint32_t count = GetLineCount();
    // Starting from the zero rectangle brings the point (0, 0) into the union: a single line from
    // x 36 to 64 gives a width of 64, not 28.
    FloatRect bounds{};
    for (std::uint32_t i = 0; i < count; ++i)
    {
        UnionRect(bounds, GetLineAt(i), bounds);
    }
    return LongPoint{RoundExtent(bounds.width), RoundExtent(bounds.height)};
}

float LFontText::GetUnwrappedWidth() const
{
    const RCPtr<LRenderer> renderer = CurrentRenderer();
    const StringArrayT<wchar_t, char> lines = SplitString(m_text, L"\n");
    float widest = 0;
    for (std::int32_t i = 0; i < lines.GetCount(); ++i)
    {
        widest = std::max(widest, Measure(renderer.Get(), lines.GetAt(i), m_font).width);
    }
    return widest;
}

std::int32_t LFontText::GetNaturalWidth() const
{
    // Rounds up unless the fraction is below about 0.01: 55.5 gives 56 and 56.0 stays 56, so tiny
    // measuring noise adds no pixel.
    return static_cast<std::int32_t>(GetUnwrappedWidth() + 0.99f);
}

std::int32_t LFontText::GetHeightForWidth(std::int32_t width) const
{
    const RCPtr<LRenderer> renderer = CurrentRenderer();
    return LayOut(renderer.Get(), width).GetCount() * LineHeight();
}

} // namespace Vosk
