// The streaming pins an open filter holds, in a capture list and a render list. A pin's stream adds and
// removes it; the device's checks walk the lists at up to DISPATCH_LEVEL. Every change and every walk
// holds the lists' in-stack queued spin lock, and a node comes from nonpaged pool.
#pragma once

#include <wdm.h>

#include "engine/QueuedSpinLock.h"

template <class Pin> class FilterPinLists
{
public:
    FilterPinLists(POOL_TYPE pool, ULONG tag) : m_pool(pool), m_tag(tag) { KeInitializeSpinLock(&m_lock); }
    ~FilterPinLists()
    {
        Node* const lists[] = {m_capture, m_render};
        for (Node* list : lists)
        {
            while (list != nullptr)
            {
                Node* next = list->Next;
                ExFreePoolWithTag(list, m_tag);
                list = next;
            }
        }
    }
    FilterPinLists(const FilterPinLists&) = delete;
    FilterPinLists& operator=(const FilterPinLists&) = delete;

    // Puts the pin at the front of its list; false when no node can be had.
    bool Add(Pin pin, bool capture)
    {
        auto* node = static_cast<Node*>(ExAllocatePoolWithTag(m_pool, sizeof(Node), m_tag));
        if (node == nullptr)
        {
            return false;
        }
        node->Value = pin;
        QueuedSpinLockGuard guard(&m_lock);
        Node*& list = capture ? m_capture : m_render;
        node->Next = list;
        list = node;
        return true;
    }

    // Takes the pin out of its list when it is there.
    void Remove(Pin pin, bool capture)
    {
        Node* removed = nullptr;
        {
            QueuedSpinLockGuard guard(&m_lock);
            for (Node** link = capture ? &m_capture : &m_render; *link != nullptr; link = &(*link)->Next)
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
            ExFreePoolWithTag(removed, m_tag);
        }
    }

    // Whether test holds for a pin of either list (the capture list first), called under the lock.
    template <class Test> bool Any(Test test)
    {
        QueuedSpinLockGuard guard(&m_lock);
        Node* const lists[] = {m_capture, m_render};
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
        QueuedSpinLockGuard guard(&m_lock);
        for (Node* node = m_render; node != nullptr; node = node->Next)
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

    POOL_TYPE m_pool;
    ULONG m_tag;
    Node* m_capture{};
    Node* m_render{};
    KSPIN_LOCK m_lock{};
};
