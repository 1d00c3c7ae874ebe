// The class driver's property dispatch: which item answers, and the size rules applied before a handler runs.
#include "Automation.h"
#include "ObjectBag.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr GUID kSet = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kSet only in the last byte, so a lookup that compared less than the whole GUID
// would be caught.
constexpr GUID kOtherSet = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// Handlers are plain functions without a context argument, so what they saw is recorded in
// globals. SetUp resets only this counter; the two pointers keep the values of the last call.
int g_calls = 0;
PKSIDENTIFIER g_lastRequest = nullptr;
PVOID g_lastValue = nullptr;

// Leaves Information alone on purpose, so that the value preset by the dispatcher shows up in the
// tests.
NTSTATUS GetValue(PIRP, PKSIDENTIFIER request, PVOID value)
{
    ++g_calls;
    g_lastRequest = request;
    g_lastValue = value;
    *static_cast<ULONG*>(value) = 0x1234;
    return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER request, PVOID value)
{
    ++g_calls;
    g_lastRequest = request;
    g_lastValue = value;
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}

// Item 0 offers GET and SET, item 1 only GET with a longer request and 16 bytes of data, item 2
// only SET. No item has a support handler, so BASICSUPPORT takes the path that derives the access
// flags.
const KSPROPERTY_ITEM kItems[] = {
    DEFINE_KSPROPERTY_ITEM(0, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr, 0, nullptr,
                           nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(1, GetValue, sizeof(KSP_PIN), 16, nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(2, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr, 0, nullptr,
                           nullptr, 0),
};
const KSPROPERTY_SET kSets[] = {DEFINE_KSPROPERTY_SET(&kSet, SIZEOF_ARRAY(kItems), kItems, 0, nullptr)};
DEFINE_KSAUTOMATION_TABLE(kTable){DEFINE_KSAUTOMATION_PROPERTIES(kSets), DEFINE_KSAUTOMATION_METHODS_NULL,
                                  DEFINE_KSAUTOMATION_EVENTS_NULL};

class AutomationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls = 0;
        tables.Add(&kTable);
    }

    NTSTATUS Send(const GUID& set, ULONG id, ULONG flags, ULONG requestLength, ULONG valueLength)
    {
        request.Property.Set = set;
        request.Property.Id = id;
        request.Property.Flags = flags;
        // A junk value, so a passing check on Information proves that the dispatcher or a handler
        // wrote it.
        irp.IoStatus.Information = 0xDEAD;
        return tessel::ks::DispatchProperty(&irp, tables, &request.Property, requestLength, value,
                                            valueLength);
    }

    tessel::ks::AutomationTables tables;
    IRP irp{};
    // The largest request type used here. Tests vary only the length they claim, so the storage
    // behind it is always big enough.
    KSP_PIN request{};
    ULONG value[8] = {};
};

TEST_F(AutomationTest, RequestsThatNoItemAnswersAreNotFound)
{
    struct Case
    {
        const GUID* set;
        ULONG id;
        ULONG flags;
    } cases[] = {
        {&kOtherSet, 0, KSPROPERTY_TYPE_GET}, // unknown set
        {&kSet, 3, KSPROPERTY_TYPE_GET},      // unknown id in a known set
        {&kSet, 1, KSPROPERTY_TYPE_SET},      // the item offers no SET
        {&kSet, 2, KSPROPERTY_TYPE_GET},      // the item offers no GET
    };
    // The third case also claims a request shorter than item 1's MinProperty; expecting
    // STATUS_NOT_FOUND pins down that the missing handler is noticed first.
    for (const Case& c : cases)
        EXPECT_EQ(Send(*c.set, c.id, c.flags, sizeof(KSPROPERTY), sizeof(ULONG)), STATUS_NOT_FOUND);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(AutomationTest, ShortBuffersAreRefusedBeforeTheHandlerRuns)
{
    // Long enough for the common header but not for the KSP_PIN that item 1 demands.
    EXPECT_EQ(Send(kSet, 1, KSPROPERTY_TYPE_GET, sizeof(KSPROPERTY), 16), STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_GET, sizeof(KSPROPERTY) - 1, 4), STATUS_INVALID_BUFFER_SIZE);
    // One byte under MinData of 16. The next cases do the same for SET, where even a length of 0
    // is an error and not a size query.
    EXPECT_EQ(Send(kSet, 1, KSPROPERTY_TYPE_GET, sizeof(KSP_PIN), 15), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 3), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 0), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(AutomationTest, GetWithoutValueBufferAsksForTheSize)
{
    EXPECT_EQ(Send(kSet, 1, KSPROPERTY_TYPE_GET, sizeof(KSP_PIN), 0), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(irp.IoStatus.Information, 16u);
    EXPECT_EQ(g_calls, 0);
}

TEST_F(AutomationTest, HandlersGetTheRequestAndValueAndAGetReportsMinData)
{
    EXPECT_EQ(Send(kSet, 1, KSPROPERTY_TYPE_GET, sizeof(KSP_PIN), 32), STATUS_SUCCESS);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_lastRequest, &request.Property);
    EXPECT_EQ(g_lastValue, value);
    EXPECT_EQ(value[0], 0x1234u);
    // MinData, not the 32 bytes offered: the buffer's size does not leak into the result.
    EXPECT_EQ(irp.IoStatus.Information, 16u);

    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 4), STATUS_SUCCESS);
    EXPECT_EQ(g_calls, 2);
    // SetValue stores this 0 itself, so the check does not tell it apart from the dispatcher's
    // initial 0.
    EXPECT_EQ(irp.IoStatus.Information, 0u);
}

TEST_F(AutomationTest, SupportQueries)
{
    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_SETSUPPORT, sizeof(KSPROPERTY), 0), STATUS_SUCCESS);
    EXPECT_EQ(Send(kSet, 2, KSPROPERTY_TYPE_BASICSUPPORT, sizeof(KSPROPERTY), 4), STATUS_SUCCESS);
    // Item 2 has only a SET handler, so the GET bit must be absent.
    EXPECT_EQ(value[0], static_cast<ULONG>(KSPROPERTY_TYPE_SET));
    // Two kinds at once are not a valid request, even though item 0 supports each of them alone.
    EXPECT_EQ(Send(kSet, 0, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, sizeof(KSPROPERTY), 4),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(g_calls, 0);
}

std::vector<int> g_freed;

// The bag is filled with a, b, b, c, and c is taken out again. Leaving the scope destroys the bag,
// which frees b and then a, so the record reads 2, 1.
TEST(ObjectBagTest, FreesItemsNewestFirstOnceEach)
{
    g_freed.clear();
    static int a = 1, b = 2, c = 3;
    {
        tessel::ks::ObjectBag bag;
        // The lambda captures nothing, so it converts to a plain function pointer; that is why
        // g_freed lives at namespace scope.
        auto record = [](PVOID item) { g_freed.push_back(*static_cast<int*>(item)); };
        EXPECT_EQ(bag.Add(&a, record), STATUS_SUCCESS);
        EXPECT_EQ(bag.Add(&b, record), STATUS_SUCCESS);
        EXPECT_EQ(bag.Add(&b, record), STATUS_SUCCESS); // kept once
        EXPECT_EQ(bag.Add(&c, record), STATUS_SUCCESS);
        EXPECT_EQ(bag.Remove(&c, false), 1u); // taken out without being freed
        // A second removal finds nothing, and the returned count says so.
        EXPECT_EQ(bag.Remove(&c, false), 0u);
    }
    EXPECT_EQ(g_freed, (std::vector<int>{2, 1}));
}

} // namespace
