// Object references for kernel code, over the core object manager.
#include <core/Dispatcher.h>
#include <core/HandleTable.h>
#include <wdm.h>

namespace core = tessel::core;

namespace
{
// Carries the core's own type descriptor under the kernel's opaque pointer type.
// ObReferenceObjectByHandle casts it back, so the pointer must keep referring to a
// core::ObjectType.
POBJECT_TYPE eventObjectType =
    reinterpret_cast<POBJECT_TYPE>(const_cast<core::ObjectType*>(&core::EventObjectType));
} // namespace

extern "C"
{

    POBJECT_TYPE* ExEventObjectType = &eventObjectType;

    NTSTATUS NTAPI ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                             POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                             PVOID* Object, POBJECT_HANDLE_INFORMATION HandleInformation)
    {
        ACCESS_MASK granted = 0;
        NTSTATUS status = core::ReferenceObjectByHandle(Handle, DesiredAccess,
                                                        reinterpret_cast<const core::ObjectType*>(ObjectType),
                                                        AccessMode == UserMode, Object, &granted);
        // HandleInformation is optional, and it is filled only on success, when the granted mask
        // is meaningful.
        if (NT_SUCCESS(status) && HandleInformation != nullptr)
        {
            HandleInformation->HandleAttributes = 0;
            HandleInformation->GrantedAccess = granted;
        }
        return status;
    }

    LONG_PTR NTAPI ObfReferenceObject(PVOID Object)
    {
        core::ReferenceObject(Object);
        // The count is read after the new reference is taken, so it includes that reference.
        return static_cast<LONG_PTR>(core::PointerCount(Object));
    }

    LONG_PTR NTAPI ObfDereferenceObject(PVOID Object)
    {
        // Worked out before the release, because the object may be gone once its last reference is
        // dropped. A count of 1 gives 0.
        const LONG_PTR remaining = static_cast<LONG_PTR>(core::PointerCount(Object)) - 1;
        core::DereferenceObject(Object);
        return remaining;
    }

} // extern "C"
