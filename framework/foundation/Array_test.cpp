/*
 * Pins down the return values, error behaviour and element order of the array classes: Array,
 * ArrayBuffer and the reference-holding RCPtrArray and ConstRCPtrArray. They answer the same
 * mistake differently, by an error code, an exception or an empty reference, and callers depend on
 * which. The reference tests store LItem objects, whose destructor counts into an int of the test,
 * so a lost or surplus reference shows up as a wrong count.
 */
#include "foundation/Array.h"
#include "foundation/RCPtrArray.h"

#include <gtest/gtest.h>

#include <string>

namespace Vosk
{

// Stands outside the unnamed namespace; the error texts checked below contain its name as
// Vosk::LItem.
class LItem : public virtual LRefCountedObject
{
public:
    explicit LItem(int value, int* destroyed = nullptr) : value(value), m_destroyed(destroyed) {}
    ~LItem() override
    {
        if (m_destroyed != nullptr)
        {
            ++*m_destroyed;
        }
    }
    int value;

private:
    // Not owned and may be null; the int must outlive the item, because the destructor writes to
    // it.
    int* m_destroyed;
};

namespace
{

template <class A> std::vector<int> Values(const A& array)
{
    std::vector<int> values;
    for (std::int32_t i = 0; i < array.GetCount(); ++i)
    {
        values.push_back(static_cast<int>(array.GetAt(i)));
    }
    return values;
}

TEST(Array, VectorArrayAnswers)
{
    Array<int> a;
    EXPECT_EQ(2147483647, a.GetMaxCount());
    EXPECT_EQ(nullptr, a.GetData());
    EXPECT_EQ(0, a.Add(5));
    EXPECT_EQ(0, a.Insert(0, 3));
    EXPECT_EQ(2, a.Insert(2, 9));
    // With 3 elements, index 3 would still append; 4 would leave a gap.
    EXPECT_EQ(VOSK_E_INVALIDARG, a.Insert(4, 1));
    EXPECT_EQ((std::vector<int>{3, 5, 9}), Values(a));
    // Index 3 is refused at count 3 even though nothing is to be removed; ArrayBuffer below
    // accepts the same call at its end.
    EXPECT_EQ(VOSK_E_INVALIDARG, a.RemoveAt(3, 0));
    EXPECT_EQ(VOSK_E_INVALIDARG, a.RemoveAt(1, 3));
    // Opens two zero elements before index 1 and answers the new count, whereas Insert answered
    // the index.
    EXPECT_EQ(5, a.InsertAt(1, 2));
    EXPECT_EQ((std::vector<int>{3, 0, 0, 5, 9}), Values(a));
    int out = 0;
    EXPECT_EQ(4, a.RemoveItem(0, out));
    EXPECT_EQ(3, out);
    EXPECT_THROW(a.RemoveItem(4, out), std::out_of_range);
    EXPECT_THROW(a.GetAt(4), std::out_of_range);
    EXPECT_EQ(0, a.Swap(0, 3));
    EXPECT_EQ(VOSK_E_INVALIDARG, a.Swap(0, 4));
    EXPECT_EQ(1, a.IndexOf(0));
    EXPECT_EQ(-1, a.IndexOf(7));

    Array<int> b;
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    EXPECT_EQ(8, b.AppendItems(b)); // appending an array to itself doubles it
    EXPECT_EQ((std::vector<int>{9, 0, 5, 0, 9, 0, 5, 0}), Values(b));
    EXPECT_EQ(0, b.Clear());
    int last = 1;
    EXPECT_THROW(b.RemoveLast(last), std::out_of_range); // checked access of the vector
}

TEST(Array, IteratorsStayInRange)
{
    Array<int> a;
    for (int i = 0; i < 4; ++i)
    {
        a.Add(i * 10);
    }
    int sum = 0;
    for (auto it = a.Begin(); !(it == a.End()); ++it)
    {
        sum += *it;
    }
    EXPECT_EQ(60, sum);
    // Advance stops at either end instead of running past it.
    EXPECT_EQ(a.GetEndPointer(), a.Advance(a.GetFirstPointer(), 99));
    EXPECT_EQ(a.GetFirstPointer(), a.Advance(a.GetEndPointer(), -99));
}

TEST(Array, BufferArrayZeroFillsWhatItInserts)
{
    ArrayBuffer<std::uint32_t, 4, 1600> a;
    EXPECT_EQ(3, a.SetCount(3));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Values(a));
    a.GetAt(0) = 1;
    a.GetAt(1) = 2;
    a.GetAt(2) = 3;
    EXPECT_EQ(5, a.InsertAt(1, 2));
    EXPECT_EQ((std::vector<int>{1, 0, 0, 2, 3}), Values(a));
    EXPECT_EQ(6, a.Insert(6 - 1, 7)); // at the end: answers the new count
    EXPECT_EQ(VOSK_E_INVALIDARG, a.Insert(8, 7));
    EXPECT_EQ(6, a.RemoveAt(6, 0));
    EXPECT_EQ(4, a.RemoveAt(1, 2));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 7}), Values(a));
    EXPECT_EQ(VOSK_E_INVALIDARG, a.RemoveAt(3, 2));
    std::uint32_t out = 9;
    // Here a bad index gives an error code and leaves out at 9, where Array throws.
    EXPECT_EQ(VOSK_E_INVALIDARG, a.RemoveItem(4, out));
    EXPECT_EQ(9u, out);
    EXPECT_EQ(3, a.RemoveLast(out));
    EXPECT_EQ(7u, out);
}

