// The glyph cache: atlas packing and growth, 16-bit glyph boxes, cells wider than the atlas, run bounds, and
// the font that goes when a 17th arrives. Measuring runs make no OpenGL call, so these run without a context.
#include "render/GLGlyphRenderer.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using Glyph = LGlyphProcessor::SGlyphInfo;

// Offers one glyph of the size to the renderer as the font renderer does after a miss.
void Offer(LGLGlyphRenderer& renderer, std::int32_t code, std::int32_t width, std::int32_t height,
           std::int16_t left = 0, std::int16_t top = 0, std::int32_t advancePixels = 0)
{
    Glyph info;
    info.code = code;
    ASSERT_EQ(renderer.LookupGlyph(info), LGlyphProcessor::NeedAll);
    info.glyphIndex = code;
    info.box[0] = left;
    info.box[1] = top;
    info.box[2] = static_cast<std::int16_t>(left + width);
    info.box[3] = static_cast<std::int16_t>(top + height);
    info.advance = (advancePixels * 64) & 0xFFFF;
    info.bitmap = LGlyphBitmap::Create(width, height, width, nullptr);
    renderer.ProcessGlyph(info);
}

const LGlyphProcessor::SCachedGlyph& Cached(const LGLGlyphRenderer& renderer, std::int32_t code)
{
    static const LGlyphProcessor::SCachedGlyph none;
    const LGlyphProcessor::SCachedGlyph* glyph = renderer.GetCurrentFont()->FindGlyph(code);
    return glyph != nullptr ? *glyph : none;
}

TEST(GLGlyphRenderer, GlyphsArePackedInRowsOfAnAtlasThatGrowsDownward)
{
    const RCPtr<LGLGlyphRenderer> renderer = LGLGlyphRenderer::Create();
    renderer->BeginRun(LFont::GetFont(L"Packing Face", 12.0f, 0), LGlyphProcessor::RunMeasure);
    const RCPtr<LGLGlyphRenderer::LCachedFont>& font = renderer->GetCurrentFont();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GetAtlas()->GetWidth(), 512u);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 16u) << "the size 12 rounded up to a power of two";

    Offer(*renderer, 'A', 10, 12);
    EXPECT_EQ(Cached(*renderer, 'A').atlasX, 1);
    EXPECT_EQ(Cached(*renderer, 'A').atlasY, 1);
    EXPECT_EQ(font->GetPenX(), 12);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 16u);
    Offer(*renderer, ' ', 0, 0);
    EXPECT_EQ(Cached(*renderer, ' ').atlasX, 13) << "an empty glyph takes a 2 x 2 cell";
    EXPECT_EQ(font->GetPenX(), 14);

    // Cells up to column 511; the one that would reach column 512 opens a row below the tallest cell.
    Offer(*renderer, 'B', 300, 20);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 32u) << "grown to hold the taller cell";
    Offer(*renderer, 'C', 200, 5);
    EXPECT_EQ(Cached(*renderer, 'C').atlasX, 1);
    EXPECT_EQ(Cached(*renderer, 'C').atlasY, 23) << "row top 22, the tallest cell of the first row";
    EXPECT_EQ(font->GetRowHeight(), 7);
    EXPECT_EQ(*font->GetAtlas()->PixelAt(0, 0), 0);

    // A glyph taller than the atlas grows it to the next power of two, all of it uploaded again.
    Offer(*renderer, 'D', 20, 100);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), 128u);
    EXPECT_TRUE(font->IsDirty());
    renderer->EndRun();
    EXPECT_FALSE(renderer->GetCurrentFont());
}

