/*
 * Formats an error code through the application's string table, or with fixed English text while
 * there is no application or table.
 */
#include "foundation/ExceptionMessage.h"

#include "panel/Application.h"

namespace Vosk
{

StringT<wchar_t, char> FormatExceptionMessage(std::int32_t code)
{
    const LStringTable* table = ApplicationInstance ? ApplicationInstance->GetStringTable() : nullptr;
    if (table == nullptr)
    {
        return StringT<wchar_t, char>::Format(
            L"The application encountered problems during startup and will now close.  (Error code = %d)",
            code);
    }
    StringT<wchar_t, char> format;
    if (!table->GetString(L"EXCEPTION_ID", format))
    {
        // A table lacking the entry yields empty text, not the English fallback.
        return StringT<wchar_t, char>();
    }
    return StringT<wchar_t, char>::Format(format.GetChars(), code);
}

} // namespace Vosk
