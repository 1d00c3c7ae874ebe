// LFont: a font named by face, size in points and style bits (1 bold, 2 italic, 4 underline, 8 strikeout). It
// carries no system resource: equal fonts are one object shared through the process-wide font cache, and its
// metrics are computed once, on first use, by the application's renderer.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RCPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

class LFont : public virtual LRefCountedObject
{
public:
    static constexpr std::int32_t StyleBold = 1;
    static constexpr std::int32_t StyleItalic = 2;
    static constexpr std::int32_t StyleUnderline = 4;
    static constexpr std::int32_t StyleStrikeout = 8;

    // The cached font of that face (ignoring case), exact size and style, or a new one added to the cache.
    static ConstRCPtr<LFont> GetFont(const StringT<wchar_t, char>& faceName, float size, std::int32_t style);
    // The cache index of such a font, newest first, or -1.
    static std::int32_t Find(const StringT<wchar_t, char>& faceName, float size, std::int32_t style);
    static std::int32_t GetUniqueID(const ConstRCPtr<LFont>& font) { return font ? font->m_uniqueID : 0; }

    const StringT<wchar_t, char>& GetFaceName() const { return m_faceName; }
    float GetSize() const { return m_size; }
    std::int32_t GetStyle() const { return m_style; }
    std::int32_t GetUniqueID() const { return m_uniqueID; }
    // Computed by the application's renderer on first use; without a renderer (or with one that leaves them
    // unwritten) the line height stays -1 and the next call asks again.
    std::int32_t GetLineHeight() const;
    std::int32_t GetAscent() const;
    std::int32_t GetDescent() const;

    // Removes the font from the cache: E_FAIL when it is not there.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    LFont(const StringT<wchar_t, char>& faceName, float size, std::int32_t style);
    ~LFont() override = default;

private:
    void ComputeMetrics() const;

    StringT<wchar_t, char> m_faceName;
    float m_size;
    std::int32_t m_style;
    mutable std::int32_t m_lineHeight = -1;
    mutable std::int32_t m_ascent = 0;
    mutable std::int32_t m_descent = 0;
    std::int32_t m_uniqueID;
};

// The process-wide font cache. Defined with the framework's start-up objects.
extern RCPtrArray<LFont> FontCache;

} // namespace Vosk
