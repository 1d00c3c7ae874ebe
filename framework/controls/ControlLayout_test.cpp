/*
 * Checks how controls compute their bounds, by building small control trees and comparing the
 * rectangles, return codes and recorded side effects with numbers worked out by hand. Most trees
 * come from skin XML: the box class is registered, the XML parsed, the skin selected, a root
 * window created over fake window services, and the root control created last, since it takes its
 * size from that window. Tests then change a placement, limit, text, window size or scroll offset
 * and read the new bounds back. Two tests do without a root window, to reach child layout through
 * SetBounds and the failures of UpdateLayout.
 */
#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/Control.h"
#include "render/Look.h"
#include "render/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A control that counts its layout computations and scrolls.
class Boxed : public LControl
{
public:
    Boxed(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
    }

    // Counts before delegating, so a computation that fails is counted as well. The result and the
    // output rectangle are those of the base class.
    std::int32_t ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent,
                                   const DoubleRect& reference, const DoubleRect& clientSize,
                                   const DoublePoint& point, DoubleRect& out) const override
    {
        ++layouts;
        return LControl::ComputeLayoutRect(layout, parent, reference, clientSize, point, out);
    }
    // Replaces the base implementation without calling it, so a scroll leaves just a pair here:
    // the old offset first, the new one second.
    void ScrollClientArea(const DoublePoint& oldOffset, const DoublePoint& newOffset) override
    {
        scrolls.push_back({oldOffset, newOffset});
    }

    // Mutable because the counting override is const. Building a tree already computes layouts, so
    // tests compare this with a value they saved earlier and never with a fixed number.
    mutable int layouts = 0;
    std::vector<std::pair<DoublePoint, DoublePoint>> scrolls;
};

// Compares doubles for exact equality, without a tolerance, so expected values must be exactly
// representable; layout results on whole pixels are. The checks are not fatal, so one wrong edge
// still lets the others report.
void ExpectRect(const DoubleRect& rect, double x, double y, double width, double height,
                const char* what = "")
{
    EXPECT_EQ(rect.x, x) << what;
    EXPECT_EQ(rect.y, y) << what;
    EXPECT_EQ(rect.width, width) << what;
    EXPECT_EQ(rect.height, height) << what;
}

// A window of 640 by 480 at (100, 50) on the screen whose top control "top" fills the client area, with
// children placed in its skin.
class ControlLayoutTest : public testing::Test
{
protected:
    // Runs before each test of the fixture. A fatal failure here makes the framework skip the test
    // body, so the bodies can use window and top without checking them.
    void SetUp() override
    {
        // The application hands out its factory as const, while registering a class and parsing a
        // skin both modify it.
        auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
        factory->RegisterControlClass(L"Test.Box", &LControl::CreateFunction<Boxed>);
        // Sibling order matters in this skin: "follower" and "limited" refer to "centred" by name
        // and come after it. "docked" is there for the scrolling test, and "limited" has sizes
        // outside its own limits on both axes.
        ASSERT_EQ(factory->ParseXML(R"(<r><Skin Name="s">
              <SubControl Class="Test.Box" Name="top" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"
                          YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"><Skin Name="t">
                <SubControl Class="Test.Box" Name="centred" XPlacementAnchor="0.5" XPositionRel="0.5"
                            XSizeAbs="100" YSizeAbs="20"><Skin Name="c"/></SubControl>
                <SubControl Class="Test.Box" Name="stretched" YPositionAbs="30" XSizeToControl="Parent"
                            XSizeRel="1" XSizeAbs="-10" YSizeAbs="20"><Skin Name="s"/></SubControl>
                <SubControl Class="Test.Box" Name="follower" XPositionToControl="centred" XPositionRel="1"
                            XPositionAbs="5" YPositionAbs="60" XSizeAbs="10" YSizeAbs="10">
                  <Skin Name="f"/></SubControl>
                <SubControl Class="Test.Box" Name="docked" XIsDocked="True" YIsDocked="True" XPositionAbs="3"
                            YPositionAbs="4" XSizeAbs="10" YSizeAbs="10"><Skin Name="d"/></SubControl>
                <SubControl Class="Test.Box" Name="limited" YPositionAbs="100" XSizeAbs="5" YSizeAbs="500"
                            XMinSizeAbs="40" YMaxSizeAbs="300" XMaxSizeToControl="centred">
                  <Skin Name="l"/></SubControl>
              </Skin></SubControl></Skin></r>)",
                                    0),
                  0);
        ASSERT_EQ(app->SetSkin(0), 0);
        // The window gets the raw address of the fake, so the fake has to stay alive as long as
        // the window is in use.
        window = LRootWindow::Create(RecordingRenderer::Create(), &osWindow);
        app->AddRootWindow(window);
        ASSERT_EQ(window->CreateRootControl(L"top"), 0);
        top = RCPtr<Boxed>::CastFrom(window->GetRootControl());
        ASSERT_TRUE(top);
    }

    void TearDown() override
    {
        // The control tree is released while the window is still registered with the application,
        // and the window is taken out afterwards.
        window->SetRootControl(RCPtr<LControl>());
        app->RemoveRootWindow(window);
    }

    // Searches below top by name at the time of the call, so a child that has been removed from
    // top can't be fetched this way afterwards.
    RCPtr<Boxed> Child(const wchar_t* name) const { return RCPtr<Boxed>::CastFrom(top->FindChild(name)); }

    RCPtr<TestApplication> app = TestApplication::Create();
    // Declared before window and top, and therefore destroyed after them, because the window works
    // on this object's address.
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
    RCPtr<Boxed> top;
};