TEST(GLGlyphRenderer, LargeGlyphsKeepTheirBoxesAndCellsWiderThanTheAtlasAreRefused)
{
    const RCPtr<LGLGlyphRenderer> renderer = LGLGlyphRenderer::Create();
    renderer->BeginRun(LFont::GetFont(L"Large Face", 200.0f, 0), LGlyphProcessor::RunMeasure);
    Offer(*renderer, 'W', 600, 180, -20, -170, 400);
    const LGlyphProcessor::SCachedGlyph& wide = Cached(*renderer, 'W');
    EXPECT_EQ(wide.code, 'W') << "cached for its metrics";
    EXPECT_FALSE(wide.inAtlas);
    EXPECT_EQ(renderer->GetCurrentFont()->GetPenX(), 0) << "no cell was taken";
    EXPECT_EQ(wide.box[1], -170) << "beyond what eight bits hold";
    EXPECT_EQ(wide.box[2], 580);
    float bounds[4];
    renderer->GetBounds(bounds);
    EXPECT_EQ(bounds[1], -170.0f);
    EXPECT_EQ(bounds[2], 400.0f);

    Glyph again;
    again.code = 'W';
    EXPECT_EQ(renderer->LookupGlyph(again), 0);
    EXPECT_EQ(again.box[2], 580);
    renderer->EndRun();
}

TEST(GLGlyphRenderer, RunBoundsUniteTheGlyphsAdvanceBoxesWithTheOrigin)
{
    const RCPtr<LGLGlyphRenderer> renderer = LGLGlyphRenderer::Create();
    renderer->BeginRun(LFont::GetFont(L"Bounds Face", 9.0f, 0), LGlyphProcessor::RunMeasure);
    Offer(*renderer, 'x', 6, 9, 1, -9, 8);
    float bounds[4];
    renderer->GetBounds(bounds);
    EXPECT_EQ(bounds[0], 0.0f);
    EXPECT_EQ(bounds[1], -9.0f);
    EXPECT_EQ(bounds[2], 8.0f);
    EXPECT_EQ(bounds[3], 0.0f);
    renderer->EndRun();

    // Outside a run nothing is looked up or processed.
    Glyph info;
    info.code = 'x';
    EXPECT_EQ(renderer->LookupGlyph(info), 0);
    renderer->ProcessGlyph(info);
}

TEST(GLGlyphRenderer, TheLeastRecentlyUsedFontGoesWhenASeventeenthArrives)
{
    const RCPtr<LGLGlyphRenderer> renderer = LGLGlyphRenderer::Create();
    std::vector<ConstRCPtr<LFont>> fonts;
    for (int i = 0; i < 17; ++i)
    {
        fonts.push_back(LFont::GetFont(L"Cache Face", 8.0f + static_cast<float>(i), 0));
    }
    for (const ConstRCPtr<LFont>& font : fonts)
    {
        renderer->BeginRun(font, LGlyphProcessor::RunMeasure);
        Offer(*renderer, 'a', 4, 4);
        renderer->EndRun();
        if (&font == &fonts[1])
        {
            // The first used once more, so the second is now the least recently used.
            renderer->BeginRun(fonts[0], LGlyphProcessor::RunMeasure);
            renderer->EndRun();
        }
    }
    Glyph info;
    info.code = 'a';
    renderer->BeginRun(fonts[0], LGlyphProcessor::RunMeasure);
    EXPECT_EQ(renderer->LookupGlyph(info), 0) << "kept";
    renderer->EndRun();
    renderer->BeginRun(fonts[1], LGlyphProcessor::RunMeasure);
    EXPECT_EQ(renderer->LookupGlyph(info), LGlyphProcessor::NeedAll) << "evicted: rasterised anew";
    renderer->EndRun();
}

TEST(GLGlyphRenderer, PixelBuffersKeepToTheirBytes)
{
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    const RCPtr<LGlyphBitmap> buffer = LGlyphBitmap::Create(3, 2, 3, bytes);
    EXPECT_EQ(*buffer->PixelAt(2, 1), 6);
    EXPECT_EQ(buffer->PixelAt(3, 1), nullptr);
    EXPECT_EQ(buffer->PixelAt(-1, 0), nullptr);
    EXPECT_EQ(LGlyphBitmap::Create(17, 1, 0, nullptr)->GetStride(), 32);
    ASSERT_EQ(buffer->SetHeight(4), 0);
    EXPECT_EQ(*buffer->PixelAt(2, 3), 0) << "new rows are zero";
    EXPECT_EQ(*buffer->PixelAt(0, 1), 4);
}

} // namespace
} // namespace Vosk
