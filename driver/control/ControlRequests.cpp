/*
 * Turns what a 32-bit or 64-bit client sends into one 64-bit form, and tests tables, windows and
 * class requests against their limits. The readers share one order: clear the result, refuse a
 * null value, refuse a short one, then copy and widen. A refused read therefore leaves zeros or
 * null handles, never stale data. Nothing here keeps state between calls; only the MDL from the
 * locking function outlives its call.
 */
#include "control/ControlRequests.h"

HANDLE WidenUserHandle(ULONGLONG value, bool caller32)
{
    if (caller32)
    {
        // The step through LONG makes bit 31 the sign: 0xFFFFFFF0 becomes -16. Going straight from
        // ULONG would zero-extend it into a different handle.
        return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(static_cast<ULONG>(value))));
    }
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

PVOID WidenUserAddress(ULONGLONG value, bool caller32)
{
    // Zero-extended, unlike a handle: 0x80001000 sign-extended would become 0xFFFFFFFF80001000,
    // outside user space.
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(caller32 ? static_cast<ULONG>(value) : value));
}

PMDL LockUserBuffer(PVOID buffer, ULONG length, LOCK_OPERATION operation)
{
    PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, nullptr);
    if (mdl == nullptr)
    {
        return nullptr;
    }
    NTSTATUS status;
    __try
    {
        // Reports a bad address by raising an exception, not by a status, and resolves the address
        // in the current process, so this must run in the caller's context.
        MmProbeAndLockPages(mdl, UserMode, operation);
        status = STATUS_SUCCESS;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        status = GetExceptionCode();
    }
    if (!NT_SUCCESS(status))
    {
        // A failed probe leaves no pages locked, so the MDL is freed without unlocking.
        IoFreeMdl(mdl);
        return nullptr;
    }
    return mdl;
}

NTSTATUS ReadBufferTable(const void* data, ULONG length, bool caller32, BufferTableRecord* table)
{
    RtlZeroMemory(table, sizeof(*table));
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (!caller32)
    {
        if (length < sizeof(BufferTableRecord))
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        RtlCopyMemory(table, data, sizeof(*table));
        // Cleared so that both caller widths give identical tables.
        table->Reserved = 0;
        return STATUS_SUCCESS;
    }
    if (length < sizeof(BufferTableRecord32))
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    BufferTableRecord32 narrow;
    RtlCopyMemory(&narrow, data, sizeof(narrow));
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel)
    {
        for (ULONG half = 0; half < 2; ++half)
        {
            // The unsigned widening keeps an address such as 0xFFFFF000 positive.
            table->Buffers[channel][half] = narrow.Buffers[channel][half];
        }
    }
    table->HalfBytes = narrow.HalfBytes;
    return STATUS_SUCCESS;
}

namespace
{

// Reads the two handles of one record form.
template <class Record>
NTSTATUS ReadEventHandles(const void* data, ULONG length, bool caller32, HANDLE events[2])
{
    if (length < sizeof(Record))
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    Record record;
    RtlCopyMemory(&record, data, sizeof(record));
    events[0] = WidenUserHandle(record.Events[0], caller32);
    events[1] = WidenUserHandle(record.Events[1], caller32);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS ReadBufferEvents(const void* data, ULONG length, bool caller32, HANDLE events[2])
{
    events[0] = events[1] = nullptr;
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    return caller32 ? ReadEventHandles<BufferEventsRecord32>(data, length, true, events)
                    : ReadEventHandles<BufferEventsRecord>(data, length, false, events);
}

NTSTATUS ReadUserHandle(const void* data, ULONG length, bool caller32, HANDLE* handle)
{
    *handle = nullptr;
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG size = caller32 ? sizeof(ULONG) : sizeof(ULONGLONG);
    if (length < size)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // Zeroed first because a 32-bit caller's copy fills only the low four bytes.
    ULONGLONG raw = 0;
    RtlCopyMemory(&raw, data, size);
    *handle = WidenUserHandle(raw, caller32);
    return STATUS_SUCCESS;
}

bool IsMatrixWindowInBounds(const MatrixWindowRecord& window, ULONG matrixColumns)
{
    // The narrower of matrix and table decides: 2 columns give 2, 100 give 64. An empty window
    // passes even when it starts at the bound.
    const ULONG columns = matrixColumns < MatrixWindowSize ? matrixColumns : MatrixWindowSize;
    // Each term is checked against the bound before it is added, so no sum can wrap.
    return window.RowCount <= MatrixWindowSize && window.FirstRow <= MatrixWindowSize - window.RowCount &&
           window.ColumnCount <= columns && window.FirstColumn <= columns - window.ColumnCount;
}

NTSTATUS CheckClassRequest(const ClassRequestRecord& request, ULONG valueLength)
{
    if (request.Tag != ClassRequestTag)
    {
        return STATUS_UNSUCCESSFUL;
    }
    if (request.TransferLength > valueLength)
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    return STATUS_SUCCESS;
}
