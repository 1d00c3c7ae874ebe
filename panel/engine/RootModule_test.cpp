// The engine's root module and its parameter cache, with the communication interface over the scripted client
// library: where values from the device go, what is cached and sent on, and how changes reach the device.
#include "ParamCache.h"
#include "RootModule.h"
#include "testing/ScriptedLibrary.h"
#include "testing/ParamLiterals.h"

#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <WaitFor.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using Vosk::ParamDescriptor;
using Vosk::Variant;

Variant Values(std::initializer_list<Variant> elements)
{
    return List(elements);
}

// [value, id, qualifier]
Variant Element(const Variant& value, std::int32_t id, const Variant& qualifier = Variant())
{
    return Vosk::ParamValues::MakeElement(id, qualifier, value);
}

// A root that counts the connection reports that reach its tree.
class CountingRoot : public LRootModule
{
public:
    // The constructor is private, so roots are made here. The children are created once the root
    // is fully built and held by a reference.
    static Vosk::RCPtr<CountingRoot> Create(bool offline)
    {
        const Vosk::RCPtr<CountingRoot> root(new CountingRoot(offline));
        root->CreateChildren();
        return root;
    }
    void OnDeviceConnected() override
    {
        // Counted before the base class passes the report on, which still has to happen for the
        // rest of the tree to hear of it.
        ++connectedReports;
        LRootModule::OnDeviceConnected();
    }

    // Atomic because the last test has the interface's worker raise it while the test thread polls
    // it.
    std::atomic<int> connectedReports{0};

private:
    explicit CountingRoot(bool offline) : LRootModule(offline) {}
};

// The thread is kept with the value so that a test can tell a synchronous echo from a delivery by
// another thread.
struct Sent
{
    Vosk::ParamValue value;
    std::thread::id thread;
};

class RootModuleTest : public ::testing::Test
{
protected:
    // Every test calls this first, since m_root is null until then. The interface has to be
    // initialized before the root is given it, together with the cache and the function that
    // records what is sent on.
    void Start(bool offline)
    {
        ASSERT_TRUE(m_library.IsLoaded());
        ASSERT_EQ(m_communication->Initialize(), 0);
        m_root = CountingRoot::Create(offline);
        ASSERT_EQ(m_root->Initialize(&RootModuleTest::Record, this, m_cache, m_communication, 0), 0);
    }
    void TearDown() override
    {
        // The root goes before the interface it was given. Left to the destructor, the members
        // would go in reverse order, m_sent first, while the root still held the address of this
        // fixture.
        m_root = Vosk::RCPtr<CountingRoot>();
        m_communication = Vosk::RCPtr<LDeviceCommunicationInterface>();
    }

    static void Record(void* context, const Vosk::Array<Vosk::ParamValue>& values)
    {
        // Matches the `this` that Start passes as context; any other pointer there would make the
        // cast invalid.
        auto* test = static_cast<RootModuleTest*>(context);
        // A call may carry several values. They are stored one by one, so the size of m_sent
        // counts values and not calls.
        for (std::int32_t i = 0; i < values.GetCount(); ++i)
            test->m_sent.push_back({values.GetAt(i), std::this_thread::get_id()});
    }

    Variant Cached(std::int32_t id, const Variant& qualifier = Variant())
    {
        // The result code is dropped: an id without an entry shows up as an empty value, as
        // Cached(11) does.
        Variant value;
        m_root->GetCachedValue(value, Id(id, qualifier));
        return value;
    }

    tessel::registry::TemporaryRegistry m_registry;
    ScriptedLibrary m_library;
    Vosk::RCPtr<LDeviceCommunicationInterface> m_communication = LDeviceCommunicationInterface::Create();
    // Eleven entries make 0 to 10 the valid ids. Tests use 11 as the first id past the end.
    Vosk::RCPtr<LParamCache> m_cache = LParamCache::Create(11);
    Vosk::RCPtr<CountingRoot> m_root;
    // Filled without a lock. Most tests read it on the thread that wrote it, and the test with
    // worker deliveries waits on the atomic counter instead.
    std::vector<Sent> m_sent;
};

TEST_F(RootModuleTest, StartsWithTheDefaultsCachedAndNothingSent)
{
    Start(false);
    EXPECT_TRUE(Cached(4).Equals(Double(44100.0)));
    EXPECT_TRUE(Cached(2).Equals(Int32(256)));
    // Not every entry has a default: this one stays empty until the device reports a value.
    EXPECT_EQ(Cached(0).GetType(), Vosk::VariantEmpty);
    EXPECT_TRUE(m_sent.empty());
    Variant value;
    EXPECT_EQ(m_root->QueryParamValue(Id(8), value), 0);
    EXPECT_TRUE(value.Equals(Bool(true)));
    EXPECT_EQ(m_root->QueryParamValue(Id(11), value), Vosk::VOSK_E_FAIL);
    // The variable still held true from the query before, so a failed query clears its output and
    // does not leave it alone.
    EXPECT_EQ(value.GetType(), Vosk::VariantEmpty);
}