TEST(RCPtrArray, ReferencesFollowTheSlots)
{
    // Declared before the array and the references, so it is still alive when the items they hold
    // are destroyed at the end of the test.
    int destroyed = 0;
    RCPtrArray<LItem, 1, 0> array;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(i, array.Add(RCPtr<LItem>(new LItem(i, &destroyed))));
    }
    EXPECT_EQ(1, array.GetAt(2)->GetRefCount() - 1); // the temporary of GetAt holds one more
    // The slots are now 0, empty, empty, 1, 2, 3; the swap below exchanges items 0 and 3.
    EXPECT_EQ(6, array.InsertAt(1, 2));
    EXPECT_TRUE(array.GetData()[1].IsNull());
    EXPECT_EQ(0, array.Swap(0, 5));
    EXPECT_EQ(3, array.GetAt(0)->value);

    RCPtr<LItem> out;
    EXPECT_EQ(5, array.RemoveItem(0, out));
    EXPECT_EQ(3, out->value);
    EXPECT_EQ(1, out->GetRefCount()); // the slot's reference moved into out

    // After the swap, item 0 sits in the last slot. Taking it leaves two empty slots and items 1
    // and 2 for SetCount(0) to release.
    ConstRCPtr<LItem> last;
    EXPECT_EQ(4, array.RemoveLast(last));
    EXPECT_EQ(0, last->value);
    EXPECT_EQ(0, array.SetCount(0));
    EXPECT_EQ(2, destroyed); // items 1 and 2; 0 and 3 are still held
    // Starts out holding an item to show that a failed RemoveLast empties the reference rather
    // than leaving it alone.
    ConstRCPtr<LItem> none(new LItem(7));
    EXPECT_EQ(VOSK_E_FAIL, array.RemoveLast(none));
    EXPECT_TRUE(none.IsNull());
}

TEST(RCPtrArray, ReadsOutsideTheElementsAnswerTheEmptyReference)
{
    RCPtrArray<LItem, 1, 0> array;
    EXPECT_TRUE(array.GetAt(0).IsNull()) << "empty";
    array.Add(RCPtr<LItem>(new LItem(1)));
    for (const std::int32_t index : {1, 2, 1000, -1})
        EXPECT_TRUE(array.GetAt(index).IsNull()) << index;
    EXPECT_EQ(1, array.GetAt(0)->value);
}

TEST(RCPtrArray, RemoveItemOutOfRangeNamesTheClass)
{
    RCPtrArray<LItem, 256, 256> array(2, 4);
    EXPECT_EQ(2, array.GetCount());
    RCPtr<LItem> out;
    try
    {
        array.RemoveItem(2, out);
        FAIL();
    }
    catch (const Exception<std::out_of_range>& e)
    {
        // Position 0 makes this a prefix test; the line number that follows stays unchecked, so
        // edits to the header do not break it.
        EXPECT_EQ(0u, std::string(e.what()).find(
                          "Out of Range : Vosk::RCPtrArray<class Vosk::LItem,256,256>::RemoveItem : "
                          "framework\\foundation\\RCPtrArray : Line "));
    }
    // The same object seen through its base interface: removing into a ConstRCPtr reports the
    // const class in the error text.
    IArray<ConstRCPtr<LItem>>& asConst = array;
    ConstRCPtr<LItem> constOut;
    try
    {
        asConst.RemoveItem(5, constOut);
        FAIL();
    }
    catch (const Exception<std::out_of_range>& e)
    {
        EXPECT_EQ(0u, std::string(e.what()).find(
                          "Out of Range : Vosk::ConstRCPtrArray<class Vosk::LItem,256,256>::RemoveItem : "));
    }
}

TEST(RCPtrArray, RemoveAtPastTheEndRemovesUpToTheEndThenThrows)
{
    int destroyed = 0;
    ConstRCPtrArray<LItem> array;
    for (int i = 0; i < 3; ++i)
    {
        array.Add(ConstRCPtr<LItem>(new LItem(i, &destroyed)));
    }
    // Items 1 and 2 are gone before the exception arrives, so a caller that catches it must not
    // assume an unchanged array.
    EXPECT_THROW(array.RemoveAt(1, 5), Exception<std::out_of_range>);
    EXPECT_EQ(1, array.GetCount());
    EXPECT_EQ(2, destroyed);
}

} // namespace
} // namespace Vosk
