// The process's debugger stream. Without a debugger attached the text goes to standard error; a test can
// capture it instead and read it back.
#include "Text.h"

#include <debugapi.h>
#include <tessel/um/Control.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace
{

struct DebuggerStream
{
    std::mutex lock;
    bool capturing = false;
    std::string captured;
};

DebuggerStream& Stream()
{
    // Lives to the end of the process: static destructors may still write debug output.
    static auto* const stream = new DebuggerStream();
    return *stream;
}

void Write(std::string_view text)
{
    DebuggerStream& stream = Stream();
    const std::lock_guard guard(stream.lock);
    if (stream.capturing)
    {
        stream.captured.append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

namespace tessel::um
{

void CaptureDebugOutput(bool capture)
{
    DebuggerStream& stream = Stream();
    const std::lock_guard guard(stream.lock);
    stream.capturing = capture;
    stream.captured.clear();
}

std::string TakeDebugOutput()
{
    DebuggerStream& stream = Stream();
    const std::lock_guard guard(stream.lock);
    std::string text;
    text.swap(stream.captured);
    return text;
}

} // namespace tessel::um

extern "C" VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    Write(tessel::um::NarrowArg(lpOutputString));
}

extern "C" VOID WINAPI OutputDebugStringW(LPCWSTR lpOutputString)
{
    Write(tessel::um::WideToUtf8(tessel::um::WideArg(lpOutputString)));
}
