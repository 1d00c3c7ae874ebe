/*
 * Turns handles and time-outs into the core's object references and deadlines. A failed lookup
 * sets the calling thread's last error and yields an empty reference, so callers need only test
 * the result.
 */
#include "Handles.h"

#include "LastError.h"

#include <synchapi.h>
#include <winerror.h>

namespace tessel::um
{

DWORD ErrorOf(NTSTATUS status)
{
    switch (status)
    {
    case STATUS_SUCCESS:
        return ERROR_SUCCESS;
    case STATUS_ACCESS_DENIED:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_INVALID_HANDLE; // an unknown handle, or one to an object of another type
    }
}

template <typename Body>
core::ObjectRef<Body> Reference(HANDLE handle, ACCESS_MASK access, const core::ObjectType* type)
{
    // The pseudo handle is answered before the handle table is asked, and only if the caller
    // accepts a thread or any type; `access` plays no part here.
    if (handle == kCurrentThread && (type == nullptr || type == &core::ThreadObjectType))
        return core::ObjectRef<Body>::Share(reinterpret_cast<Body*>(core::CurrentThread()));
    void* body = nullptr;
    const NTSTATUS status = core::ReferenceObjectByHandle(handle, access, type, true, &body);
    if (status != STATUS_SUCCESS)
    {
        SetLastErrorValue(ErrorOf(status));
        return {};
    }
    return core::ObjectRef<Body>::Adopt(static_cast<Body*>(body));
}

// The template's body is visible in this source alone, so other sources can link only against the
// instantiations listed here. A new body type needs its own line.
template core::ObjectRef<core::DispatcherHeader> Reference<core::DispatcherHeader>(HANDLE, ACCESS_MASK,
                                                                                   const core::ObjectType*);
template core::ObjectRef<core::EventBody> Reference<core::EventBody>(HANDLE, ACCESS_MASK,
                                                                     const core::ObjectType*);
template core::ObjectRef<core::ThreadBody> Reference<core::ThreadBody>(HANDLE, ACCESS_MASK,
                                                                       const core::ObjectType*);

core::Deadline DeadlineOf(DWORD milliseconds)
{
    // INFINITE is the largest DWORD and must be caught before the scaling below would make it a
    // finite time.
    if (milliseconds == INFINITE)
        return core::Deadline::Infinite();
    if (milliseconds == 0)
        return core::Deadline::Poll();
    return core::Deadline::After(static_cast<core::Time>(milliseconds) * core::kTimePerMillisecond);
}

} // namespace tessel::um
