/*
 * Builds registry paths by appending pieces to a fixed, terminated buffer, and formats wide
 * strings with a checked size. The base path is a chain of appends that stops at the first
 * failure.
 */
#include "device/RegistryText.h"

#include <ntstrsafe.h>
#include <stdarg.h>

NTSTATUS AppendRegistryPath(WCHAR* buffer, const WCHAR* text)
{
    ULONG used = 0;
    while (used < RegistryPathChars && buffer[used] != 0)
    {
        ++used;
    }
    if (used == RegistryPathChars)
    {
        return STATUS_INVALID_PARAMETER;
    }
    while (*text != 0)
    {
        // The last place is kept for the terminator, so a path holds at most 255 characters; text
        // that ends exactly there still succeeds.
        if (used == RegistryPathChars - 1)
        {
            buffer[used] = 0;
            return STATUS_BUFFER_OVERFLOW;
        }
        buffer[used++] = *text++;
    }
    buffer[used] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS BuildDriverRegistryBasePath(WCHAR* buffer)
{
    // AppendRegistryPath looks for a terminator first, so the uninitialized buffer must become an
    // empty string.
    buffer[0] = 0;
    const WCHAR* const pieces[] = {L"\\Registry\\Machine\\",
                                   L"Software\\Wow6432Node\\Dunmere\\Audio\\Drivers", L"\\",
                                   L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}"};
    NTSTATUS status = STATUS_SUCCESS;
    for (const WCHAR* piece : pieces)
    {
        status = AppendRegistryPath(buffer, piece);
        if (!NT_SUCCESS(status))
        {
            break;
        }
    }
    return status;
}

NTSTATUS FormatWideString(WCHAR* buffer, SIZE_T size, const WCHAR* format, ...)
{
    if (size < sizeof(WCHAR) || size > 0xFFFFFFFF)
    {
        return STATUS_INVALID_PARAMETER;
    }
    va_list arguments;
    va_start(arguments, format);
    const NTSTATUS status = RtlStringCbVPrintfW(buffer, size, format, arguments);
    va_end(arguments);
    return status;
}