TEST_F(ControlLayoutTest, PlacesEveryControlAgainstItsParentOrItsWindow)
{
    ExpectRect(top->GetBounds(), 0, 0, 640, 480, "the top control fills the client area");
    // The position is half of 640, which is 320, and an anchor of 0.5 puts the middle of the 100
    // pixels there: 320 - 50 = 270.
    ExpectRect(Child(L"centred")->GetBounds(), 270, 0, 100, 20, "anchored at its centre");
    ExpectRect(Child(L"stretched")->GetBounds(), 0, 30, 630, 20, "ends 10 before the parent's edge");
    // A relative position of 1 means the far edge of the named control: 270 + 100 + 5 = 375.
    ExpectRect(Child(L"follower")->GetBounds(), 375, 60, 10, 10, "after the named sibling");
    // The width of 5 is raised to the minimum of 40 and the height of 500 is cut to the maximum of
    // 300.
    ExpectRect(Child(L"limited")->GetBounds(), 0, 100, 40, 300, "within its size limits");
    // UpdateLayout tells three outcomes apart: 0 when bounds changed, 1 when the layout was
    // already current, and an error code when no layout is possible.
    EXPECT_EQ(top->UpdateLayout(), 1) << "nothing changed";

    // A limit tied to another control has no fixed pixel value to report, so that axis reads 0
    // while the plain limit of the other axis is returned as it is.
    const DoublePoint maximum = Child(L"limited")->GetMaxSize();
    EXPECT_EQ(maximum.x, 0) << "bound to a control";
    EXPECT_EQ(maximum.y, 300);

    // The preferred width of a control sized to its parent is what its own limits leave.
    const RCPtr<Boxed> limited = Child(L"limited");
    PositionSpec position;
    SizeSpec size;
    // Axis 0 is horizontal and axis 1 vertical. Reading the current specs first lets a test alter
    // single fields and write the rest back unchanged.
    limited->GetLayoutDescriptor()->GetPlacement(0, position, size);
    size.ToControl = SizeReferenceParent;
    size.Rel = 1;
    size.Abs = 0;
    // SetPlacement returns false when it accepts the specs and true when it rejects them, as the
    // call with axis 2 at the end shows. The new bounds can be read right after it returns,
    // without a separate UpdateLayout.
    EXPECT_FALSE(limited->SetPlacement(0, position, size));
    EXPECT_EQ(limited->GetBounds().width, 640);
    // The width comes back as the minimum of 40, not the 640 it has now, because a size taken from
    // the parent says nothing about what the control itself needs. The height has a maximum but no
    // minimum, which leaves 0.
    const DoublePoint preferred = limited->GetPreferredSize();
    EXPECT_EQ(preferred.x, 40);
    EXPECT_EQ(preferred.y, 0) << "sized to nothing, without a minimum";
    EXPECT_EQ(limited->GetBounds().width, 640) << "the placement is back";
    EXPECT_TRUE(limited->SetPlacement(2, position, size)) << "no third axis";
}

