/*
 * Holds the peaks in nonpaged memory behind one spin lock. Replace and Free both go through Swap,
 * which changes pointer and count together, so a lock holder sees a matching pair.
 */
#include "engine/PeakMeterTable.h"

#include "PoolTags.h"
#include "UlongMath.h"

PeakMeterTable::PeakMeterTable() : m_Lock(), m_Peaks(nullptr), m_Count(0)
{
    KeInitializeSpinLock(&m_Lock);
}

PeakMeterTable::~PeakMeterTable()
{
    Free();
}

bool PeakMeterTable::Replace(ULONG count)
{
    ULONG* peaks = nullptr;
    if (count != 0)
    {
        peaks = static_cast<ULONG*>(ExAllocatePoolWithTag(NonPagedPool, count * sizeof(ULONG), TagObject));
        if (peaks != nullptr)
        {
            RtlZeroMemory(peaks, count * sizeof(ULONG));
        }
    }
    // This runs even after a failed allocation: the old table goes and the count becomes 0.
    Swap(peaks, peaks != nullptr ? count : 0);
    return peaks != nullptr || count == 0;
}

VOID PeakMeterTable::Free()
{
    Swap(nullptr, 0);
}

ULONG PeakMeterTable::Take(ULONG* peaks, ULONG maxEntries)
{
    QueuedSpinLockGuard lock(&m_Lock);
    const ULONG count = Smaller(m_Count, maxEntries);
    for (ULONG i = 0; i < count; ++i)
    {
        peaks[i] = m_Peaks[i];
        m_Peaks[i] = 0;
    }
    return count;
}

VOID PeakMeterTable::Swap(ULONG* peaks, ULONG count)
{
    ULONG* old = nullptr;
    {
        QueuedSpinLockGuard lock(&m_Lock);
        old = m_Peaks;
        m_Peaks = peaks;
        m_Count = count;
    }
    // The old table is used only under the lock, so once it is swapped out nobody can still be
    // reading it.
    if (old != nullptr)
    {
        ExFreePoolWithTag(old, TagObject);
    }
}
