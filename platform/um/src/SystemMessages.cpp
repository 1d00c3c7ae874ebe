// Local memory blocks and system message texts. Local and global blocks come from one heap on Windows, so a
// local block is a global one here too; FormatMessageW hands its allocated texts out as local blocks.
#include "LastError.h"
#include "Text.h"

#include <winbase.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace tessel::um;

// The flags go on unchanged, which works because the fixed and zero-init bits have the same values
// for local and global memory. A block from here is a global block, so it has to go back through
// LocalFree or GlobalFree, not the C++ heap.
extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    return GlobalAlloc(uFlags, uBytes);
}

// Null is answered here with null, the same value that means success, so callers can free a
// pointer that was never filled in.
extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    return hMem == nullptr ? nullptr : GlobalFree(hMem);
}

namespace
{

// The system's texts for the errors this package reports.
const wchar_t* SystemMessage(DWORD id)
{
    // Every text goes through Insert as a pattern, so a literal percent sign in a new entry has to
    // be written %%. Leave the line end out as well, since FormatMessageW adds it.
    switch (id)
    {
    case ERROR_SUCCESS:
        return L"The operation completed successfully.";
    case ERROR_INVALID_FUNCTION:
        return L"Incorrect function.";
    case ERROR_FILE_NOT_FOUND:
        return L"The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return L"The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED:
        return L"Access is denied.";
    case ERROR_INVALID_HANDLE:
        return L"The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return L"Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DATA:
        return L"The data is invalid.";
    case ERROR_OUTOFMEMORY:
        return L"Not enough memory resources are available to complete this operation.";
    case ERROR_NOT_SUPPORTED:
        return L"The request is not supported.";
    case ERROR_INVALID_PARAMETER:
        return L"The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER:
        return L"The data area passed to a system call is too small.";
    case ERROR_MOD_NOT_FOUND:
        return L"The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
        return L"The specified procedure could not be found.";
    case ERROR_ALREADY_EXISTS:
        return L"Cannot create a file when that file already exists.";
    case ERROR_MORE_DATA:
        return L"More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return L"No more data is available.";
    case ERROR_INVALID_WINDOW_HANDLE:
        return L"Invalid window handle.";
    case ERROR_CLASS_ALREADY_EXISTS:
        return L"Class already exists.";
    case ERROR_CLASS_DOES_NOT_EXIST:
        return L"Class does not exist.";
    case ERROR_CANNOT_FIND_WND_CLASS:
        return L"Cannot find window class.";
    case ERROR_CLIPBOARD_NOT_OPEN:
        return L"Thread does not have a clipboard open.";
    case ERROR_TIMEOUT:
        return L"This operation returned because the timeout period expired.";
    case ERROR_DEVICE_NOT_CONNECTED:
        return L"The device is not connected.";
    case ERROR_NOT_FOUND:
        return L"Element not found.";
    // Null marks an id without a text; FormatMessageW turns it into ERROR_MR_MID_NOT_FOUND.
    default:
        return nullptr;
    }
}

// Replaces %1 ... %99 with the wide-string arguments and %% / %n / %r / %t with their characters.
std::wstring Insert(std::wstring_view pattern, DWORD flags, va_list* arguments)
{
    std::wstring out;
    // Reading from a copy keeps the caller's va_list where it was. With
    // FORMAT_MESSAGE_ARGUMENT_ARRAY the pointer is really an array of string pointers, so it must
    // not be touched with va_copy or va_arg.
    std::va_list copy;
    if (arguments != nullptr && (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) == 0)
        va_copy(copy, *arguments);
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        // A percent sign in the last position has nothing to escape and is copied as it is.
        if (pattern[i] != L'%' || i + 1 == pattern.size())
        {
            out.push_back(pattern[i]);
            continue;
        }
        // This steps onto the character after the percent sign, and the loop's own increment then
        // moves past the pair. %0 ends the text at once, dropping whatever follows, and an
        // unlisted character stands for itself, which is how %% becomes a single %.
        const wchar_t next = pattern[++i];
        if (next == L'n')
            out += L"\r\n";
        else if (next == L'r')
            out.push_back(L'\r');
        else if (next == L't')
            out.push_back(L'\t');
        else if (next == L'0')
            break;
        else if (next >= L'1' && next <= L'9')
        {
            unsigned index = static_cast<unsigned>(next - L'0');
            // A second digit belongs to the number: %12 gives 1 * 10 + 2 = 12, while %1 followed
            // by a letter stays 1. The first digit is at least 1, so index - 1 below cannot wrap.
            if (i + 1 < pattern.size() && pattern[i + 1] >= L'0' && pattern[i + 1] <= L'9')
                index = index * 10 + static_cast<unsigned>(pattern[++i] - L'0');
            // Without usable arguments the insert is written back as it was, so %7 stays %7 and
            // the result can be formatted again later.
            if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) || arguments == nullptr)
            {
                out += L"%" + std::to_wstring(index);
                continue;
            }
            const wchar_t* text = nullptr;
            // The array form is picked by number, so %2 reads slot 1 and may appear before %1 or
            // more than once. Every insert is taken as a wide string pointer.
            if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
                text = reinterpret_cast<const wchar_t* const*>(arguments)[index - 1];
            else
                text = va_arg(copy, const wchar_t*); // inserts in order
            // A null argument inserts nothing instead of being read.
            out += text != nullptr ? text : L"";
        }
        else
            out.push_back(next);
    }
    // The condition has to match the one guarding va_copy above, since va_end may only be applied
    // to a started list.
    if (arguments != nullptr && (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) == 0)
        va_end(copy);
    return out;
}

} // namespace