TEST_F(ControlLayoutTest, ASizeChangeReachesTheChildrenTheLaterSiblingsAndTheWindow)
{
    const RCPtr<Boxed> centred = Child(L"centred");
    const RCPtr<Boxed> stretched = Child(L"stretched");

    // A wider centred control moves the follower placed after it; the siblings before it stay.
    PositionSpec position;
    SizeSpec size;
    centred->GetLayoutDescriptor()->GetPlacement(0, position, size);
    size.Abs = 200;
    // Building the tree has already invalidated areas; clearing the list makes its first entry
    // belong to the change below.
    osWindow.invalidated.clear();
    EXPECT_FALSE(centred->SetPlacement(0, position, size));
    // The centre stays at 320, so 200 pixels start at 320 - 100 = 220, and the follower moves to
    // 220 + 200 + 5 = 425.
    ExpectRect(centred->GetBounds(), 220, 0, 200, 20);
    ExpectRect(Child(L"follower")->GetBounds(), 425, 60, 10, 10);
    // Fatal, because front and back of an empty list are undefined. Two entries are the least that
    // can hold both an old and a new area.
    ASSERT_GE(osWindow.invalidated.size(), 2u);
    const LongRect before = osWindow.invalidated.front();
    // The last entry is the new area of the centred control, 200 wide, and not that of the
    // follower, which is 10 wide.
    const LongRect after = osWindow.invalidated.back();
    EXPECT_EQ(before.x, 270) << "the old area, in the window's client pixels";
    EXPECT_EQ(after.width, 200);

    // An earlier sibling is not laid out again.
    const int centredLayouts = centred->layouts;
    const RCPtr<Boxed> follower = Child(L"follower");
    follower->GetLayoutDescriptor()->GetPlacement(1, position, size);
    size.Abs = 15;
    EXPECT_FALSE(follower->SetPlacement(1, position, size));
    EXPECT_EQ(follower->GetBounds().height, 15);
    EXPECT_EQ(centred->layouts, centredLayouts);

    // The window's new client size reaches every child that depends on it, and a repeated layout of the
    // unchanged tree ends at once.
    osWindow.SetWindowRect(100, 50, 800, 600);
    EXPECT_EQ(top->UpdateLayout(), 0);
    ExpectRect(top->GetBounds(), 0, 0, 800, 600);
    ExpectRect(stretched->GetBounds(), 0, 30, 790, 20);
    ExpectRect(centred->GetBounds(), 300, 0, 200, 20);
    osWindow.invalidated.clear();
    // The unchanged result goes together with an empty invalidation list, so a redundant layout
    // causes no repainting.
    EXPECT_EQ(top->UpdateLayout(), 1);
    EXPECT_TRUE(osWindow.invalidated.empty());

    // A top control's own new size goes to its window, which keeps its place.
    SizeSpec fixed;
    fixed.ToControl = SizeReferenceSelf;
    fixed.Abs = 300;
    // Called for the position; the size it also returns is not used, since the fixed one takes its
    // place.
    top->GetLayoutDescriptor()->GetPlacement(0, position, size);
    top->SetPlacement(0, position, fixed);
    // The width follows the control, while the height of 600 and the origin from the last
    // SetWindowRect are left alone.
    EXPECT_EQ(osWindow.clientSize.x, 300);
    EXPECT_EQ(osWindow.clientSize.y, 600);
    EXPECT_EQ(osWindow.origin.x, 100);
    EXPECT_EQ(osWindow.origin.y, 50);
}

// Works without a window or a skin: SetBounds on the parent drives the child directly. It returns
// 0 when the stored bounds changed and 1 when they were equal, which is a separate decision from
// whether the children are laid out.
TEST(ControlLayout, OnlyASizeChangeBeyondTheToleranceLaysTheChildrenOut)
{
    // A parent without a layout of its own keeps the bounds it is given.
    const RCPtr<Boxed> parent(new Boxed(RCPtr<LControl>(), L"p", true));
    // Passing the parent to the constructor is what ties the two together; no later call links
    // them, yet the parent's SetBounds reaches the child.
    const RCPtr<Boxed> child(new Boxed(parent, L"c", true));
    const RCPtr<LControlDescriptor> descriptor =
        LControlDescriptor::Create(L"Test.Box", L"c", ConstRCPtr<LControlDescriptor>());
    const RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    // With a relative size of 1 and no offset the child's width equals the parent's, so a layout
    // that ran can be seen in the child's bounds as well as in the counter.
    layout->XSizeToControl = SizeReferenceParent;
    layout->XSizeRel = 1;
    layout->XSizeAbs = 0;
    descriptor->SetLayout(layout);
    child->ApplyDescriptor(descriptor);

    int layouts = child->layouts;
    // The width is 1 for the sake of the tolerance check below: near 1 a double can still hold a
    // difference of 1e-15, while at a width such as 640 the addition would be lost.
    EXPECT_EQ(parent->SetBounds(DoublePoint{0, 0}, DoublePoint{1, 50}), 0);
    EXPECT_GT(child->layouts, layouts);
    EXPECT_EQ(child->GetBounds().width, 1);
    layouts = child->layouts;
    EXPECT_EQ(parent->SetBounds(DoublePoint{5, 5}, DoublePoint{1, 50}), 0);
    EXPECT_EQ(child->layouts, layouts) << "a position-only change";
    // The bounds are compared exactly, so this counts as a change and returns 0, but the size
    // differs too little to lay the child out. The same call repeated further down finds equal
    // bounds and returns 1.
    EXPECT_EQ(parent->SetBounds(DoublePoint{5, 5}, DoublePoint{1 + 1e-15, 50}), 0);
    EXPECT_EQ(parent->GetBounds().width, 1 + 1e-15) << "stored";
    EXPECT_EQ(child->layouts, layouts) << "within the tolerance";
    EXPECT_EQ(parent->SetBounds(DoublePoint{5, 5}, DoublePoint{1 + 1e-15, 50}), 1);
    EXPECT_EQ(parent->SetBounds(DoublePoint{5, 5}, DoublePoint{3, 50}), 0);
    EXPECT_GT(child->layouts, layouts);
    EXPECT_EQ(child->GetBounds().width, 3);
}

