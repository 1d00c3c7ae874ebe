// Object bags: items whose lifetime ends with the kernel-streaming object that owns the bag.
#pragma once

#include <wdm.h>

#include <ks.h>

#include <mutex>
#include <vector>

namespace tessel::ks
{

class ObjectBag
{
public:
    ObjectBag() = default;
    ObjectBag(const ObjectBag&) = delete;
    ObjectBag& operator=(const ObjectBag&) = delete;
    ~ObjectBag() { FreeAll(); }

    static ObjectBag* FromHandle(KSOBJECT_BAG bag) { return static_cast<ObjectBag*>(bag); }
    KSOBJECT_BAG Handle() { return this; }

    // Adding an item twice keeps one entry (and its first free routine).
    NTSTATUS Add(PVOID item, PFNKSFREE free);
    // Returns 1 when the item was in the bag (and has been freed when `free`), else 0.
    ULONG Remove(PVOID item, bool free);
    // Frees every item, newest first: with its free routine, or to the pool without one.
    void FreeAll();

private:
    struct Item
    {
        PVOID item;
        PFNKSFREE free;
    };
    static void FreeItem(const Item& item);

    std::mutex lock_;
    std::vector<Item> items_;
};

} // namespace tessel::ks
