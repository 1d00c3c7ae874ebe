/*
 * Stores the gains twice, by row and by column, in one nonpaged block, and keeps a bit per row for
 * "unity" and "silent". Allocate must succeed before entries are written. Fill and WriteRow check
 * their range, write through SetEntry so that both copies agree, and then call UpdateMasks for the
 * row, because the masks are not derived on reading.
 */
#include "engine/RoutingMatrix.h"

#include "PoolTags.h"

HRESULT RoutingMatrix::Allocate(ULONG rows, ULONG columns)
{
    Free();
    if (rows > MaxRows)
    {
        return E_OUTOFMEMORY;
    }
    // With no rows or no columns there is nothing to store, so the pointers stay null while the
    // dimensions are still recorded. Rows without columns count as silent.
    if (rows == 0 || columns == 0)
    {
        m_Rows = rows;
        m_Columns = columns;
        // Shifting a 32-bit value by 32 is undefined, so a full matrix gets its mask directly.
        // Three rows give (1 << 3) - 1 = 7.
        m_SilentMask = rows == 32 ? 0xFFFFFFFF : (1u << rows) - 1;
        return S_OK;
    }
    // One block: row pointers, column pointers, the row-major table, the column-major copy.
    const SIZE_T pointerBytes = (static_cast<SIZE_T>(rows) + columns) * sizeof(LONG64*);
    const SIZE_T tableBytes = static_cast<SIZE_T>(rows) * columns * sizeof(LONG64);
    PUCHAR memory =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, pointerBytes + 2 * tableBytes, TagObject));
    if (memory == nullptr)
    {
        return E_OUTOFMEMORY;
    }
    RtlZeroMemory(memory, pointerBytes + 2 * tableBytes);
    m_Memory = memory;
    m_RowPointers = reinterpret_cast<LONG64**>(memory);
    m_ColumnPointers = m_RowPointers + rows;
    LONG64* byRow = reinterpret_cast<LONG64*>(memory + pointerBytes);
    LONG64* byColumn = byRow + static_cast<SIZE_T>(rows) * columns;
    for (ULONG r = 0; r < rows; ++r)
    {
        m_RowPointers[r] = byRow + static_cast<SIZE_T>(r) * columns;
    }
    for (ULONG c = 0; c < columns; ++c)
    {
        // The second copy is transposed: each column occupies rows consecutive entries, so entry
        // (r, c) is byColumn[c * rows + r].
        m_ColumnPointers[c] = byColumn + static_cast<SIZE_T>(c) * rows;
    }
    m_Rows = rows;
    m_Columns = columns;
    m_UnityMask = 0;
    m_SilentMask = rows == 32 ? 0xFFFFFFFF : (1u << rows) - 1;
    return S_OK;
}

VOID RoutingMatrix::Free()
{
    if (m_Memory != nullptr)
    {
        ExFreePoolWithTag(m_Memory, TagObject);
    }
    m_Memory = nullptr;
    m_RowPointers = nullptr;
    m_ColumnPointers = nullptr;
    m_Rows = 0;
    m_Columns = 0;
    m_UnityMask = 0;
    m_SilentMask = 0;
}

VOID RoutingMatrix::SetEntry(ULONG row, ULONG column, LONG64 value)
{
    m_RowPointers[row][column] = value;
    m_ColumnPointers[column][row] = value;
}

// Rescans the whole row, since a partial write leaves other columns as they were. Unity means
// UNITY_GAIN in the column with the row's own index and 0 elsewhere, so a row at or beyond the
// column count can never qualify.
VOID RoutingMatrix::UpdateMasks(ULONG row)
{
    bool unity = row < m_Columns;
    bool silent = true;
    for (ULONG c = 0; c < m_Columns; ++c)
    {
        const LONG64 gain = m_RowPointers[row][c];
        silent = silent && gain == 0;
        unity = unity && gain == (c == row ? UNITY_GAIN : 0);
    }
    const ULONG bit = 1u << row;
    m_UnityMask = unity ? (m_UnityMask | bit) : (m_UnityMask & ~bit);
    m_SilentMask = silent ? (m_SilentMask | bit) : (m_SilentMask & ~bit);
}

bool RoutingMatrix::Covers(ULONG mask, ULONG firstRow, ULONG count) const
{
    // Subtracting after the first test keeps the range check from wrapping, which firstRow + count
    // could do. An empty range inside the matrix is covered.
    if (firstRow > m_Rows || count > m_Rows - firstRow)
    {
        return false;
    }
    for (ULONG r = firstRow; r < firstRow + count; ++r)
    {
        if ((mask & (1u << r)) == 0)
        {
            return false;
        }
    }
    return true;
}

// The diagonal is relative to the range, while the sum patterns use the absolute row. Fill(2, 2,
// Diagonal, UNITY_GAIN) sets (2, 0) and (3, 1), and neither row is marked unity. Columns from
// count on keep their old gains.
HRESULT RoutingMatrix::Fill(ULONG firstRow, ULONG count, MatrixFill pattern, LONG64 value)
{
    if (firstRow > m_Rows || count > m_Rows - firstRow || count > m_Columns)
    {
        return E_FAIL;
    }
    for (ULONG i = 0; i < count; ++i)
    {
        const ULONG row = firstRow + i;
        for (ULONG c = 0; c < count; ++c)
        {
            bool set = true;
            switch (pattern)
            {
            case MatrixFill::Constant:
                break;
            case MatrixFill::Diagonal:
                set = i == c;
                break;
            case MatrixFill::EvenSum:
                set = (row + c) % 2 == 0;
                break;
            case MatrixFill::OddSum:
                set = (row + c) % 2 == 1;
                break;
            }
            SetEntry(row, c, set ? value : 0);
        }
        UpdateMasks(row);
    }
    return S_OK;
}

HRESULT RoutingMatrix::WriteRow(ULONG row, ULONG firstColumn, ULONG count, const LONG64* values)
{
    if (row >= m_Rows || firstColumn > m_Columns || count > m_Columns - firstColumn)
    {
        return E_FAIL;
    }
    for (ULONG i = 0; i < count; ++i)
    {
        SetEntry(row, firstColumn + i, values[i]);
    }
    UpdateMasks(row);
    return S_OK;
}

HRESULT RoutingMatrix::ReadRow(ULONG row, ULONG firstColumn, ULONG count, LONG64* values) const
{
    if (row >= m_Rows || firstColumn > m_Columns || count > m_Columns - firstColumn)
    {
        return E_FAIL;
    }
    for (ULONG i = 0; i < count; ++i)
    {
        values[i] = m_RowPointers[row][firstColumn + i];
    }
    return S_OK;
}
