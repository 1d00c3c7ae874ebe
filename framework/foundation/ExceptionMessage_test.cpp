/*
 * Checks which table formats FormatExceptionMessage accepts, by installing a lookup that answers
 * one file-level text and changing that text before each call.
 */
#include "foundation/ExceptionMessage.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// The table's text the lookup answers.
WString TableFormat;

// ExceptionFormatLookup is a plain function pointer and can carry no state, so the text comes from
// TableFormat. Answering true even for an empty text lets that case reach the conversion count.
bool LookUp(WString& format)
{
    format = TableFormat;
    return true;
}

TEST(ExceptionMessage, TheTablesTextIsUsedOnlyWhenItIsAFormatOfTheOneCode)
{
    const WString builtIn(
        L"The application encountered problems during startup and will now close.  (Error code = 903)");
    EXPECT_EQ(FormatExceptionMessage(903), builtIn) << "no table";
    SetExceptionFormatLookup(&LookUp);
    const struct
    {
        const wchar_t* format;
        const wchar_t* text; // null: the built-in text
    } cases[] = {
        {L"Error %d", L"Error 903"}, {L"%05i%% done", L"00903% done"},
        {L"Code %x.", L"Code 387."}, {L"", nullptr},
        {L"No code", nullptr},       {L"100%% wrong", nullptr},
        {L"%d and %d", nullptr},     {L"%s", nullptr},
        {L"%ls", nullptr},           {L"%*d", nullptr},
        {L"%ld", nullptr},           {L"%n", nullptr},
        {L"Error %", nullptr},
    };
    for (const auto& c : cases)
    {
        TableFormat = c.format;
        EXPECT_EQ(FormatExceptionMessage(903), c.text != nullptr ? WString(c.text) : builtIn)
            << WString(c.format).ToUTF8().GetChars();
    }
    // The lookup is process-wide; left installed, it would still answer in tests that run later.
    SetExceptionFormatLookup(nullptr);
}

} // namespace
} // namespace Vosk
