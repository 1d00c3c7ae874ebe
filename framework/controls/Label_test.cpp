/*
 * Checks a label's tooltip, sizing and focus against a skin written inline. Each test gets a new
 * fixture: the string tables go in when the window helper is built, SetUp opens the skin, and the
 * test then fetches its labels by name. Character metrics are fixed, so a text can be chosen to
 * fit a 40 by 16 label or to miss it by a few pixels. The tests change the text and read the
 * tooltip back directly, with no mouse movement.
 */
#include "controls/Label.h"

#include "controls/SkinTestWindow.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A window with two labels 40 by 16 whose text fills them (7 pixels a character, 16 a line), one with a
// tooltip of its own and one that shows its parent's, and a focusable box.
class LabelTest : public testing::Test
{
protected:
    // The skin names Test.Box as a class, so the factory has to know it before Open creates the
    // controls.
    void SetUp() override
    {
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(
            R"(<r><Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF000000"/></Colorizers>
              <Parts><Part Name="ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="ink"/></Parts>
              <Looks><Look Name="text"><TextProperties TextLeftRel="0" TextLeftAbs="0" TextRightRel="1"
                TextRightAbs="0" TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"
                TextVAlign="0" TextForegroundPart="ink"/></Look></Looks>
              <LookLists><LookList Name="text" NumLooks="1"><Look Name="text" Index="0"/></LookList></LookLists>
              <Skin Name="s"><SubControl Class="Framework.Label" Name="top" XSizeToControl="Client" XSizeRel="1"
                  YSizeToControl="Client" YSizeRel="1"><Skin Name="t">
                <SubControl Class="Framework.Label" Name="tipped" XSizeAbs="40" YSizeAbs="16">
                  <Skin Name="l" LookList="text"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Framework.Label" Name="plain" YPositionAbs="20" XSizeAbs="40" YSizeAbs="16">
                  <Skin Name="p" LookList="text"/>
                  <CreateParamList><CreateParam ID="USE_PARENT_TOOLTIP">true</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Framework.Label" Name="caption" YPositionAbs="60" XSizeAbs="0" YSizeAbs="16"
                            TextOverflowXType="Expand"><Skin Name="c" LookList="text"/></SubControl>
                <SubControl Class="Test.Box" Name="box" YPositionAbs="40" XSizeAbs="40" YSizeAbs="16">
                  <Skin Name="b"/></SubControl>
              </Skin></SubControl></Skin></r>)",
            L"top");
    }

    // The tables are keyed by class and control name: "tipped" gets a TOOLTIP and "caption" a
    // LABEL, while "plain" has no table and so no tooltip text of its own.
    Testing::SkinTestWindow skin{R"(<StringTables><StringTable ID="Framework.Label|tipped">
                                     <String ID="TOOLTIP"><Locale LCID="0x0009">Sample rate</Locale></String>
                                   </StringTable><StringTable ID="Framework.Label|caption">
                                     <String ID="LABEL"><Locale LCID="0x0009">Buffer size</Locale></String>
                                   </StringTable></StringTables>)"};
};

TEST_F(LabelTest, AClippedLabelShowsItsWholeTextAsTooltip)
{
    const RCPtr<LLabel> tipped = skin.Find<LLabel>(L"tipped");
    const RCPtr<LLabel> plain = skin.Find<LLabel>(L"plain");
    ASSERT_TRUE(tipped && plain);

    tipped->SetText(L"48kHz");
    EXPECT_EQ(tipped->GetToolTipText(), WString(L"Sample rate")) << "35 pixels in 40: fits";
    tipped->SetText(L"48 kHz");
    EXPECT_EQ(tipped->GetToolTipText(), WString(L"48 kHz")) << "42 pixels in 40: too wide";
    // The longer line has 4 characters, 28 pixels, so the width fits; two lines need 32 pixels in
    // 16, so it is the height alone that clips.
    tipped->SetText(L"44.1\n48");
    EXPECT_EQ(tipped->GetToolTipText(), WString(L"44.1\n48")) << "too tall";

    // 21 pixels fit in 40, so nothing is clipped and USE_PARENT_TOOLTIP decides whose tooltip
    // shows.
    plain->SetText(L"Off");
    EXPECT_TRUE(plain->GetToolTipText().IsEmpty()) << "no tooltip of its own";
    EXPECT_EQ(plain->GetToolTipOwner().Get(), skin.root.Get()) << "it shows its parent's";
    // 12 characters need 84 pixels in 40: the clipped text now takes precedence over the parent's
    // tooltip.
    plain->SetText(L"Disconnected");
    EXPECT_EQ(plain->GetToolTipText(), WString(L"Disconnected"));
    EXPECT_EQ(plain->GetToolTipOwner().Get(), plain.Get()) << "its own text stands for it";
}

TEST_F(LabelTest, ALabelThatExpandsFitsItsSkinTextFromTheStart)
{
    const RCPtr<LLabel> caption = skin.Find<LLabel>(L"caption");
    EXPECT_EQ(std::wstring(caption->GetText().GetChars()), L"Buffer size");
    // 11 characters of 7 pixels; the skin gave this label a width of 0, so all of it comes from
    // expanding.
    EXPECT_EQ(caption->GetBounds().width, 77);
    EXPECT_FALSE(caption->IsTextClipped());
    EXPECT_TRUE(caption->GetToolTipText().IsEmpty());
}

TEST_F(LabelTest, ALabelNeverTakesTheFocusWhateverItsCreateParameters)
{
    const RCPtr<LLabel> tipped = skin.Find<LLabel>(L"tipped");
    const RCPtr<LControl> box = skin.Find(L"box");
    // The skin sets NOT_FOCUSABLE to false for this label, and OnCreated overrides it.
    EXPECT_TRUE(tipped->IsNotFocusable());
    EXPECT_TRUE(skin.Find(L"plain")->IsNotFocusable());
    EXPECT_FALSE(box->IsNotFocusable());

    // The box gets the focus first, so that the refused SetFocus has a focus to leave in place.
    skin.window->SetFocusedControl(box);
    EXPECT_EQ(tipped->SetFocus(true), 1);
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), box.Get()) << "the focus stays where it was";
}

} // namespace
} // namespace Vosk
