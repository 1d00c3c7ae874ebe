/*
 * Prints a formatted message with a fixed prefix to stderr and aborts, so control never returns to
 * the caller.
 */
#include <core/FatalStop.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tessel::core
{

void FatalStop(const char* format, ...)
{
    std::fputs("*** tessel: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace tessel::core
