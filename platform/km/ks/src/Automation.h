// Automation: finding property and event items in the automation tables of an object, and running a
// buffered property request against them with the class driver's size rules.
#pragma once

#include <wdm.h>

#include <ks.h>

#include <cstddef>

namespace tessel::ks
{

// The tables that answer requests on one object, searched in order: the minidriver's first, then the
// class driver's own.
class AutomationTables
{
public:
    void Add(const KSAUTOMATION_TABLE* table)
    {
        if (table != nullptr && count_ < kMaxTables)
            tables_[count_++] = table;
    }
    size_t Count() const { return count_; }
    const KSAUTOMATION_TABLE* operator[](size_t i) const { return tables_[i]; }

    // The item for (set, id), or null. `setKnown` tells whether any table has the set.
    const KSPROPERTY_ITEM* FindProperty(const GUID& set, ULONG id, bool* setKnown = nullptr) const;
    const KSEVENT_ITEM* FindEvent(const GUID& set, ULONG id, const KSEVENT_SET** eventSet) const;

private:
    static constexpr size_t kMaxTables = 4;
    const KSAUTOMATION_TABLE* tables_[kMaxTables] = {};
    size_t count_ = 0;
};

// Runs a property request whose request and value have been copied into system memory. Checks the
// request kind, MinProperty and MinData before a handler runs: an unknown set or id, or an access the
// item does not offer, answers STATUS_NOT_FOUND; a request shorter than MinProperty answers
// STATUS_INVALID_BUFFER_SIZE; a GET with no value buffer is a size query (STATUS_BUFFER_OVERFLOW with
// Information = MinData); a short value buffer answers STATUS_BUFFER_TOO_SMALL. A GET handler starts
// with Information = MinData and may change it. Returns the handler's status (STATUS_PENDING included).
NTSTATUS DispatchProperty(PIRP irp, const AutomationTables& tables, PKSPROPERTY request, ULONG requestLength,
                          PVOID value, ULONG valueLength);

} // namespace tessel::ks
