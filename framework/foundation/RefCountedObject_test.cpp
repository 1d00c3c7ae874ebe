/*
 * Tests the reference counts of shared objects together with the smart pointers that drive them.
 * Small probe classes report their destruction through an int owned by the test, which stays
 * readable after the object is gone. The first tests cover internal references and the base class
 * defaults, the next ones assignment, casts and private copies, and the last one counting from
 * several threads.
 */
#include "foundation/RefCountedObject.h"

#include "foundation/Buffer.h"
#include "foundation/RCPtr.h"
#include "foundation/StringT.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Vosk
{

// The probe classes stand outside the unnamed namespace because some tests compare their type
// names in full, as in "class Vosk::LProbe". LProbe does not override CreateCopy, so any attempt
// to unshare it throws.
class LProbe : public virtual LRefCountedObject
{
public:
    explicit LProbe(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~LProbe() override
    {
        if (m_destroyed != nullptr)
        {
            ++*m_destroyed;
        }
    }

private:
    int* m_destroyed;
};

class LOtherProbe : public virtual LRefCountedObject
{
};

// Copies itself as another class.
class LNotAProbeCopy : public virtual LRefCountedObject
{
public:
    void CreateCopy(ConstRCPtr<LRefCountedObject>& copy) const override
    {
        copy = ConstRCPtr<LRefCountedObject>(new LOtherProbe);
    }
};

// A template with a class as argument, so that the error text of a failed Unshare shows how nested
// type names are spelled.
template <class T> class LNotificationHandler : public LNotAProbeCopy
{
};
class LComboBox
{
};

namespace
{

// Holds internal references on itself, as a distributor's registrations of a client do; reports at its
// destruction how often its internal references were dropped.
class LHolderOfInternal : public virtual LRefCountedObject
{
public:
    explicit LHolderOfInternal(int* dropCallsAtDestruction) : m_report(dropCallsAtDestruction) {}
    // The report is written only here, so a test that starts it at -1 can tell a living object
    // from a destroyed one.
    ~LHolderOfInternal() override { *m_report = m_dropCalls; }

    // Takes the references first and counts them as internal afterwards, so the internal count
    // does not run ahead of the total.
    void HoldInternal(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_held.emplace_back(this);
        }
        AdjustInternalReferences(count);
    }

    // Called from Release while the caller's reference still counts. With two held references the
    // total goes from 3 to 4 through self, to 2 when the vector is cleared, and to 1 when self
    // ends. The internal count must fall by exactly the number held, or the comparison in Release
    // no longer fits.
    VOSKRESULT ReleaseInternalReferences() override
    {
        ++m_dropCalls;
        AdjustInternalReferences(-static_cast<std::int32_t>(m_held.size()));
        const ConstRCPtr<LRefCountedObject> self(this); // the protocol's temporary reference
        m_held.clear();                                 // nested releases only decrement
        return LRefCountedObject::ReleaseInternalReferences();
    }

private:
    int* m_report;
    int m_dropCalls = 0;
    std::vector<ConstRCPtr<LRefCountedObject>> m_held;
};

TEST(RefCountedObject, ReleaseWithInternalReferencesBreaksTheCycle)
{
    int dropCalls = -1;
    auto* object = new LHolderOfInternal(&dropCalls);
    ConstRCPtr<LHolderOfInternal> owner(object);
    object->HoldInternal(2);
    ASSERT_EQ(3, object->GetRefCount());
    // Assigning null releases the only outside reference: total 3 equals internal 2 plus 1, so the
    // object drops its own references and is deleted instead of keeping itself alive.
    owner = ConstRCPtr<LHolderOfInternal>::Null;
    EXPECT_EQ(1, dropCalls); // destroyed, having dropped its internal references once
}

TEST(RefCountedObject, ReleaseBySecondHolderOnlyDecrements)
{
    int dropCalls = -1;
    auto* object = new LHolderOfInternal(&dropCalls);
    ConstRCPtr<LHolderOfInternal> owner(object);
    object->HoldInternal(1);
    {
        const ConstRCPtr<LHolderOfInternal> second(owner);
        // The three are owner, second and one internal reference. When second goes, 3 differs from
        // 1 + 1, so nothing is dropped. When owner goes, 2 equals 1 + 1 and the drop runs.
        ASSERT_EQ(3, object->GetRefCount());
    }
    EXPECT_EQ(2, object->GetRefCount());
    EXPECT_EQ(-1, dropCalls); // alive
    owner = ConstRCPtr<LHolderOfInternal>::Null;
    EXPECT_EQ(1, dropCalls);
}

TEST(RefCountedObject, DefaultReleaseInternalReferences)
{
    ConstRCPtr<LProbe> p(new LProbe);
    // ConstRCPtr gives const access only, while the methods under test are not const.
    auto* object = const_cast<LProbe*>(p.Get());
    EXPECT_EQ(VOSK_S_OK, object->ReleaseInternalReferences());
    ConstRCPtr<LProbe> q(p);
    EXPECT_EQ(VOSK_E_FAIL, object->ReleaseInternalReferences());
    q = ConstRCPtr<LProbe>();
    // The total is back at 1, so the failure now comes from the internal count alone.
    object->AdjustInternalReferences(1);
    EXPECT_EQ(VOSK_E_FAIL, object->ReleaseInternalReferences());
    object->AdjustInternalReferences(-1);
}

TEST(RefCountedObject, AdjustInternalReferencesReturnsThePreviousCount)
{
    ConstRCPtr<LProbe> p(new LProbe);
    auto* object = const_cast<LProbe*>(p.Get());
    EXPECT_EQ(0, object->AdjustInternalReferences(1));
    EXPECT_EQ(1, object->AdjustInternalReferences(1));
    // The answer is the count before the change, also for a negative delta: 2 is returned and 0
    // remains.
    EXPECT_EQ(2, object->AdjustInternalReferences(-2));
    EXPECT_EQ(0, object->GetInternalRefCount());
}

TEST(RefCountedObject, SetUnshareable)
{
    ConstRCPtr<LProbe> p(new LProbe);
    auto* object = const_cast<LProbe*>(p.Get());
    object->SetUnshareable(true);
    EXPECT_FALSE(object->IsShareable());
    // The flag must be cleared before q is made. Copying a pointer to an unshareable LProbe would
    // try to unshare it, and its CreateCopy throws.
    object->SetUnshareable(false);
    {
        ConstRCPtr<LProbe> q(p);
        try
        {
            object->SetUnshareable(true);
            FAIL();
        }
        catch (const Exception<std::runtime_error>& e)
        {
            const std::string text = e.what();
            EXPECT_EQ(0u, text.find("Runtime Error : Vosk::LRefCountedObject::SetUnshareable : "
                                    "framework\\foundation\\RefCountedObject : Line "));
        }
        // The count is tested before the flag is stored, so a refused call leaves the object
        // shareable.
        EXPECT_TRUE(object->IsShareable());
        // Clearing the flag is allowed with two holders; only setting it checks the count.
        object->SetUnshareable(false);
    }
}

TEST(RefCountedObject, ToStringUndoAndCreateCopy)
{
    ConstRCPtr<LProbe> p(new LProbe);
    EXPECT_TRUE(p->ToString().Equals(L"class Vosk::LProbe"));
    auto* object = const_cast<LProbe*>(p.Get());
    try
    {
        object->Undo();
        FAIL();
    }
    catch (const Exception<std::logic_error>& e)
    {
        // Position 0 means the text starts this way: the kind of error, the message, then the
        // place that raised it.
        EXPECT_EQ(0u,
                  std::string(e.what()).find("Logic Error : Undo() not implemented for RefCountedObject : "
                                             "Vosk::LRefCountedObject::Undo : "));
    }
    ConstRCPtr<LRefCountedObject> copy;
    EXPECT_THROW(p->CreateCopy(copy), Exception<std::logic_error>);
}

TEST(RCPtr, AssignmentAndCasts)
{
    ConstRCPtr<LProbe> p(new LProbe);
    const LProbe* object = p.Get();
    ConstRCPtr<LProbe> q(p);
    q = p; // the same object: no count change
    EXPECT_EQ(2, object->GetRefCount());
    const ConstRCPtr<LRefCountedObject> base(p);
    EXPECT_EQ(3, object->GetRefCount());
    EXPECT_TRUE(ConstRCPtr<LOtherProbe>::CastFrom(base).IsNull());
    // A failed cast yields a null pointer and takes no reference.
    EXPECT_EQ(3, object->GetRefCount());
    const ConstRCPtr<LProbe> back = ConstRCPtr<LProbe>::CastFrom(base);
    EXPECT_EQ(object, back.Get());
    q = ConstRCPtr<LProbe>::Null;
    // The holders left are p, base and back; q has given its reference up.
    EXPECT_EQ(3, object->GetRefCount());
    ConstRCPtr<LOtherProbe> other;
    other.CastAssign(base);
    EXPECT_TRUE(other.IsNull());
}

TEST(RCPtr, UnshareableObjectIsCopiedOnAcquire)
{
    RCPtr<LIBuffer> buffer = LWideStringBuffer::Create(8);
    std::memcpy(buffer->GetData(), "abcdefgh", 8);
    buffer->SetUnshareable(true); // count 1: the first pointer keeps it
    EXPECT_EQ(1, buffer->GetRefCount());

    // The copy first raises the count to 2, finds the object unshareable and takes a copy through
    // CreateCopy. Switching to that copy releases the original, which is back at 1.
    const ConstRCPtr<LIBuffer> copy(buffer);
    EXPECT_NE(buffer.Get(), copy.Get());
    EXPECT_EQ(1, copy->GetRefCount());
    EXPECT_EQ(1, buffer->GetRefCount());
    EXPECT_EQ(0, std::memcmp(copy->GetData(), "abcdefgh", 8));
}

TEST(RCPtr, NewUnshareableObjectIsTakenByItsFirstPointer)
{
    auto* probe = new LProbe;
    probe->SetUnshareable(true); // count 0
    // Acquiring raises the count from 0 to 1. Unshare is called but returns at once, since nobody
    // else holds the object.
    const ConstRCPtr<LProbe> first(probe);
    EXPECT_EQ(probe, first.Get());
    EXPECT_EQ(1, probe->GetRefCount());
}

TEST(RCPtr, UnshareOfSharedObjects)
{
    RCPtr<LIBuffer> buffer = LWideStringBuffer::Create(4);
    ConstRCPtr<LIBuffer> a(buffer);
    // An explicit call separates the pointer even though the buffer is marked shareable.
    a.Unshare();
    EXPECT_NE(buffer.Get(), a.Get());
    EXPECT_EQ(1, buffer->GetRefCount());
    a.Unshare(); // count 1: nothing
    EXPECT_EQ(1, a->GetRefCount());

    ConstRCPtr<LProbe> p(new LProbe);
    ConstRCPtr<LProbe> q(p);
    // The base CreateCopy throws before the pointer is replaced, which is why q still holds the
    // object.
    EXPECT_THROW(q.Unshare(), Exception<std::logic_error>);
    EXPECT_EQ(p.Get(), q.Get()); // kept the shared object
}

TEST(RCPtr, UnshareToAnotherClassThrowsNamingThePointer)
{
    ConstRCPtr<LNotificationHandler<LComboBox>> p(new LNotificationHandler<LComboBox>);
    ConstRCPtr<LNotificationHandler<LComboBox>> q(p);
    try
    {
        q.Unshare();
        FAIL();
    }
    catch (const Exception<std::logic_error>& e)
    {
        EXPECT_EQ(0u,
                  std::string(e.what()).find(
                      "Logic Error : class Vosk::LNotificationHandler<class Vosk::LComboBox> : "
                      "Vosk::ConstRCPtr<class Vosk::LNotificationHandler<class Vosk::LComboBox> >::Unshare : "
                      "framework\\foundation\\RefCountedObject : Line "));
    }
    // Here CreateCopy succeeds but yields an LOtherProbe, so the cast gives null. The pointer has
    // already let go of the shared object when the error is raised, unlike when CreateCopy itself
    // throws.
    EXPECT_TRUE(q.IsNull());
    EXPECT_EQ(1, p->GetRefCount());
}

} // namespace
} // namespace Vosk

namespace Vosk
{
namespace
{

// Four threads each make and drop 5000 copies of one pointer. A lost update would leave the count
// off 1 or destroy the probe early, twice or not at all.
TEST(RefCountedObject, CountsAreSafeAcrossThreads)
{
    int destroyed = 0;
    {
        const ConstRCPtr<LProbe> shared(new LProbe(&destroyed));
        const StringT<wchar_t, char> text(L"shared text");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < 5000; ++i)
                    {
                        // The copy lives for one pass, so each pass adds one reference and gives
                        // it back.
                        const ConstRCPtr<LProbe> copy(shared);
                        const StringT<wchar_t, char> textCopy(text);
                        EXPECT_EQ(11, textCopy.GetLength());
                    }
                });
        }
        // The threads use shared and text by reference, so they must end before either goes out of
        // scope and before the count is read.
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(1, shared->GetRefCount());
    }
    EXPECT_EQ(1, destroyed);
}

} // namespace
} // namespace Vosk
