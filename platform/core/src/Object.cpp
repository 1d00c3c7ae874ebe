/*
 * Manages reference-counted objects whose header sits directly in front of the body in one
 * allocation. Callers hold the body pointer, and HeaderOf steps back to the header and checks its
 * magic before any count is touched. Dropping the last pointer reference destroys the body and
 * frees the block; the handle count plays no part in that. Misuse that is detected stops the
 * process.
 */
#include <core/FatalStop.h>
#include <core/Object.h>

#include <cstdlib>

namespace tessel::core
{

namespace
{
ObjectHeader* RawHeader(const void* body)
{
    return reinterpret_cast<ObjectHeader*>(const_cast<char*>(static_cast<const char*>(body)) -
                                           sizeof(ObjectHeader));
}
} // namespace

ObjectHeader* HeaderOf(const void* body)
{
    if (body == nullptr)
        FatalStop("object manager: NULL object pointer");
    ObjectHeader* header = RawHeader(body);
    if (header->magic != ObjectHeader::kMagic)
        FatalStop("object manager: %p is not an object (bad object header)", body);
    return header;
}

const ObjectType* TypeOf(const void* body)
{
    return HeaderOf(body)->type;
}

void ReferenceObject(void* body)
{
    ObjectHeader* header = HeaderOf(body);
    // fetch_add yields the old count, so 0 or less means the last reference was already gone.
    if (header->pointerCount.fetch_add(1, std::memory_order_relaxed) <= 0)
        FatalStop("object manager: reference to %s object %p that was already deleted", header->type->name,
                  body);
}

void DereferenceObject(void* body)
{
    ObjectHeader* header = HeaderOf(body);
    // The acquire-release order lets the thread that destroys the body see what others wrote
    // before dropping their references.
    int64_t remaining = header->pointerCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining > 0)
        return;
    if (remaining < 0)
        FatalStop("object manager: %s object %p dereferenced more often than referenced", header->type->name,
                  body);
    // The body goes first, while its header is still intact.
    header->destroyBody(body);
    header->magic = 0;
    header->~ObjectHeader();
    ::operator delete(header, std::align_val_t(alignof(ObjectHeader)));
}

int64_t PointerCount(const void* body)
{
    return HeaderOf(body)->pointerCount.load();
}

int64_t HandleCount(const void* body)
{
    return HeaderOf(body)->handleCount.load();
}

namespace detail
{
void* AllocateObject(size_t bodySize, const ObjectType& type, void (*destroyBody)(void*))
{
    // Only the header is constructed here; the body's bytes stay raw. The matching delete must
    // pass the same alignment.
    void* memory = ::operator new(sizeof(ObjectHeader) + bodySize, std::align_val_t(alignof(ObjectHeader)));
    auto* header = new (memory) ObjectHeader;
    header->type = &type;
    header->destroyBody = destroyBody;
    return static_cast<char*>(memory) + sizeof(ObjectHeader);
}
} // namespace detail

} // namespace tessel::core
