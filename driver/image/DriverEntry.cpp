// The driver image: DriverEntry and the parts every device of the driver is built from.
#include "control/ControlFilter.h"
#include "device/DeviceDispatch.h"
#include "wave/FilterTopology.h"
#include "streaming/StreamingParts.h"

namespace
{
const KSFILTER_DESCRIPTOR* const StaticFilters[] = {&ControlFilterDescriptor};
} // namespace

const DriverComponents DriverComponentsTable = {
    .CreateStreamingParts = CreateStreamingParts,
    .UpdateFilterTopology = UpdateFilterTopology,
    .BuildFilterTopology = BuildFilterTopology,
    .StaticFilterCount = 1,
    .StaticFilters = StaticFilters,
    .SyncEndpointFormats = SyncEndpointFormats,
};

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    PAGED_CODE();
    return InitializeDriver(driverObject, registryPath, &DriverComponentsTable);
}
