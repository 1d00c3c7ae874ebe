// The enabled events of one kernel-streaming object. Generating walks the list at DISPATCH_LEVEL or below.
#pragma once

#include <wdm.h>

#include <ks.h>

#include <mutex>
#include <vector>

namespace tessel::ks
{

class Object;
class EventList;

// The class driver's record of one enabled event: the entry a minidriver sees, then its extra data.
struct EventRecord
{
    EventList* list;
    PVOID userEventData; // the client's KSEVENTDATA address: what a disable names
    KSEVENTDATA eventData;
    KSEVENT_ENTRY entry; // last: ExtraEntryData bytes follow it

    static EventRecord* FromEntry(PKSEVENT_ENTRY entry);
    static EventRecord* Allocate(ULONG extraEntryData);
    // Drops the referenced event object and frees the record.
    static void Free(EventRecord* record);
};

// Entries are linked through their ListEntry, as minidriver add and remove handlers expect.
class EventList
{
public:
    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // The class driver's default add and remove handling.
    void Add(PKSEVENT_ENTRY entry);
    void Remove(PKSEVENT_ENTRY entry);
    // The entry enabled on `file` with that client event data, or null.
    PKSEVENT_ENTRY Find(PFILE_OBJECT file, PVOID userEventData);
    // Every entry enabled on `file` (every entry for null).
    std::vector<PKSEVENT_ENTRY> EntriesOf(PFILE_OBJECT file);
    void Generate(const GUID* set, ULONG id, PFNKSGENERATEEVENTCALLBACK callback, PVOID context);

private:
    std::mutex lock_;
    LIST_ENTRY head_;
};

// Disables an entry: the item's remove handler, or the default removal, then the record is freed.
void DisableEventEntry(PKSEVENT_ENTRY entry);

} // namespace tessel::ks
