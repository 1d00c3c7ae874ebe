/*
 * Turns text into positioned glyphs with FreeType and measures it. A font is resolved to a face
 * and size through FreeType's cache manager, which calls back into RequestFace to open a font file
 * over a custom stream. RasterizeGlyphRun then offers each character to a glyph processor, loads
 * from FreeType only what the processor reports it needs, applies kerning and hands the glyph over
 * with its pen position. MeasureText is such a run on the second processor, followed by reading
 * that processor's bounds. The font-file table must outlive the cache manager, because opening a
 * face looks up its path there.
 */
#include "render/FontRenderer.h"

#include "app/File.h"
#include "render/FontFileInfo.h"

#include FT_GLYPH_H

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace Vosk
{

// The run has to come before GetRunBounds, which reports on the processor's latest run. Y grows
// downwards, so the smaller top and the larger bottom win. Glyph bounds {0, -9, 40, 3} with ascent
// -12 and descent 4 give y -12, width 40 + 1 - 0 = 41 and height 4 + 12 = 16. Bounds of zero still
// give a width of 1.
FloatRect LFontRenderer::MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>& font) const
{
    RasterizeGlyphRun(text, font, m_secondProcessor, 0, 0, LGlyphProcessor::RunMeasure);
    float bounds[4] = {0, 0, 0, 0};
    GetRunBounds(bounds);
    const float ascent = font ? static_cast<float>(font->GetAscent()) : 0.0f;
    const float descent = font ? static_cast<float>(font->GetDescent()) : 0.0f;
    const float top = std::min(bounds[1], ascent);
    return FloatRect{bounds[0], top, bounds[2] + 1 - bounds[0], std::max(bounds[3], descent) - top};
}

void LFontRenderer::GetRunBounds(float (&bounds)[4]) const
{
    // Without a second processor the bounds are zero, and MeasureText is left with the font's
    // ascent and descent at a width of 1.
    if (!m_secondProcessor)
    {
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
        return;
    }
    m_secondProcessor->GetBounds(bounds);
}

namespace
{

// A face's file read through the system's file calls: the table's paths are Windows paths, which FreeType's
// own file access would not open.
struct FaceStream
{
    explicit FaceStream(const StringT<wchar_t, char>& path)
        : file(path, StringT<wchar_t, char>(), File::OpenRead)
    {
    }

    // FreeType keeps a pointer to this record for as long as the face is open, so it shares one
    // heap allocation with the file it reads.
    FT_StreamRec stream{};
    File file;
};

// FreeType's read callback: returns the number of bytes read, except that a count of 0 asks for a
// seek and returns a status instead.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    auto* face = static_cast<FaceStream*>(stream->descriptor.pointer);
    if (count == 0)
    {
        return offset <= stream->size ? 0 : 1; // a seek: non-zero refuses it
    }
    try
    {
        // File::Read takes a signed 32-bit length, so a larger count is capped before the cast.
        const std::int32_t length = static_cast<std::int32_t>(
            std::min<unsigned long>(count, std::numeric_limits<std::int32_t>::max()));
        const std::int32_t read = face->file.Read(buffer, length, static_cast<std::int64_t>(offset));
        return read > 0 ? static_cast<unsigned long>(read) : 0;
    }
    catch (const std::exception&)
    {
        // An exception must not travel through FreeType's C code; it becomes a read of 0 bytes,
        // which FreeType treats as a failure.
        return 0;
    }
}

void CloseStream(FT_Stream stream)
{
    // The stream record is a member of the object deleted here, so the stream pointer is dead
    // afterwards.
    delete static_cast<FaceStream*>(stream->descriptor.pointer);
}

// The cache manager's face ids are the table's face ids plus one, as it may not be given a null id.
FTC_FaceID ToCacheID(std::int32_t faceID)
{
    return reinterpret_cast<FTC_FaceID>(static_cast<std::intptr_t>(faceID) + 1);
}

// Undoes ToCacheID: table id 0 travels through the cache manager as 1 and comes back as 0.
std::int32_t FromCacheID(FTC_FaceID id)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(id) - 1);
}

