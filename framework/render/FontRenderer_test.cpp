// The FreeType font renderer on the machine's DejaVu fonts: metrics at 96 DPI, what each run hands to its
// glyph processor (misses, hits, skipped characters, kerning, monochrome small sizes), measuring, and several
// renderers alive at once.
#include "render/FontRenderer.h"

#include "render/FontFileInfo.h"
#include "render/GLGlyphRenderer.h"
#include "render/GLTestApplication.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

// Records what a run hands over and passes it on to the glyph cache.
class RecordingProcessor : public LGlyphProcessor
{
public:
    static RCPtr<RecordingProcessor> Create() { return RCPtr<RecordingProcessor>(new RecordingProcessor()); }

    // The recorded glyphs and lookups cover the latest run only, while the counts of runs and ends
    // add up over the whole test.
    void BeginRun(const ConstRCPtr<LFont>& font, std::int32_t flags) override
    {
        ++runs;
        glyphs.clear();
        lookups.clear();
        cache->BeginRun(font, flags);
    }
    void EndRun() override
    {
        ++ends;
        cache->EndRun();
    }
    // The cache's own answer is returned, so the renderer behaves as it would with the cache
    // alone.
    std::int32_t LookupGlyph(SGlyphInfo& info) override
    {
        lookups.push_back(cache->LookupGlyph(info));
        return lookups.back();
    }
    void ProcessGlyph(SGlyphInfo& info) override
    {
        // Copied before the cache processes it, so the record shows exactly what the renderer
        // handed over.
        glyphs.push_back(info);
        cache->ProcessGlyph(info);
    }
    void GetBounds(float (&bounds)[4]) const override { cache->GetBounds(bounds); }

    RCPtr<LGLGlyphRenderer> cache = LGLGlyphRenderer::Create();
    std::vector<SGlyphInfo> glyphs;
    std::vector<std::int32_t> lookups;
    int runs = 0;
    int ends = 0;

protected:
    RecordingProcessor() = default;
};

class FreetypeFontRendererTest : public testing::Test
{
protected:
    // The last test expects the font-file table to be empty once the fixture's renderer is gone,
    // so no other font renderer may be holding it.
    void SetUp() override { application->renderer = RCPtr<LRenderer>(); }

    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    RCPtr<RecordingProcessor> processor = RecordingProcessor::Create();
    // One processor fills both roles, so the runs MeasureText makes are recorded in the same place
    // as explicit ones.
    RCPtr<LFreetypeFontRenderer> renderer = LFreetypeFontRenderer::Create(processor, processor);
};

TEST_F(FreetypeFontRendererTest, MetricsAreWholePixelsAt96Dpi)
{
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    ASSERT_EQ(renderer->GetFontMetrics(LFont::GetFont(L"DejaVu Sans", 9.0f, 0), lineHeight, ascent, descent),
              0);
    EXPECT_GE(lineHeight, 12) << "96 x 9 / 72";
    EXPECT_LT(ascent, -8);
    EXPECT_GT(descent, 1);
    EXPECT_GE(lineHeight, descent - ascent);
    std::int32_t bigLine = 0;
    ASSERT_EQ(renderer->GetFontMetrics(LFont::GetFont(L"DejaVu Sans", 18.0f, 0), bigLine, ascent, descent),
              0);
    // Doubling the point size should about double the line; the 2 pixels allow for rounding to
    // whole pixels.
    EXPECT_GE(bigLine, 2 * lineHeight - 2);
}

TEST_F(FreetypeFontRendererTest, RunsHandMissesOnceAndHitsAfterwards)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 12.0f, 0);
    EXPECT_EQ(renderer->RasterizeGlyphRun(L"Tessel", font, processor, 0, 0, LGlyphProcessor::RunMeasure), 6);
    ASSERT_EQ(processor->glyphs.size(), 6u);
    EXPECT_EQ(processor->lookups[0], LGlyphProcessor::NeedAll);
    // Index 3 is the second s of T-e-s-s-e-l. The cache already answers within the run that first
    // met the glyph.
    EXPECT_EQ(processor->lookups[3], 0) << "the second s was cached by the first";
    const LGlyphProcessor::SGlyphInfo& t = processor->glyphs[0];
    ASSERT_TRUE(t.bitmap);
    EXPECT_GT(t.bitmap->GetWidth(), 4u);
    EXPECT_LT(t.box[1], -6) << "above the baseline";
    EXPECT_GT(processor->glyphs[1].penX, processor->glyphs[0].penX);

    // The same text again on a warm cache: no lookup asks for anything, so the renderer renders
    // nothing and hands over glyphs without a bitmap.
    renderer->RasterizeGlyphRun(L"Tessel", font, processor, 0, 0, LGlyphProcessor::RunMeasure);
    for (std::int32_t lookup : processor->lookups)
    {
        EXPECT_EQ(lookup, 0) << "every glyph cached: no FreeType glyph call";
    }
    for (const auto& glyph : processor->glyphs)
    {
        EXPECT_FALSE(glyph.bitmap);
    }

    // The loop has no character to visit, yet BeginRun and EndRun are both called, which makes
    // this the third run.
    EXPECT_EQ(renderer->RasterizeGlyphRun(L"", font, processor, 0, 0, LGlyphProcessor::RunMeasure), 0);
    EXPECT_EQ(processor->runs, 3);
    EXPECT_EQ(processor->ends, 3) << "an empty text is still a run";
}

