/*
 * Checks that the font cache shares equal requests, separates different sizes and styles, and
 * numbers new fonts in order.
 */
#include "app/Font.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

TEST(Font, EqualRequestsShareOneFontWithItsOwnID)
{
    const ConstRCPtr<LFont> arial = LFont::GetFont(L"Font Test Face", 9, 0);
    EXPECT_EQ(LFont::GetFont(L"font test FACE", 9, 0).Get(), arial.Get()) << "faces match ignoring case";
    const ConstRCPtr<LFont> larger = LFont::GetFont(L"Font Test Face", 9.0001f, 0);
    const ConstRCPtr<LFont> bold = LFont::GetFont(L"Font Test Face", 9, LFont::StyleBold);
    EXPECT_NE(larger.Get(), arial.Get());
    EXPECT_NE(bold.Get(), arial.Get());
    // The IDs follow one another because the repeated request above found the cached font and used
    // up no number: with arial at n, larger is n + 1 and bold n + 2.
    EXPECT_EQ(larger->GetUniqueID(), arial->GetUniqueID() + 1);
    EXPECT_EQ(LFont::GetUniqueID(bold), arial->GetUniqueID() + 2);
    EXPECT_EQ(LFont::Find(L"FONT TEST FACE", 9, LFont::StyleBold), (FontCache.IndexOf(bold)));
    EXPECT_EQ(LFont::Find(L"Font Test Face", 10, 0), -1);
    EXPECT_TRUE(bold->GetFaceName().Equals(L"Font Test Face"));
}

} // namespace
} // namespace Vosk
