// The driver image the lifecycle tests install: the driver's device lifecycle, model, controller and
// transport with the recording streaming side, and no filters of its own.
#include "device/DeviceDispatch.h"
#include "testing/TestStreamingParts.h"

namespace
{
const DriverComponents TestComponents = {.CreateStreamingParts = CreateTestStreamingParts};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &TestComponents);
}