TEST_F(RootModuleTest, AConnectionReportTellsTheTreeAndIsSentOn)
{
    Start(false);
    EXPECT_EQ(m_root->OnParamValues(Values({Element(Bool(true), -2)})), 0);
    EXPECT_EQ(m_root->connectedReports, 1);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].value.id, -2);
    EXPECT_TRUE(m_sent[0].value.value.Equals(Bool(true)));
    // The same id with false is sent on like the first report, but OnDeviceConnected is not called
    // for it.
    m_root->OnParamValues(Values({Element(Bool(false), -2)}));
    EXPECT_EQ(m_root->connectedReports, 1) << "a disconnection is only sent on";
    EXPECT_EQ(m_sent.size(), 2u);
}

TEST_F(RootModuleTest, OnlyChangedValuesAreCachedAndSentOn)
{
    Start(false);
    m_root->OnParamValues(Values({Element(Double(44100.0), 4)}));
    EXPECT_TRUE(m_sent.empty()) << "the cached rate again";
    m_root->OnParamValues(Values({Element(Double(48000.0), 4)}));
    // Neither element gets through: the rate equals the one cached a line earlier, and the other
    // element is empty. The count stays at 1.
    m_root->OnParamValues(Values({Element(Double(48000.0), 4), Element(Variant(), 2)}));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].value.id, 4);
    EXPECT_TRUE(m_sent[0].value.value.Equals(Double(48000.0)));
    EXPECT_TRUE(Cached(4).Equals(Double(48000.0)));
    EXPECT_TRUE(Cached(2).Equals(Int32(256))) << "an empty value never overwrites";
}

TEST_F(RootModuleTest, UnreadableAndUnownedElementsAreSentOn)
{
    Start(false);
    m_root->OnParamValues(
        Values({List({Int32(5), Int32(3)}), Element(Int32(9), 11), Element(Int32(1), -200)}));
    // The first element has two items instead of three, so it is sent on as id -1 with an empty
    // value. Ids 11 and -200 have no cache entry and pass through unchanged.
    ASSERT_EQ(m_sent.size(), 3u);
    EXPECT_EQ(m_sent[0].value.id, -1);
    EXPECT_EQ(m_sent[0].value.value.GetType(), Vosk::VariantEmpty);
    EXPECT_EQ(m_sent[1].value.id, 11);
    EXPECT_EQ(m_sent[2].value.id, -200);
    // The broken element had 3 where the id belongs. The default range still being here shows that
    // it was not applied.
    EXPECT_TRUE(Cached(3).Equals(List({Int32(64), Int32(4096), Int32(32)})));
    EXPECT_EQ(m_root->OnParamValues(Int32(4)), 0) << "no list: nothing";
    EXPECT_EQ(m_sent.size(), 3u);
}

TEST_F(RootModuleTest, AQualifiedValueIsKeptInsideItsEntry)
{
    Start(false);
    m_root->OnParamValues(Values({Element(Double(96000.0), 4, Int32(1))}));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_TRUE(m_sent[0].value.qualifier.Equals(Int32(1)));
    EXPECT_TRUE(Cached(4, Int32(1)).Equals(Double(96000.0)));
    // The qualified value has turned the entry into a list, so reading the id without a qualifier
    // no longer gives the plain 44100.0.
    EXPECT_EQ(Cached(4).GetType(), Vosk::VariantList);
    m_root->OnParamValues(Values({Element(Double(96000.0), 4, Int32(1))}));
    // The comparison with the cached value is made per qualifier: the same rate for qualifier 1 is
    // not sent again.
    EXPECT_EQ(m_sent.size(), 1u);
    m_root->OnParamValues(Values({Element(Double(88200.0), 4, Int32(2))}));
    EXPECT_TRUE(Cached(4, Int32(1)).Equals(Double(96000.0)));
    // A second qualifier is added beside the first and replaces nothing.
    EXPECT_TRUE(Cached(4, Int32(2)).Equals(Double(88200.0)));
}

TEST_F(RootModuleTest, TheCacheEndsAtItsLastEntry)
{
    Start(false);
    EXPECT_EQ(m_root->SetCachedValue(Id(11), Int32(1)), -1);
    EXPECT_EQ(m_root->SetCachedValue(Id(-1), Int32(1)), -1);
    // The last valid id, one below the size given to LParamCache::Create.
    EXPECT_EQ(m_root->SetCachedValue(Id(10), Bool(true)), 0);
    EXPECT_EQ(Cached(11).GetType(), Vosk::VariantEmpty);
    EXPECT_EQ(m_cache->SetValue(Id(11), Int32(1), false), -1);
    Variant value;
    EXPECT_EQ(m_cache->GetValue(Id(11), value), -1);
    EXPECT_EQ(m_cache->OnValueChanged(0, value), Vosk::VOSK_E_NOTIMPL);
}

