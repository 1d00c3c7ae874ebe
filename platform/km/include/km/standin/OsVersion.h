// The Windows version the stand-in reports to RtlIsNtDdiVersionAvailable.
#pragma once

#include <cstdint>

namespace tessel::km
{

// An NTDDI value such as 0x06010000 (Windows 7); the default is 0x0A000000 (Windows 10).
void SetOsVersion(uint32_t ntddi);
uint32_t OsVersion();

} // namespace tessel::km
