// The records the driver property client exchanges with the kernel driver's control filter through
// IOCTL_KS_PROPERTY: the driver's own declarations, with the forms this build sends where a record's layout
// follows the caller's pointer width.
#pragma once

#include <windows.h>

#include <ks.h>

#include <cstring>
#include <type_traits>

#include "ControlPropertyRecords.h"
#include "ControlPropertySets.h"

namespace tessel::asio
{

// The buffer table as wide as this build's addresses: 328 bytes in 64-bit builds, 164 in 32-bit ones.
using HostBufferTable =
    std::conditional_t<sizeof(void*) == sizeof(ULONGLONG), BufferTableRecord, BufferTableRecord32>;

// The two event handles, each as wide as this build's handles, at the start of the 16 bytes the driver
// reads: a BufferEventsRecord in 64-bit builds, a BufferEventsRecord32 in 32-bit ones.
inline BufferEventsRecord BufferEventsFor(HANDLE half0, HANDLE half1)
{
    BufferEventsRecord record = {};
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    std::memcpy(bytes, &half0, sizeof half0);
    std::memcpy(bytes + sizeof half0, &half1, sizeof half1);
    return record;
}

} // namespace tessel::asio