// Picks a pattern, expands it with Insert, then either allocates a buffer for the result or fills
// the caller's. Returns the length without the NUL, or 0 on failure.
extern "C" DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD,
                                       LPWSTR lpBuffer, DWORD nSize, va_list* Arguments)
{
    std::wstring pattern;
    // The string source wins when both source flags are set; dwMessageId is then ignored.
    if (dwFlags & FORMAT_MESSAGE_FROM_STRING)
    {
        if (lpSource == nullptr)
            return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
        pattern = static_cast<LPCWSTR>(lpSource);
    }
    else if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)
    {
        const wchar_t* text = SystemMessage(dwMessageId);
        if (text == nullptr)
            return Fail(ERROR_MR_MID_NOT_FOUND, DWORD{0});
        // Insert expands the added %n to a carriage return and line feed, so ERROR_ACCESS_DENIED
        // yields 17 characters plus 2, and 19 is returned.
        pattern = std::wstring(text) + L"%n";
    }
    else
        return Fail(ERROR_MR_MID_NOT_FOUND, DWORD{0});
    const std::wstring text = Insert(pattern, dwFlags, Arguments);
    // This covers both modes: lpBuffer is either the destination itself or the place where the
    // allocated pointer is stored.
    if (lpBuffer == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER)
    {
        // In allocate mode nSize is a minimum size, not a limit. A 19-character text with nSize 0
        // gets 20 cells, with nSize 64 it gets 64.
        const size_t cells = std::max<size_t>(text.size() + 1, nSize);
        auto* buffer = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, cells * sizeof(WCHAR)));
        if (buffer == nullptr)
            return 0;
        // The block passes to the caller, who releases it with LocalFree.
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        *reinterpret_cast<LPWSTR*>(lpBuffer) = buffer;
        return static_cast<DWORD>(text.size());
    }
    // The NUL needs a cell too: 19 characters fail with nSize 19 and fit with 20. On failure
    // nothing is written to the buffer, not even a truncated text.
    if (text.size() + 1 > nSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    std::copy(text.begin(), text.end(), lpBuffer);
    lpBuffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}
