// Plug and Play services for drivers: device interfaces. Included by <wdm.h>.
#pragma once

#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>

#ifdef __cplusplus
extern "C"
{
#endif

    struct _DEVICE_OBJECT;

    // Registers an interface of the device (a physical device object) in a class, with an optional
    // reference string, and answers its symbolic link ("\??\USB#VID_3E6D&PID_5C1B#5&1&0&1#{class}\ref"),
    // allocated from pool (free it with ExFreePool(SymbolicLinkName->Buffer)). The interface starts
    // disabled; registering it again answers the same link. Creates the interface's registry key.
    NTSTATUS NTAPI IoRegisterDeviceInterface(struct _DEVICE_OBJECT* PhysicalDeviceObject,
                                             const GUID* InterfaceClassGuid, PUNICODE_STRING ReferenceString,
                                             PUNICODE_STRING SymbolicLinkName);
    // Enables or disables an interface; user-mode enumeration and opening see only enabled ones.
    // STATUS_OBJECT_NAME_NOT_FOUND for an unknown link; STATUS_OBJECT_NAME_EXISTS when enabling an enabled
    // one (a success status); disabling a disabled one succeeds.
    NTSTATUS NTAPI IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);

#ifdef __cplusplus
}
#endif
