/*
 * Keeps one LFont object for equal requests: GetFont searches FontCache through Find and builds a
 * font only on a miss, so callers can compare fonts by pointer. Line height, ascent and descent
 * are filled together on the first getter call that finds a renderer in the running application,
 * then kept in mutable members. ReleaseInternalReferences takes a font out of the cache again.
 */
#include "app/Font.h"

#include "app/FrameworkApp.h"
#include "render/Renderer.h"

#include <atomic>
#include <cwctype>

namespace Vosk
{

namespace
{

// Pre-incremented by the constructor, so the first font gets 1 and 0 stays free as GetUniqueID's
// answer for a null font.
std::atomic<std::int32_t> LastUniqueID{0};

// Equal ignoring case, unit by unit as _wcsicmp compares.
bool EqualIgnoringCase(const StringT<wchar_t, char>& a, const StringT<wchar_t, char>& b)
{
    if (a.GetChars() == b.GetChars())
    {
        return true;
    }
    const wchar_t* x = a.GetChars();
    const wchar_t* y = b.GetChars();
    for (; *x != 0 && *y != 0; ++x, ++y)
    {
        if (std::towlower(static_cast<wint_t>(*x)) != std::towlower(static_cast<wint_t>(*y)))
        {
            return false;
        }
    }
    // At least one string has ended here, so they are equal only if both stand on the terminator:
    // "Arial" against "Arial Bold" compares 0 with a space and fails.
    return *x == *y;
}

} // namespace

LFont::LFont(const StringT<wchar_t, char>& faceName, float size, std::int32_t style)
    : m_faceName(faceName), m_size(size), m_style(style), m_uniqueID(++LastUniqueID)
{
}

std::int32_t LFont::Find(const StringT<wchar_t, char>& faceName, float size, std::int32_t style)
{
    for (std::int32_t i = FontCache.GetCount() - 1; i >= 0; --i)
    {
        const ConstRCPtr<LFont>& font = FontCache.GetData()[i];
        // Sizes are compared exactly, so 9 and 9.0001 give two fonts.
        if (font && EqualIgnoringCase(font->m_faceName, faceName) && font->m_size == size &&
            font->m_style == style)
        {
            return i;
        }
    }
    return -1;
}

ConstRCPtr<LFont> LFont::GetFont(const StringT<wchar_t, char>& faceName, float size, std::int32_t style)
{
    const std::int32_t index = Find(faceName, size, style);
    if (index >= 0)
    {
        return FontCache.GetData()[index];
    }
    RCPtr<LFont> font(new LFont(faceName, size, style));
    FontCache.Add(font);
    return font;
}

void LFont::ComputeMetrics() const
{
    // A line height of 0 or more marks the metrics as final; -1 lets every later call try again.
    if (m_lineHeight >= 0)
    {
        return;
    }
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LRenderer> renderer =
        application != nullptr ? application->GetRenderer() : RCPtr<LRenderer>();
    if (!renderer)
    {
        return;
    }
    // Locals take the answer so that a failing call leaves all three members as they were.
    std::int32_t lineHeight = -1;
    std::int32_t ascent = m_ascent;
    std::int32_t descent = m_descent;
    if (renderer->GetFontMetrics(ConstRCPtr<LFont>(const_cast<LFont*>(this)), lineHeight, ascent, descent) >=
        0)
    {
        m_lineHeight = lineHeight;
        m_ascent = ascent;
        m_descent = descent;
    }
}

std::int32_t LFont::GetLineHeight() const
{
    ComputeMetrics();
    return m_lineHeight;
}

std::int32_t LFont::GetAscent() const
{
    ComputeMetrics();
    return m_ascent;
}

std::int32_t LFont::GetDescent() const
{
    ComputeMetrics();
    return m_descent;
}

VOSKRESULT LFont::ReleaseInternalReferences()
{
    const std::int32_t index = Find(m_faceName, m_size, m_style);
    // An equal font may sit in the cache as another object, so identity is checked before the
    // entry is removed.
    if (index < 0 || FontCache.GetData()[index].Get() != this)
    {
        return VOSK_E_FAIL;
    }
    FontCache.RemoveAt(index, 1);
    return VOSK_S_OK;
}

} // namespace Vosk
