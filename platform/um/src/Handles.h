// Kernel object handles as kernel32 uses them: references taken through the shared handle table with the
// rights a user-mode caller needs.
#pragma once

#include <windef.h>

#include <core/Dispatcher.h>
#include <core/HandleTable.h>

namespace tessel::um
{

// Pseudo handles of the calling thread and process.
inline const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// A pointer reference to the object behind a handle, or empty with the Win32 error set.
template <typename Body>
core::ObjectRef<Body> Reference(HANDLE handle, ACCESS_MASK access, const core::ObjectType* type);

// Maps a handle resolution status to the Win32 error.
DWORD ErrorOf(NTSTATUS status);

// Converts a Win32 time-out in milliseconds to a wait deadline on the stand-in's clock.
core::Deadline DeadlineOf(DWORD milliseconds);

} // namespace tessel::um
