// Building registry paths and value names in fixed wide buffers.
#pragma once

#include <wdm.h>

// Capacity of a registry path buffer, in characters.
constexpr ULONG RegistryPathChars = 256;

// Appends text to a terminated path buffer of RegistryPathChars characters.
// STATUS_INVALID_PARAMETER: the buffer holds no terminator; STATUS_BUFFER_OVERFLOW: the text was
// cut to fit (the buffer stays terminated).
NTSTATUS AppendRegistryPath(WCHAR* buffer, const WCHAR* text);

// Fills buffer with the driver's settings key as a kernel registry path: the 32-bit view, where
// the user-mode programs of the package read it.
NTSTATUS BuildDriverRegistryBasePath(WCHAR* buffer);

// Formats into a buffer of size bytes, always terminated. STATUS_INVALID_PARAMETER for a size
// below one character or above 0xFFFFFFFF; STATUS_BUFFER_OVERFLOW when the text was cut.
NTSTATUS FormatWideString(WCHAR* buffer, SIZE_T size, const WCHAR* format, ...);
