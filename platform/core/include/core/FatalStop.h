// Stops the process with a clear message when the stand-in finds a state that Windows would
// answer with a bug check (a broken reference count, a wait that can never end in virtual time).
#pragma once

namespace tessel::core
{

// Prints "*** tessel: " and the formatted message to stderr, then aborts the process.
[[noreturn]] void FatalStop(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tessel::core
