/*
 * Tests the press and focus rules of LDropDownControl with a minimal derived class whose drop-down
 * part is a child box. Clicks go through the skin test window's pointer, so a press runs the real
 * sequence: focus first, then the mouse-down notification, then the condition change. The base
 * class carries its marks from one of these stages to the next, and the tests check the outcome by
 * whether the child is displayed.
 */
#include "controls/DropDownControl.h"

#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

// A drop-down whose part is its child "listBox", open while the list is shown.
class Chooser : public LDropDownControl
{
public:
    Chooser(const RCPtr<LControl>& parent, const StringT<wchar_t, char>& name, bool mostDerived)
        : LDropDownControl(parent, name, mostDerived)
    {
    }

    // The open state is read from the child and not stored, so it cannot drift from what is shown.
    // Without a list the control counts as closed.
    bool IsDropDownShown() const override
    {
        const RCPtr<LControl> list = FindChild(L"listBox");
        return list && list->IsDisplayed(0);
    }
    // The base class also calls this to close on focus loss, whether or not the list is open, so
    // repeated closing has to be harmless.
    HRESULT ShowDropDown(bool open) override
    {
        if (const RCPtr<LControl> list = FindChild(L"listBox"))
        {
            list->SetVisible(open);
        }
        return 0;
    }

protected:
    ~Chooser() override = default;
};

class DropDownControlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before the skin is opened, because the skin names this class.
        skin.Factory().RegisterControlClass(L"Test.Chooser", &LControl::CreateFunction<Chooser>);
        // The list starts hidden and sits at y 20 inside the chooser, just below its 20 high face,
        // so it needs ClipToParent off to be seen. Clicks at (50, 20) land on the face, and clicks
        // at (250, 20) on the other box, which is focusable so that it can take the focus away.
        Testing::OpenBoxed(skin, Testing::BoxedSkin(Testing::SolidLooks({{"grey", {0xFF808080}}}), R"(
                <SubControl Class="Test.Chooser" Name="chooser" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100"
                            YSizeAbs="20"><Skin Name="c" LookList="grey">
                  <SubControl Class="Test.Box" Name="listBox" ClipToParent="False" YPositionAbs="20"
                              XSizeAbs="100" YSizeAbs="80" IsVisible="False"><Skin Name="l" LookList="grey"/>
                    <CreateParamList><CreateParam ID="NOT_FOCUSABLE">true</CreateParam></CreateParamList>
                  </SubControl></Skin>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Test.Box" Name="other" XPositionAbs="200" YPositionAbs="10" XSizeAbs="100"
                            YSizeAbs="20"><Skin Name="o" LookList="grey"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>)"),
                           LongPoint{640, 480});
        chooser = skin.Find<Chooser>(L"chooser");
        ASSERT_TRUE(chooser);
    }

    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<Chooser> chooser;
};

TEST_F(DropDownControlTest, LeftPressesOpenCloseAndOpenAgain)
{
    EXPECT_FALSE(chooser->IsDropDownShown());
    pointer.Click(50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown());
    EXPECT_TRUE(chooser->HasFocus());
    // SetFocus finds the list open, closes it and marks the press; the mouse-down notification
    // turns that mark into a suppressed opening, which the left press then uses up.
    pointer.Click(50, 20);
    EXPECT_FALSE(chooser->IsDropDownShown()) << "the press that closes it does not open it again";
    pointer.Click(50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown());
}

// A middle or right press closes an open drop-down without opening it; the next left press opens it.
TEST_F(DropDownControlTest, AMiddleOrRightPressClosesAndTheNextLeftPressOpens)
{
    for (const std::uint32_t button : {MouseButtonMiddle, MouseButtonRight})
    {
        SCOPED_TRACE(testing::Message() << "button " << button);
        pointer.Click(50, 20);
        ASSERT_TRUE(chooser->IsDropDownShown());
        pointer.Click(50, 20, button);
        EXPECT_FALSE(chooser->IsDropDownShown());
        // The middle or right press left its suppression unused. SetFocus now finds the list
        // closed and clears it, so this press opens.
        pointer.Click(50, 20);
        EXPECT_TRUE(chooser->IsDropDownShown());
        // Closes the list again so that the next button starts from the same state.
        pointer.Click(50, 20);
        ASSERT_FALSE(chooser->IsDropDownShown());
    }
}

TEST_F(DropDownControlTest, MovingTheFocusElsewhereClosesIt)
{
    pointer.Click(50, 20);
    ASSERT_TRUE(chooser->IsDropDownShown());
    // Closing by focus loss sets no mark, so the later press on the chooser is free to open it.
    pointer.Click(250, 20);
    EXPECT_TRUE(skin.Find(L"other")->HasFocus());
    EXPECT_FALSE(chooser->IsDropDownShown());
    pointer.Click(50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown()) << "a left press on the closed control opens it";
}

} // namespace
} // namespace Vosk