TEST_F(FreetypeFontRendererTest, CharactersTheFontLacksAddNoAdvance)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 12.0f, 0);
    renderer->RasterizeGlyphRun(L"ab", font, processor, 0, 0, LGlyphProcessor::RunMeasure);
    const float plain = processor->glyphs[1].penX;
    // 0xE0FF lies in Unicode's private use area and stands for a character without a glyph; the
    // final 0 ends the string.
    const wchar_t lacking[] = {L'a', static_cast<wchar_t>(0xE0FF), L'b', 0};
    // The lacking character counts as consumed, hence 3, but only two glyphs are processed. The
    // renderer keeps a as the previous glyph, so b gets the same kerning and pen position as in
    // plain "ab".
    EXPECT_EQ(renderer->RasterizeGlyphRun(lacking, font, processor, 0, 0, LGlyphProcessor::RunMeasure), 3);
    ASSERT_EQ(processor->glyphs.size(), 2u);
    EXPECT_EQ(processor->glyphs[1].penX, plain);
}

TEST_F(FreetypeFontRendererTest, SmallSizesAreRenderedInMonochrome)
{
    // Counts the distinct coverage values in the bitmap of an O. It needs a size not yet in the
    // cache, because a cached glyph arrives without a bitmap.
    const auto levels = [&](float size)
    {
        renderer->RasterizeGlyphRun(L"O", LFont::GetFont(L"DejaVu Sans", size, 0), processor, 0, 0,
                                    LGlyphProcessor::RunMeasure);
        std::vector<int> seen(256, 0);
        const ConstRCPtr<LGlyphBitmap>& bitmap = processor->glyphs.at(0).bitmap;
        for (std::uint32_t y = 0; y < bitmap->GetHeight(); ++y)
        {
            for (std::uint32_t x = 0; x < bitmap->GetWidth(); ++x)
            {
                seen[*bitmap->PixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))] = 1;
            }
        }
        int count = 0;
        for (int level : seen)
        {
            count += level;
        }
        return count;
    };
    // The two sizes sit on either side of the renderer's switch at 8 points: 7.5 prefers
    // monochrome, whose bits expand to 0 or 255, while 8.0 already gets smoothed edges.
    EXPECT_EQ(levels(7.5f), 2) << "0 and 255 only";
    EXPECT_GT(levels(8.0f), 2) << "grey levels";
}

TEST_F(FreetypeFontRendererTest, MeasuringSpansTheGlyphsAndTheFontsLineBox)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 12.0f, 0);
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    ASSERT_EQ(renderer->GetFontMetrics(font, lineHeight, ascent, descent), 0);
    const FloatRect shortText = renderer->MeasureText(L"Tessel", font);
    const FloatRect longText = renderer->MeasureText(L"Tessel Tessel", font);
    EXPECT_EQ(shortText.x, 0.0f);
    EXPECT_GT(shortText.width, 30.0f);
    // The longer text holds the word twice plus a space, and that space outweighs the single extra
    // pixel each measurement adds.
    EXPECT_GT(longText.width, 2 * shortText.width);
    EXPECT_LE(shortText.y, -8.0f);
    // With y at the top and negative, this says the box reaches down at least to the baseline.
    EXPECT_GE(shortText.height, -shortText.y);
    const FloatRect empty = renderer->MeasureText(L"", font);
    // No glyphs leave the bounds at zero, and measuring adds one pixel to right minus left.
    EXPECT_EQ(empty.width, 1.0f);
    EXPECT_EQ(empty.x, 0.0f);
}

TEST_F(FreetypeFontRendererTest, RenderersAliveTogetherKeepTheirFontsWhenOneGoes)
{
    const ConstRCPtr<LFont> font = LFont::GetFont(L"DejaVu Sans", 10.0f, LFont::StyleBold);
    RCPtr<LFreetypeFontRenderer> second = LFreetypeFontRenderer::Create(processor, processor);
    std::int32_t lineHeight = 0;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    ASSERT_EQ(second->GetFontMetrics(font, lineHeight, ascent, descent), 0);
    // Drops the last reference, which destroys the second renderer with its own FreeType library,
    // cache manager and open faces.
    second = RCPtr<LFreetypeFontRenderer>();
    EXPECT_GT(LFontFileInfo::GetCount(), 0) << "the table stays while a renderer uses it";
    // A font not used before in this test forces a path lookup after the other renderer has gone,
    // so the table must still be usable and not merely non-empty.
    EXPECT_EQ(
        renderer->GetFontMetrics(LFont::GetFont(L"DejaVu Serif", 10.0f, 0), lineHeight, ascent, descent), 0);
    EXPECT_EQ(renderer->RasterizeGlyphRun(L"ok", font, processor, 0, 0, LGlyphProcessor::RunMeasure), 2);
    renderer = RCPtr<LFreetypeFontRenderer>();
    EXPECT_EQ(LFontFileInfo::GetCount(), 0) << "emptied with the last renderer";
}

} // namespace
} // namespace Vosk
