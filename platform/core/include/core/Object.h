// The object manager: reference-counted, typed objects shared by kernel mode and user mode.
//
// An object is a header followed by its body, as on Windows; code outside the object manager only
// sees body pointers (a KEVENT*, a KTHREAD*, a FILE_OBJECT*). The pointer count keeps the object
// alive; every handle also holds one pointer reference (see HandleTable.h), so closing the last
// handle does not destroy an object that is still referenced.
//
//   auto event = CreateObject<EventBody>(EventObjectType);   // pointer count 1, owned by `event`
//   HANDLE h = InsertHandle(event.get(), EVENT_ALL_ACCESS);    // pointer count 2, handle count 1
//   ReferenceObject(body); DereferenceObject(body);           // what ObReference/ObDereference do
//
// A dereference that takes the pointer count below zero, or one on a pointer that is not an object
// body, stops the process (FatalStop).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace tessel::core
{

// One per kind of object (Event, Mutant, Thread, File, Key, ...). Compared by address.
struct ObjectType
{
    const char* name;
    // True when the body begins with a DispatcherHeader, so that the object can be waited on.
    bool waitable = false;
    // Called (outside every lock of the object manager) after a handle to an object of this type was
    // closed, with the number of handles that remain; 0 means the last handle is gone (the
    // I/O manager's cleanup of a file object hangs on this).
    void (*closeProcedure)(void* body, int64_t remainingHandles) = nullptr;
};

struct alignas(16) ObjectHeader
{
    static constexpr uint32_t kMagic = 0x6A624F54; // "TObj"
    uint32_t magic = kMagic;
    std::atomic<int64_t> pointerCount{1};
    std::atomic<int64_t> handleCount{0};
    const ObjectType* type = nullptr;
    void (*destroyBody)(void* body) = nullptr;
};

// The header of an object body; stops the process when `body` is not one.
ObjectHeader* HeaderOf(const void* body);

const ObjectType* TypeOf(const void* body);
void ReferenceObject(void* body);
// Drops one pointer reference; the last one destroys the object.
void DereferenceObject(void* body);
int64_t PointerCount(const void* body);
int64_t HandleCount(const void* body);

// Owns one pointer reference to an object body.
template <class T> class ObjectRef
{
public:
    ObjectRef() = default;
    // Adopts a reference the caller already holds.
    static ObjectRef Adopt(T* body)
    {
        ObjectRef r;
        r.body_ = body;
        return r;
    }
    // Takes a new reference.
    static ObjectRef Share(T* body)
    {
        if (body != nullptr)
            ReferenceObject(body);
        return Adopt(body);
    }
    ObjectRef(const ObjectRef& other) : body_(other.body_)
    {
        if (body_ != nullptr)
            ReferenceObject(body_);
    }
    ObjectRef(ObjectRef&& other) noexcept : body_(std::exchange(other.body_, nullptr)) {}
    ObjectRef& operator=(ObjectRef other) noexcept
    {
        std::swap(body_, other.body_);
        return *this;
    }
    ~ObjectRef() { reset(); }

    void reset()
    {
        if (body_ != nullptr)
            DereferenceObject(std::exchange(body_, nullptr));
    }
    // Gives up ownership of the reference without dropping it.
    T* release() { return std::exchange(body_, nullptr); }
    T* get() const { return body_; }
    T* operator->() const { return body_; }
    T& operator*() const { return *body_; }
    explicit operator bool() const { return body_ != nullptr; }

private:
    T* body_ = nullptr;
};

namespace detail
{
void* AllocateObject(size_t bodySize, const ObjectType& type, void (*destroyBody)(void*));
} // namespace detail

// Creates an object of `type` whose body is a T built from `args`; the pointer count is 1.
template <class T, class... Args> ObjectRef<T> CreateObject(const ObjectType& type, Args&&... args)
{
    static_assert(alignof(T) <= alignof(ObjectHeader), "object body over-aligned");
    void* memory = detail::AllocateObject(sizeof(T), type, [](void* body) { static_cast<T*>(body)->~T(); });
    T* body = new (memory) T(std::forward<Args>(args)...);
    return ObjectRef<T>::Adopt(body);
}

} // namespace tessel::core
