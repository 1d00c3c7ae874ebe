/*
 * Builds small trees of recording controls from XML and checks how LControl creates, orders,
 * moves, removes and frees them, and how they react to windows, parameters and keys. Probe writes
 * its creation steps into a file-level list that the tests compare whole or in part, so SetUp
 * empties that list and the other shared state before each test. Trees are made through the
 * application's control factory, which has to know the probe class and have a current skin first.
 * The destruction count is a file-level variable because it must outlive the controls it counts.
 */
#include "app/FakeWindowOSServices.h"
#include "app/TestApplication.h"
#include "controls/Control.h"
#include "controls/ControlParams.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// Raised by each Probe destructor. A test that counts releases sets it to 0 again just before
// them, so that earlier destructions do not add to the figure.
int destroyedControls = 0;
std::vector<WString> createSteps;
// Off by default, because layout steps would otherwise turn up in the exact step list that the
// creation test expects.
bool recordLayouts = false;
// What the probes listen to.
RCPtr<Testing::Distributor> Pinger;

// A control that records the steps of its creation and what reaches it.
class Probe : public LControl
{
public:
    Probe(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LControl(parent, name, mostDerived)
    {
        createSteps.push_back(WString(L"construct ") + name);
    }
    ~Probe() override { ++destroyedControls; }

    std::int32_t ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override
    {
        createSteps.push_back(WString(L"apply ") + GetName());
        return LControl::ApplyDescriptor(descriptor);
    }
    std::int32_t Initialize() override
    {
        createSteps.push_back(WString(L"initialize ") + GetName());
        // The base class initializes first and its result is handed back unchanged; the
        // subscription and the ping only add to it.
        const std::int32_t result = LControl::Initialize();
        // What arrives before the control is created must not reach the handler.
        GetHandler()->Register(static_cast<LNotificationHandler<LControl>::Method>(&Probe::OnPing), Pinger,
                               L"NID_PING", 0);
        // Sent while this probe is subscribed but not yet created, so a delivery would show up in
        // its count. Main initializes after its children, so no later probe's ping can blur the
        // count that the test reads from it.
        Pinger->Notify(LNotification::Create(L"NID_PING", RCPtr<LRefCountedObject>()));
        return result;
    }
    std::int32_t OnCreated() override
    {
        createSteps.push_back(WString(L"created ") + GetName());
        return 0;
    }
    std::int32_t UpdateLayout() override
    {
        if (recordLayouts)
        {
            createSteps.push_back(WString(L"layout ") + GetName());
        }
        return LControl::UpdateLayout();
    }
    // Keeps the index the child had before it left: taking b out of a, b, d records {b, 1}.
    void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex) override
    {
        removed.push_back({child->GetName(), formerIndex});
    }

    // Initialize casts this to a method of LControl for registration, so it may only be called on
    // an object that really is a Probe.
    std::int32_t OnPing(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        ++pings;
        return 0;
    }

    int pings = 0;
    std::vector<std::pair<WString, std::int32_t>> removed;
};

class ControlTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        destroyedControls = 0;
        createSteps.clear();
        recordLayouts = false;
        // A new distributor for each test, so that pings go only to the probes of that test.
        Pinger = Testing::Distributor::Create();
        auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
        // The XML names its controls by class, so this name must be registered before a control is
        // created from it.
        factory->RegisterControlClass(L"Test.Probe", &LControl::CreateFunction<Probe>);
        // The attributes are picked so that insertion, drawing and tab order all differ. Both c
        // and d carry DEFER_CREATE, but only c is deferred: " True " counts as true despite its
        // spaces and capital, while "yes" does not.
        ASSERT_EQ(factory->ParseXML(R"(<r><Skin Name="s">
              <SubControl Class="Test.Probe" Name="main"><Skin Name="m">
                <SubControl Class="Test.Probe" Name="a" Z_Order="2" TabStop="3"><Skin Name="a"/></SubControl>
                <SubControl Class="Test.Probe" Name="b" ClipToParent="False" TabStop="1"><Skin Name="b"/>
                </SubControl>
                <SubControl Class="Test.Probe" Name="c" Z_Order="1" XIsDocked="True"><Skin Name="c"/>
                  <CreateParamList><CreateParam ID="DEFER_CREATE"> True </CreateParam></CreateParamList>
                </SubControl>
                <SubControl Class="Test.Probe" Name="d" Z_Order="1"><Skin Name="d"/>
                  <CreateParamList><CreateParam ID="DEFER_CREATE">yes</CreateParam></CreateParamList>
                </SubControl>
              </Skin></SubControl></Skin></r>)",
                                    0),
                  0);
        factory->SetCurrentSkinIndex(0);
    }

    // Uses EXPECT because the ASSERT macros of gtest return without a value and so need a void
    // function. Callers have to check the pointer themselves.
    RCPtr<Probe> CreateMain()
    {
        RCPtr<LControl> control;
        EXPECT_EQ(app->CreateControl(control, app->GetControlFactory()->FindTopLevelDescriptor(L"main")), 0);
        return RCPtr<Probe>::CastFrom(control);
    }

    RCPtr<TestApplication> app = TestApplication::Create();
};

TEST_F(ControlTreeTest, CreatesThroughTheFixedSequence)
{
    const RCPtr<Probe> main = CreateMain();
    ASSERT_TRUE(main);
    // Children are made between their parent's apply and initialize steps, in the order of the
    // XML, and each finishes all four steps before the next begins.
    EXPECT_EQ(createSteps,
              (std::vector<WString>{L"construct main", L"apply main", L"construct a", L"apply a",
                                    L"initialize a", L"created a", L"construct b", L"apply b",
                                    L"initialize b", L"created b", L"construct d", L"apply d",
                                    L"initialize d", L"created d", L"initialize main", L"created main"}))
        << "c is deferred";
    EXPECT_TRUE(main->IsCreated());
    EXPECT_EQ(main->pings, 0) << "nothing is delivered before the created flag";
    Pinger->Notify(LNotification::Create(L"NID_PING", RCPtr<LRefCountedObject>()));
    EXPECT_EQ(main->pings, 1);
    EXPECT_EQ(main->GetApplication().Get(), app.Get());

    ASSERT_EQ(main->GetChildren().GetCount(), 3);
    const RCPtr<LControl> a = main->FindChild(L"a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetParent().Get(), main.Get());
    EXPECT_FALSE(main->FindChild(L"c"));
    EXPECT_EQ(main->GetInternalRefCount(), 3 + 1) << "each child's parent link and the subscription";
    EXPECT_EQ(main->GetUnclippedCount(), 1) << "b does not clip to its parent";
}

TEST_F(ControlTreeTest, AControlIsLaidOutOnceItsChildrenExist)
{
    recordLayouts = true;
    ASSERT_TRUE(CreateMain());
    // Only the steps from the last child's creation onwards are compared, so exactly one layout of
    // main must lie between that point and its initialization.
    const auto lastChild = std::find(createSteps.begin(), createSteps.end(), WString(L"created d"));
    ASSERT_NE(lastChild, createSteps.end());
    EXPECT_EQ(std::vector<WString>(lastChild, createSteps.end()),
              (std::vector<WString>{L"created d", L"layout main", L"initialize main", L"created main"}));
}

TEST_F(ControlTreeTest, KeepsInsertionDrawingAndTabOrders)
{
    const RCPtr<Probe> main = CreateMain();
    LControl::ChildControlList& children = main->GetChildren();
    // Order 0 is insertion, 1 drawing and 2 tab order. The list is held by reference, so a later
    // call sees any re-sorting.
    const auto names = [&children](std::int32_t order)
    {
        std::vector<WString> result;
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(children.GetCount()); ++i)
        {
            result.push_back(children.GetAt(i, order)->GetName());
        }
        return result;
    };
    EXPECT_EQ(names(0), (std::vector<WString>{L"a", L"b", L"d"}));
    // Among the clipped children d with Z_Order 1 comes before a with 2; b does not clip and goes
    // behind both.
    EXPECT_EQ(names(1), (std::vector<WString>{L"d", L"a", L"b"})) << "unclipped last, then by Z_Order";
    // d has no TabStop and comes first, followed by b with 1 and a with 3.
    EXPECT_EQ(names(2), (std::vector<WString>{L"d", L"b", L"a"}));
    main->FindChild(L"d")->SetClipToParent(false);
    EXPECT_EQ(main->GetUnclippedCount(), 2);
    EXPECT_EQ(names(1), (std::vector<WString>{L"a", L"b", L"d"})) << "re-sorted after the change";
    EXPECT_FALSE(main->FindChild(L"d")->SetClipToParent(false));
    EXPECT_EQ(main->GetUnclippedCount(), 2) << "the same value changes nothing";

    // Caught by hand rather than with EXPECT_THROW because the message text is compared too. With
    // three children, index 3 is the first one out of range.
    try
    {
        children.GetAt(3, 0);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(),
                     "Runtime Error : Vosk::LControl::ChildControlList::GetAt : ControlBase\\Control : "
                     "Line 3327");
    }
    // Here the index is valid and the order is not: 2 is the last one.
    EXPECT_THROW(children.GetAt(0, 3), std::runtime_error);
    const LControl::ChildControlList& constant = children;
    EXPECT_THROW(constant.GetAt(5, 0), std::runtime_error);
}

