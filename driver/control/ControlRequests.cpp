#include "ControlRequests.h"

HANDLE WidenUserHandle(ULONGLONG value, bool caller32)
{
    if (caller32)
    {
        return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(static_cast<LONG>(static_cast<ULONG>(value))));
    }
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

PVOID WidenUserAddress(ULONGLONG value, bool caller32)
{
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
        MmProbeAndLockPages(mdl, UserMode, operation);
        status = STATUS_SUCCESS;
    }
    __except (EXCEPTION_EXECUTE_HANDLER)
    {
        status = GetExceptionCode();
    }
    if (!NT_SUCCESS(status))
    {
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
            table->Buffers[channel][half] = narrow.Buffers[channel][half];
        }
    }
    table->HalfLength = narrow.HalfLength;
    return STATUS_SUCCESS;
}

NTSTATUS ReadBufferEvents(const void* data, ULONG length, bool caller32, HANDLE events[2])
{
    events[0] = events[1] = nullptr;
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    if (caller32)
    {
        if (length < sizeof(BufferEventsRecord32))
        {
            return STATUS_BUFFER_TOO_SMALL;
        }
        BufferEventsRecord32 narrow;
        RtlCopyMemory(&narrow, data, sizeof(narrow));
        events[0] = WidenUserHandle(narrow.Events[0], true);
        events[1] = WidenUserHandle(narrow.Events[1], true);
        return STATUS_SUCCESS;
    }
    if (length < sizeof(BufferEventsRecord))
    {
        return STATUS_BUFFER_TOO_SMALL;
    }
    BufferEventsRecord wide;
    RtlCopyMemory(&wide, data, sizeof(wide));
    events[0] = WidenUserHandle(wide.Events[0], false);
    events[1] = WidenUserHandle(wide.Events[1], false);
    return STATUS_SUCCESS;
}

bool IsMatrixWindowInBounds(const MatrixWindowRecord& window, ULONG matrixColumns)
{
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
