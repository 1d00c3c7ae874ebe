/*
 * Caches rendered glyphs per font in an atlas, a one-byte-per-pixel image that is uploaded as an
 * alpha texture. A run starts with BeginRun, which selects the font; then each glyph goes through
 * LookupGlyph and ProcessGlyph, and EndRun lets the font go. When LookupGlyph returns NeedAll, the
 * caller has to fill in the glyph's data before ProcessGlyph, which stores it, then draws it or
 * widens the bounds as the run's flags ask. The current glyph is kept between the two calls, so
 * they must come in pairs.
 */
#include "render/GLGlyphRenderer.h"

#include <algorithm>
#include <cstring>

namespace Vosk
{

namespace
{

constexpr float DirtyEpsilon = 1.1920929e-7f;

// Gives 1 for 0 and 1, and 32 for 17. Stopping at 1 << 30 keeps the doubling from overflowing.
std::int32_t PowerOfTwoAtLeast(std::int32_t value)
{
    std::int32_t power = 1;
    while (power < value && power < (1 << 30))
    {
        power *= 2;
    }
    return power;
}

// The union of two rectangles given as x, y, width, height, into the first.
void Unite(float (&into)[4], float x, float y, float width, float height)
{
    const float left = std::min(into[0], x);
    const float top = std::min(into[1], y);
    const float right = std::max(into[0] + into[2], x + width);
    const float bottom = std::max(into[1] + into[3], y + height);
    into[0] = left;
    into[1] = top;
    into[2] = right - left;
    into[3] = bottom - top;
}

} // namespace

RCPtr<LGlyphBitmap> LPixelBuffer<unsigned char>::Create(std::int32_t width, std::int32_t height,
                                                        std::int32_t stride, const unsigned char* data)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (stride <= 0)
    {
        // Rounds the width up to a multiple of 16: 17 becomes 32 and 16 stays 16.
        stride = (width + 15) / 16 * 16;
    }
    RCPtr<LGlyphBitmap> buffer(new LPixelBuffer(width, height, stride));
    if (data != nullptr && !buffer->m_buffer.empty())
    {
        // Copies all rows with their padding, so the source must hold height * stride bytes.
        std::memcpy(buffer->m_buffer.data(), data, buffer->m_buffer.size());
    }
    return buffer;
}

LPixelBuffer<unsigned char>::LPixelBuffer(std::int32_t width, std::int32_t height, std::int32_t stride)
    : m_width(width), m_height(height), m_stride(stride),
      m_buffer(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride), 0)
{
}

unsigned char* LPixelBuffer<unsigned char>::PixelAt(std::int32_t x, std::int32_t y) const
{
    if (x < 0 || y < 0)
    {
        return nullptr;
    }
    // Compared with the end of the buffer only; staying within a row is the caller's part, which
    // CopyGlyph does by limiting its columns.
    const std::size_t offset = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_stride;
    return offset + 1 > m_buffer.size() ? nullptr : m_buffer.data() + offset;
}

VOSKRESULT LPixelBuffer<unsigned char>::SetHeight(std::int32_t rows)
{
    if (rows < 0)
    {
        return VOSK_E_INVALIDARG;
    }
    try
    {
        // The stride does not change, so existing rows keep their place and new ones start as
        // zeros. Pointers from PixelAt may be invalid after this. The height follows only once the
        // resize has succeeded.
        m_buffer.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(m_stride), 0);
    }
    catch (const std::bad_alloc&)
    {
        return VOSK_E_FAIL;
    }
    m_height = rows;
    return 0;
}

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont>& font) : m_font(font)
{
    // Reserving no width moves no pen but creates the atlas, with a first row as high as the font
    // size: 12 gives 16 rows.
    ReserveSpace(0, font ? static_cast<std::int32_t>(font->GetSize()) : 0);
}

LGLGlyphRenderer::LCachedFont::~LCachedFont()
{
    m_glyphs.Clear();
}

bool LGLGlyphRenderer::LCachedFont::IsDirty() const
{
    return m_dirty[2] > DirtyEpsilon && m_dirty[3] > DirtyEpsilon;
}

