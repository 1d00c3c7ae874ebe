/*
 * Checks the message as the global application goes from absent, to holding a table without the
 * entry, to holding one with it.
 */
#include "foundation/ExceptionMessage.h"
#include "panel/Application.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

TEST(ExceptionMessage, ComesFromTheStringTableOnceLoaded)
{
    EXPECT_EQ(
        FormatExceptionMessage(901),
        WString(
            L"The application encountered problems during startup and will now close.  (Error code = 901)"));

    ApplicationInstance = LApplication::Create();
    const RCPtr<LStringTable> table = LStringTable::Create();
    const_cast<LApplication*>(ApplicationInstance.Get())->SetStringTable(table);
    EXPECT_TRUE(FormatExceptionMessage(900).IsEmpty()) << "a table without the entry";
    // Added to the table the application already holds, so the next call finds it.
    table->SetString(WString(L"EXCEPTION_ID"), WString(L"Startfehler %d"));
    EXPECT_EQ(FormatExceptionMessage(902), WString(L"Startfehler 902"));
    // The instance is global: left set, it would carry over into later tests.
    ApplicationInstance = ConstRCPtr<LApplication>();
}

} // namespace
} // namespace Vosk
