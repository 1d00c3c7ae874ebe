// The driver image of the control filter's tests: the device lifecycle with the recording streaming
// side, and the control filter as the device's static filter.
#include "control/ControlFilter.h"
#include "device/DeviceDispatch.h"
#include "testing/TestStreamingParts.h"

namespace
{
const KSFILTER_DESCRIPTOR* const StaticFilters[] = {&ControlFilterDescriptor};
const DriverComponents TestComponents = {CreateTestStreamingParts, nullptr, nullptr, 1, StaticFilters};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &TestComponents);
}
