/*
 * Runs MDLs through allocation, locking, mapping, unlocking and freeing, over a three-page buffer
 * that plays the user's memory. Locking goes through SehLockUserBuffer, which turns the raised
 * exception into a status the tests can compare. Marks make parts of the buffer unreadable or
 * read-only, and the fixture checks after each test that no pool allocation is left. So a test
 * that locks successfully must unlock and free its MDL itself.
 */
#include "SehKernelCode.h"

#include <wdm.h>

#include <km/standin/Pool.h>
#include <km/standin/UserMemory.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <vector>

namespace usermem = tessel::km::usermem;

namespace
{

class MdlTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Marks are global to the process and would otherwise reach into the next test.
        usermem::ClearMarks();
        EXPECT_TRUE(tessel::km::pool::LeaksSince(mark).empty());
    }
    // Taken while the fixture is constructed, before the test body runs, so the leak check covers
    // that test's allocations alone.
    uint64_t mark = tessel::km::pool::Mark();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(3 * PAGE_SIZE);
};

TEST_F(MdlTest, LocksAndMapsAUserBufferOntoItself)
{
    // The odd offset makes the range cross page boundaries: bytes 100 to 8291 with 4 KB pages,
    // still inside the buffer.
    unsigned char* start = buffer.data() + 100;
    PMDL mdl = nullptr;
    ASSERT_EQ(SehLockUserBuffer(start, 2 * PAGE_SIZE, IoWriteAccess, &mdl), STATUS_SUCCESS);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 2u * PAGE_SIZE);
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), start);
    EXPECT_EQ(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_WRITE_OPERATION),
              MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
    auto* system = static_cast<unsigned char*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    EXPECT_EQ(system, start);
    EXPECT_TRUE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), system)
        << "the MDL's own mapping is reused";
    // Called with the mapping in place, to show that unlocking drops the mapping as well.
    MmUnlockPages(mdl);
    EXPECT_EQ(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA), 0);
    IoFreeMdl(mdl);
}

TEST_F(MdlTest, InvalidUserRangesRaiseAccessViolationCaughtByExcept)
{
    PMDL mdl = nullptr;
    {
        // Marks the first 16 bytes of the second page. The two-page request overlaps them and
        // fails, while the one-page request ends exactly where the mark begins.
        usermem::ScopedMark bad(buffer.data() + PAGE_SIZE, 16, usermem::Access::None);
        EXPECT_EQ(SehLockUserBuffer(buffer.data(), 2 * PAGE_SIZE, IoReadAccess, &mdl),
                  STATUS_ACCESS_VIOLATION);
        EXPECT_EQ(mdl, nullptr);
        ASSERT_EQ(SehLockUserBuffer(buffer.data(), PAGE_SIZE, IoWriteAccess, &mdl), STATUS_SUCCESS)
            << "a range beside the marked one is fine";
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    {
        // The same 64 bytes are refused for writing and accepted for reading.
        usermem::ScopedMark readOnly(buffer.data(), 64, usermem::Access::ReadOnly);
        EXPECT_EQ(SehLockUserBuffer(buffer.data(), 64, IoWriteAccess, &mdl), STATUS_ACCESS_VIOLATION);
        ASSERT_EQ(SehLockUserBuffer(buffer.data(), 64, IoReadAccess, &mdl), STATUS_SUCCESS);
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
    }
    // Lies below 0x10000, so it is refused whatever is mapped there.
    EXPECT_EQ(SehLockUserBuffer(reinterpret_cast<PVOID>(0x1000), 16, IoReadAccess, &mdl),
              STATUS_ACCESS_VIOLATION);

    // Mapping a page and giving it back yields a plausible address above the lower limit with
    // nothing behind it, so the refusal has to come from the mapping check.
    void* unmapped = mmap(nullptr, PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    munmap(unmapped, PAGE_SIZE);
    EXPECT_EQ(SehLockUserBuffer(unmapped, 16, IoReadAccess, &mdl), STATUS_ACCESS_VIOLATION);
}

TEST_F(MdlTest, MdlsChainOnTheirIrp)
{
    PIRP irp = IoAllocateIrp(1, FALSE);
    PMDL first = IoAllocateMdl(buffer.data(), 10, FALSE, FALSE, irp);
    // TRUE makes this a secondary buffer, appended behind the first; FALSE would have replaced the
    // head.
    PMDL second = IoAllocateMdl(buffer.data() + 10, 10, TRUE, FALSE, irp);
    EXPECT_EQ(irp->MdlAddress, first);
    EXPECT_EQ(first->Next, second);
    IoFreeMdl(second);
    IoFreeMdl(first);
    IoFreeIrp(irp);

    // Makes the next pool allocation fail, which IoAllocateMdl must report as null.
    tessel::km::pool::FailNthAllocation(1);
    EXPECT_EQ(IoAllocateMdl(buffer.data(), 10, FALSE, FALSE, nullptr), nullptr);
}

using MdlDeathTest = MdlTest;

TEST_F(MdlDeathTest, UnlockingAnUnlockedMdlStops)
{
    PMDL mdl = IoAllocateMdl(buffer.data(), 10, FALSE, FALSE, nullptr);
    // The stop happens in the child process, so the parent's MDL is untouched and still has to be
    // freed.
    EXPECT_DEATH(MmUnlockPages(mdl), "Verifier: MmUnlockPages of an MDL whose pages are not locked");
    IoFreeMdl(mdl);
}

} // namespace
