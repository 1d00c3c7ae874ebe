// The hand-over of glyphs between a font renderer, which walks a text and rasterises its characters, and a
// glyph processor, which caches, draws or measures them: LGlyphProcessor with its per-glyph record, and the
// 8-bit pixel buffer that carries a rendered glyph (and holds a glyph atlas).
#pragma once

#include "app/Bitmap.h"
#include "app/Font.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VoskResult.h"

#include <cstdint>
#include <vector>

namespace Vosk
{

template <class T> class LPixelBuffer;

// One byte per pixel: 0 transparent, 255 opaque.
template <>
class LPixelBuffer<unsigned char> : public IPixelBuffer<unsigned char>, public virtual LRefCountedObject
{
public:
    // A stride of 0 is the width rounded up to a multiple of 16. With data, height x stride bytes are copied
    // from it; without, the pixels are zero.
    static RCPtr<LPixelBuffer> Create(std::int32_t width, std::int32_t height, std::int32_t stride,
                                      const unsigned char* data);

    std::uint32_t GetWidth() const override { return static_cast<std::uint32_t>(m_width); }
    std::uint32_t GetHeight() const override { return static_cast<std::uint32_t>(m_height); }
    std::int32_t GetStride() const override { return m_stride; }
    unsigned char* GetPixels(std::int32_t x, std::int32_t y) const override { return PixelAt(x, y); }
    // Null outside the buffer.
    unsigned char* PixelAt(std::int32_t x, std::int32_t y) const override;
    // Resizes to rows rows of the stride, new rows zero: 0, or E_FAIL when the storage cannot be had.
    VOSKRESULT SetHeight(std::int32_t rows);

protected:
    LPixelBuffer(std::int32_t width, std::int32_t height, std::int32_t stride);
    ~LPixelBuffer() override = default;

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_stride;
    mutable std::vector<unsigned char> m_buffer;
};

using LGlyphBitmap = LPixelBuffer<unsigned char>;

class LGlyphProcessor : public virtual LRefCountedObject
{
public:
    // BeginRun flags.
    static constexpr std::int32_t RunBounds = 2;     // accumulate the bounds of the run
    static constexpr std::int32_t RunUpload = 4;     // keep the font's texture uploaded
    static constexpr std::int32_t RunDraw = 8;       // draw the glyphs
    static constexpr std::int32_t RunMeasure = 3;    // what the font renderer passes when measuring
    static constexpr std::int32_t RunRasterize = 15; // ... and when drawing
    // LookupGlyph answers: what the caller must still supply.
    static constexpr std::int32_t NeedIndexAndAdvance = 1;
    static constexpr std::int32_t NeedBox = 2;
    static constexpr std::int32_t NeedBitmap = 4;
    static constexpr std::int32_t NeedAll = 7;

    struct SGlyphInfo
    {
        std::int32_t index = 0;
        std::int32_t code = 0;
        // The glyph origin relative to the text origin, in pixels, y upward.
        float penX = 0;
        float penY = 0;
        // Left, top, right, bottom in whole pixels from the glyph origin, y downward. Sixteen bits, so that
        // large glyphs keep their extent.
        std::int16_t box[4] = {0, 0, 0, 0};
        // Horizontal advance in the low 16 bits, vertical in the high 16, each signed 26.6 fixed point.
        std::int32_t advance = 0;
        std::int32_t glyphIndex = 0;
        ConstRCPtr<LGlyphBitmap> bitmap;
    };

    struct SCachedGlyph
    {
        static std::int32_t GetUniqueID(const SCachedGlyph& glyph) { return glyph.code; }

        // 0: no glyph.
        std::int32_t code = 0;
        std::int32_t glyphIndex = 0;
        std::int16_t box[4] = {0, 0, 0, 0};
        std::int32_t advance = 0;
        // The top-left pixel of the glyph in its font's atlas; a glyph whose cell does not fit the atlas's
        // width has no place there and is not drawn.
        std::uint16_t atlasX = 0;
        std::uint16_t atlasY = 0;
        bool inAtlas = false;
    };

    virtual void BeginRun(const ConstRCPtr<LFont>& font, std::int32_t flags) = 0;
    virtual void EndRun() = 0;
    // 0 when the glyph is cached (box, advance and glyph index filled in), else NeedAll.
    virtual std::int32_t LookupGlyph(SGlyphInfo& info) = 0;
    virtual void ProcessGlyph(SGlyphInfo& info) = 0;
    // Left, top, right, bottom of the last run.
    virtual void GetBounds(float (&bounds)[4]) const = 0;

protected:
    ~LGlyphProcessor() override = default;
};

} // namespace Vosk
