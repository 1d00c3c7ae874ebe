// The calling thread's last-error value, for the stand-in's own calls.
#pragma once

#include <windef.h>

namespace tessel::um
{

void SetLastErrorValue(DWORD error);
DWORD GetLastErrorValue();

// Sets the last error and returns `result`: `return Fail(ERROR_INVALID_HANDLE, FALSE);`.
template <typename T> T Fail(DWORD error, T result)
{
    SetLastErrorValue(error);
    return result;
}

} // namespace tessel::um