// Saturates instead of wrapping, since the glyph box holds 16-bit values: 40000 becomes 32767, not
// a negative number.
std::int16_t ToBoxCoordinate(FT_Pos value)
{
    return static_cast<std::int16_t>(std::clamp<FT_Pos>(value, std::numeric_limits<std::int16_t>::min(),
                                                        std::numeric_limits<std::int16_t>::max()));
}

// The rendered bitmap of the slot as 8-bit coverage; null for a layout it cannot take.
ConstRCPtr<LGlyphBitmap> ToCoverage(const FT_Bitmap& bitmap)
{
    const auto width = static_cast<std::int32_t>(bitmap.width);
    const auto rows = static_cast<std::int32_t>(bitmap.rows);
    // A negative pitch means rows stored bottom-up, which the row arithmetic below does not
    // handle. A bitmap with no rows, such as that of a space, may have a null buffer and is
    // accepted.
    if (bitmap.pitch < 0 || (rows > 0 && bitmap.buffer == nullptr))
    {
        return ConstRCPtr<LGlyphBitmap>();
    }
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
    {
        RCPtr<LGlyphBitmap> expanded = LGlyphBitmap::Create(width, rows, width, nullptr);
        for (std::int32_t y = 0; y < rows; ++y)
        {
            const unsigned char* row = bitmap.buffer + static_cast<std::size_t>(y) * bitmap.pitch;
            for (std::int32_t x = 0; x < width; ++x)
            {
                // Monochrome rows hold eight pixels a byte, leftmost in the highest bit: x = 10
                // tests byte 1 with 0x80 >> 2 = 0x20. Only set bits are written; the other pixels
                // keep what Create gave them.
                if ((row[x / 8] & (0x80 >> (x % 8))) != 0)
                {
                    *expanded->PixelAt(x, y) = 255;
                }
            }
        }
        return expanded;
    }
    return LGlyphBitmap::Create(width, rows, bitmap.pitch, bitmap.buffer);
}

} // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& first,
                                             const RCPtr<LGlyphProcessor>& second)
    : LFontRenderer(first, second)
{
    // Taken before anything can fail, so the destructor's single release matches it even when
    // FreeType did not start. A null library or manager is a valid state: LookupSize then returns
    // false.
    LFontFileInfo::AcquireTable();
    if (FT_Init_FreeType(&m_library) != 0)
    {
        m_library = nullptr;
        return;
    }
    if (FTC_Manager_New(m_library, MaxFaces, MaxSizes, MaxBytes, &RequestFace, this, &m_manager) != 0)
    {
        m_manager = nullptr;
    }
}

// The order matters: the manager closes its faces, which belong to the library and still read
// through their streams, then the library goes, and the table is released last.
LFreetypeFontRenderer::~LFreetypeFontRenderer()
{
    if (m_manager != nullptr)
    {
        FTC_Manager_Done(m_manager);
    }
    if (m_library != nullptr)
    {
        FT_Done_FreeType(m_library);
    }
    LFontFileInfo::ReleaseTable();
}

// The cache manager calls this when it needs a face it does not hold. The id leads back to a path
// in the font-file table, and the first face of that file (index 0) is opened. A non-zero result
// makes the size lookup fail.
FT_Error LFreetypeFontRenderer::RequestFace(FTC_FaceID faceID, FT_Library library, FT_Pointer, FT_Face* face)
{
    const StringT<wchar_t, char> path = LFontFileInfo::GetFilePath(FromCacheID(faceID));
    if (path.IsEmpty())
    {
        return FT_Err_Cannot_Open_Resource;
    }
    // The unique_ptr frees the stream on the early returns below; once released to FreeType,
    // CloseStream is what deletes it.
    auto stream = std::make_unique<FaceStream>(path);
    if (!stream->file.IsOpen())
    {
        return FT_Err_Cannot_Open_Resource;
    }
    std::int64_t length = 0;
    try
    {
        length = stream->file.GetLength();
    }
    catch (const std::exception&)
    {
        return FT_Err_Cannot_Open_Resource;
    }
    stream->stream.size = static_cast<unsigned long>(length);
    // The back pointer from which ReadStream and CloseStream recover the FaceStream.
    stream->stream.descriptor.pointer = stream.get();
    stream->stream.read = &ReadStream;
    stream->stream.close = &CloseStream;
    FT_Open_Args arguments{};
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = &stream->stream;
    // FreeType closes the stream with the face, and on a failed open.
    FaceStream* owned = stream.release();
    const FT_Error error = FT_Open_Face(library, &arguments, 0, face);
    (void)owned;
    return error;
}

