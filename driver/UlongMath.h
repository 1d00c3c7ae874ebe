// The smaller of two counts, as the driver's size and frame arithmetic needs it without the C++ library.
#pragma once

#include <wdm.h>

constexpr ULONG Smaller(ULONG a, ULONG b)
{
    return a < b ? a : b;
}
