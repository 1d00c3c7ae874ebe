// Conversions between the stand-in's wide text (UTF-16 units, one per WCHAR cell) and UTF-8, the narrow code
// page of this system, and between Windows and host path spellings.
#pragma once

#include <windef.h>

#include <string>
#include <string_view>

namespace tessel::um
{

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::u16string WideToUtf16(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);

// Null-safe views of NUL-terminated arguments.
inline std::wstring_view WideArg(LPCWSTR text)
{
    return text ? std::wstring_view(text) : std::wstring_view();
}
inline std::string_view NarrowArg(LPCSTR text)
{
    return text ? std::string_view(text) : std::string_view();
}

// Case-insensitive comparison as Windows compares file and key names (ASCII letters fold; other units compare
// as they are, which is enough for the names this package uses).
bool EqualNoCase(std::wstring_view a, std::wstring_view b);
std::wstring UpperCase(std::wstring_view text);

// A Windows path ("\" or "/" separators) as a host path, and a host path as Windows shows it ("\"
// separators).
std::string ToHostPath(std::wstring_view windowsPath);
std::wstring ToWindowsPath(std::string_view hostPath);

// Copies text into a caller's buffer of `size` cells the way the Win32 "fill a buffer" calls do: truncated
// and NUL-terminated when it does not fit. Returns the number of cells copied without the NUL.
DWORD CopyTruncated(std::wstring_view text, LPWSTR buffer, DWORD size);
DWORD CopyTruncated(std::string_view text, LPSTR buffer, DWORD size);

} // namespace tessel::um