TEST_F(ControlLayoutTest, AControlThatCollapsesHandsItsFocusToTheParent)
{
    const RCPtr<Boxed> centred = Child(L"centred");
    ASSERT_EQ(centred->SetFocus(true), 0);
    ASSERT_EQ(window->GetFocusedControl().Get(), centred.Get());
    PositionSpec position;
    SizeSpec size;
    centred->GetLayoutDescriptor()->GetPlacement(0, position, size);
    // One axis at zero is enough to collapse the control; its height stays at 20.
    size.Abs = 0;
    centred->SetPlacement(0, position, size);
    EXPECT_EQ(centred->GetBounds().width, 0);
    EXPECT_FALSE(centred->HasFocus());
    // The focus doesn't disappear with the control: it lands on "stretched", the sibling that
    // follows "centred" in the skin.
    EXPECT_EQ(window->GetFocusedControl().Get(), Child(L"stretched").Get()) << "the parent's next stop";
}

TEST_F(ControlLayoutTest, ScrollingRoundsAndKeepsDockedChildrenInPlace)
{
    const RCPtr<Boxed> docked = Child(L"docked");
    const RCPtr<Boxed> centred = Child(L"centred");
    ExpectRect(docked->GetBounds(), 3, 4, 10, 10);
    int changes = 0;
    struct Counter : LNotificationClient
    {
        // Holds a reference to the test's local variable, so the client must stop receiving before
        // that variable goes out of scope.
        explicit Counter(int& count) : count(count) {}
        std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>&) override
        {
            ++count;
            return 0;
        }
        int& count;
    };
    const RCPtr<Counter> counter(new Counter(changes));
    counter->Register(top, L"NID_SCROLL_OFFSET_CHANGE", 0);

    // Halves round away from zero on both sides: 10.5 becomes 11 and -3.5 becomes -4, where adding
    // a half and rounding down would give -3. The return value is the offset really applied, not
    // the one asked for.
    const DoublePoint offset = top->SetScrollOffset(DoublePoint{10.5, -3.5});
    EXPECT_EQ(offset.x, 11);
    EXPECT_EQ(offset.y, -4);
    EXPECT_EQ(changes, 1);
    // Fatal because the next line indexes the list. The size of 1 also shows that one offset
    // change scrolls the client area once.
    ASSERT_EQ(top->scrolls.size(), 1u);
    EXPECT_EQ(top->scrolls[0].second.x, 11);
    // 10.6 and -3.6 also give 11 and -4, so no second notification is sent.
    top->SetScrollOffset(DoublePoint{10.6, -3.6});
    EXPECT_EQ(changes, 1) << "rounds to the same offset";

    // Bounds are in content coordinates, and the offset is added to a docked child: 3 + 11 = 14
    // and 4 - 4 = 0. GetPositionInParent subtracts the offset again, which leads back to 3 and 4.
    ExpectRect(docked->GetBounds(), 14, 0, 10, 10, "moves with the offset in content coordinates");
    EXPECT_EQ(docked->GetPositionInParent().x, 3) << "so it stays in place";
    EXPECT_EQ(docked->GetPositionInParent().y, 4);
    EXPECT_EQ(centred->GetPositionInParent().x, 270 - 11) << "the content moves";
    // The root position includes the parent's scrolling too: 0 minus the offset of -4 is 4.
    EXPECT_EQ(centred->GetRootPosition().y, 0 + 4);
    // Scrolling moves the origin of the client rectangle to the offset and leaves its size as it
    // was.
    ExpectRect(top->GetClientBounds(), 11, -4, 640, 480);
    ExpectRect(top->GetVisibleContentRect(), 11, -4, 640, 480);
    // Done before the body ends because top lives on until TearDown, while the counted variable is
    // gone by then.
    counter->UnregisterAll();
}

