// The buffer-switch thread's wait for the driver's half events, with the missed-half rule: when both halves
// completed since the last wake, the expected one is handled first and the other is kept for the next wait.
#pragma once

#include <windows.h>

namespace tessel::asio
{

// Waits without a time-out for either event (auto-reset; index 0 and 1 are the buffer halves) and answers the
// half to handle now, or -1 when the wait itself failed (the thread must leave its loop). The next expected
// half is the other one.
int WaitForBufferHalf(const HANDLE (&events)[2], int expectedHalf);

} // namespace tessel::asio
