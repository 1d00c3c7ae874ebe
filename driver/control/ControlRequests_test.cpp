// The request forms of both caller widths and the checks that guard the driver against malformed ones.
#include "control/ControlRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Feeds the same kind of value to both widening functions, since confusing their rules shows only
// once bit 31 is set.
TEST(ControlRequests, HandlesOf32BitCallersAreSignExtendedAddressesAreNot)
{
    EXPECT_EQ(WidenUserHandle(0xFFFFFFF0u, true), reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-16)));
    // With bit 31 clear, sign extension adds only zeros and the value stays as sent.
    EXPECT_EQ(WidenUserHandle(0x00001234u, true), reinterpret_cast<HANDLE>(0x1234));
    // Only the low four bytes of a 32-bit caller's field are its.
    EXPECT_EQ(WidenUserHandle(0xDEADBEEF00001234ull, true), reinterpret_cast<HANDLE>(0x1234));
    EXPECT_EQ(WidenUserAddress(0xDEADBEEF80001000ull, true), reinterpret_cast<PVOID>(0x80001000ull));
    // A 64-bit caller's address keeps its upper half, here 0x00007FFF.
    EXPECT_EQ(WidenUserAddress(0x00007FFF80001000ull, false), reinterpret_cast<PVOID>(0x00007FFF80001000ull));
}

TEST(ControlRequests, BufferTablesOfBothWidthsDescribeTheSameBuffers)
{
    BufferTableRecord32 narrow{};
    BufferTableRecord wide{};
    narrow.Buffers[0][0] = 0x10000;
    narrow.Buffers[0][1] = 0x20000;
    narrow.Buffers[19][1] = 0xFFFFF000u; // high addresses of a 32-bit process stay positive
    narrow.HalfBytes = 1024;
    wide.Buffers[0][0] = 0x10000;
    wide.Buffers[0][1] = 0x20000;
    wide.Buffers[19][1] = 0xFFFFF000u;
    wide.HalfBytes = 1024;
    // Junk that the reader has to clear; otherwise the byte comparison below would fail, as the
    // narrow form has no such field.
    wide.Reserved = 0xAAAAAAAA;

    BufferTableRecord fromNarrow;
    BufferTableRecord fromWide;
    ASSERT_EQ(ReadBufferTable(&narrow, sizeof(narrow), true, &fromNarrow), STATUS_SUCCESS);
    ASSERT_EQ(ReadBufferTable(&wide, sizeof(wide), false, &fromWide), STATUS_SUCCESS);
    // Comparing whole records also covers the channels left at zero, and the 328 bytes (40
    // addresses of 8 and two ULONGs) leave no padding to differ.
    EXPECT_EQ(std::memcmp(&fromNarrow, &fromWide, sizeof(BufferTableRecord)), 0);
    EXPECT_EQ(fromWide.Buffers[19][1], 0xFFFFF000ull);
}

TEST(ControlRequests, ShortBufferTablesAreRefused)
{
    // A 64-bit caller's table is 328 bytes: 164 would let the driver read past the caller's value.
    std::vector<UCHAR> bytes(sizeof(BufferTableRecord), 0x11);
    BufferTableRecord table;
    struct Case
    {
        ULONG length;
        bool caller32;
        NTSTATUS expected;
    };
    // Each width is tried at its exact size and one byte below. The last case shows that the size
    // is a minimum: a 32-bit caller may send 328 bytes, of which the first 164 are read.
    for (const Case& c :
         {Case{164, false, STATUS_BUFFER_TOO_SMALL}, Case{327, false, STATUS_BUFFER_TOO_SMALL},
          Case{328, false, STATUS_SUCCESS}, Case{163, true, STATUS_BUFFER_TOO_SMALL},
          Case{164, true, STATUS_SUCCESS}, Case{328, true, STATUS_SUCCESS}})
    {
        EXPECT_EQ(ReadBufferTable(bytes.data(), c.length, c.caller32, &table), c.expected)
            << c.length << (c.caller32 ? " from a 32-bit caller" : "");
    }
    // The length is sufficient here, so only the null pointer can cause the refusal.
    EXPECT_EQ(ReadBufferTable(nullptr, 328, false, &table), STATUS_INVALID_PARAMETER);
}

TEST(ControlRequests, BufferEventsOfBothWidths)
{
    HANDLE events[2];
    const ULONG narrow[2] = {0x100, 0xFFFFFFFEu};
    ASSERT_EQ(ReadBufferEvents(narrow, sizeof(narrow), true, events), STATUS_SUCCESS);
    EXPECT_EQ(events[0], reinterpret_cast<HANDLE>(0x100));
    EXPECT_EQ(events[1], reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)));
    const ULONGLONG wide[2] = {0x100, 0x200};
    // Eight bytes are a whole record from a 32-bit caller but only one handle from a 64-bit one,
    // so the width must choose the form before the length is tested.
    EXPECT_EQ(ReadBufferEvents(wide, 8, false, events), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(ReadBufferEvents(wide, sizeof(wide), false, events), STATUS_SUCCESS);
    EXPECT_EQ(events[1], reinterpret_cast<HANDLE>(0x200));
}

