/*
 * Drives LControl with parsed skin XML, string tables and a root window over fake OS services. The
 * tests check what a control takes from its descriptor, what survives a skin switch and where the
 * focus goes when a control is hidden. The fixture selects skin 0 before it creates the root
 * control, so a test starts from the skin "first" and reaches the second through SetSkin(1).
 * Controls of the test class record their callbacks, which tells a re-application from a new
 * creation.
 */
#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/Control.h"
#include "render/Look.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Counts constructor runs, unlike createdCalls, which also rises when a descriptor is applied
// again. It is global because the factory creates the controls, and SetUp resets it.
int createdControls = 0;

class Styled : public LControl
{
public:
    Styled(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
        ++createdControls;
    }

    std::int32_t OnCreated() override
    {
        ++createdCalls;
        return 0;
    }
    void OnFontChanged() override { ++fontChanges; }
    // Returning 0 only records the offer: ApplyDescriptor moves the OS window on a result of 1
    // alone, so the window keeps its rectangle in these tests.
    std::int32_t OnBoundsChanging(DoubleRect& rect) override
    {
        offered.push_back(rect);
        return 0;
    }

    int createdCalls = 0;
    int fontChanges = 0;
    std::vector<DoubleRect> offered;
};

// Two skins of one window: the second drops child "a", keeps "b" with a new layout and look list, and names
// a child "c" that the first did not have. The window's labels come from the application's string tables.
class ControlAppearanceTest : public testing::Test
{
protected:
    // Labels, the control class and the skins must be known to the factory before SetSkin and
    // CreateRootControl, since the controls take all three from it.
    void SetUp() override
    {
        createdControls = 0;
        auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
        // The random suffix keeps test processes that run at the same time off each other's file.
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("layout-labels-" + std::to_string(std::random_device{}()) + ".xml");
        {
            // The inner scope closes the stream, so the text is on disk before the factory reads
            // it.
            std::ofstream out(file);
            // The top control's table is keyed "app|main", the child's by its class and name.
            // Child a has no table, so its text stays empty. The locale 0x0009 matches the 9
            // passed to LoadStringTables.
            out << R"(<StringTables><StringTable ID="app|main">
                        <String ID="LABEL"><Locale LCID="0x0009">Main</Locale></String></StringTable>
                      <StringTable ID="Test.Styled|b">
                        <String ID="LABEL"><Locale LCID="0x0009">Bee</Locale></String></StringTable>
                      </StringTables>)";
        }
        const WString location(file.string().c_str());
        factory->LoadStringTables(location, location + WString(L".missing"), 9);
        std::filesystem::remove(file);
        factory->RegisterControlClass(L"Test.Styled", &LControl::CreateFunction<Styled>);
        // The list "two" declares three looks but fills only 0 and 2, which leaves a gap at index
        // 1. The look "framed" insets its client part by 2 and 3, so child positions differ from
        // window positions. The second skin hides "main" on purpose, to show that a top control is
        // displayed anyway.
        ASSERT_EQ(factory->ParseXML(R"(<r>
              <Colorizers><Colorizer Name="grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
              <Parts><Part Name="fill" Width="4" Height="4" ResizeType="Stretch" ColorizerName="grey"/></Parts>
              <Looks>
                <Look Name="framed"><ClientPart Name="fill" OffsetLeft="2" OffsetTop="3" OffsetRight="4"
                                                OffsetBottom="5"/></Look>
                <Look Name="plain"/>
              </Looks>
              <LookLists>
                <LookList Name="two" NumLooks="3"><Look Name="framed" Index="0"/><Look Name="plain" Index="2"/>
                </LookList>
                <LookList Name="one" NumLooks="1"><Look Name="plain" Index="0"/></LookList>
              </LookLists>
              <Skin Name="first">
                <FontLocale LCID="0x0009"/><FontXLat Name="Serif" XLat="Serif US"/>
                <SubControl Class="Test.Styled" Name="main" FontName="Serif" FontSize="10" FontStyle="1"
                            XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1"
                            YSizeAbs="0">
                  <Skin Name="m" LookList="two">
                    <SubControl Class="Test.Styled" Name="a" XSizeAbs="20" YSizeAbs="20"><Skin Name="a"/>
                    </SubControl>
                    <SubControl Class="Test.Styled" Name="b" XPositionAbs="10" YPositionAbs="20"
                                XSizeToControl="Client" XSizeRel="1" XSizeAbs="-20" TabStop="-1"
                                FontInheritsFromParent="True" FontSize="1.5" FontSizeIsRelative="True">
                      <Skin Name="b" LookList="one"/></SubControl>
                  </Skin></SubControl>
              </Skin>
              <Skin Name="second">
                <SubControl Class="Test.Styled" Name="main" FontSize="12" IsVisible="False">
                  <Skin Name="m" LookList="one">
                    <SubControl Class="Test.Styled" Name="c"><Skin Name="c"/></SubControl>
                    <SubControl Class="Test.Styled" Name="b" XPositionAbs="1" FontInheritsFromParent="True"
                                FontStyle="2" ClipToParent="False">
                      <Skin Name="b" LookList="two"/>
                      <CreateParamList><CreateParam ID="NOT_FOCUSABLE">false</CreateParam></CreateParamList>
                    </SubControl>
                  </Skin></SubControl>
              </Skin></r>)",
                                    0),
                  0);
        ASSERT_EQ(app->SetSkin(0), 0);
        window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
        app->AddRootWindow(window);
        ASSERT_EQ(window->CreateRootControl(L"main"), 0);
        main = RCPtr<Styled>::CastFrom(window->GetRootControl());
        ASSERT_TRUE(main);
    }

    // The controls are let go before the window leaves the application.
    void TearDown() override
    {
        window->SetRootControl(RCPtr<LControl>());
        app->RemoveRootWindow(window);
    }

    RCPtr<Styled> Child(const wchar_t* name) const { return RCPtr<Styled>::CastFrom(main->FindChild(name)); }

    // Members are destroyed in reverse order, so the application outlives the rest and osWindow
    // outlives the window that was given its address.
    RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
    RCPtr<Styled> main;
};

