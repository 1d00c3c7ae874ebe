#include "foundation/ExceptionMessage.h"

#include <atomic>
#include <string_view>

namespace Vosk
{

namespace
{

// Read by any thread that raises an exception; set by the UI thread.
std::atomic<ExceptionFormatLookup> FormatLookup{nullptr};

// True when the format holds exactly one conversion and it takes one int: the code is the only argument, so
// any other conversion would read what was never passed.
bool TakesOneInteger(const StringT<wchar_t, char>& format)
{
    const wchar_t* text = format.GetChars();
    const std::size_t length = static_cast<std::size_t>(format.GetLength());
    int conversions = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] != L'%')
        {
            continue;
        }
        ++i;
        if (i < length && text[i] == L'%')
        {
            continue; // a literal percent sign
        }
        while (i < length && std::wstring_view(L"-+ #0").find(text[i]) != std::wstring_view::npos)
        {
            ++i;
        }
        while (i < length && text[i] >= L'0' && text[i] <= L'9')
        {
            ++i;
        }
        if (i < length && text[i] == L'.')
        {
            ++i;
            while (i < length && text[i] >= L'0' && text[i] <= L'9')
            {
                ++i;
            }
        }
        if (i >= length || std::wstring_view(L"diuoxX").find(text[i]) == std::wstring_view::npos)
        {
            return false; // a width or precision argument, a length, another type or a cut-off conversion
        }
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

void SetExceptionFormatLookup(ExceptionFormatLookup lookup)
{
    FormatLookup.store(lookup, std::memory_order_release);
}

StringT<wchar_t, char> FormatExceptionMessage(std::int32_t code)
{
    StringT<wchar_t, char> format;
    const ExceptionFormatLookup lookup = FormatLookup.load(std::memory_order_acquire);
    // The table's text is a format only when it is one for the code; otherwise the built-in text stands in.
    if (lookup == nullptr || !lookup(format) || !TakesOneInteger(format))
    {
        return StringT<wchar_t, char>::Format(
            L"The application encountered problems during startup and will now close.  (Error code = %d)",
            code);
    }
    return StringT<wchar_t, char>::Format(format.GetChars(), code);
}

} // namespace Vosk