TEST_F(ControlLayoutTest, ChildrenBoundsCoverTheChildrenThatAreNotDocked)
{
    // The right edge comes from "stretched" at 630, the bottom edge from "limited" at 100 + 300 =
    // 400.
    ExpectRect(top->GetChildrenBounds(), 0, 0, 630, 400);
    // A union over no rectangles is not reported as zeros: it has this far-off origin and a size
    // of 1 by 1, which callers have to tell apart from a real box.
    ExpectRect(Child(L"docked")->GetChildrenBounds(), 2147483647, 2147483647, 1, 1, "no children");
    // Only docked children: the empty union, computed without overflow.
    const RCPtr<Boxed> docked = Child(L"docked");
    for (const wchar_t* name : {L"centred", L"stretched", L"follower", L"limited"})
    {
        // Removing the others leaves "docked" as a child, so the result below comes from skipping
        // it and not from an empty child list.
        top->GetChildren().Remove(Child(name));
    }
    ASSERT_EQ(top->GetChildren().GetCount(), 1);
    ExpectRect(top->GetChildrenBounds(), 2147483647, 2147483647, 1, 1);
}

TEST(ControlLayout, AControlWithoutLayoutOrWindowCannotBeLaidOut)
{
    const RCPtr<TestApplication> app = TestApplication::Create();
    auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
    factory->RegisterControlClass(L"Test.Box", &LControl::CreateFunction<Boxed>);
    ASSERT_EQ(factory->ParseXML(R"(<r><Skin Name="s"><SubControl Class="Test.Box" Name="top" XSizeAbs="50">
                                   <Skin Name="t"/></SubControl></Skin></r>)",
                                0),
              0);
    ASSERT_EQ(app->SetSkin(0), 0);
    RCPtr<LControl> top;
    // Creating the control straight from its descriptor bypasses any root window. Creation
    // succeeds all the same; it is the layout that fails.
    ASSERT_EQ(app->CreateControl(top, factory->FindTopLevelDescriptor(L"top")), 0);
    EXPECT_EQ(top->UpdateLayout(), VOSK_E_FAIL) << "created without a root window";
    // The width of 50 in the skin never arrives, because a failed layout leaves the bounds at
    // their initial zeros.
    ExpectRect(top->GetBounds(), 0, 0, 0, 0);
    // Built by hand and given no descriptor, so it fails for a different reason than the control
    // above, with the same error code.
    const RCPtr<Boxed> bare(new Boxed(RCPtr<LControl>(), L"bare", true));
    EXPECT_EQ(bare->UpdateLayout(), VOSK_E_FAIL) << "no layout descriptor";
}

// Measures every character 6.2 pixels wide, so that texts overflow by fractions of a pixel.
class FractionalRenderer : public RecordingRenderer
{
public:
    static RCPtr<FractionalRenderer> Create() { return RCPtr<FractionalRenderer>(new FractionalRenderer()); }
    // The height is 16 for any text and the font is ignored, so expected sizes follow from the
    // number of characters: 2 give 12.4, 6 give 37.2 and 7 give 43.4.
    FloatRect MeasureText(const StringT<wchar_t, char>& text, const ConstRCPtr<LFont>&) const override
    {
        return FloatRect{0, -12, 6.2f * static_cast<float>(text.GetLength()), 16};
    }
};

// A window whose top control "top" is 300 by 200, with the children a test gives in skin XML. The look list
// "text" has one look whose text rectangle is the whole control (or the middle half of its width when
// "half"), "framed" one whose client area leaves margins of 1, 2, 3 and 4 pixels.
class LayoutStepsTest : public testing::Test
{
protected:
    // Builds the whole tree around the given SubControl elements. A test calls it first, since
    // window and top are null until then.
    void Load(const std::string& children)
    {
        auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
        factory->RegisterControlClass(L"Test.Box", &LControl::CreateFunction<Boxed>);
        const std::string xml =
            R"(<r><Colorizers><Colorizer Name="ink" ColorType="SolidFill" Color="0xFF000000"/>
              </Colorizers><Parts><Part Name="fill" Width="8" Height="8" ResizeType="Stretch" ColorizerName="ink"/>
              </Parts><Looks>
                <Look Name="text"><TextProperties TextLeftRel="0" TextLeftAbs="0" TextRightRel="1" TextRightAbs="0"
                  TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0" TextVAlign="0"
                  TextForegroundPart="fill"/></Look>
                <Look Name="half"><TextProperties TextLeftRel="0.25" TextLeftAbs="0" TextRightRel="0.75"
                  TextRightAbs="0" TextHAlign="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"
                  TextVAlign="0" TextForegroundPart="fill"/></Look>
                <Look Name="framed"><ClientPart Name="fill" OffsetLeft="1" OffsetTop="2" OffsetRight="-3"
                  OffsetBottom="-4"/></Look>
              </Looks><LookLists>
                <LookList Name="text" NumLooks="1"><Look Name="text" Index="0"/></LookList>
                <LookList Name="half" NumLooks="1"><Look Name="half" Index="0"/></LookList>
                <LookList Name="framed" NumLooks="1"><Look Name="framed" Index="0"/></LookList>
              </LookLists><Skin Name="s">
              <SubControl Class="Test.Box" Name="top" XSizeAbs="300" YSizeAbs="200"><Skin Name="t">)" +
            children + R"(</Skin></SubControl></Skin></r>)";
        ASSERT_EQ(factory->ParseXML(xml.c_str(), 0), 0);
        ASSERT_EQ(app->SetSkin(0), 0);
        // The root control fills the client area.
        osWindow.clientSize = LongPoint{300, 200};
        window = LRootWindow::Create(FractionalRenderer::Create(), &osWindow);
        app->AddRootWindow(window);
        ASSERT_EQ(window->CreateRootControl(L"top"), 0);
        top = window->GetRootControl();
        ASSERT_TRUE(top);
        ExpectRect(top->GetBounds(), 0, 0, 300, 200);
    }

    void TearDown() override
    {
        // The tree is built in the test body, so a fatal failure in Load can get here before the
        // window was created.
        if (window)
        {
            window->SetRootControl(RCPtr<LControl>());
            app->RemoveRootWindow(window);
        }
    }

    RCPtr<LControl> Child(const WString& name) const { return top->FindChild(name); }

    RCPtr<TestApplication> app = TestApplication::Create();
    FakeWindowOSServices osWindow;
    RCPtr<LRootWindow> window;
    RCPtr<LControl> top;
};

