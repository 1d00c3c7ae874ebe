// Included first, makes DEFINE_GUID define the GUIDs it names rather than declare them.
#define INITGUID
#include <guiddef.h>
