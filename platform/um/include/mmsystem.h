// Windows multimedia (winmm): the parts this package calls.
#pragma once

#ifndef _WINDOWS_
#error "<mmsystem.h> needs <windows.h> included before it, as on Windows"
#endif

#include <timeapi.h>
