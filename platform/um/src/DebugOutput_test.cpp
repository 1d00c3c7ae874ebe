/*
 * Checks through the capture buffer that narrow and wide debug text arrive in call order as UTF-8,
 * null adds nothing, and taking empties it.
 */
#include <tessel/um/Control.h>
#include <windows.h>

#include <gtest/gtest.h>

TEST(DebugOutput, NarrowAndWideTextReachTheDebuggerStreamInOrder)
{
    tessel::um::CaptureDebugOutput(true);
    OutputDebugStringA("narrow ");
    OutputDebugStringW(L"wide \u00e9\u20ac");
    OutputDebugStringA(nullptr);
    OutputDebugStringW(nullptr);
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "narrow wide \xc3\xa9\xe2\x82\xac");
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "");
    tessel::um::CaptureDebugOutput(false);
}