TEST_F(ControlTreeTest, MovesRemovesAndFreesControls)
{
    RCPtr<Probe> main = CreateMain();
    RCPtr<LControl> a = main->FindChild(L"a");
    const RCPtr<LControl> b = main->FindChild(L"b");
    // Setting the parent a control already has returns 1, as opposed to 0 for a real move.
    EXPECT_EQ(a->SetParent(main), 1);

    // Moving b under a: b leaves main (and its unclipped count) and joins a.
    EXPECT_EQ(b->SetParent(a), 0);
    EXPECT_EQ(main->GetInternalRefCount(), 2 + 1);
    EXPECT_EQ(a->GetInternalRefCount(), 1 + 1);
    // a itself clips to main, but it now contains the unclipped b and therefore counts as one in
    // main.
    EXPECT_EQ(main->GetUnclippedCount(), 1) << "a carries b's count now";
    EXPECT_EQ(a->GetUnclippedCount(), 1);
    EXPECT_EQ(main->removed, (std::vector<std::pair<WString, std::int32_t>>{{L"b", 1}}));
    RCPtrArray<LControl> descendants;
    EXPECT_EQ(main->GetDescendants(descendants), 3);
    EXPECT_EQ(descendants.GetAt(1).Get(), b.Get()) << "pre-order";
    // The array holds references to the controls, which would keep them alive and upset the
    // destruction counts below.
    descendants.Clear();

    // A second child of an existing name is refused and leaves it parentless.
    const RCPtr<LControlDescriptor> descriptor = app->GetControlFactory()->FindTopLevelDescriptor(L"main");
    RCPtr<LControl> twin;
    // Built from the descriptor of a, so its name collides with the a already in main. It starts
    // without a parent, and AddChild is what tries to attach it.
    LControl::CreateFunction<Probe>(twin, RCPtr<LControl>(), descriptor->SubControls.GetAt(0));
    EXPECT_EQ(main->AddChild(twin, descriptor->SubControls.GetAt(0)), VOSK_E_FAIL);
    EXPECT_FALSE(twin->GetParent());
    EXPECT_EQ(main->AddChild(RCPtr<LControl>(), descriptor), VOSK_E_FAIL);

    // Removal waits for the idle pass.
    EXPECT_EQ(main->RemoveChild(b), VOSK_E_INVALIDARG);
    const RCPtr<LControl> d = main->FindChild(L"d");
    // Until the idle pass d stays in the list, so the count is still 2 (a and d), but it is hidden
    // at once.
    EXPECT_EQ(main->RemoveChild(d), 0);
    EXPECT_EQ(main->GetChildren().GetCount(), 2);
    EXPECT_FALSE(d->GetLayoutDescriptor()->IsVisible);
    EXPECT_EQ(main->GetIdleRequestCount(), 1) << "for the next idle pass";
    // Called directly in place of an idle pass: it detaches d and gives back the idle request.
    main->ProcessPendingRemovals();
    EXPECT_EQ(main->GetChildren().GetCount(), 1);
    EXPECT_EQ(main->GetIdleRequestCount(), 0);
    EXPECT_FALSE(d->GetParent());

    // The tree frees itself when its last outside reference goes.
    destroyedControls = 0;
    a = RCPtr<LControl>();
    twin = RCPtr<LControl>();
    EXPECT_EQ(destroyedControls, 1) << "only the twin had no other holder";
    // The children's parent links are internal references and do not keep main alive. Its end also
    // releases a, which brings the count from 1 to 3.
    main = RCPtr<Probe>();
    EXPECT_EQ(destroyedControls, 3) << "main and a as well; b is still held here";
    EXPECT_FALSE(b->GetParent());
}

