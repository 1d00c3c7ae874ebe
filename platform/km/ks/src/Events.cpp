/*
 * Keeps the events that clients have enabled on an object and signals them. Each event is a pool
 * block whose embedded KSEVENT_ENTRY is the public face, and pointer arithmetic leads from a list
 * link to the entry and from the entry to its record. Entries are linked into an EventList under
 * its lock; Generate filters them and signals each match through KsGenerateEvent.
 * DisableEventEntry ends an entry's life by unlinking it and then freeing its record.
 */
#include "Events.h"

#include <cstring>
#include <new>

namespace tessel::ks
{

namespace
{
constexpr ULONG kEventTag = 0x7476454B /* "KEvt" */; // "KEvt"

void Unlink(LIST_ENTRY* entry)
{
    entry->Blink->Flink = entry->Flink;
    entry->Flink->Blink = entry->Blink;
    // Pointing the entry at itself makes a second unlink harmless to the list, since it would only
    // rewrite the entry's own links.
    entry->Flink = entry->Blink = entry;
}

PKSEVENT_ENTRY EntryOf(LIST_ENTRY* link)
{
    return reinterpret_cast<PKSEVENT_ENTRY>(reinterpret_cast<char*>(link) -
                                            offsetof(KSEVENT_ENTRY, ListEntry));
}
} // namespace

// Works only for entries that sit inside an EventRecord, as those from Allocate do.
EventRecord* EventRecord::FromEntry(PKSEVENT_ENTRY entry)
{
    return reinterpret_cast<EventRecord*>(reinterpret_cast<char*>(entry) - offsetof(EventRecord, entry));
}

EventRecord* EventRecord::Allocate(ULONG extraEntryData)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(EventRecord) + extraEntryData, kEventTag);
    if (memory == nullptr)
        return nullptr;
    // The extra bytes follow the record in the same block and are outside its constructor's reach,
    // so they are zeroed here.
    std::memset(memory, 0, sizeof(EventRecord) + extraEntryData);
    auto* record = new (memory) EventRecord{};
    record->entry.ListEntry.Flink = record->entry.ListEntry.Blink = &record->entry.ListEntry;
    return record;
}

void EventRecord::Free(EventRecord* record)
{
    // The record holds a reference on its event object, given up here; Object is still null if
    // setup ended early.
    if (record->entry.Object != nullptr)
        ObDereferenceObject(record->entry.Object);
    ExFreePoolWithTag(record, kEventTag);
}

EventList::EventList()
{
    head_.Flink = head_.Blink = &head_;
}

void EventList::Add(PKSEVENT_ENTRY entry)
{
    std::lock_guard guard(lock_);
    // The back pointer lets DisableEventEntry find the list from the entry alone.
    EventRecord::FromEntry(entry)->list = this;
    LIST_ENTRY* link = &entry->ListEntry;
    link->Flink = &head_;
    link->Blink = head_.Blink;
    head_.Blink->Flink = link;
    head_.Blink = link;
}

void EventList::Remove(PKSEVENT_ENTRY entry)
{
    std::lock_guard guard(lock_);
    Unlink(&entry->ListEntry);
}

PKSEVENT_ENTRY EventList::Find(PFILE_OBJECT file, PVOID userEventData)
{
    std::lock_guard guard(lock_);
    for (LIST_ENTRY* link = head_.Flink; link != &head_; link = link->Flink)
    {
        PKSEVENT_ENTRY entry = EntryOf(link);
        if (entry->FileObject == file && EventRecord::FromEntry(entry)->userEventData == userEventData)
            return entry;
    }
    return nullptr;
}

std::vector<PKSEVENT_ENTRY> EventList::EntriesOf(PFILE_OBJECT file)
{
    std::lock_guard guard(lock_);
    std::vector<PKSEVENT_ENTRY> found;
    for (LIST_ENTRY* link = head_.Flink; link != &head_; link = link->Flink)
    {
        PKSEVENT_ENTRY entry = EntryOf(link);
        if (file == nullptr || entry->FileObject == file)
            found.push_back(entry);
    }
    return found;
}

// A null set matches every set, and a null callback accepts every entry. The callback runs with
// the list lock held and vetoes an entry by returning false.
void EventList::Generate(const GUID* set, ULONG id, PFNKSGENERATEEVENTCALLBACK callback, PVOID context)
{
    std::lock_guard guard(lock_);
    for (LIST_ENTRY* link = head_.Flink; link != &head_; link = link->Flink)
    {
        PKSEVENT_ENTRY entry = EntryOf(link);
        if (entry->EventItem->EventId != id)
            continue;
        if (set != nullptr && (entry->EventSet->Set == nullptr || !IsEqualGUID(*entry->EventSet->Set, *set)))
            continue;
        if (callback != nullptr && !callback(context, entry))
            continue;
        KsGenerateEvent(entry);
    }
}

void DisableEventEntry(PKSEVENT_ENTRY entry)
{
    EventRecord* record = EventRecord::FromEntry(entry);
    if (entry->EventItem->RemoveHandler != nullptr)
        entry->EventItem->RemoveHandler(entry->FileObject, entry); // it unlinks the entry itself
    else if (record->list != nullptr)
        record->list->Remove(entry);
    // The entry lies inside the record, so the caller's pointer is invalid after this.
    EventRecord::Free(record);
}

} // namespace tessel::ks

extern "C" NTSTATUS KsGenerateEvent(PKSEVENT_ENTRY EntryEvent)
{
    switch (EntryEvent->NotificationType)
    {
    // Both kinds keep a kernel event in Object, so they are signalled alike; other types signal
    // nothing and return an error.
    case KSEVENTF_EVENT_HANDLE:
    case KSEVENTF_EVENT_OBJECT:
        KeSetEvent(static_cast<PRKEVENT>(EntryEvent->Object), 0, FALSE);
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
