#include "BufferHalfWait.h"

namespace tessel::asio
{

int WaitForBufferHalf(const HANDLE (&events)[2], int expectedHalf)
{
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (result == WAIT_FAILED)
        return -1;
    int signalledHalf = expectedHalf;
    if (result == WAIT_OBJECT_0)
        signalledHalf = 0;
    else if (result == WAIT_OBJECT_0 + 1)
        signalledHalf = 1;
    if (signalledHalf == expectedHalf)
        return signalledHalf;
    // The wait reports the lower index first: when the expected half is signalled as well, both halves ended
    // since the last wake. Handle the expected one now and signal the woken one again for the next wait.
    if (WaitForSingleObject(events[expectedHalf], 0) == WAIT_OBJECT_0)
    {
        SetEvent(events[signalledHalf]);
        return expectedHalf;
    }
    return signalledHalf;
}

} // namespace tessel::asio
