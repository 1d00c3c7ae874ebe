/*
 * Checks how text is split, wrapped, placed and measured, and which changes drop a finished
 * layout. LFontText finds its renderer through the application, so the fixture sets up a test
 * application with a root window whose recording renderer gives fixed character widths. Expected
 * breaks and positions can therefore be worked out by hand as multiples of 7 and 16.
 */
#include "render/TextLayout.h"

#include "app/TestApplication.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Copies the pieces into standard strings, which EXPECT_EQ can compare as a whole, count and order
// included.
std::vector<std::wstring> Texts(const StringArrayT<wchar_t, char>& array)
{
    std::vector<std::wstring> texts;
    for (std::int32_t i = 0; i < array.GetCount(); ++i)
    {
        texts.emplace_back(array.GetAt(i).GetChars());
    }
    return texts;
}

// The application's renderer measures every character 7 pixels wide and lines 16 pixels high.
class TextLayoutTest : public testing::Test
{
protected:
    TextLayoutTest() { app->AddRootWindow(LRootWindow::Create(RecordingRenderer::Create(), nullptr)); }
    // The destructor's body runs before the members are destroyed, so app is still there to give
    // up its window.
    ~TextLayoutTest() override { app->RemoveRootWindow(app->GetRootWindow(0)); }

    RCPtr<LFontText> Text(const wchar_t* text, bool wrap, std::int32_t width, std::int32_t height = 100)
    {
        RCPtr<LFontText> label = LFontText::Create(text, font);
        label->SetWrap(wrap);
        label->SetBoxSize(width, height);
        return label;
    }

    static std::vector<std::wstring> Lines(const RCPtr<LFontText>& label)
    {
        std::vector<std::wstring> lines;
        // The count has to be asked for first: it builds the layout, and GetLineText only reads
        // what is already there.
        const std::uint32_t count = label->GetLineCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            lines.emplace_back(label->GetLineText(i).GetChars());
        }
        return lines;
    }

    RCPtr<TestApplication> app = TestApplication::Create();
    ConstRCPtr<LFont> font = LFont::GetFont(L"Layout Test Face", 9, 0);
};

TEST(SplitString, SplitsAtEverySeparatorButTheLast)
{
    const struct
    {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"", {L""}},     {L"abc", {L"abc"}}, {L"a\nb", {L"a", L"b"}}, {L"a\n\nb", {L"a", L"", L"b"}},
        {L"a\n", {L"a"}}, {L"\n", {L""}},     {L"\na", {L"", L"a"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Texts(SplitString(c.text, L"\n")), c.pieces) << WString(c.text).ToUTF8().GetChars();
    }
    // The separators are a set of single characters, not a sequence: "." and "|" each split on
    // their own.
    EXPECT_EQ(Texts(SplitString(L"File.Open|x", L".|")), (std::vector<std::wstring>{L"File", L"Open", L"x"}));
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndHyphensThatFit)
{
    // At 7 pixels a character, "well-known words" needs 112 of the 70 available. The text before
    // its space is exactly 70 and fits, and the hyphen inside it lies before that space, so the
    // space wins. In "self-contained" there is no space, and "self-" takes 35 of 50.
    const struct
    {
        const wchar_t* text;
        std::int32_t width;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"well-known words", 70, {L"well-known", L"words"}},
        {L"ab cd", 35, {L"ab", L"cd"}}, // exactly as wide as the box: broken at its last space
        {L"ab cd", 36, {L"ab cd"}},
        {L"abcdefghij", 21, {L"abcdefghij"}}, // one word wider than the box stays whole
        {L"self-contained", 50, {L"self-", L"contained"}},
        {L"a b-c", 28, {L"a b-", L"c"}},     // after a hyphen behind the last space that fits
        {L"aa   \t bb", 20, {L"aa", L"bb"}}, // breaking whitespace never starts a line
        {L"a\n\nb", 50, {L"a", L"", L"b"}},
        {L"", 50, {L""}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Lines(Text(c.text, true, c.width)), c.lines) << WString(c.text).ToUTF8().GetChars();
    }
    EXPECT_EQ(Lines(Text(L"well-known words\nx", false, 70)),
              (std::vector<std::wstring>{L"well-known words", L"x"}))
        << "without wrap only line feeds break";
}

