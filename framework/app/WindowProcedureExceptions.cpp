/*
 * Holds at most one exception per thread, from the catch that stores it until a later call throws
 * it.
 */
#include "app/WindowProcedureExceptions.h"

#include <exception>

namespace Vosk::WindowProcedureExceptions
{
namespace
{

thread_local std::exception_ptr kept;

} // namespace

void KeepCurrent()
{
    if (!kept)
    {
        kept = std::current_exception();
    }
}

void RethrowKept()
{
    if (kept)
    {
        const std::exception_ptr thrown = kept;
        // Cleared before the throw, which leaves the function; otherwise the next call would throw
        // the same exception again.
        kept = nullptr;
        std::rethrow_exception(thrown);
    }
}

} // namespace Vosk::WindowProcedureExceptions