TEST_F(ControlAppearanceTest, TakesItsOwnLayoutLooksFontAndTextFromTheDescriptor)
{
    const RCPtr<Styled> b = Child(L"b");
    ASSERT_TRUE(b);
    // The layout is the control's own copy.
    const ConstRCPtr<LLayoutDescriptor>& skinLayout = b->GetDescriptor()->Layout;
    EXPECT_NE(b->GetLayoutDescriptor().Get(), skinLayout.Get());
    EXPECT_EQ(b->GetLayoutDescriptor()->XPositionAbs, 10);
    EXPECT_EQ(b->GetLayoutDescriptor()->TabStop, -1);
    // Writing to the control's layout must not show in the skin's. The value is put back
    // afterwards, because later font changes run the layout again.
    b->GetLayoutDescriptor()->XPositionAbs = 99;
    EXPECT_EQ(skinLayout->XPositionAbs, 10) << "the skin is untouched";
    b->GetLayoutDescriptor()->XPositionAbs = 10;
    EXPECT_TRUE(b->IsNotFocusable()) << "TabStop below 0";

    // Look indices are the list's; the first is shown.
    ASSERT_EQ(main->GetLookCount(), 3);
    EXPECT_TRUE(main->GetLook(0));
    EXPECT_FALSE(main->GetLook(1)) << "an empty entry keeps its place";
    EXPECT_TRUE(main->GetLook(2));
    EXPECT_EQ(main->GetActiveLookIndex(), 0);
    // Index -1 stands for the active look, which is look 0 here.
    EXPECT_EQ(main->GetLook(-1).Get(), main->GetLook(0).Get());

    // The client part of the active look is where the children live.
    const DoubleRect client = main->GetPartClientRect(-1);
    EXPECT_EQ(client.x, 2);
    EXPECT_EQ(client.y, 3);
    EXPECT_LT(client.width, 640);
    EXPECT_LT(client.height, 480);
    const DoubleRect bounds = b->GetBounds();
    EXPECT_EQ(bounds.x, 10);
    // Size: once the client width, less 20 from XSizeAbs and less the 10 of XPositionAbs.
    EXPECT_EQ(bounds.width, client.width - 20 - 10) << "sized against the client part";
    // The client offset is added to the child's position: 2 + 10 gives 12 and 3 + 20 gives 23.
    EXPECT_EQ(b->GetRootPosition().x, 12);
    EXPECT_EQ(b->GetRootPosition().y, 23);

    // Fonts: the skin's over the default; a relative size multiplies the parent's.
    ASSERT_TRUE(main->GetFont());
    EXPECT_EQ(main->GetFont()->GetFaceName(), WString(L"Serif US")) << "translated for the language";
    EXPECT_EQ(main->GetFont()->GetSize(), 10.0f);
    EXPECT_EQ(main->GetFont()->GetStyle(), 1);
    ASSERT_TRUE(b->GetFont());
    EXPECT_EQ(b->GetFont()->GetFaceName(), WString(L"Serif US")) << "an empty face is the parent's";
    // The parent's 10 times the factor 1.5.
    EXPECT_EQ(b->GetFont()->GetSize(), 15.0f);
    EXPECT_EQ(b->GetFont()->GetStyle(), 1) << "style -1 is the parent's";
    // Child a does not set FontInheritsFromParent, so its base is the application's font although
    // its parent has another.
    EXPECT_EQ(Child(L"a")->GetFont()->GetFaceName(), WString(L"System Sans")) << "the default font";
    EXPECT_EQ(Child(L"a")->GetFont()->GetSize(), 8.25f);
    // The new size reaches b through SetFont and ResolveFont: 12 times 1.5 gives 18. The face is
    // now plain "Serif", because SetFontSpec uses the name as given and does not translate it.
    EXPECT_EQ(main->SetFontSpec(WString(L"Serif"), 12, 1, false), 0);
    EXPECT_EQ(b->GetFont()->GetSize(), 18.0f) << "follows the parent";
    EXPECT_EQ(b->GetFont()->GetFaceName(), WString(L"Serif"));
    // 1 reports that the font was already set, which is distinct from the error for a null font.
    EXPECT_EQ(main->SetFont(main->GetFont()), 1);
    EXPECT_EQ(main->SetFont(ConstRCPtr<LFont>()), VOSK_E_INVALIDARG);

    // Labels from the string tables, given to the looks and the window's caption.
    EXPECT_EQ(main->GetText(), WString(L"Main"));
    EXPECT_EQ(b->GetText(), WString(L"Bee"));
    EXPECT_TRUE(Child(L"a")->GetText().IsEmpty()) << "no LABEL";
    EXPECT_EQ(main->SetText(WString(L"Main")), 1);
    EXPECT_EQ(main->SetText(WString(L"Other")), 0);
    EXPECT_EQ(osWindow.title, WString(L"Other"));
}