// The size belongs to the cache manager: callers must not free it, and a later lookup may evict
// it, so it is fetched anew for each operation.
bool LFreetypeFontRenderer::LookupSize(const ConstRCPtr<LFont>& font, FT_Size& size) const
{
    if (m_manager == nullptr || !font)
    {
        return false;
    }
    FTC_ScalerRec scaler{};
    scaler.face_id = ToCacheID(LFontFileInfo::GetFileID(font));
    scaler.width = 0;
    // With pixel at 0 the height is in 1/64 points and scaled by the resolution: 12 points give
    // 768, which is 16 pixels at 96 DPI. A width of 0 means the same as the height.
    scaler.height = static_cast<FT_UInt>(font->GetSize() * 64.0f);
    scaler.pixel = 0;
    scaler.x_res = 96;
    scaler.y_res = 96;
    return FTC_Manager_LookupSize(m_manager, &scaler, &size) == 0 && size != nullptr;
}

HRESULT LFreetypeFontRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, std::int32_t& lineHeight,
                                              std::int32_t& ascent, std::int32_t& descent) const
{
    FT_Size size = nullptr;
    if (!LookupSize(font, size))
    {
        return VOSK_E_FAIL;
    }
    const FT_Size_Metrics& metrics = size->metrics;
    // FreeType's values are 1/64 pixels with y upwards, hence the shift and the sign change. The
    // shift rounds down, so a descender of -288 (-4.5 pixels) becomes -5 and the descent 5.
    ascent = -static_cast<std::int32_t>(metrics.ascender >> 6);
    descent = -static_cast<std::int32_t>(metrics.descender >> 6);
    // The line is at least the font's nominal size in pixels, 96 x 9 / 72 = 12 for 9 points, and
    // then at least the distance from ascent to descent.
    lineHeight = std::max(static_cast<std::int32_t>(metrics.height >> 6),
                          static_cast<std::int32_t>(96.0f * font->GetSize() / 72.0f));
    lineHeight = std::max(lineHeight, descent - ascent);
    return 0;
}

