#include "foundation/ExceptionMessage.h"

#include <atomic>

namespace Vosk
{

namespace
{

// Read by any thread that raises an exception; set by the UI thread.
std::atomic<ExceptionFormatLookup> FormatLookup{nullptr};

} // namespace

void SetExceptionFormatLookup(ExceptionFormatLookup lookup)
{
    FormatLookup.store(lookup, std::memory_order_release);
}

StringT<wchar_t, char> FormatExceptionMessage(std::int32_t code)
{
    StringT<wchar_t, char> format;
    const ExceptionFormatLookup lookup = FormatLookup.load(std::memory_order_acquire);
    if (lookup == nullptr || !lookup(format))
    {
        return StringT<wchar_t, char>::Format(
            L"The application encountered problems during startup and will now close.  (Error code = %d)",
            code);
    }
    if (format.IsEmpty())
    {
        return StringT<wchar_t, char>();
    }
    return StringT<wchar_t, char>::Format(format.GetChars(), code);
}

} // namespace Vosk
