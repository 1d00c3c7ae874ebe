// The system's interface identifiers, which Windows programs take from uuid.lib.
#include <initguid.h>

#include <objbase.h>
