// The routing matrix of the engine: rows are the playback channels followed by the live input channels,
// columns the live device output channels, entries 32.32 fixed-point gains. A column-major copy is kept in
// step with every write, and two masks tell writers which rows are plain unity rows or silent.
#pragma once

#include "engine/SampleFormat.h"

enum class MatrixFill : ULONG
{
    Constant = 0, // every entry gets the value
    Diagonal = 1, // the value where the row index within the range equals the column, 0 elsewhere
    EvenSum = 2,  // the value where row plus column is even, 0 elsewhere
    OddSum = 3,   // the value where row plus column is odd, 0 elsewhere
};

class RoutingMatrix
{
public:
    static constexpr ULONG MaxRows = 32;

    RoutingMatrix() = default;
    ~RoutingMatrix() { Free(); }
    RoutingMatrix(const RoutingMatrix&) = delete;
    RoutingMatrix& operator=(const RoutingMatrix&) = delete;

    // All entries 0. E_OUTOFMEMORY for more than 32 rows or when the memory is not available (the matrix is
    // then empty).
    HRESULT Allocate(ULONG rows, ULONG columns);
    VOID Free();

    // Fills rows firstRow .. firstRow + count - 1 over columns 0 .. count - 1. E_FAIL outside the matrix.
    HRESULT Fill(ULONG firstRow, ULONG count, MatrixFill pattern, LONG64 value);
    // Writes or reads count entries of one row from firstColumn. E_FAIL outside the matrix.
    HRESULT WriteRow(ULONG row, ULONG firstColumn, ULONG count, const LONG64* values);
    HRESULT ReadRow(ULONG row, ULONG firstColumn, ULONG count, LONG64* values) const;

    bool AllUnity(ULONG firstRow, ULONG count) const { return Covers(m_UnityMask, firstRow, count); }
    bool AllSilent(ULONG firstRow, ULONG count) const { return Covers(m_SilentMask, firstRow, count); }

    ULONG Rows() const { return m_Rows; }
    ULONG Columns() const { return m_Columns; }
    const LONG64* const* RowPointers() const { return m_RowPointers; }
    const LONG64* const* ColumnPointers() const { return m_ColumnPointers; }
    LONG64 Gain(ULONG row, ULONG column) const { return m_RowPointers[row][column]; }

private:
    VOID SetEntry(ULONG row, ULONG column, LONG64 value);
    VOID UpdateMasks(ULONG row);
    // True when every row of the range lies in the matrix and has its bit set in mask.
    bool Covers(ULONG mask, ULONG firstRow, ULONG count) const;

    ULONG m_Rows = 0;
    ULONG m_Columns = 0;
    PVOID m_Memory = nullptr;
    LONG64** m_RowPointers = nullptr;
    LONG64** m_ColumnPointers = nullptr;
    ULONG m_UnityMask = 0;
    ULONG m_SilentMask = 0;
};
