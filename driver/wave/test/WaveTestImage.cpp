// The driver image of the wave filter tests: the device lifecycle with the recording streaming side, and
// the filter topology building the wave filters at Start.
#include "DeviceDispatch.h"
#include "FilterTopology.h"
#include "TestStreamingParts.h"

namespace
{
const DriverComponents TestComponents = {CreateTestStreamingParts, UpdateFilterTopology, BuildFilterTopology,
                                         0, nullptr};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &TestComponents);
}
