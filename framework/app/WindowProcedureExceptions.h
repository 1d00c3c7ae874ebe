// What a framework window procedure throws never leaves it: Windows carries no C++ exception through user32
// (it ends the program or swallows the exception there), so a paint that throws, for example for want of a
// usable font, would never reach the program's error handling. The procedure keeps the exception for its
// thread instead, and the code that had the message dispatched or sent throws it again once the system
// returned: the message loop after each message, and an immediate redraw. From there it reaches the main
// loop's start-up error box.
#pragma once

namespace Vosk::WindowProcedureExceptions
{

// Inside a catch block: keeps the exception being handled for the calling thread. When one is kept already,
// the first one stays.
void KeepCurrent();
// Throws the calling thread's kept exception, if any, and forgets it.
void RethrowKept();

} // namespace Vosk::WindowProcedureExceptions