void LGLGlyphRenderer::LCachedFont::ReserveSpace(std::int32_t w, std::int32_t h)
{
    m_rowHeight = std::max(m_rowHeight, h);
    // A cell that would end exactly at the right edge also starts a new row. The row height
    // already includes the new cell here, so the next row begins below the taller of the two.
    if (m_penX + w >= AtlasWidth)
    {
        m_penX = 0;
        m_rowTop += m_rowHeight;
        m_rowHeight = h;
    }
    if (!m_atlas)
    {
        m_atlas = LGlyphBitmap::Create(AtlasWidth, PowerOfTwoAtLeast(m_rowHeight), AtlasWidth, nullptr);
        m_dirty[0] = 0;
        m_dirty[1] = 0;
        m_dirty[2] = static_cast<float>(AtlasWidth);
        m_dirty[3] = static_cast<float>(m_atlas->GetHeight());
    }
    const std::int32_t need = m_rowTop + h;
    // Height grows in powers of two: 40 rows needed in an atlas of 32 make it 64. The whole atlas
    // then counts as dirty.
    if (need >= static_cast<std::int32_t>(m_atlas->GetHeight()))
    {
        // A failed growth leaves the atlas as it was: CopyGlyph then keeps to the rows there are.
        if (m_atlas->SetHeight(PowerOfTwoAtLeast(need)) == 0)
        {
            m_dirty[0] = 0;
            m_dirty[1] = 0;
            m_dirty[2] = static_cast<float>(AtlasWidth);
            m_dirty[3] = static_cast<float>(m_atlas->GetHeight());
        }
    }
}

void LGLGlyphRenderer::LCachedFont::CopyGlyph(const LGlyphBitmap& bitmap, std::int32_t x, std::int32_t y)
{
    const auto width = static_cast<std::int32_t>(bitmap.GetWidth());
    const auto height = static_cast<std::int32_t>(bitmap.GetHeight());
    if (height == 0 || !m_atlas)
    {
        return;
    }
    // Kept within the atlas: a cell never spills into the next row.
    const std::int32_t columns = std::min(width, AtlasWidth - x);
    for (std::int32_t row = 0; row < height && columns > 0; ++row)
    {
        const unsigned char* from = bitmap.PixelAt(0, row);
        unsigned char* to = m_atlas->PixelAt(x, y + row);
        // Happens when the atlas could not grow far enough; the rows that fit are kept.
        if (from == nullptr || to == nullptr)
        {
            break;
        }
        std::memcpy(to, from, static_cast<std::size_t>(columns));
    }
    // A clean rectangle is all zeros, and uniting with it would drag in the corner at (0, 0), so
    // the first glyph replaces it. The extra pixel on each side takes in the empty border around
    // the glyph.
    if (!IsDirty())
    {
        m_dirty[0] = static_cast<float>(x - 1);
        m_dirty[1] = static_cast<float>(y - 1);
        m_dirty[2] = static_cast<float>(width + 2);
        m_dirty[3] = static_cast<float>(height + 2);
        return;
    }
    Unite(m_dirty, static_cast<float>(x - 1), static_cast<float>(y - 1), static_cast<float>(width + 2),
          static_cast<float>(height + 2));
}

void LGLGlyphRenderer::LCachedFont::UploadIfDirty()
{
    if (!IsDirty() || !m_atlas)
    {
        return;
    }
    GLPixelRecord record;
    record.format = GL_ALPHA;
    record.type = GL_UNSIGNED_BYTE;
    record.SetData(m_atlas->PixelAt(0, 0), false);
    record.width = static_cast<std::int32_t>(m_atlas->GetWidth());
    record.height = static_cast<std::int32_t>(m_atlas->GetHeight());
    record.stride = record.width;
    record.pixelSize = 1;
    // The dirty rectangle only decides whether to upload; what is sent is the whole atlas.
    Upload(record, GL_ALPHA, UploadNearest);
    m_dirty[0] = m_dirty[1] = m_dirty[2] = m_dirty[3] = 0;
}

void LGLGlyphRenderer::BeginRun(const ConstRCPtr<LFont>& font, std::int32_t flags)
{
    m_flags = flags;
    m_bounds[0] = m_bounds[1] = m_bounds[2] = m_bounds[3] = 0;
    // Lookup returns a reference into the cache, so assigning to slot stores the new font there
    // for later runs.
    RCPtr<LCachedFont>& slot = m_fontCache.Lookup(font, false);
    if (!slot)
    {
        slot = LCachedFont::Create(font);
    }
    m_currentFont = slot;
    // Sends glyphs that earlier runs without RunUpload added, before this run draws from the
    // texture.
    if ((flags & RunUpload) != 0)
    {
        m_currentFont->UploadIfDirty();
    }
}

void LGLGlyphRenderer::EndRun()
{
    m_currentFont = RCPtr<LCachedFont>();
}

std::int32_t LGLGlyphRenderer::LookupGlyph(SGlyphInfo& info)
{
    // Without a font nothing is asked of the caller, and ProcessGlyph will skip the glyph as well.
    if (!m_currentFont)
    {
        return 0;
    }
    const SCachedGlyph* cached = m_currentFont->FindGlyph(info.code);
    // A miss leaves a default glyph, whose code of 0 tells ProcessGlyph that it has to be added.
    m_currentGlyph = cached != nullptr ? *cached : SCachedGlyph();
    if (m_currentGlyph.code == 0)
    {
        return NeedAll;
    }
    std::copy(std::begin(m_currentGlyph.box), std::end(m_currentGlyph.box), std::begin(info.box));
    info.advance = m_currentGlyph.advance;
    info.glyphIndex = m_currentGlyph.glyphIndex;
    return 0;
}

