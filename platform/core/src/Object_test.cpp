/*
 * Checks how handles and references keep a counted object alive. An object starts with one
 * reference held by its ObjectRef; inserting a handle adds both a handle and a pointer reference,
 * and looking a handle up adds another pointer reference that the caller must drop. The tests walk
 * through closing, failed lookups and a close procedure, and end with a dereference of memory that
 * holds no object.
 */
#include <core/Dispatcher.h>
#include <core/HandleTable.h>

#include <gtest/gtest.h>

namespace tessel::core
{
namespace
{

constexpr ACCESS_MASK kModify = 0x2;
constexpr ACCESS_MASK kSynchronize = 0x00100000;

ObjectRef<EventBody> NewEvent()
{
    auto event = CreateObject<EventBody>(EventObjectType);
    InitializeEvent(&event->header, false, false);
    return event;
}

TEST(HandleTableTest, ClosingTheLastHandleKeepsAReferencedObjectAlive)
{
    auto event = NewEvent();
    HANDLE handle = InsertHandle(event.get(), kModify | kSynchronize);
    EXPECT_EQ(PointerCount(event.get()), 2);
    EXPECT_EQ(HandleCount(event.get()), 1);

    void* referenced = nullptr;
    ASSERT_EQ(ReferenceObjectByHandle(handle, kModify, &EventObjectType, true, &referenced), STATUS_SUCCESS);
    EXPECT_EQ(referenced, event.get());
    // The count goes from 3 to 2 here and closing the handle takes it to 1, so the object's
    // survival below rests on the looked-up reference alone.
    event.reset();

    ASSERT_EQ(CloseHandle(handle), STATUS_SUCCESS);
    // Only the driver's reference is left, and the object still works.
    EXPECT_EQ(PointerCount(referenced), 1);
    EXPECT_EQ(HandleCount(referenced), 0);
    // The cast from an untyped body works only while the header is the first member of EventBody.
    EXPECT_EQ(SignalObject(static_cast<DispatcherHeader*>(referenced)), 0);
    DereferenceObject(referenced);

    EXPECT_EQ(CloseHandle(handle), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ReferenceObjectByHandle(handle, 0, nullptr, false, &referenced), STATUS_INVALID_HANDLE);
}

TEST(HandleTableTest, ResolutionFailuresAsOnWindows)
{
    auto event = NewEvent();
    HANDLE handle = InsertHandle(event.get(), kSynchronize);
    void* body = nullptr;
    struct Case
    {
        HANDLE handle;
        ACCESS_MASK desired;
        const ObjectType* type;
        bool userMode;
        NTSTATUS expected;
    } cases[] = {
        {nullptr, 0, nullptr, false, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(3), 0, nullptr, false, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(0x40000), 0, nullptr, false, STATUS_INVALID_HANDLE},
        {handle, 0, &MutexObjectType, false, STATUS_OBJECT_TYPE_MISMATCH},
        {handle, kModify, &EventObjectType, true, STATUS_ACCESS_DENIED},
        {handle, kModify, &EventObjectType, false, STATUS_SUCCESS}, // kernel mode skips the access check
        {handle, kSynchronize, nullptr, true, STATUS_SUCCESS},
    };
    for (const Case& c : cases)
    {
        NTSTATUS status = ReferenceObjectByHandle(c.handle, c.desired, c.type, c.userMode, &body);
        EXPECT_EQ(status, c.expected) << "handle " << c.handle;
        // Only a successful lookup takes a reference; without this release the two successes would
        // leave the count at 4 instead of 2.
        if (NT_SUCCESS(status))
            DereferenceObject(body);
    }
    EXPECT_EQ(PointerCount(event.get()), 2);
    EXPECT_EQ(CloseHandle(handle), STATUS_SUCCESS);
}

TEST(HandleTableTest, CloseProcedureSeesTheRemainingHandles)
{
    // Static, so the lambda below can use it without a capture.
    static std::vector<int64_t> seen;
    static const ObjectType fileType{"File", false,
                                     [](void*, int64_t remaining) { seen.push_back(remaining); }};
    auto file = CreateObject<int>(fileType, 7);
    HANDLE first = InsertHandle(file.get(), 0);
    HANDLE second = InsertHandle(file.get(), 0);
    EXPECT_NE(first, second);
    CloseHandle(second);
    CloseHandle(first);
    // The handle is already gone when the procedure runs: two handles minus one gives 1, then 0.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(*file, 7);
}

TEST(ObjectDeathTest, DereferencingSomethingThatIsNoObjectStops)
{
    // Room for a header in front keeps the step from body to header inside the array.
    alignas(16) static char notAnObject[sizeof(ObjectHeader) + sizeof(EventBody)] = {};
    EXPECT_DEATH(DereferenceObject(notAnObject + sizeof(ObjectHeader)),
                 "tessel: object manager: .* is not an object");
}

} // namespace
} // namespace tessel::core
