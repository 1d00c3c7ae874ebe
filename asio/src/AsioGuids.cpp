// The one translation unit that defines the driver's class identifier; every other one declares it.
#include <initguid.h>

#include <AsioDriverInterface.h>