TEST_F(LayoutStepsTest, PlacementSpecsGiveTheRectangle)
{
    // One row of the table: the XML attributes of a child and the horizontal bounds they must lead
    // to.
    struct Case
    {
        const char* what;
        const char* attributes;
        double x, width;
    };
    // A size bound to the parent gives the far edge, not a length. With the position at 300 and
    // the edge at 300 - 10 = 290 the span is -10: an anchor of 1 turns it into 290 to 300, an
    // anchor of 0 into nothing. Limits are applied minimum first, so 5 grows to 40 and is then cut
    // to 30. Both resize around the anchor point: 95 to 100 becomes 60 to 100, and 100 to 200
    // becomes 120 to 180.
    const Case cases[] = {
        {"centred on the middle of the client area",
         R"(XPlacementAnchor="0.5" XPositionRel="0.5" XSizeAbs="100")", 100, 100},
        {"ends 10 before the parent's right edge", R"(XSizeToControl="Parent" XSizeRel="1" XSizeAbs="-10")",
         0, 290},
        {"a negative span grows to the left of the anchor",
         R"(XPlacementAnchor="1" XPositionToControl="Parent" XPositionRel="1" XSizeToControl="Parent"
            XSizeRel="1" XSizeAbs="-10")",
         290, 10},
        {"a negative span with the anchor at the start gives nothing",
         R"(XPositionRel="1" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="-10")", 300, 0},
        {"a negative Self size is none", R"(XPositionAbs="7" XSizeAbs="-5")", 7, 0},
        {"a maximum of 0 never limits", R"(XSizeAbs="500" XMaxSizeAbs="0")", 0, 500},
        {"a maximum below the minimum wins", R"(XSizeAbs="5" XMinSizeAbs="40" XMaxSizeAbs="30")", 0, 30},
        {"the minimum keeps the anchor point", R"(XPlacementAnchor="1" XPositionAbs="100" XSizeAbs="5"
            XMinSizeAbs="40")",
         60, 40},
        {"the maximum keeps the anchor point", R"(XPlacementAnchor="0.5" XPositionAbs="150" XSizeAbs="100"
            XMaxSizeAbs="60")",
         120, 60},
    };
    std::string children;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // The index makes control and skin names unique, so the loop after loading can find each
        // row's control again. No row refers to a sibling, so rows can be added or reordered
        // freely.
        children += "<SubControl Class=\"Test.Box\" Name=\"c" + std::to_string(i) + "\" " +
                    cases[i].attributes + "><Skin Name=\"s" + std::to_string(i) + "\"/></SubControl>";
    }
    Load(children);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const RCPtr<LControl> child = Child(WString(("c" + std::to_string(i)).c_str()));
        ASSERT_TRUE(child) << cases[i].what;
        EXPECT_EQ(child->GetBounds().x, cases[i].x) << cases[i].what;
        EXPECT_EQ(child->GetBounds().width, cases[i].width) << cases[i].what;
    }

    // Rectangles are whole pixels on their edges: the right edge of 10.5 + 10 rounds to 21.
    const RCPtr<LControl> moved = Child(L"c0");
    PositionSpec position;
    SizeSpec size;
    moved->GetLayoutDescriptor()->GetPlacement(0, position, size);
    position.PlacementAnchor = 0;
    position.Rel = 0;
    position.Abs = 10.5;
    size.Abs = 10;
    // The left edge of 10.5 rounds to 11, so the width is 21 - 11 = 10. The height of 40 is what
    // this control has without any vertical size in its attributes.
    moved->SetPlacement(0, position, size);
    ExpectRect(moved->GetBounds(), 11, 0, 10, 40);

    // Without a layout there is nothing to compute from.
    DoubleRect rect{1, 2, 3, 4};
    EXPECT_EQ(top->ComputeLayoutRect(nullptr, nullptr, DoubleRect{}, DoubleRect{}, DoublePoint{}, rect),
              VOSK_E_INVALIDARG);
    ExpectRect(rect, 1, 2, 3, 4);
}

