#include "controls/FileDropper.h"

#include "controls/SkinTestWindow.h"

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
        skin.osWindow.active = true;
        skin.osWindow.clientSize = LongPoint{300, 200};
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Open(
            R"(<r><Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF204060"/></Colorizers>
            <Parts><Part Name="ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="ink"/></Parts>
            <Looks><Look Name="token"><ClientPart Name="ink" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
              OffsetBottom="0"/></Look></Looks>
            <LookLists><LookList Name="token" NumLooks="1"><Look Name="token" Index="0"/></LookList></LookLists>
            <Skin Name="s">
            <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" YSizeToControl="Client"
                        YSizeRel="1"><Skin Name="t">
              <SubControl Class="Test.Box" Name="panel" XSizeAbs="200" YSizeAbs="200"><Skin Name="p">
                <SubControl Class="Framework.FileDropper" Name="dropper" XPositionAbs="10" YPositionAbs="10"
                            XSizeAbs="20" YSizeAbs="20" IsVisible="false"><Skin Name="d" LookList="token"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Test.Box" Name="box" XPositionAbs="100" XSizeAbs="20" YSizeAbs="20">
                  <Skin Name="b"/>
                  <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                </SubControl>
              </Skin></SubControl>
            </Skin></SubControl></Skin></r>)",
            L"top");
        panel = skin.Find(L"panel");
        dropper = skin.Find<LFileDropper>(L"panel/dropper");
        ASSERT_TRUE(panel && dropper);
    }

    void Move(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
    }
    void Press(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.buttons |= MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }
    void Release(std::int32_t x, std::int32_t y)
    {
        skin.osWindow.buttons &= ~MouseButtonLeft;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, MouseButtonLeft, 0, LongPoint{x, y}, 0);
    }

    Testing::SkinTestWindow skin;
    RCPtr<LControl> panel;
    RCPtr<LFileDropper> dropper;
};

TEST_F(FileDropperTest, APressThatDoesNotMoveLeavesTheDropperWhereItIs)
{
    EXPECT_TRUE(dropper->GetLayoutDescriptor()->IsVisible) << "shown whatever the skin says";
    EXPECT_TRUE(dropper->IsNotFocusable()) << "whatever its create parameters";
    const RCPtr<LControl> box = skin.Find(L"panel/box");
    box->SetFocus(true);
    Move(15, 15);
    Press(15, 15);
    EXPECT_TRUE(dropper->GetConditions() & ConditionCapture);
    EXPECT_EQ(skin.window->GetFocusedControl().Get(), box.Get()) << "the press leaves the focus where it was";
    Release(15, 15);
    skin.app->OnIdle(true);
    EXPECT_EQ(dropper->GetParent().Get(), panel.Get());
    EXPECT_TRUE(dropper->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(dropper->GetBounds().x, 10);
}

TEST_F(FileDropperTest, ADragCarriesTheDropperAndItsEndRemovesIt)
{
    Move(15, 15);
    Press(15, 15);
    Move(45, 55);
    EXPECT_EQ(dropper->GetWindowPosition().x, 40);
    EXPECT_EQ(dropper->GetWindowPosition().y, 50);
    Release(45, 55);
    EXPECT_FALSE(dropper->GetLayoutDescriptor()->IsVisible) << "hidden at once";
    EXPECT_EQ(panel->GetPendingRemovalCount(), 1);
    skin.app->OnIdle(true);
    EXPECT_FALSE(dropper->GetParent()) << "and gone at the next idle pass";
    EXPECT_FALSE(skin.Find(L"panel/dropper"));
    EXPECT_EQ(panel->GetIdleRequestCount(), 0) << "the panel waited for that pass only";
}

} // namespace
} // namespace Vosk
