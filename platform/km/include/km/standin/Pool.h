// Stand-in controls of the kernel pool for tests and hosts: per-tag accounting, the leak report a
// driver's unload is checked against, and failure injection.
//
//   auto mark = tessel::km::pool::Mark();
//   ... load the driver, run it, unload it ...
//   EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty()) << tessel::km::pool::FormatLeaks(...);
//
//   tessel::km::pool::FailNthAllocation(3);   // the third allocation from now returns NULL
//   tessel::km::pool::FailTag('wNcP', true);  // every allocation tagged "PcNw" returns NULL
//   tessel::km::pool::FailNextOfTag('wNcP', 1); // only the next one does
//
// Contiguous memory (MmAllocateContiguousMemory*) counts as an allocation for FailNthAllocation
// and appears in the leak report with tag 0 and contiguous = true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel::km::pool
{

struct Allocation
{
    uint32_t tag = 0; // as passed by the driver; its bytes in memory order spell the tag
    size_t size = 0;
    int poolType = 0;
    bool contiguous = false;
    uint64_t sequence = 0;        // allocation order, from 1
    const void* caller = nullptr; // where the code that asked for the block called in (a return address)
};

struct TagStats
{
    uint64_t allocations = 0; // successful allocations
    uint64_t frees = 0;
    uint64_t failures = 0; // allocations that returned NULL
    size_t bytesInUse = 0;
    size_t peakBytes = 0;
};

// The sequence number of the latest allocation: allocations made after it are "since the mark".
uint64_t Mark();
// Blocks allocated after the mark and not freed, in allocation order.
std::vector<Allocation> LeaksSince(uint64_t mark);
// One line per leak: "'PcNw' 128 bytes (NonPagedPoolNx)".
std::string FormatLeaks(const std::vector<Allocation>& leaks);
// The tag's counters since the start of the process.
TagStats StatsForTag(uint32_t tag);
// The tag's text: its four bytes in memory order ('wNcP' -> "PcNw").
std::string TagText(uint32_t tag);

// Allocates pool for the stand-in's own services that allocate on a driver's behalf (device objects, IRPs,
// work items, MDLs): the block is charged to `caller`, the code that called the service, as a block from
// ExAllocatePoolWithTag is charged to the code that called it. NULL as ExAllocatePoolWithTag answers it.
void* AllocateFor(int poolType, size_t bytes, uint32_t tag, const void* caller);

// Fails the n-th allocation from now (n = 1: the next one). 0 cancels.
void FailNthAllocation(uint64_t n);
// Fails every allocation of the tag while enabled.
void FailTag(uint32_t tag, bool enabled);
// Fails the next `count` allocations of the tag, then lets the tag's allocations succeed again. 0 cancels.
void FailNextOfTag(uint32_t tag, uint64_t count);
// Cancels all injected failures.
void ClearFailures();

} // namespace tessel::km::pool
