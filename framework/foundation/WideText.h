// Wide-text helpers with Windows semantics. Wide text here is UTF-16 code units in wchar_t cells, so the
// C library's wide functions (which take wchar_t as UTF-32 on this platform) are not used for it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Vosk
{

// Length of a NUL-terminated text, or of its first maximum units when it has no NUL before.
std::size_t WideLength(const wchar_t* text, std::size_t maximum = SIZE_MAX);

// Formats into buffer with the conventions of the Windows wide printf family: %s and %c take wide
// arguments, %S, %hs, %C and %hc narrow ones (UTF-8); %l is 32 bits, %ll, %I64 64 bits, %I32 32 bits,
// %I, %z and %t pointer-sized. Output that does not fit is cut; the buffer always ends with NUL.
// Returns the units written, or -1 when the output was cut.
int FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments);

// _wtoi: leading blanks, an optional sign, the digits up to the first non-digit (0 when there are none);
// saturates at the 32-bit range.
std::int32_t WideToInt32(const wchar_t* text);
// The same for 64 bits.
std::int64_t WideToInt64(const wchar_t* text);
// _wtof: the leading decimal floating number, 0 when the text does not begin with one.
double WideToDouble(const wchar_t* text);

// Case mapping of one UTF-16 unit (surrogates map to themselves).
wchar_t WideToLower(wchar_t unit);
wchar_t WideToUpper(wchar_t unit);

// _wcsicmp: the texts compared unit by unit after lowering each unit; negative, 0 or positive.
int WideCompareIgnoringCase(const wchar_t* a, const wchar_t* b);

} // namespace Vosk
