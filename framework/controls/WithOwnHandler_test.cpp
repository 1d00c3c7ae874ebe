/*
 * Checks how two stacked LWithOwnHandler levels, Outer over Inner over LControl, share out
 * notifications. Each handler method appends its level's name to the global list reached, and the
 * tests compare that list and the answer with what they expect. The fixture creates the control
 * from a small skin, and the Initialize methods bind to the global Source, so Source has to be set
 * before the control is created.
 */
#include "app/TestApplication.h"
#include "controls/WithOwnHandler.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vosk
{
namespace
{

using Testing::Make;
using WString = StringT<wchar_t, char>;

// The levels that a notification reached, in order.
std::vector<std::string> reached;
// What the controls listen to.
RCPtr<Testing::Distributor> Source;

// The middle level: binds NID_PASSED in its own handler and NID_CONTROL in the control's.
class Inner : public LWithOwnHandler<Inner, LControl>
{
public:
    Inner(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LWithOwnHandler(parent, name, mostDerived)
    {
    }

    std::int32_t Initialize() override
    {
        const std::int32_t result = LWithOwnHandler::Initialize();
        m_handler = LNotificationHandler<Inner>::Create(this);
        m_handler->Register(&Inner::Take, Source, L"NID_PASSED", 0);
        // The control's handler takes methods of LControl, hence the cast to the base's member
        // pointer type. Calling through it is valid only because the object behind it really is an
        // Inner.
        GetHandler()->Register(static_cast<LNotificationHandler<LControl>::Method>(&Inner::TakeAsControl),
                               Source, L"NID_CONTROL", 0);
        return result;
    }

    // The answer of a level that takes a notification; the control base's Receive passes it on as it is.
    static constexpr std::int32_t TakenAnswer = 7;

private:
    std::int32_t Take(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        reached.emplace_back("inner");
        // LWithOwnHandler::Receive turns a nonzero answer of an own handler into 1, so this 7 does
        // not reach the caller, while the 7 of TakeAsControl does.
        return TakenAnswer;
    }
    std::int32_t TakeAsControl(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        reached.emplace_back("control");
        return TakenAnswer;
    }

    // The base calls the private GetOwnHandler through Self(). The bare name here means this
    // class's own base, LWithOwnHandler<Inner, LControl>.
    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<Inner>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<Inner>> m_handler;
};

// The outer level: takes NID_OUTER, sees NID_PASSED and leaves it to the inner level. Before it is created it
// offers itself each of the names, and keeps the answers.
class Outer : public LWithOwnHandler<Outer, Inner>
{
public:
    Outer(const RCPtr<LControl>& parent, const WString& name, bool mostDerived)
        : LWithOwnHandler(parent, name, mostDerived)
    {
    }

    std::int32_t Initialize() override
    {
        const std::int32_t result = LWithOwnHandler::Initialize();
        m_handler = LNotificationHandler<Outer>::Create(this);
        m_handler->Register(&Outer::Take, Source, L"NID_OUTER", 0);
        m_handler->Register(&Outer::Leave, Source, L"NID_PASSED", 0);
        // Offered after the bindings are made, so that an answer of 0 shows the created check at
        // work and not a missing binding; NID_OUTER would otherwise give 1.
        for (const wchar_t* name : {L"NID_OUTER", L"NID_PASSED", L"NID_CONTROL"})
        {
            answersBeforeCreated.push_back(Receive(Source, Make(name)));
        }
        return result;
    }

    std::vector<std::int32_t> answersBeforeCreated;

private:
    std::int32_t Take(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        reached.emplace_back("outer");
        return TakenAnswer;
    }
    std::int32_t Leave(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        reached.emplace_back("outer");
        // An answer of 0 lets Receive go on to Inner, although this level has already logged the
        // notification.
        return 0;
    }

    friend LWithOwnHandler;
    const ConstRCPtr<LNotificationHandler<Outer>>& GetOwnHandler() const { return m_handler; }

    ConstRCPtr<LNotificationHandler<Outer>> m_handler;
};

class WithOwnHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The list is global and would otherwise still hold the entries of the previous test.
        reached.clear();
        Source = Testing::Distributor::Create();
        auto* factory = const_cast<LControlFactory*>(app->GetControlFactory().Get());
        factory->RegisterControlClass(L"Test.Outer", &LControl::CreateFunction<Outer>);
        ASSERT_EQ(
            factory->ParseXML(
                R"(<r><Skin Name="s"><SubControl Class="Test.Outer" Name="main"><Skin Name="m"/></SubControl></Skin></r>)",
                0),
            0);
        factory->SetCurrentSkinIndex(0);
        RCPtr<LControl> created;
        ASSERT_EQ(app->CreateControl(created, factory->FindTopLevelDescriptor(L"main")), 0);
        control = RCPtr<Outer>::CastFrom(created);
        // A failed assertion in SetUp keeps the test body from running, so the tests can use
        // control without checking it for null.
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->IsCreated());
    }
    // Drops the global reference, which would otherwise last beyond the test.
    void TearDown() override { Source = RCPtr<Testing::Distributor>(); }

    RCPtr<TestApplication> app = TestApplication::Create();
    // Declared after app, so this reference is released before the application's.
    RCPtr<Outer> control;
};

TEST_F(WithOwnHandlerTest, TheMostDerivedHandlerTakesANotificationFirstAndLeavesTheRestToItsBase)
{
    struct Case
    {
        const wchar_t* name;
        std::vector<std::string> reached;
        std::int32_t answer;
    };
    // NID_PASSED runs Outer's Leave (0) and then Inner's Take (7, answered as 1). NID_CONTROL is
    // bound in neither own handler, so the control's handler gets it.
    const Case cases[] = {
        {L"NID_OUTER", {"outer"}, 1},
        {L"NID_PASSED", {"outer", "inner"}, 1},
        {L"NID_CONTROL", {"control"}, Inner::TakenAnswer},
        {L"NID_UNBOUND", {}, 0},
    };
    for (const Case& c : cases)
    {
        reached.clear();
        EXPECT_EQ(control->Receive(Source, Make(c.name)), c.answer) << WString(c.name).GetChars();
        EXPECT_EQ(reached, c.reached) << WString(c.name).GetChars();
    }
    EXPECT_EQ(control->Receive(ConstRCPtr<LNotificationDistributor>(), Make(L"NID_OUTER")), 0)
        << "a binding holds for its own source only";
}

TEST_F(WithOwnHandlerTest, NothingReachesTheHandlersBeforeTheControlIsCreated)
{
    EXPECT_EQ(control->answersBeforeCreated, (std::vector<std::int32_t>{0, 0, 0}));
    // SetUp clears the list before it creates the control, so an empty list shows that none of the
    // early offers ran a handler.
    EXPECT_TRUE(reached.empty());
}

TEST_F(WithOwnHandlerTest, RemovingABindingRemovesItFromEveryLevelAndStopsItsDelivery)
{
    // One call on the outermost level works its way down: Outer's own handler, Inner's, then
    // LControl's.
    EXPECT_EQ(control->RemoveNotificationHandler(Source, L"NID_PASSED"), VOSK_S_OK);
    EXPECT_EQ(control->Receive(Source, Make(L"NID_PASSED")), 0);
    // The Receive call above asks the control directly; this one goes through the source's own
    // delivery, so both routes are covered.
    Source->Notify(Make(L"NID_PASSED"));
    EXPECT_TRUE(reached.empty());

    Source->Notify(Make(L"NID_OUTER"));
    EXPECT_EQ(reached, std::vector<std::string>{"outer"}) << "the other bindings stay";
}

} // namespace
} // namespace Vosk