TEST_F(ControlTreeTest, TopControlsHoldTheirRootWindow)
{
    const RCPtr<Probe> main = CreateMain();
    // Declared before the window, which is given a pointer to it, so that it is destroyed after
    // the window.
    FakeWindowOSServices osWindow;
    const RCPtr<LRootWindow> window = LRootWindow::Create(RCPtr<LRenderer>(), &osWindow);
    EXPECT_EQ(main->SetRootWindow(window), 0);
    // Only a top control accepts a root window; a child finds its window through the top control.
    EXPECT_EQ(main->FindChild(L"a")->SetRootWindow(window), VOSK_E_FAIL);
    EXPECT_EQ(main->FindChild(L"a")->GetRootWindowRef().Get(), window.Get());
    EXPECT_EQ(main->FindChild(L"a")->GetTopControl().Get(), main.Get());
    EXPECT_FALSE(main->IsDisplayed(0)) << "no size yet";
    // main was declared first and is destroyed last, so it must let go of the window before the
    // window services it uses disappear.
    EXPECT_EQ(main->SetRootWindow(RCPtr<LRootWindow>()), 0);
}

TEST_F(ControlTreeTest, ReadsCreateParametersAndLocalKeys)
{
    // The random part of the name keeps test runs that share the temporary directory apart.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("control-keys-" + std::to_string(std::random_device{}()) + ".xml");
    {
        // The enclosing block closes the stream, so the text is fully written before the tables
        // are loaded.
        std::ofstream out(file);
        // The table is found by the control's class and name, joined by a bar. An LHK. entry gives
        // the key for the notification named after the prefix.
        out << R"(<StringTables><StringTable ID="Test.Probe|k">
                    <String ID="LHK.NID_LOCAL"><Locale LCID="0x0009">VKEY_F2</Locale></String>
                    <String ID="TOOLTIP"><Locale LCID="0x0009">tip</Locale></String>
                  </StringTable></StringTables>)";
    }
    auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
    const WString location(file.string().c_str());
    // The second path names a file that does not exist; the strings of the first still have to
    // load.
    factory->LoadStringTables(location, location + WString(L".missing"), 9);
    std::filesystem::remove(file);
    ASSERT_EQ(factory->ParseXML(R"(<r><Skin Name="s">
          <SubControl Class="Test.Probe" Name="keys"><Skin Name="m">
            <SubControl Class="Test.Probe" Name="k"><Skin Name="k"/>
              <CreateParamList>
                <CreateParam ID="NOT_FOCUSABLE"> TRUE </CreateParam>
                <CreateParam ID="INITIAL_VALUE">0.25</CreateParam>
                <CreateParam ID="WANTS_TAB">true</CreateParam>
                <CreateParam ID="USE_PARENT_TOOLTIP">no</CreateParam>
              </CreateParamList>
            </SubControl>
            <SubControl Class="Test.Probe" Name="n" TabStop="-2"><Skin Name="n"/></SubControl>
          </Skin></SubControl></Skin></r>)",
                                0),
              0);
    // SetUp parsed the skin at index 0, and this second parse added the one at index 1.
    factory->SetCurrentSkinIndex(1);
    RCPtr<LControl> created;
    ASSERT_EQ(app->CreateControl(created, factory->FindTopLevelDescriptor(L"keys")), 0);
    const RCPtr<Probe> top = RCPtr<Probe>::CastFrom(created);
    const RCPtr<Probe> keyed = RCPtr<Probe>::CastFrom(top->FindChild(L"k"));
    const RCPtr<Probe> negative = RCPtr<Probe>::CastFrom(top->FindChild(L"n"));
    ASSERT_TRUE(keyed && negative);

    EXPECT_FALSE(top->IsNotFocusable());
    EXPECT_TRUE(keyed->IsNotFocusable());
    EXPECT_EQ(keyed->GetLayoutDescriptor()->TabStop, -1) << "the sign follows the mark";
    EXPECT_EQ(keyed->GetValue(), 0.25);
    EXPECT_TRUE(keyed->WantsTab());
    EXPECT_FALSE(keyed->UsesParentToolTip());
    EXPECT_EQ(keyed->GetToolTipText(), WString(L"tip"));
    // n has no NOT_FOCUSABLE parameter, so its TabStop of -2 alone makes it unfocusable; for k the
    // mark came first and turned the TabStop negative.
    EXPECT_TRUE(negative->IsNotFocusable()) << "a negative TabStop";
    EXPECT_TRUE(keyed->HasLocalKeyBinding(L"NID_LOCAL"));
    EXPECT_EQ(keyed->GetLocalKeyCode(L"NID_LOCAL").code, KeyCode::Parse(WString(L"VKEY_F2")).code);

    // A key the focused sibling left reaches the local bindings through the parent.
    top->SetBounds(DoublePoint{0, 0}, DoublePoint{100, 100});
    keyed->SetBounds(DoublePoint{0, 0}, DoublePoint{10, 10});
    // F2 is the key bound to k, so the result becomes 0. Nothing is bound to F3, and the initial
    // -1 stays.
    for (const auto& [text, result] : {std::pair{L"VKEY_F2", 0}, std::pair{L"VKEY_F3", -1}})
    {
        const RCPtr<LSiblingKeyParam> parameter =
            LSiblingKeyParam::Create(KeyCode::Parse(WString(text)), ConstRCPtr<LControl>(negative.Get()));
        // The notification is sent from the parent, with n as the sender, and k answers by writing
        // into the shared parameter.
        top->Notify(LNotification::Create(L"NID_SIBLING_KEY", RCPtr<LRefCountedObject>(parameter.Get())));
        EXPECT_EQ(parameter->result, result) << WString(text).ToUTF8().GetChars();
    }
    // The flag is changed after creation and the binding stays registered, so the F2 that k took
    // above must now be turned down when it arrives.
    keyed->GetLayoutDescriptor()->IsEnabled = false;
    const RCPtr<LSiblingKeyParam> disabled =
        LSiblingKeyParam::Create(KeyCode::Parse(WString(L"VKEY_F2")), ConstRCPtr<LControl>(negative.Get()));
    top->Notify(LNotification::Create(L"NID_SIBLING_KEY", RCPtr<LRefCountedObject>(disabled.Get())));
    EXPECT_EQ(disabled->result, -1) << "a disabled control takes no keys";
}

} // namespace
} // namespace Vosk
