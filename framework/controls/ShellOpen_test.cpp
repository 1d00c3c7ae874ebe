#include "controls/ShellOpen.h"

#include "foundation/VoskResult.h"

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

TEST(ShellOpen, ATargetTheShellCannotOpenFails)
{
    EXPECT_EQ(ShellOpen(L"NoSuchProgramOrDocument.exe"), VOSK_E_FAIL);
    EXPECT_EQ(ShellOpen(L""), VOSK_E_FAIL);
}

} // namespace
} // namespace Vosk
