/*
 * Drives a dropper through whole pointer gestures in a test window and checks what each one leaves
 * behind. The fixture opens the skin, then holds references to the panel and the dropper, so a
 * test can still question the dropper after the panel has let it go. A drag's end has two stages:
 * the release hides the dropper and queues its removal, and the next idle pass takes it out of the
 * panel. The tests call OnIdle themselves to bring the second stage about.
 */
#include "controls/FileDropper.h"

#include "controls/SkinPointer.h"
#include "controls/SkinTestWindow.h"
#include "controls/SolidLookSkin.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

// A dropper 20 by 20 at (10, 10) in a panel beside a focusable box.
class FileDropperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Testing::OpenBoxed(skin, Testing::BoxedSkin(Testing::SolidLooks({{"token", {0xFF204060}}}), R"(
              <SubControl Class="Test.Box" Name="panel" XSizeAbs="200" YSizeAbs="200"><Skin Name="p">
                <SubControl Class="Framework.FileDropper" Name="dropper" XPositionAbs="10" YPositionAbs="10"
                            XSizeAbs="20" YSizeAbs="20" IsVisible="false"><Skin Name="d" LookList="token"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Test.Box" Name="box" XPositionAbs="100" XSizeAbs="20" YSizeAbs="20">
                  <Skin Name="b"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
              </Skin></SubControl>)"),
                           LongPoint{300, 200});
        panel = skin.Find(L"panel");
        dropper = skin.Find<LFileDropper>(L"panel/dropper");
        ASSERT_TRUE(panel && dropper);
    }

    Testing::SkinTestWindow skin;
    Testing::Pointer pointer{skin};
    RCPtr<LControl> panel;
    RCPtr<LFileDropper> dropper;
};

TEST_F(FileDropperTest, APressThatDoesNotMoveLeavesTheDropperWhereItIs)
{
    EXPECT_TRUE(dropper->GetLayoutDescriptor()->IsVisible) << "shown whatever the skin says";
    EXPECT_TRUE(dropper->IsNotFocusable()) << "whatever its create parameters";
    const RCPtr<LControl> box = skin.Find(L"panel/box");
    box->SetFocus(true);
    pointer.Move(15, 15);
    pointer.Press(15, 15);
    EXPECT_TRUE(dropper->GetConditions() & ConditionCapture);
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), box.Get()) << "the press leaves the focus where it was";
    pointer.Release(15, 15);
    // A removal queued by the release would be carried out in this pass, so the checks below would
    // notice it.
    skin.app->OnIdle(true);
    EXPECT_EQ(dropper->GetParent().Get(), panel.Get());
    EXPECT_TRUE(dropper->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(dropper->GetBounds().x, 10);
}

TEST_F(FileDropperTest, ADragCarriesTheDropperAndItsEndRemovesIt)
{
    pointer.Move(15, 15);
    pointer.Press(15, 15);
    pointer.Move(45, 55);
    // The press took hold 5 pixels inside the dropper's corner and that offset is kept: 45 - 5 =
    // 40 across and 55 - 5 = 50 down.
    EXPECT_EQ(dropper->GetWindowPosition().x, 40);
    EXPECT_EQ(dropper->GetWindowPosition().y, 50);
    pointer.Release(45, 55);
    EXPECT_FALSE(dropper->GetLayoutDescriptor()->IsVisible) << "hidden at once";
    EXPECT_EQ(panel->GetPendingRemovalCount(), 1);
    skin.app->OnIdle(true);
    EXPECT_FALSE(dropper->GetParent()) << "and gone at the next idle pass";
    EXPECT_FALSE(skin.Find(L"panel/dropper"));
    EXPECT_EQ(panel->GetIdleRequestCount(), 0) << "the panel waited for that pass only";
}

} // namespace
} // namespace Vosk