TEST_F(RootModuleTest, OfflineAChangeStaysInTheCache)
{
    Start(true);
    // Offline the change succeeds without a device: it is cached and sent on, and the library is
    // never called.
    EXPECT_EQ(m_root->ChangeParamValue(Id(4), Double(96000.0)), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 0);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_TRUE(m_sent[0].value.value.Equals(Double(96000.0)));
    Variant value;
    EXPECT_EQ(m_root->QueryParamValue(Id(4), value), 0);
    EXPECT_TRUE(value.Equals(Double(96000.0)));
}

TEST_F(RootModuleTest, AChangeGoesToTheDeviceAfterTheCache)
{
    Start(false);
    EXPECT_EQ(m_root->ChangeParamValue(Id(4), Double(48000.0)), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 1);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_TRUE(Cached(4).Equals(Double(48000.0)));
    EXPECT_EQ(m_root->ChangeParamValue(Id(-8), Double(1.0)), 0)
        << "a communication pseudo id: the device alone";
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 2);
    // Still the one value from the rate change: id -8 is neither cached nor sent on.
    EXPECT_EQ(m_sent.size(), 1u);
}

TEST_F(RootModuleTest, ARefusedChangePutsBackWhatTheDeviceHas)
{
    Start(false);
    m_library.Answer("ZDCI_SetParamValue", -6);
    EXPECT_EQ(m_root->ChangeParamValue(Id(4), Double(32000.0)), -6);
    EXPECT_TRUE(Cached(4).Equals(Double(44100.0)));
    // First the new rate, sent before the device was asked, then the old one after the answer -6.
    // The cache goes the same way, from 44100.0 to 32000.0 and back.
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_TRUE(m_sent[0].value.value.Equals(Double(32000.0)));
    EXPECT_EQ(m_sent[1].value.id, 4);
    EXPECT_TRUE(m_sent[1].value.value.Equals(Double(44100.0))) << "the views follow the device again";
    // A refused value equal to the cached one changes nothing and sends nothing.
    EXPECT_EQ(m_root->ChangeParamValue(Id(4), Double(44100.0)), -6);
    // The device was asked, as the -6 shows, but the cached value never moved, so there was
    // nothing to send or to put back.
    EXPECT_EQ(m_sent.size(), 2u);
}

TEST_F(RootModuleTest, TheLocalEchoComesBackOnTheSameThread)
{
    Start(false);
    Variant value;
    value.SetInt64(96000);
    EXPECT_EQ(m_root->ChangeParamValue(Id(-4), value), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 0);
    // Checked without waiting: the echo, a list of the value and true, is recorded before
    // ChangeParamValue returns.
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].value.id, -4);
    EXPECT_TRUE(m_sent[0].value.value.Equals(List({value, Bool(true)})));
    EXPECT_EQ(m_sent[0].thread, std::this_thread::get_id());
}

TEST_F(RootModuleTest, NegativeIdsAreReadFromTheInterface)
{
    Start(false);
    Variant value;
    // Negative ids have no cache entry, so the query has to go to the library.
    EXPECT_EQ(m_root->QueryParamValue(Id(-244), value), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_GetParamValue"), 1);
}

TEST_F(RootModuleTest, AConnectAsksForEveryParameterAndAFailureGoesOffline)
{
    Start(false);
    EXPECT_EQ(m_root->ConnectDevice(Int32(1)), 0);
    EXPECT_FALSE(m_root->IsOffline());
    // A connect first drops whatever connection there may be, even on the very first call.
    EXPECT_EQ(m_library.Calls("ZDCI_DisconnectDevice"), 1);
    EXPECT_EQ(m_library.Calls("ZDCI_RequestParamRanges"), 1);
    EXPECT_EQ(m_library.Calls("ZDCI_RequestParamValues"), 1) << "the device property";

    m_library.Answer("ZDCI_ConnectDevice", -3);
    EXPECT_EQ(m_root->ConnectDevice(Int32(1)), -3);
    EXPECT_TRUE(m_root->IsOffline());
    // Still the one request from the first connect: after a failed one nothing is asked for.
    EXPECT_EQ(m_library.Calls("ZDCI_RequestParamRanges"), 1);
    // The 0 comes from the cache alone, as in a root started offline; the count below shows that
    // the device never saw the change.
    EXPECT_EQ(m_root->ChangeParamValue(Id(2), Int32(512)), 0);
    EXPECT_EQ(m_library.Calls("ZDCI_SetParamValue"), 0);

    // Results that the library delivers reach the root through the interface's worker.
    m_library.Answer("ZDCI_ConnectDevice", 0);
    ASSERT_EQ(m_root->ConnectDevice(Int32(1)), 0);
    ASSERT_TRUE(m_library.Deliver(Values({Element(Bool(true), -2)})));
    // The report arrives on the worker's thread, so the test has to wait for it, unlike the tests
    // that call OnParamValues directly.
    EXPECT_TRUE(tessel::WaitFor([&] { return m_root->connectedReports.load() == 1; }));
    // Delivery is switched off while the root still exists, before TearDown lets go of it and of
    // the interface.
    m_root->DisableDelivery();
    EXPECT_EQ(m_root->connectedReports, 1);
}

} // namespace
