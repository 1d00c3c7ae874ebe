// Windows multimedia (winmm): the parts this package calls.
#pragma once

#include <timeapi.h>