TEST(ControlRequests, AnEventHandleNeedsTheCallersHandleWidth)
{
    struct Case
    {
        ULONG length;
        bool caller32;
        NTSTATUS expected;
        HANDLE handle;
    };
    // The same bytes read at both widths: the first four give 0xFFFFFFFE, which sign-extends to
    // -2, while all eight give the positive 0x00000000FFFFFFFE.
    const UCHAR value[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const Case cases[] = {
        {4, true, STATUS_SUCCESS, reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2))},
        {3, true, STATUS_BUFFER_TOO_SMALL, nullptr},
        {8, false, STATUS_SUCCESS, reinterpret_cast<HANDLE>(0xFFFFFFFEull)},
        {4, false, STATUS_BUFFER_TOO_SMALL, nullptr},
        {7, false, STATUS_BUFFER_TOO_SMALL, nullptr},
    };
    for (const Case& c : cases)
    {
        // Starts as a non-null value, so the null expected from the short cases proves that the
        // reader clears the handle before it refuses.
        HANDLE handle = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(ReadUserHandle(value, c.length, c.caller32, &handle), c.expected)
            << c.length << (c.caller32 ? " from a 32-bit caller" : "");
        EXPECT_EQ(handle, c.handle);
    }
    HANDLE handle;
    EXPECT_EQ(ReadUserHandle(nullptr, 8, false, &handle), STATUS_INVALID_PARAMETER);
}

TEST(ControlRequests, MatrixWindowBoundsCannotWrap)
{
    struct Case
    {
        ULONG firstRow, rows, firstColumn, columns, matrixColumns;
        bool inBounds;
    };
    // The first three cases sit on the limits: a full table, its last cell and an empty window. In
    // the fifth, 64 rows leave 64 - 64 = 0 as the highest first row, so row 1 is refused. For the
    // wrapping row case the test is 0xFFFFFFFF <= 62, which fails, where a plain sum of 1 would
    // have passed.
    const Case cases[] = {
        {0, 64, 0, 64, 64, true},
        {63, 1, 63, 1, 64, true},
        {0, 0, 0, 0, 64, true},
        {0, 65, 0, 1, 64, false},
        {1, 64, 0, 1, 64, false},
        {0xFFFFFFFFu, 2, 0, 1, 64, false}, // first row + row count wraps to 1
        {2, 0xFFFFFFFFu, 0, 1, 64, false},
        {0, 1, 0xFFFFFFF0u, 0x20, 64, false}, // first column + column count wraps
        {0, 1, 0, 3, 2, false},               // past the matrix's own columns
        {0, 1, 1, 1, 2, true},
        {0, 1, 0, 65, 100, false}, // the table is 64 wide whatever the matrix
    };
    for (const Case& c : cases)
    {
        // Zeroed so that record fields the cases don't set hold no stray values.
        MatrixWindowRecord window{};
        window.FirstRow = c.firstRow;
        window.RowCount = c.rows;
        window.FirstColumn = c.firstColumn;
        window.ColumnCount = c.columns;
        EXPECT_EQ(IsMatrixWindowInBounds(window, c.matrixColumns), c.inBounds)
            << c.firstRow << "+" << c.rows << " x " << c.firstColumn << "+" << c.columns;
    }
}

// Moves the transfer length across the value's size, then breaks the tag alone.
TEST(ControlRequests, ClassRequestsMustFitTheirValue)
{
    ClassRequestRecord request{};
    request.Tag = ClassRequestTag;
    request.TransferLength = 128;
    // A transfer that exactly fills the value is accepted; one byte more is not.
    EXPECT_EQ(CheckClassRequest(request, 128), STATUS_SUCCESS);
    request.TransferLength = 129;
    EXPECT_EQ(CheckClassRequest(request, 128), STATUS_BUFFER_TOO_SMALL);
    // The largest ULONG is refused even against a bigger value, as the length is compared directly
    // with nothing added to it.
    request.TransferLength = 0xFFFFFFFFu;
    EXPECT_EQ(CheckClassRequest(request, 4096), STATUS_BUFFER_TOO_SMALL);
    request.Tag = 0x0FFF;
    // Four bytes fit easily, so the status can come only from the tag.
    request.TransferLength = 4;
    EXPECT_EQ(CheckClassRequest(request, 128), STATUS_UNSUCCESSFUL);
}

} // namespace
