// Reading what a control client sends: the 32-bit callers' record forms widened to the 64-bit ones, and
// the checks that keep a malformed request from reaching the hardware or writing outside a record.
#pragma once

#include "control/ControlRecords.h"

// A 32-bit caller's handle is sign-extended, as the system widens handles of 32-bit processes.
HANDLE WidenUserHandle(ULONGLONG value, bool caller32);
// A 32-bit caller's address fills only the low four bytes of its field.
PVOID WidenUserAddress(ULONGLONG value, bool caller32);

// Probes and locks the caller's buffer for the operation, the probe under an exception handler; null when
// no MDL can be had or the probe fails. The caller unlocks the pages and frees the MDL.
PMDL LockUserBuffer(PVOID buffer, ULONG length, LOCK_OPERATION operation);

// Reads a buffer table of either form. A 64-bit caller's table must be whole (328 bytes), a 32-bit
// caller's at least 164 bytes; a shorter one answers STATUS_BUFFER_TOO_SMALL.
NTSTATUS ReadBufferTable(const void* data, ULONG length, bool caller32, BufferTableRecord* table);
// Reads a buffer-events record of either form (8 bytes from a 32-bit caller, 16 from a 64-bit one).
NTSTATUS ReadBufferEvents(const void* data, ULONG length, bool caller32, HANDLE events[2]);
// Reads one event handle of the caller's width (4 bytes from a 32-bit caller, 8 from a 64-bit one); a
// shorter value answers STATUS_BUFFER_TOO_SMALL.
NTSTATUS ReadUserHandle(const void* data, ULONG length, bool caller32, HANDLE* handle);

// Whether the window lies inside the 64 x 64 table and the matrix (columns), in arithmetic that
// cannot wrap.
bool IsMatrixWindowInBounds(const MatrixWindowRecord& window, ULONG matrixColumns);

// Whether the class request may go to the device: the tag (STATUS_UNSUCCESSFUL) and a transfer that
// fits the value buffer (STATUS_BUFFER_TOO_SMALL).
NTSTATUS CheckClassRequest(const ClassRequestRecord& request, ULONG valueLength);