TEST_F(LayoutStepsTest, AnExpandingTextWidensTheControlUntilItsMaximumAndThenWraps)
{
    Load(R"(<SubControl Class="Test.Box" Name="grows" XSizeAbs="0" YSizeAbs="16" TextOverflowXType="Expand">
              <Skin Name="g" LookList="text"/></SubControl>
            <SubControl Class="Test.Box" Name="half" XSizeAbs="0" YSizeAbs="16" TextOverflowXType="Expand">
              <Skin Name="h" LookList="half"/></SubControl>
            <SubControl Class="Test.Box" Name="capped" XSizeAbs="0" YSizeAbs="16" XMaxSizeAbs="30"
                        TextOverflowXType="Expand" TextOverflowYType="Expand">
              <Skin Name="c" LookList="text"/></SubControl>
            <SubControl Class="Test.Box" Name="clipped" XSizeAbs="40" YSizeAbs="16">
              <Skin Name="k" LookList="text"/></SubControl>)");
    const RCPtr<LControl> grows = Child(L"grows");
    const RCPtr<LControl> half = Child(L"half");
    const RCPtr<LControl> capped = Child(L"capped");
    const RCPtr<LControl> clipped = Child(L"clipped");

    // 6 characters are 37.2 pixels: the control grows by whole pixels, and twice as much when its text
    // rectangle takes half of its width.
    grows->SetText(L"abcdef");
    // 37.2 is rounded up, since 37 pixels would still cut the text off.
    EXPECT_EQ(grows->GetBounds().width, 38);
    EXPECT_FALSE(grows->IsTextClipped());
    half->SetText(L"abcdef");
    // The overflow is rounded up before it is scaled: 38 / 0.5 = 76. Scaling first would give 74.4
    // and a width of 75.
    EXPECT_EQ(half->GetBounds().width, 76);
    grows->SetText(L"ab");
    // Each text is measured from the width of 0 in the skin and not from the last result, so 12.4
    // leads to 13 instead of staying at 38.
    EXPECT_EQ(grows->GetBounds().width, 13) << "and shrinks with its text";

    // 7 characters need 43.4 pixels, more than the maximum of 30. Wrapped at the space, both
    // halves take 18.6 and fit, and two lines of 16 make the height of 32.
    capped->SetText(L"abc def");
    EXPECT_EQ(capped->GetBounds().width, 30) << "stops at its maximum";
    EXPECT_TRUE(capped->GetLook(-1)->GetLabel()->GetWrap());
    EXPECT_EQ(capped->GetBounds().height, 32) << "and grows in height for the wrapped lines";
    EXPECT_FALSE(capped->IsTextClipped());
    capped->SetText(L"ab");
    EXPECT_EQ(capped->GetBounds().width, 13);
    EXPECT_FALSE(capped->GetLook(-1)->GetLabel()->GetWrap()) << "one line again";
    EXPECT_EQ(capped->GetBounds().height, 16);

    // A text that does not expand its control is clipped by it.
    clipped->SetText(L"abcdef");
    EXPECT_EQ(clipped->GetBounds().width, 40);
    // 37.2 pixels fit into 40, one character more does not; the width stays at 40 either way.
    EXPECT_FALSE(clipped->IsTextClipped());
    clipped->SetText(L"abcdefg");
    EXPECT_TRUE(clipped->IsTextClipped()) << "43.4 pixels in 40";
    EXPECT_FALSE(top->IsTextClipped()) << "no text";
}

TEST_F(LayoutStepsTest, AllTextOfALookWithoutALabelIsClipped)
{
    Load(R"(<SubControl Class="Test.Box" Name="framed" XSizeAbs="40" YSizeAbs="16">
              <Skin Name="f" LookList="framed"/></SubControl>)");
    const RCPtr<LControl> framed = Child(L"framed");
    ASSERT_TRUE(framed->GetLook(-1));
    // This look has a client part but no text properties, and so no label to draw or measure a
    // text with.
    ASSERT_FALSE(framed->GetLook(-1)->GetLabel());
    EXPECT_FALSE(framed->IsTextClipped()) << "no text";
    framed->SetText(L"a");
    EXPECT_TRUE(framed->IsTextClipped());
}