// The result is a position counted from the start of the text, not from firstIndex: starting at 2
// and consuming three characters returns 5. It is 0 when there is no processor or size, or nothing
// to walk.
std::int32_t LFreetypeFontRenderer::RasterizeGlyphRun(const StringT<wchar_t, char>& text,
                                                      const ConstRCPtr<LFont>& font,
                                                      const RCPtr<LGlyphProcessor>& processor,
                                                      std::int32_t firstIndex, float widthLimit,
                                                      std::int32_t flags) const
{
    FT_Size size = nullptr;
    if (!processor || !LookupSize(font, size))
    {
        return 0;
    }
    FT_Face face = size->face;
    const bool kerning = FT_HAS_KERNING(face);
    LGlyphProcessor::SGlyphInfo info;
    info.index = firstIndex;
    FT_UInt previous = 0;
    std::int32_t consumed = 0;
    // Begun only once the size is known, so a failed lookup touches no processor state. Every way
    // out of the loop reaches EndRun.
    processor->BeginRun(font, flags);
    const std::int32_t length = text.GetLength();
    const wchar_t* chars = text.GetChars();
    for (std::int32_t i = firstIndex; i < length; ++i)
    {
        consumed = i + 1;
        // Each 16-bit unit is looked up by itself; a surrogate pair counts as two characters.
        info.code = static_cast<std::int32_t>(static_cast<std::uint16_t>(chars[i]));
        info.glyphIndex = 0;
        std::fill(std::begin(info.box), std::end(info.box), std::int16_t{0});
        info.advance = 0;
        info.bitmap = ConstRCPtr<LGlyphBitmap>();
        const std::int32_t need = processor->LookupGlyph(info);
        // Zero means the processor already knows the glyph and has filled in its index, so
        // FreeType is not asked. Otherwise the value is a mask of the parts to supply.
        const FT_UInt glyphIndex = need != 0 ? FT_Get_Char_Index(face, static_cast<FT_ULong>(info.code))
                                             : static_cast<FT_UInt>(info.glyphIndex);
        if (glyphIndex == 0)
        {
            continue; // a character the font lacks: no glyph, no advance
        }
        FT_Glyph glyph = nullptr;
        if (need != 0)
        {
            // FT_Get_Glyph makes a copy that later rendering of the slot leaves alone. The copy
            // must be freed on every path from here on.
            if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT) != 0 ||
                FT_Get_Glyph(face->glyph, &glyph) != 0)
            {
                info.index = i + 1;
                continue;
            }
            info.glyphIndex = static_cast<std::int32_t>(glyphIndex);
            const FT_Vector& advance = face->glyph->advance;
            // Both advances share one integer, x in the low 16 bits and y in the high, in 1/64
            // pixels. An x of 9.5 pixels is 608, stored as 0x0260; the pen update below
            // sign-extends each half and divides by 64.
            info.advance = static_cast<std::int32_t>((static_cast<std::uint32_t>(advance.y) << 16) |
                                                     (static_cast<std::uint32_t>(advance.x) & 0xFFFF));
            if ((need & (LGlyphProcessor::NeedBox | LGlyphProcessor::NeedBitmap)) != 0)
            {
                FT_BBox box{};
                FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
                info.box[0] = ToBoxCoordinate(box.xMin);
                // FreeType's y points up and the box's down, so top and bottom swap: yMax 9 and
                // yMin -2 give top -9 and bottom 2.
                info.box[1] = ToBoxCoordinate(-box.yMax);
                info.box[2] = ToBoxCoordinate(box.xMax);
                info.box[3] = ToBoxCoordinate(-box.yMin);
            }
            if ((need & LGlyphProcessor::NeedBitmap) != 0)
            {
                const FT_Render_Mode first =
                    font->GetSize() >= 8.0f ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
                const FT_Render_Mode second =
                    first == FT_RENDER_MODE_NORMAL ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
                // The other mode is tried only when the preferred one fails. If both do, the glyph
                // is dropped without advance and the next one kerns against the last glyph
                // processed.
                if (FT_Render_Glyph(face->glyph, first) != 0 && FT_Render_Glyph(face->glyph, second) != 0)
                {
                    FT_Done_Glyph(glyph);
                    info.index = i + 1;
                    continue;
                }
                info.bitmap = ToCoverage(face->glyph->bitmap);
            }
        }
        if (kerning)
        {
            if (previous != 0)
            {
                FT_Vector delta{};
                FT_Get_Kerning(face, previous, glyphIndex, FT_KERNING_DEFAULT, &delta);
                info.penX += static_cast<float>(delta.x) / 64.0f;
            }
            else if (info.box[0] < 0)
            {
                info.penX -= info.box[0]; // nothing of the first glyph lies left of the origin
            }
        }
        // The limit applies to the glyph's right edge, not its advance: pen 44 and right 7 reach
        // 51, which ends a run limited to 50. The result is then this character's index, where a
        // following run can resume; it equals firstIndex if not even the first glyph fits.
        if (widthLimit > 0 && info.penX + info.box[2] > widthLimit)
        {
            if (glyph != nullptr)
            {
                FT_Done_Glyph(glyph);
            }
            consumed = i;
            break;
        }
        processor->ProcessGlyph(info);
        if (glyph != nullptr)
        {
            FT_Done_Glyph(glyph);
        }
        info.penX += static_cast<float>(static_cast<std::int16_t>(info.advance & 0xFFFF)) / 64.0f;
        info.penY += static_cast<float>(static_cast<std::int16_t>((info.advance >> 16) & 0xFFFF)) / 64.0f;
        info.bitmap = ConstRCPtr<LGlyphBitmap>();
        previous = glyphIndex;
        info.index = i + 1;
    }
    processor->EndRun();
    return consumed;
}

} // namespace Vosk
