// Object references: handles resolved to objects, reference counts. Included by <wdm.h>.
#pragma once

#include <basetsd.h>
#include <ntdef.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define EVENT_QUERY_STATE 0x0001
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3)

    typedef struct _OBJECT_TYPE* POBJECT_TYPE;
    // The type of event objects; an ObReferenceObjectByHandle with it yields a PKEVENT.
    extern POBJECT_TYPE* ExEventObjectType;

    typedef struct _OBJECT_HANDLE_INFORMATION
    {
        ULONG HandleAttributes;
        ACCESS_MASK GrantedAccess;
    } OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;

    // Takes a reference to the object behind a handle of the process-wide handle table (user-mode and
    // kernel-mode handles alike). ObjectType may be NULL. With AccessMode UserMode the handle must
    // grant DesiredAccess. STATUS_INVALID_HANDLE, STATUS_OBJECT_TYPE_MISMATCH, STATUS_ACCESS_DENIED.
    NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                             POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                             PVOID* Object, POBJECT_HANDLE_INFORMATION HandleInformation);
    LONG_PTR NTAPI ObfReferenceObject(PVOID Object);
    // The last reference deletes the object; closing its handles alone does not.
    LONG_PTR NTAPI ObfDereferenceObject(PVOID Object);
#define ObReferenceObject(Object) ObfReferenceObject(Object)
#define ObDereferenceObject(Object) ObfDereferenceObject(Object)

#ifdef __cplusplus
}
#endif
