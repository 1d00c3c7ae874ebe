// The streaming pins an open filter holds, in a capture list and a render list. A pin's stream adds and
// removes it; the device's checks walk the lists at up to DISPATCH_LEVEL. Every change and every walk
// holds the lists' in-stack queued spin lock, and a node comes from nonpaged pool.
#pragma once

#include <wdm.h>

#include "engine/QueuedSpinLock.h"

template <class Pin> class FilterPinLists
{
public:
    FilterPinLists(POOL_TYPE pool, ULONG tag) : pool_(pool), tag_(tag) { KeInitializeSpinLock(&lock_); }
    ~FilterPinLists()
    {
        Node* const lists[] = {capture_, render_};
        for (Node* list : lists)
        {
            while (list != nullptr)
            {
                Node* next = list->Next;
                ExFreePoolWithTag(list, tag_);
                list = next;
            }
        }
    }
    FilterPinLists(const FilterPinLists&) = delete;
    FilterPinLists& operator=(const FilterPinLists&) = delete;

    // Puts the pin at the front of its list; false when no node can be had.
    bool Add(Pin pin, bool capture)
    {
        auto* node = static_cast<Node*>(ExAllocatePoolWithTag(pool_, sizeof(Node), tag_));
        if (node == nullptr)
        {
            return false;
        }
        node->Value = pin;
        QueuedSpinLockGuard guard(&lock_);
        Node*& list = capture ? capture_ : render_;
        node->Next = list;
        list = node;
        return true;
    }

    // Takes the pin out of its list when it is there.
    void Remove(Pin pin, bool capture)
    {
        Node* removed = nullptr;
        {
            QueuedSpinLockGuard guard(&lock_);
            for (Node** link = capture ? &capture_ : &render_; *link != nullptr; link = &(*link)->Next)
            {
                if ((*link)->Value == pin)
                {
                    removed = *link;
                    *link = removed->Next;
                    break;
                }
            }
        }
        if (removed != nullptr)
        {
            ExFreePoolWithTag(removed, tag_);
        }
    }

    // Whether test holds for a pin of either list (the capture list first), called under the lock.
    template <class Test> bool Any(Test test)
    {
        QueuedSpinLockGuard guard(&lock_);
        Node* const lists[] = {capture_, render_};
        for (Node* list : lists)
        {
            for (; list != nullptr; list = list->Next)
            {
                if (test(list->Value))
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Calls visit for every pin of the render list, under the lock.
    template <class Visit> void ForEachRender(Visit visit)
    {
        QueuedSpinLockGuard guard(&lock_);
        for (Node* node = render_; node != nullptr; node = node->Next)
        {
            visit(node->Value);
        }
    }

private:
    struct Node
    {
        Node* Next;
        Pin Value;
    };

    POOL_TYPE pool_;
    ULONG tag_;
    Node* capture_{};
    Node* render_{};
    KSPIN_LOCK lock_{};
};
