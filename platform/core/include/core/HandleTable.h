// The handle table: one table for the whole process, shared by kernel mode and user mode, so a
// user-mode event handle handed to the driver resolves (ObReferenceObjectByHandle) to the same
// object that user-mode WaitForSingleObject waits on.
//
// Handle values are multiples of 4 starting at 4, as on Windows; NULL is never a valid handle.
// A closed value is reused only after every other free value, so a stale handle fails for a while.
#pragma once

#include <core/Object.h>

#include <ntdef.h>
#include <ntstatus.h>

namespace tessel::core
{

// Makes a handle to `body` with the given granted access; the handle holds one pointer reference.
HANDLE InsertHandle(void* body, ACCESS_MASK grantedAccess);

// Resolves a handle and takes a pointer reference for the caller, as ObReferenceObjectByHandle does.
// `type` may be null (any type). With `checkAccess` (a user-mode caller) every bit of
// `desiredAccess` must have been granted to the handle.
// Fails with STATUS_INVALID_HANDLE, STATUS_OBJECT_TYPE_MISMATCH or STATUS_ACCESS_DENIED.
NTSTATUS ReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, const ObjectType* type,
                                 bool checkAccess, void** body, ACCESS_MASK* grantedAccess = nullptr);

// Closes a handle: STATUS_INVALID_HANDLE when it is not open. Runs the type's close procedure and
// drops the handle's pointer reference.
NTSTATUS CloseHandle(HANDLE handle);

} // namespace tessel::core
