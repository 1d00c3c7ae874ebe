// User-mode address ranges as the kernel sees them. Kernel side and user side share one process,
// so a user buffer maps onto itself; a user-mode probe (MmProbeAndLockPages with UserMode) accepts
// a range that is mapped in the process, above the first 64 KB, does not wrap, and meets no range
// a test has marked. Tests mark ranges to see the driver's handling of bad user buffers:
//
//   tessel::km::usermem::ScopedMark mark(buffer, size, tessel::km::usermem::Access::None);
//   // a probe of any byte of [buffer, buffer + size) now raises STATUS_ACCESS_VIOLATION
#pragma once

#include <cstddef>

namespace tessel::km::usermem
{

enum class Access
{
    None,     // every probe fails
    ReadOnly, // probes for write or modify access fail
};

// Marks a range until Unmark with the same start (or ClearMarks).
void Mark(const void* start, size_t length, Access access);
void Unmark(const void* start);
void ClearMarks();

// Whether a user-mode probe of the range succeeds.
bool IsAccessible(const void* start, size_t length, bool write);

class ScopedMark
{
public:
    ScopedMark(const void* start, size_t length, Access access) : start_(start)
    {
        Mark(start, length, access);
    }
    ~ScopedMark() { Unmark(start_); }
    ScopedMark(const ScopedMark&) = delete;
    ScopedMark& operator=(const ScopedMark&) = delete;

private:
    const void* start_;
};

} // namespace tessel::km::usermem