TEST_F(LayoutStepsTest, AMinimumOfChildrenEnclosesThemInTheClientArea)
{
    Load(R"(<SubControl Class="Test.Box" Name="panel" XPositionAbs="20" YPositionAbs="10" XSizeAbs="0"
                        YSizeAbs="0" XMinSizeToControl="Children" XMinSizeRel="1" YMinSizeToControl="Children"
                        YMinSizeRel="1"><Skin Name="p" LookList="framed">
              <SubControl Class="Test.Box" Name="a" XPositionAbs="10" YPositionAbs="5" XSizeAbs="50" YSizeAbs="20">
                <Skin Name="a"/></SubControl>
              <SubControl Class="Test.Box" Name="b" YPositionAbs="40" XSizeAbs="30" YSizeAbs="10">
                <Skin Name="b"/></SubControl>
              <SubControl Class="Test.Box" Name="floating" ClipToParent="false" XPositionAbs="200" XSizeAbs="10"
                          YSizeAbs="10"><Skin Name="f"/></SubControl>
            </Skin></SubControl>)");
    const RCPtr<LControl> panel = Child(L"panel");
    // The box of a and b is 60 by 45 (a control that does not clip to the panel does not count); the look's
    // client area is 4 narrower and 6 lower than the panel.
    ExpectRect(panel->GetBounds(), 20, 10, 64, 51);
    ExpectRect(panel->GetClientSize(), 0, 0, 60, 45);
}

TEST_F(LayoutStepsTest, LimitsBoundToAChildFollowItOrFailWithAnAnchorThatCannotMove)
{
    // The product's skins bind no limit to a name: a bound maximum stops the far edge at the bound and keeps
    // the position, and a bound before the position leaves nothing of the control.
    Load(R"(<SubControl Class="Test.Box" Name="holder" XPositionAbs="20" XSizeAbs="100" YSizeAbs="100"
                        XMaxSizeToControl="inner" XMaxSizeRel="1" YMinSizeToControl="inner" YMinSizeRel="1"
                        YMinSizeAbs="5"><Skin Name="h">
              <SubControl Class="Test.Box" Name="inner" XSizeAbs="50" YSizeAbs="150"><Skin Name="i"/></SubControl>
            </Skin></SubControl>)");
    const RCPtr<LControl> holder = Child(L"holder");
    // The inner control ends at 50 inside the holder, so the width of 100 stops there, while the
    // height must reach 150 + 5 = 155.
    ExpectRect(holder->GetBounds(), 20, 0, 50, 155);

    SizeLimit minimum;
    SizeLimit maximum;
    holder->GetLayoutDescriptor()->GetSizeLimits(0, minimum, maximum);
    // The bound is now 50 - 80 = -30, which lies before the holder's own start. The width becomes
    // 0 and the position stays at 20.
    maximum.Abs = -80;
    holder->SetSizeLimits(0, minimum, maximum);
    ExpectRect(holder->GetBounds(), 20, 0, 0, 155);

    // A minimum whose far edge lies beyond the control cannot be reached with the anchor at the far edge;
    // the other axis is still processed.
    DoublePoint position{20, 0};
    DoublePoint size{100, 100};
    const RCPtr<LLayoutDescriptor> layout = holder->GetLayoutDescriptor();
    // Writes to the descriptor the control itself uses, so the next call sees the new anchor. With
    // the anchor at the far edge, growing moves the near edge alone and 155 stays out of reach.
    layout->YPlacementAnchor = 1;
    EXPECT_EQ(holder->ApplyMinimumSize(position, size), VOSK_E_FAIL);
    EXPECT_EQ(size.y, 100);
    layout->YPlacementAnchor = 0.5;
    // The anchor point is at 50. For the far edge to reach 155 each half has to be 105 long, which
    // gives a size of 210 starting at 50 - 105 = -55. The result is 1 when a size was adjusted and
    // 0 when it already fits.
    EXPECT_EQ(holder->ApplyMinimumSize(position, size), 1);
    EXPECT_EQ(position.y, -55) << "the anchor point stays";
    EXPECT_EQ(size.y, 210);
    EXPECT_EQ(holder->ApplyMinimumSize(position, size), 0) << "inside the bound";
    EXPECT_EQ(holder->ApplyMaximumSize(position, size), 1);
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(holder->ApplyMaximumSize(position, size), 0);
}

} // namespace
} // namespace Vosk
