#include "controls/DropDownControl.h"

#include "controls/SkinTestWindow.h"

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

    bool IsDropDownShown() const override
    {
        const RCPtr<LControl> list = FindChild(L"listBox");
        return list && list->IsDisplayed(0);
    }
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
        skin.osWindow.active = true;
        skin.Factory().RegisterControlClass(L"Test.Box", &LControl::CreateFunction<LControl>);
        skin.Factory().RegisterControlClass(L"Test.Chooser", &LControl::CreateFunction<Chooser>);
        skin.Open(R"(<r>
            <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
            <Parts><Part Name="grey" Width="1" Height="1" ResizeType="Stretch" ColorizerName="grey"/></Parts>
            <Looks><Look Name="grey"><ClientPart Name="grey" OffsetLeft="0" OffsetTop="0" OffsetRight="0"
                                                 OffsetBottom="0"/></Look></Looks>
            <LookLists><LookList Name="grey" NumLooks="1"><Look Name="grey" Index="0"/></LookList></LookLists>
            <Skin Name="s">
              <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"
                          YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"><Skin Name="t">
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
                </SubControl>
              </Skin></SubControl>
            </Skin></r>)",
                  L"top");
        chooser = skin.Find<Chooser>(L"chooser");
        ASSERT_TRUE(chooser);
    }

    // Presses and releases the button over the point.
    void Click(std::uint32_t button, std::int32_t x, std::int32_t y)
    {
        skin.osWindow.pointer = LongPoint{x, y};
        skin.window->OnMouseMove(LongPoint{x, y}, 0, 0);
        skin.osWindow.buttons = button;
        skin.window->OnMouseButton(LRootWindow::ButtonPress, static_cast<std::int32_t>(button), 0,
                                   LongPoint{x, y}, 0);
        skin.osWindow.buttons = 0;
        skin.window->OnMouseButton(LRootWindow::ButtonRelease, static_cast<std::int32_t>(button), 0,
                                   LongPoint{x, y}, 0);
    }

    Testing::SkinTestWindow skin;
    RCPtr<Chooser> chooser;
};

TEST_F(DropDownControlTest, LeftPressesOpenCloseAndOpenAgain)
{
    EXPECT_FALSE(chooser->IsDropDownShown());
    Click(MouseButtonLeft, 50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown());
    EXPECT_TRUE(chooser->HasFocus());
    Click(MouseButtonLeft, 50, 20);
    EXPECT_FALSE(chooser->IsDropDownShown()) << "the press that closes it does not open it again";
    Click(MouseButtonLeft, 50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown());
}

// A middle or right press closes an open drop-down without opening it; the next left press opens it.
TEST_F(DropDownControlTest, AMiddleOrRightPressClosesAndTheNextLeftPressOpens)
{
    for (const std::uint32_t button : {MouseButtonMiddle, MouseButtonRight})
    {
        SCOPED_TRACE(testing::Message() << "button " << button);
        Click(MouseButtonLeft, 50, 20);
        ASSERT_TRUE(chooser->IsDropDownShown());
        Click(button, 50, 20);
        EXPECT_FALSE(chooser->IsDropDownShown());
        Click(MouseButtonLeft, 50, 20);
        EXPECT_TRUE(chooser->IsDropDownShown());
        Click(MouseButtonLeft, 50, 20);
        ASSERT_FALSE(chooser->IsDropDownShown());
    }
}

TEST_F(DropDownControlTest, MovingTheFocusElsewhereClosesIt)
{
    Click(MouseButtonLeft, 50, 20);
    ASSERT_TRUE(chooser->IsDropDownShown());
    Click(MouseButtonLeft, 250, 20);
    EXPECT_TRUE(skin.Find(L"other")->HasFocus());
    EXPECT_FALSE(chooser->IsDropDownShown());
    Click(MouseButtonLeft, 50, 20);
    EXPECT_TRUE(chooser->IsDropDownShown()) << "a left press on the closed control opens it";
}

} // namespace
} // namespace Vosk
