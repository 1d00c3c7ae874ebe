/*
 * Drives a distributor by registering receivers, calling Notify and comparing the names they
 * appended to a shared log, so order and omissions both show up. The fixture owns the log, the
 * distributor and a list of receivers that keeps them alive after a helper's return value is
 * dropped. Two further groups work without the fixture: one follows reference counts when a client
 * goes away, the other sends notifications through View, whose handler turns a distributor and
 * name into a member call. Registrations must be gone when a test ends, because
 * ActiveNotificationDistributors is shared by the whole process and one test expects exact counts
 * from it.
 */
#include "foundation/NotificationDistributor.h"
#include "foundation/NotificationHandler.h"
#include "foundation/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace Vosk
{
namespace
{

using Testing::Distributor;
using Testing::Make;
using Testing::Recorder;
using Log = std::vector<std::string>;

// A distributor and receivers that log their names as they are called; every receiver's registrations are
// taken back at the end.
class NotificationDistributor : public testing::Test
{
protected:
    // This body runs before the members are destroyed, so source and log still exist while
    // registrations are withdrawn. A test that calls Recorder::Create directly is not covered by
    // the list and clears its own registrations.
    ~NotificationDistributor() override
    {
        for (const auto& receiver : receivers_)
        {
            receiver->UnregisterAll();
        }
    }

    RCPtr<Recorder> Receiver(const char* name)
    {
        receivers_.push_back(Recorder::Create(log, name));
        return receivers_.back();
    }
    // A receiver of NID_PING for each name, registered in that order.
    template <std::size_t N> std::array<RCPtr<Recorder>, N> PingReceivers(const char* const (&names)[N])
    {
        // N is deduced from the braced list: {"a", "b", "c"} gives an array of 3, which callers
        // can unpack with structured bindings.
        std::array<RCPtr<Recorder>, N> receivers;
        for (std::size_t i = 0; i < N; ++i)
        {
            receivers[i] = Receiver(names[i]);
            EXPECT_NE(receivers[i]->Register(source, L"NID_PING", 0), nullptr) << names[i];
        }
        return receivers;
    }

    // Declared before receivers_, and members are destroyed in reverse order, so the log outlives
    // the fixture's references to the recorders that write to it.
    Log log;
    const RCPtr<Distributor> source = Distributor::Create();

private:
    std::vector<RCPtr<Recorder>> receivers_;
};

TEST_F(NotificationDistributor, DeliversNewestRegistrationFirst)
{
    // The returned array is dropped at once. The fixture's own list still refers to the receivers;
    // without it they would be freed, and their registrations with them, before Notify.
    PingReceivers({"a", "b", "c"});
    EXPECT_EQ(source->Notify(Make(L"NID_PING")), VOSK_S_OK);
    EXPECT_EQ(log, (Log{"c", "b", "a"}));
}

TEST_F(NotificationDistributor, RegisteringTwiceGivesOneDelivery)
{
    const RCPtr<Recorder> a = Recorder::Create(log, "a");
    EXPECT_EQ(source->Register(a, L"NID_PING", 0), VOSK_S_OK);
    // The repeat is reported as S_FALSE but still replaces the flags, 0 becoming 4, as
    // GetClientFlags confirms below.
    EXPECT_EQ(source->Register(a, L"NID_PING", 4), VOSK_S_FALSE);
    std::uint32_t flags = 0;
    EXPECT_EQ(source->GetClientFlags(a, L"NID_PING", flags), VOSK_S_OK);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(source->Register(a, L"", 0), VOSK_S_FALSE);
    EXPECT_EQ(source->Register(ConstRCPtr<LNotificationReceiver>(), L"NID_PING", 0), VOSK_E_INVALIDARG);
    source->Notify(Make(L"NID_PING"));
    EXPECT_EQ(log, (Log{"a"}));
    // One Unregister undoes both Register calls, since the repeat added no second entry; the next
    // call finds nothing to remove.
    EXPECT_EQ(source->Unregister(a, L"NID_PING"), VOSK_S_OK);
    EXPECT_EQ(source->Unregister(a, L"NID_PING"), VOSK_S_FALSE);
    EXPECT_EQ(source->GetRegistrationCount(), 0);
}

TEST_F(NotificationDistributor, NobodyListeningGivesOne)
{
    EXPECT_EQ(source->Notify(Make(L"NID_NOBODY")), VOSK_S_FALSE);
    EXPECT_EQ(source->Notify(RCPtr<LNotification>()), VOSK_E_INVALIDARG);
    const RCPtr<Recorder> a = Recorder::Create(log, "a");
    // Registering and withdrawing leaves a name that has been used but has no receivers; it must
    // answer like a name that was never registered.
    a->Register(source, L"NID_GONE", 0);
    a->UnregisterAll();
    EXPECT_EQ(source->Notify(Make(L"NID_GONE")), VOSK_S_FALSE) << "an emptied pool";
}

TEST_F(NotificationDistributor, ReceiversMayUnregisterDuringDelivery)
{
    const auto [a, b, c, d] = PingReceivers({"a", "b", "c", "d"});
    // d removes itself (the others still receive); c removes b, the next in line, which is then not called.
    d->action = [&](auto&, auto&) { d->UnregisterAll(); };
    // Delivery runs d, c, b, a. d logs and leaves, c logs and removes b, so the next one reached
    // is a and the log reads d, c, a.
    c->action = [&](auto&, auto&) { b->UnregisterAll(); };
    source->Notify(Make(L"NID_PING"));
    EXPECT_EQ(log, (Log{"d", "c", "a"}));
    log.clear();
    // a registration added during a delivery does not receive it
    a->action = [&](auto&, auto&) { b->Register(source, L"NID_PING", 0); };
    // c and a are the two left registered. a is called last and registers b as the newest, a
    // position this delivery has already passed, so b is absent from the log.
    c->action = nullptr;
    source->Notify(Make(L"NID_PING"));
    EXPECT_EQ(log, (Log{"c", "a"}));
}

TEST_F(NotificationDistributor, NestedSameNameDeliverySkipsTheRemainingLowerRegistrations)
{
    const auto [a, b, c] = PingReceivers({"a", "b", "c"});
    // The inner delivery calls c again. The flag is set before the nested Notify, so nesting stops
    // at one level instead of recursing without end.
    bool nested = false;
    c->action = [&](auto&, auto&)
    {
        if (!nested)
        {
            nested = true;
            source->Notify(Make(L"NID_PING"));
        }
    };
    source->Notify(Make(L"NID_PING"));
    // The inner delivery ran to index 0 and the pool's cursor stayed there: the outer one ends with c.
    EXPECT_EQ(log, (Log{"c", "c", "b", "a"}));
}

TEST_F(NotificationDistributor, LatestOnlyReceivesOnlyTheRecordedLatest)
{
    const RCPtr<Recorder> a = Recorder::Create(log, "a");
    a->Register(source, L"NID_SET_STATUS_TEXT", NotificationFlagLatestOnly);
    // Notify is called directly, without the queue's Post, which is what records a notification as
    // a registration's latest. The receiver is therefore skipped, yet the result is still S_OK
    // because a registration exists.
    EXPECT_EQ(source->Notify(Make(L"NID_SET_STATUS_TEXT")), VOSK_S_OK);
    EXPECT_TRUE(log.empty());
    a->UnregisterAll();
}

TEST(NotificationClient, LastOutsideReleaseFreesARegisteredClient)
{
    Log log;
    bool destroyed = false;
    const RCPtr<Distributor> first = Distributor::Create();
    const RCPtr<Distributor> second = Distributor::Create();
    {
        // This is the one outside reference. The three registrations refer to the client as well,
        // but they must not keep it alive once the scope ends.
        const RCPtr<Recorder> a = Recorder::Create(log, "a", &destroyed);
        a->Register(first, L"NID_ONE", 0);
        a->Register(first, L"NID_TWO", 0);
        a->Register(second, L"NID_ONE", 0);
        EXPECT_EQ(a->GetRegistrationCount(), 3);
        // Distributors are counted here, not registrations: two names on first and one on second
        // make 3 registrations but 2 active distributors.
        EXPECT_EQ(ActiveNotificationDistributors.GetCount(), 2);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(first->GetRegistrationCount(), 0);
    EXPECT_EQ(second->GetRegistrationCount(), 0);
    // The remaining reference is the local variable first.
    EXPECT_EQ(first->GetRefCount(), 1) << "the registrations' references to the distributor went too";
    EXPECT_EQ(ActiveNotificationDistributors.GetCount(), 0);
}

TEST_F(NotificationDistributor, DetachAllClientsUnregistersEveryone)
{
    const RCPtr<Recorder> a = Recorder::Create(log, "a");
    const RCPtr<Recorder> b = Recorder::Create(log, "b");
    a->Register(source, L"NID_ONE", 0);
    b->Register(source, L"NID_ONE", 0);
    // b is registered under two names, so detaching has to visit more than one name and give back
    // both of b's internal references.
    b->Register(source, L"NID_TWO", 0);
    EXPECT_EQ(source->DetachAllClients(), VOSK_S_OK);
    EXPECT_EQ(source->GetRegistrationCount(), 0);
    EXPECT_EQ(a->GetRegistrationCount(), 0);
    EXPECT_EQ(b->GetRegistrationCount(), 0);
    EXPECT_EQ(b->GetInternalRefCount(), 0);
}

// A client that passes what it receives to its handler, which looks up the member bound to that
// distributor and name and returns its result, or 0 when none is bound.
class View : public LNotificationClient
{
public:
    static RCPtr<View> Create() { return RCPtr<View>(new View()); }

    std::int32_t Receive(const ConstRCPtr<LNotificationDistributor>& distributor,
                         const RCPtr<LNotification>& notification) override
    {
        return handler->Dispatch(distributor, notification);
    }

    std::int32_t OnFirst(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        log.push_back("first");
        return 1;
    }
    std::int32_t OnSecond(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        log.push_back("second");
        return 2;
    }

    // The handler's constructor just stores the pointer, so passing this during construction is
    // fine. It is a plain pointer, not a counted one, so view and handler do not keep each other
    // alive.
    ConstRCPtr<LNotificationHandler<View>> handler = LNotificationHandler<View>::Create(this);
    Log log;
};

TEST(NotificationHandler, KeepsTheFirstBindingOfAPair)
{
    const RCPtr<Distributor> source = Distributor::Create();
    const RCPtr<View> view = View::Create();
    EXPECT_EQ(view->handler->Register(&View::OnFirst, source, L"NID_SCROLL", 0), VOSK_S_OK);
    // This succeeds because the owner's registration is accepted, but the map's emplace leaves the
    // existing entry alone. The owner is registered once, so one Notify gives one call, to
    // OnFirst.
    EXPECT_EQ(view->handler->Register(&View::OnSecond, source, L"NID_SCROLL", 0), VOSK_S_OK);
    EXPECT_EQ(view->handler->Register(&View::OnSecond, source, L"", 0), VOSK_E_FAIL);
    EXPECT_EQ(view->handler->Register(&View::OnSecond, RCPtr<Distributor>(), L"NID_SCROLL", 0),
              VOSK_E_INVALIDARG);
    source->Notify(Make(L"NID_SCROLL"));
    EXPECT_EQ(view->log, (Log{"first"}));
    EXPECT_EQ(view->handler->Dispatch(source, Make(L"NID_OTHER")), 0);
    view->UnregisterAll();
}

TEST(NotificationHandler, DisablerTakesTheBindingOutForItsScope)
{
    const RCPtr<Distributor> source = Distributor::Create();
    const RCPtr<View> view = View::Create();
    view->handler->Register(&View::OnSecond, source, L"NID_SCROLL", 4);
    {
        // The constructor saves the member and the flags (4), then removes both registration and
        // binding; the destructor puts them back. In between the name has no receivers, hence
        // S_FALSE.
        CAutoNotificationDisabler<View> disabler(view->handler, source, L"NID_SCROLL");
        EXPECT_EQ(source->Notify(Make(L"NID_SCROLL")), VOSK_S_FALSE);
    }
    source->Notify(Make(L"NID_SCROLL"));
    EXPECT_EQ(view->log, (Log{"second"}));
    std::uint32_t flags = 0;
    EXPECT_EQ(source->GetClientFlags(view, L"NID_SCROLL", flags), VOSK_S_OK);
    EXPECT_EQ(flags, 4u);

    try
    {
        // Nothing is bound to this name, so the lookup fails and the constructor throws. Its
        // destructor then does not run, so nothing gets registered for the name.
        CAutoNotificationDisabler<View> unbound(view->handler, source, L"NID_UNBOUND");
        FAIL() << "no exception";
    }
    catch (const FailedResultException& error)
    {
        // rfind with position 0 can match at the start alone, which makes this a prefix test. The
        // rest of the class name, including the unnamed namespace around View, is left uncompared.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Failed Result : VOSKRESULT = 80004005 : "
                             "Vosk::CAutoNotificationDisabler<class Vosk::",
                             0),
                  0u)
            << error.what();
    }
    view->UnregisterAll();
}

} // namespace
} // namespace Vosk
