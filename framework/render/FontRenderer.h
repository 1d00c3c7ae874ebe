// LFontRenderer: the text engine behind the OpenGL back end. It walks a text character by character and hands
// each glyph, with its pen position, to a glyph processor that caches and draws or measures it.
// LFreetypeFontRenderer is the one implementation: fonts become FreeType faces through the font-file table,
// kept open by FreeType's cache manager.
#pragma once

#include "app/Font.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "render/GlyphProcessor.h"

#include <windows.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdint>

namespace Vosk
{

class LFontRenderer : public virtual LRefCountedObject
{
public:
    // The text's bounds relative to its baseline origin: x the left of its glyphs, y the smaller of their top
    // and the font's ascent, height down to the larger of their bottom and the font's descent.
    virtual FloatRect MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const;
    // Whole-pixel metrics at 96 DPI: ascent negative, descent positive.
    virtual HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight,
                                   std::int32_t& ascent, std::int32_t& descent) const = 0;
    // Feeds the text to the processor; the number of characters consumed. A width limit of 0 sets none.
    virtual std::int32_t RasterizeGlyphRun(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                                           const RCPtr<LGlyphProcessor>& processor, std::int32_t firstIndex,
                                           float widthLimit, std::int32_t flags) const = 0;
    // Left, top, right, bottom of the last run of the second processor.
    virtual void GetRunBounds(float (&bounds)[4]) const;

    // The processor that measures, and that the OpenGL renderer draws with.
    const RCPtr<LGlyphProcessor>& GetGlyphProcessor() const { return m_secondProcessor; }

protected:
    LFontRenderer(const RCPtr<LGlyphProcessor>& first, const RCPtr<LGlyphProcessor>& second)
        : m_firstProcessor(first), m_secondProcessor(second)
    {
    }
    ~LFontRenderer() override = default;

private:
    RCPtr<LGlyphProcessor> m_firstProcessor;
    RCPtr<LGlyphProcessor> m_secondProcessor;
};

class LFreetypeFontRenderer : public LFontRenderer
{
public:
    // The cache manager's bounds: faces, sizes and bytes kept open.
    static constexpr FT_UInt MaxFaces = 8;
    static constexpr FT_UInt MaxSizes = 16;
    static constexpr FT_ULong MaxBytes = 0x400000;

    static RCPtr<LFreetypeFontRenderer> Create(const RCPtr<LGlyphProcessor>& first,
                                               const RCPtr<LGlyphProcessor>& second)
    {
        return RCPtr<LFreetypeFontRenderer>(new LFreetypeFontRenderer(first, second));
    }

    HRESULT GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight, std::int32_t& ascent,
                           std::int32_t& descent) const override;
    std::int32_t RasterizeGlyphRun(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font,
                                   const RCPtr<LGlyphProcessor>& processor, std::int32_t firstIndex,
                                   float widthLimit, std::int32_t flags) const override;

protected:
    // Each renderer has a FreeType library and cache manager of its own, so renderers never share them; the
    // font-file table is shared (LFontFileInfo::AcquireTable).
    LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& first, const RCPtr<LGlyphProcessor>& second);
    ~LFreetypeFontRenderer() override;

private:
    static FT_Error RequestFace(FTC_FaceID faceID, FT_Library library, FT_Pointer data, FT_Face* face);
    // The size of the font in the cache manager; false when it cannot be had.
    bool LookupSize(const ConstRCPtr<LFont>& font, FT_Size& size) const;

    FT_Library m_library = nullptr;
    FTC_Manager m_manager = nullptr;
};

} // namespace Vosk
