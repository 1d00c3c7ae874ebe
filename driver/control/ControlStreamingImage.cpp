// The driver image of the control filter's streaming tests: the device lifecycle with the driver's own
// streaming side (engine, router and isochronous transfers), and the control filter as the device's
// static filter.
#include "control/ControlFilter.h"
#include "device/DeviceDispatch.h"
#include "streaming/StreamingParts.h"

namespace
{
const KSFILTER_DESCRIPTOR* const StaticFilters[] = {&ControlFilterDescriptor};
const DriverComponents StreamingComponents = {CreateStreamingParts, nullptr, nullptr, 1, StaticFilters};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &StreamingComponents);
}
