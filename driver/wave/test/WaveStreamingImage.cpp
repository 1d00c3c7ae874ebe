// The driver image of the wave streaming tests: the device lifecycle with the driver's streaming side
// (engine, stream router, isochronous transfers) and the filter topology with the wave filters.
#include "DeviceDispatch.h"
#include "FilterTopology.h"
#include "StreamingParts.h"

namespace
{
const DriverComponents Components = {.CreateStreamingParts = CreateStreamingParts,
                                     .UpdateFilterTopology = UpdateFilterTopology,
                                     .BuildFilterTopology = BuildFilterTopology,
                                     .SyncEndpointFormats = SyncEndpointFormats};
} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    return InitializeDriver(driverObject, registryPath, &Components);
}
