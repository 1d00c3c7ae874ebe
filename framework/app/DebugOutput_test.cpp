/*
 * Checks that text waits in its stream until a flush or the stream's destruction and then arrives
 * whole. The fixture captures debugger output around each test, and taking it also empties it, so
 * each expectation covers only what was written since the last take.
 */
#include "app/DebugOutput.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

class DebugOutputTest : public ::testing::Test
{
protected:
    DebugOutputTest() { tessel::um::CaptureDebugOutput(true); }
    ~DebugOutputTest() override { tessel::um::CaptureDebugOutput(false); }
};

TEST_F(DebugOutputTest, TextReachesTheDebuggerWhenTheStreamIsFlushed)
{
    EXPECT_TRUE(DebugOutput.GetRemoteHost().IsEmpty());
    EXPECT_EQ(DebugOutput.GetRemotePort(), -1);
    EXPECT_EQ(&DebugOutput.Log(), &DebugOutput.DebuggerStream());
    EXPECT_EQ(&DebugOutput.WideLog(), &DebugOutput.WideDebuggerStream());

    DebugOutput.Log() << "rate " << 48000;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "") << "nothing goes out before the flush";
    DebugOutput.Log() << std::endl;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "rate 48000\n");

    DebugOutput.WideLog() << L"Ger\u00e4t " << 2 << std::flush;
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "Ger\xc3\xa4t 2");
}

TEST_F(DebugOutputTest, TextNotYetFlushedGoesOutWhenTheStreamIsDestroyed)
{
    {
        // No flush is written here: the text can arrive only through the destructor, which runs at
        // the closing brace, before the take.
        basic_dostream<wchar_t> stream;
        stream << L"last words";
    }
    EXPECT_EQ(tessel::um::TakeDebugOutput(), "last words");
}

} // namespace
} // namespace Vosk
