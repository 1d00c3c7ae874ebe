/*
 * Exercises the ring queue where its index arithmetic is delicate: growth while full, the first
 * use without slots, removal from an empty queue, and destruction with elements inside. The items
 * carry plain numbers, so the order can be checked by draining the queue into a vector.
 */
#include "foundation/RCPtrQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vosk
{
namespace
{

class Item : public virtual LRefCountedObject
{
public:
    explicit Item(int value) : value(value) {}
    int value;
};

// A new Item has count 0; the returned pointer takes it to 1 and owns it.
RCPtr<Item> MakeItem(int value)
{
    return RCPtr<Item>(new Item(value));
}

std::vector<int> Drain(RCPtrQueue<Item, 256>& queue)
{
    std::vector<int> values;
    while (queue.GetCount() > 0)
    {
        // The pointer returned by Dequeue lives until the end of the statement, so value is copied
        // before the item can be released.
        values.push_back(queue.Dequeue()->value);
    }
    return values;
}

TEST(RCPtrQueue, GrowsByOneSlotWhenFullAndKeepsTheOrder)
{
    // read index before and after a wrap-around at the moment the ring grows
    for (const int consumedFirst : {0, 100, 250})
    {
        Mutex lock;
        RCPtrQueue<Item, 256> queue(&lock, 256);
        std::vector<int> expected;
        // Each pair moves both indices on by one without growing the ring. From 0, the 255 items
        // leave write at 255, above read. From 100, write wraps to 99, below read at 100, so both
        // cases of the growth step are run.
        for (int i = 0; i < consumedFirst; ++i)
        {
            queue.Enqueue(MakeItem(-1));
            queue.Dequeue();
        }
        for (int i = 0; i < 255; ++i)
        {
            queue.Enqueue(MakeItem(i));
            expected.push_back(i);
        }
        EXPECT_EQ(queue.GetCapacity(), 256u);
        queue.Enqueue(MakeItem(255));
        expected.push_back(255);
        EXPECT_EQ(queue.GetCapacity(), 257u);
        queue.Enqueue(MakeItem(256));
        expected.push_back(256);
        EXPECT_EQ(queue.GetCapacity(), 258u);
        EXPECT_EQ(queue.GetCount(), 257);
        EXPECT_EQ(Drain(queue), expected) << "after " << consumedFirst << " consumed";
    }
}

TEST(RCPtrQueue, WithoutSlotsMakesTwoOnFirstUse)
{
    RCPtrQueue<Item, 256> queue(nullptr, 0);
    EXPECT_EQ(queue.GetCount(), 0);
    queue.Enqueue(MakeItem(7));
    EXPECT_EQ(queue.GetCapacity(), 2u);
    // One element already fills two slots, since one slot stays free, so this call grows the ring
    // to 3.
    queue.Enqueue(MakeItem(8));
    EXPECT_EQ(queue.GetCapacity(), 3u);
    EXPECT_EQ(Drain(queue), (std::vector<int>{7, 8}));
}

TEST(RCPtrQueue, DequeueOnEmptyRaisesAndChangesNothing)
{
    RCPtrQueue<Item, 256> queue(nullptr, 4);
    queue.Enqueue(MakeItem(1));
    queue.Dequeue();
    try
    {
        queue.Dequeue();
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        // Searching backwards from position 0 can match only at the start of the text.
        EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Vosk::RCPtrQueue<", 0), 0u)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("::Dequeue : framework\\foundation\\RCPtrQueue : Line "),
                  std::string::npos)
            << error.what();
    }
    queue.Enqueue(MakeItem(2));
    EXPECT_EQ(queue.GetCount(), 1);
    EXPECT_EQ(queue.Dequeue()->value, 2);
}

TEST(RCPtrQueue, ReleasesWhatItStillHolds)
{
    RCPtr<Item> item = MakeItem(3);
    {
        RCPtrQueue<Item, 256> queue(nullptr, 256);
        queue.Enqueue(item);
        // One reference is the test's and one is the slot's; destroying the queue must give back
        // only the latter.
        EXPECT_EQ(item->GetRefCount(), 2);
    }
    EXPECT_EQ(item->GetRefCount(), 1);
}

} // namespace
} // namespace Vosk