void LGLGlyphRenderer::AddGlyph(const ConstRCPtr<LGlyphBitmap>& bitmap)
{
    const std::int32_t width = bitmap ? static_cast<std::int32_t>(bitmap->GetWidth()) : 0;
    const std::int32_t height = bitmap ? static_cast<std::int32_t>(bitmap->GetHeight()) : 0;
    // A cell wider than the atlas has no place in it: the glyph keeps its metrics and is not drawn.
    if (width + 2 > AtlasWidth)
    {
        m_currentGlyph.inAtlas = false;
        return;
    }
    // Must come before the pen is read, as it may move the pen to a new row. The 2 extra pixels
    // are a one-pixel border on every side, which keeps neighbouring glyphs apart.
    m_currentFont->ReserveSpace(width + 2, height + 2);
    const std::int32_t x = m_currentFont->GetPenX() + 1;
    const std::int32_t y = m_currentFont->GetRowTop() + 1;
    // Atlas positions are stored in 16 bits, so a row further down could not be recorded.
    if (y > 0xFFFF)
    {
        m_currentGlyph.inAtlas = false;
        return;
    }
    m_currentGlyph.atlasX = static_cast<std::uint16_t>(x);
    m_currentGlyph.atlasY = static_cast<std::uint16_t>(y);
    m_currentGlyph.inAtlas = true;
    if (bitmap)
    {
        // A glyph without a bitmap, such as a blank, still takes an empty cell of 2 by 2.
        m_currentFont->CopyGlyph(*bitmap, x, y);
    }
    m_currentFont->AdvancePen(width + 2);
    if ((m_flags & RunUpload) != 0)
    {
        m_currentFont->UploadIfDirty();
    }
}

void LGLGlyphRenderer::ProcessGlyph(SGlyphInfo& info)
{
    if (!m_currentFont)
    {
        return;
    }
    if (m_currentGlyph.code == 0)
    {
        m_currentGlyph = SCachedGlyph();
        m_currentGlyph.code = info.code;
        m_currentGlyph.glyphIndex = info.glyphIndex;
        std::copy(std::begin(info.box), std::end(info.box), std::begin(m_currentGlyph.box));
        m_currentGlyph.advance = info.advance;
        AddGlyph(info.bitmap);
        // A code of 0 names no glyph and is never cached.
        if (m_currentGlyph.code != 0)
        {
            // Cached even if it found no place in the atlas, so later lookups get its metrics
            // without asking for the bitmap again.
            m_currentFont->AddGlyph(m_currentGlyph);
        }
    }
    if ((m_flags & (RunBounds | RunDraw)) == 0)
    {
        return;
    }
    const float left = m_currentGlyph.box[0];
    const float top = m_currentGlyph.box[1];
    const float right = m_currentGlyph.box[2];
    const float bottom = m_currentGlyph.box[3];
    if ((m_flags & RunDraw) != 0 && m_currentGlyph.inAtlas)
    {
        const float ax = m_currentGlyph.atlasX;
        const float ay = m_currentGlyph.atlasY;
        const float baseline = -(static_cast<float>(m_currentFont->GetFont()->GetAscent()) + info.penY);
        // Has the same size as the screen rectangle below, so atlas pixels map one to one to the
        // screen.
        const float texture[4] = {ax, ay, ax + right - left, ay + bottom - top};
        const float screen[4] = {info.penX + left, top + baseline, info.penX + right, bottom + baseline};
        m_currentFont->Draw(texture, screen);
    }
    if ((m_flags & RunBounds) != 0)
    {
        // The advance in whole pixels, sign kept.
        const auto advance = static_cast<std::int16_t>(m_currentGlyph.advance & 0xFFFF);
        // The advance counts in 64ths of a pixel: 640 gives 10, and 0xFFC0, read as -64, gives -1.
        const float width = static_cast<float>(advance >> 6);
        // The bounds are kept as left, top, right and bottom, while Unite works with width and
        // height, so they are converted here and back afterwards. BeginRun starts them at zero, so
        // the result always includes the origin.
        float united[4] = {m_bounds[0], m_bounds[1], m_bounds[2] - m_bounds[0], m_bounds[3] - m_bounds[1]};
        Unite(united, info.penX, top + info.penY, width, bottom - top);
        m_bounds[0] = united[0];
        m_bounds[1] = united[1];
        m_bounds[2] = united[0] + united[2];
        m_bounds[3] = united[1] + united[3];
    }
}

// The values outlive EndRun and are reset by the next BeginRun; they grow only in runs with
// RunBounds.
void LGLGlyphRenderer::GetBounds(float (&bounds)[4]) const
{
    std::copy(std::begin(m_bounds), std::end(m_bounds), std::begin(bounds));
}

} // namespace Vosk