TEST_F(TextLayoutTest, PlacesEachLineByTheAlignments)
{
    // The lines are 14 and 28 wide in a box of 100, so the factor 0.5 puts them at (100 - 14) x
    // 0.5 = 43 and (100 - 28) x 0.5 = 36.
    const RCPtr<LFontText> label = Text(L"ab\nabcd", false, 100, 50);
    label->SetAlignment(0.5f, 1);
    ASSERT_EQ(label->GetLineCount(), 2u);
    const FloatRect first = label->GetLineAt(0);
    const FloatRect second = label->GetLineAt(1);
    EXPECT_EQ(first.x, 43.0f) << "each line centred on its own";
    EXPECT_EQ(second.x, 36.0f);
    EXPECT_EQ(first.y, 18.0f) << "the block at the bottom: (50 - 2 x 16) x 1";
    EXPECT_EQ(second.y, 34.0f);
    EXPECT_EQ(second.width, 28.0f);
    EXPECT_EQ(second.height, 16.0f);
    // The extent is counted from the origin, not from the leftmost line: 36 + 28 = 64 across and
    // 34 + 16 = 50 down.
    EXPECT_EQ(label->GetExtent().x, 64);
    EXPECT_EQ(label->GetExtent().y, 50);

    label->SetBoxSize(100, 20);
    label->SetText(L"a\nb\nc");
    ASSERT_EQ(label->GetLineCount(), 3u);
    EXPECT_EQ(label->GetLineAt(0).y, -28.0f) << "more lines than fit start above the box";

    // Only the placement is dropped here. The last line moves to 100 - 7 = 93 across and 2 x 16 =
    // 32 down.
    label->SetAlignment(1, 0);
    ASSERT_EQ(label->GetLineCount(), 3u);
    EXPECT_EQ(label->GetLineAt(2).x, 93.0f);
    EXPECT_EQ(label->GetLineAt(2).y, 32.0f);
    EXPECT_EQ(label->GetLineAt(3).width, 0.0f) << "a line that does not exist";
    EXPECT_TRUE(label->GetLineText(3).IsEmpty());
}

TEST_F(TextLayoutTest, MeasuresNaturalWidthAndHeightForWidth)
{
    const RCPtr<LFontText> label = Text(L"aa bb cc\nabcde", true, 500);
    // The wider line counts: 8 characters x 7 = 56, although wrap is on.
    EXPECT_EQ(label->GetNaturalWidth(), 56);
    // At 21 pixels "aa bb" is too wide with 35, so the first paragraph gives three lines; "abcde"
    // has no place to break and stays one. The box width of 500 plays no part.
    EXPECT_EQ(label->GetHeightForWidth(21), 4 * 16) << "three wrapped lines and one";
    label->SetWrap(false);
    EXPECT_EQ(label->GetHeightForWidth(21), 2 * 16);
    EXPECT_EQ(label->GetLineCount(), 2u);
}

TEST_F(TextLayoutTest, ChangesReportWhetherTheyDropTheLayout)
{
    const RCPtr<LFontText> label = Text(L"ab", false, 50);
    EXPECT_FALSE(label->SetText(WString(L"ab")));
    EXPECT_TRUE(label->SetText(WString(L"abc")));
    EXPECT_EQ(label->GetLineAt(0).width, 0.0f) << "not laid out until asked";
    ASSERT_EQ(label->GetLineCount(), 1u);
    EXPECT_EQ(label->GetLineAt(0).width, 21.0f);

    // Fonts are compared by face, size and style, so asking for the same font again is no change,
    // whether or not it is the same object.
    EXPECT_FALSE(label->SetFont(LFont::GetFont(L"Layout Test Face", 9, 0)));
    EXPECT_TRUE(label->SetFont(LFont::GetFont(L"Layout Test Face", 10, 0)));
    EXPECT_TRUE(label->SetFont(LFont::GetFont(L"Layout Test Face", 10, LFont::StyleBold)));
    EXPECT_TRUE(label->SetFont(ConstRCPtr<LFont>()));
    EXPECT_FALSE(label->SetFont(ConstRCPtr<LFont>()));
    ASSERT_EQ(label->GetLineCount(), 1u);
    EXPECT_EQ(label->GetLineAt(0).y, 0.0f) << "no font: no line height";
}

} // namespace
} // namespace Vosk
