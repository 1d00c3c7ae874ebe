/*
 * Keeps a locked list of pointers, each with an optional free routine, and releases them singly or
 * all together. Both removal paths copy an entry out and erase it under the lock, then free it
 * after unlocking, so two threads can't free the same entry. The exported calls turn a bag handle
 * back into its object and forward to it.
 */
#include "ObjectBag.h"

#include <algorithm>

namespace tessel::ks
{

NTSTATUS ObjectBag::Add(PVOID item, PFNKSFREE free)
{
    if (item == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard guard(lock_);
    if (std::none_of(items_.begin(), items_.end(), [item](const Item& i) { return i.item == item; }))
        items_.push_back({item, free});
    return STATUS_SUCCESS;
}

ULONG ObjectBag::Remove(PVOID item, bool free)
{
    Item found{};
    {
        std::lock_guard guard(lock_);
        auto it =
            std::find_if(items_.begin(), items_.end(), [item](const Item& i) { return i.item == item; });
        if (it == items_.end())
            return 0;
        found = *it;
        items_.erase(it);
    }
    if (free)
        FreeItem(found);
    return 1;
}

void ObjectBag::FreeAll()
{
    for (;;)
    {
        Item item{};
        {
            std::lock_guard guard(lock_);
            // The list is checked afresh on each round, so an item added by a free routine is
            // freed too.
            if (items_.empty())
                return;
            item = items_.back();
            items_.pop_back();
        }
        // Outside the lock: a free routine may add to or remove from this bag.
        FreeItem(item);
    }
}

void ObjectBag::FreeItem(const Item& item)
{
    if (item.free != nullptr)
        item.free(item.item);
    else
        ExFreePool(item.item);
}

} // namespace tessel::ks

extern "C" NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free)
{
    return tessel::ks::ObjectBag::FromHandle(ObjectBag)->Add(Item, Free);
}

extern "C" ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free)
{
    return tessel::ks::ObjectBag::FromHandle(ObjectBag)->Remove(Item, Free != FALSE);
}
