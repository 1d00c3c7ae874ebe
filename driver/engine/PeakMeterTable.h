// One table of channel peaks the engine's completions raise and a reader takes and clears. The table is
// replaced when the channel layout changes; its spin lock is innermost in the engine's lock order.
#pragma once

#include <wdm.h>

#include "engine/QueuedSpinLock.h"

class PeakMeterTable
{
public:
    PeakMeterTable();
    ~PeakMeterTable();
    PeakMeterTable(const PeakMeterTable&) = delete;
    PeakMeterTable& operator=(const PeakMeterTable&) = delete;

    // A zeroed table of `count` peaks in place of the old one. False when its allocation failed; the table is
    // then empty.
    bool Replace(ULONG count);
    VOID Free();

    // Copies up to maxEntries peaks and clears them. Returns the entries copied.
    ULONG Take(ULONG* peaks, ULONG maxEntries);

    // Calls update(peaks, count) under the table's lock; peaks is null when the table is empty.
    template <class Update> VOID Raise(Update&& update)
    {
        QueuedSpinLockGuard lock(&m_Lock);
        update(m_Peaks, m_Count);
    }

private:
    // Swaps in a table and frees the old one outside the lock.
    VOID Swap(ULONG* peaks, ULONG count);

    KSPIN_LOCK m_Lock;
    ULONG* m_Peaks;
    ULONG m_Count;
};
