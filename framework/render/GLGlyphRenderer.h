// LGLGlyphRenderer: the glyph processor of the OpenGL back end. Per font it keeps one texture holding every
// glyph rendered so far (an 8-bit atlas, 512 pixels wide, growing downward), so that FreeType renders each
// glyph once and afterwards it is drawn as one textured quad. It also measures runs. The 16 most recently
// used fonts keep their atlases; the cache is never purged by time.
#pragma once

#include "foundation/HashedList.h"
#include "render/GLTexture.h"
#include "render/GlyphProcessor.h"
#include "render/PurgableObjectCache.h"

#include <cstdint>

namespace Vosk
{

class LGLGlyphRenderer : public LGlyphProcessor
{
public:
    static constexpr std::int32_t AtlasWidth = 512;
    static constexpr std::int32_t FontCacheCapacity = 16;

    // One font's glyphs and the texture of their atlas.
    class LCachedFont : public LGLTexture
    {
    public:
        static RCPtr<LCachedFont> Create(const ConstRCPtr<LFont>& font)
        {
            return RCPtr<LCachedFont>(new LCachedFont(font));
        }

        // Makes room for a cell of w x h at the pen: a new row when it would reach the atlas's right edge,
        // and a taller atlas when the row reaches its bottom.
        void ReserveSpace(std::int32_t w, std::int32_t h);
        // Copies the glyph's pixels to (x, y) and marks its cell dirty.
        void CopyGlyph(const LGlyphBitmap& bitmap, std::int32_t x, std::int32_t y);
        // Uploads the whole atlas when anything changed since the last upload.
        void UploadIfDirty();

        const SCachedGlyph* FindGlyph(std::int32_t code) const { return m_glyphs.Find(code, nullptr); }
        void AddGlyph(const SCachedGlyph& glyph) { m_glyphs.Add(glyph); }
        const ConstRCPtr<LFont>& GetFont() const { return m_font; }
        const ConstRCPtr<LGlyphBitmap>& GetAtlas() const { return m_atlas; }
        std::int32_t GetPenX() const { return m_penX; }
        std::int32_t GetRowTop() const { return m_rowTop; }
        std::int32_t GetRowHeight() const { return m_rowHeight; }
        void AdvancePen(std::int32_t width) { m_penX += width; }
        bool IsDirty() const;

    protected:
        explicit LCachedFont(const ConstRCPtr<LFont>& font);
        ~LCachedFont() override;

    private:
        ConstRCPtr<LFont> m_font;
        std::int32_t m_penX = 0;
        std::int32_t m_rowTop = 0;
        std::int32_t m_rowHeight = 0;
        RCPtr<LGlyphBitmap> m_atlas;
        float m_dirty[4] = {0, 0, 0, 0}; // x, y, width, height
        HashedList<SCachedGlyph, std::int32_t, &SCachedGlyph::GetUniqueID, 8, &GetBits<8, 0, std::int32_t>>
            m_glyphs;
    };

    static RCPtr<LGLGlyphRenderer> Create() { return RCPtr<LGLGlyphRenderer>(new LGLGlyphRenderer()); }

    void BeginRun(const ConstRCPtr<LFont>& font, std::int32_t flags) override;
    void EndRun() override;
    std::int32_t LookupGlyph(SGlyphInfo& info) override;
    void ProcessGlyph(SGlyphInfo& info) override;
    void GetBounds(float (&bounds)[4]) const override;

    // The cached font of the run in progress; null outside a run.
    const RCPtr<LCachedFont>& GetCurrentFont() const { return m_currentFont; }

protected:
    LGLGlyphRenderer() = default;
    ~LGLGlyphRenderer() override = default;

private:
    using FontCache = PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, std::int32_t, &LFont::GetUniqueID,
                                          8, &GetBits<8, 4, std::int32_t>>;

    // Places the current glyph's bitmap in the current font's atlas.
    void AddGlyph(const ConstRCPtr<LGlyphBitmap>& bitmap);

    FontCache m_fontCache{FontCacheCapacity};
    RCPtr<LCachedFont> m_currentFont;
    SCachedGlyph m_currentGlyph;
    float m_bounds[4] = {0, 0, 0, 0};
    std::int32_t m_flags = 0;
};

} // namespace Vosk