TEST_F(ControlAppearanceTest, ASkinSwitchReappliesInPlaceAndMatchesChildrenByName)
{
    // These references keep both children alive, so that a can still be examined after the switch
    // has dropped it.
    const RCPtr<Styled> b = Child(L"b");
    const RCPtr<LControl> a = Child(L"a");
    // Neither skin disables b, so finding it disabled later proves that the state was carried
    // over.
    Child(L"b")->SetEnabled(false);
    const int created = createdControls;
    window->SetFocusedControl(RCPtr<LControl>(b.Get()));

    ASSERT_EQ(app->SetSkin(1), 0);
    EXPECT_EQ(window->GetRootControl().Get(), main.Get()) << "the same control";
    EXPECT_EQ(createdControls, created) << "nothing is created for the new name";
    EXPECT_FALSE(main->FindChild(L"c"));
    EXPECT_FALSE(main->FindChild(L"a"));
    EXPECT_FALSE(a->GetParent()) << "dropped";
    ASSERT_EQ(Child(L"b").Get(), b.Get()) << "kept";
    EXPECT_EQ(main->GetChildren().GetCount(), 1);
    // One call from the creation and one from the re-application.
    EXPECT_EQ(main->createdCalls, 2);
    EXPECT_EQ(b->createdCalls, 2);
    ASSERT_EQ(main->offered.size(), 1u) << "the window's rectangle is offered on re-application";
    // The position comes from the fake window's rectangle, the size from the control's bounds
    // before the switch.
    EXPECT_EQ(main->offered[0].x, 100);
    EXPECT_EQ(main->offered[0].width, 640);

    // The new skin's layout, looks, font and clipping; the enabled state survives.
    EXPECT_EQ(b->GetLayoutDescriptor()->XPositionAbs, 1);
    EXPECT_FALSE(b->IsEnabled(0));
    EXPECT_FALSE(b->IsNotFocusable()) << "NOT_FOCUSABLE false";
    EXPECT_EQ(b->GetLookCount(), 3);
    EXPECT_EQ(main->GetLookCount(), 1);
    EXPECT_EQ(main->GetFont()->GetSize(), 12.0f);
    // In the second skin b sets only its style; face and size come from main, whose size is now
    // 12.
    EXPECT_EQ(b->GetFont()->GetStyle(), 2);
    EXPECT_EQ(b->GetFont()->GetSize(), 12.0f) << "inherited";
    // b has ClipToParent="False" in this skin, which adds one to its ancestor's count.
    EXPECT_EQ(main->GetUnclippedCount(), 1);
    EXPECT_EQ(b->GetText(), WString(L"Bee")) << "the text stays";
    // A top control is always visible, and fills its window.
    EXPECT_TRUE(main->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(main->GetBounds().width, 640);
    EXPECT_EQ(main->GetBounds().height, 480);

    // Going back removes b's share of the count before its new layout is applied. The first skin
    // lists a again, but a switch only matches existing children.
    ASSERT_EQ(app->SetSkin(0), 0);
    EXPECT_EQ(main->GetUnclippedCount(), 0) << "b clips again";
    EXPECT_EQ(main->GetChildren().GetCount(), 1) << "a does not come back";
}

TEST_F(ControlAppearanceTest, HidingAControlHandsItsFocusToItsParent)
{
    const RCPtr<Styled> b = Child(L"b");
    // The first skin gives b a TabStop of -1, so it must be made focusable before it can take the
    // focus.
    b->SetNotFocusable(false);
    ASSERT_EQ(b->SetFocus(true), 0);
    // Forgets the redraws caused by focusing, so that what is found below comes from hiding.
    osWindow.invalidated.clear();
    EXPECT_FALSE(b->SetVisible(false));
    EXPECT_FALSE(b->HasFocus());
    EXPECT_EQ(window->GetFocusedControl().Get(), Child(L"a").Get())
        << "the parent passes it to its first stop";
    EXPECT_TRUE(main->ContainsFocus());
    ASSERT_FALSE(osWindow.invalidated.empty()) << "its area is redrawn";
    // The last rectangle starts at b's position in the window, the same 12 and 23 as its root
    // position.
    EXPECT_EQ(osWindow.invalidated.back().x, 12);
    EXPECT_EQ(osWindow.invalidated.back().y, 23);
    osWindow.invalidated.clear();
    // Hiding a hidden control still returns false, since the result is the displayed state, but it
    // must not redraw.
    EXPECT_FALSE(b->SetVisible(false));
    EXPECT_TRUE(osWindow.invalidated.empty()) << "no change";
    EXPECT_TRUE(b->SetVisible(true));
}

} // namespace
} // namespace Vosk
