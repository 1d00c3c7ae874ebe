// Events, waits, CloseHandle and Sleep on the core's dispatcher objects, so that an event handle made here is
// the very object a driver references by handle, and waits follow the core's auto-reset and wait-any rules.
#include "Handles.h"
#include "LastError.h"

#include <handleapi.h>
#include <synchapi.h>
#include <winerror.h>
#include <winnt.h>

#include <thread>
#include <vector>

using namespace tessel;
using namespace tessel::um;

namespace
{

// Shared by the wide and narrow creators, which differ only in the type of the name. Any name,
// even an empty one, is refused with a null handle.
HANDLE CreateUnnamedEvent(BOOL manualReset, BOOL initialState, bool named)
{
    // Named events (shared between processes) are not part of this stand-in.
    if (named)
        return Fail(ERROR_NOT_SUPPORTED, HANDLE(nullptr));
    auto event = core::CreateObject<core::EventBody>(core::EventObjectType);
    // The core takes an auto-reset flag, the opposite of Windows' manual-reset argument, hence the
    // comparison with FALSE.
    core::InitializeEvent(&event->header, manualReset == FALSE, initialState != FALSE);
    return core::InsertHandle(event.get(), EVENT_ALL_ACCESS);
}

DWORD ToWaitResult(NTSTATUS status)
{
    // STATUS_WAIT_0 + i, STATUS_ABANDONED_WAIT_0 + i and STATUS_TIMEOUT have the values of the WAIT_*
    // results.
    return static_cast<DWORD>(status);
}

} // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCWSTR lpName)
{
    return CreateUnnamedEvent(bManualReset, bInitialState, lpName != nullptr);
}

extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                                      LPCSTR lpName)
{
    return CreateUnnamedEvent(bManualReset, bInitialState, lpName != nullptr);
}

extern "C" BOOL WINAPI SetEvent(HANDLE hEvent)
{
    // The handle must refer to an event and carry EVENT_MODIFY_STATE; a thread handle fails here
    // although it can be waited on.
    auto event = Reference<core::EventBody>(hEvent, EVENT_MODIFY_STATE, &core::EventObjectType);
    if (!event)
        return FALSE;
    core::SignalObject(&event->header);
    return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    auto event = Reference<core::EventBody>(hEvent, EVENT_MODIFY_STATE, &core::EventObjectType);
    if (!event)
        return FALSE;
    core::UnsignalObject(&event->header);
    return TRUE;
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds)
{
    // Zero handles are an error here, although the core accepts an empty wait, which Sleep uses.
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    // Holds a reference to every object for the length of the wait, so that another thread closing
    // a handle cannot free a header that is in use.
    std::vector<core::ObjectRef<core::DispatcherHeader>> objects;
    std::vector<core::DispatcherHeader*> headers;
    for (DWORD i = 0; i < nCount; ++i)
    {
        // No type is demanded, since different kinds of object can be waited on; the waitable flag
        // decides next.
        auto object = Reference<core::DispatcherHeader>(lpHandles[i], SYNCHRONIZE, nullptr);
        if (!object)
            return WAIT_FAILED;
        if (!core::TypeOf(object.get())->waitable)
            return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
        // Taken before the move below empties object. Headers keep the order of the handles, which
        // makes the index in the result fit the caller's array.
        headers.push_back(object.get());
        objects.push_back(std::move(object));
    }
    return ToWaitResult(
        core::WaitForObjects(headers.data(), headers.size(), bWaitAll != FALSE, DeadlineOf(dwMilliseconds)));
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    // With one handle, waiting for any and for all are the same.
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // These are constants standing for the caller itself, not entries to be released, so closing
    // them succeeds and does nothing.
    if (hObject == kCurrentThread || hObject == kCurrentProcess)
        return TRUE;
    const NTSTATUS status = core::CloseHandle(hObject);
    return status == STATUS_SUCCESS ? TRUE : Fail(ErrorOf(status), FALSE);
}

extern "C" VOID WINAPI Sleep(DWORD dwMilliseconds)
{
    // Zero gives up the rest of the time slice without a timed wait.
    if (dwMilliseconds == 0)
    {
        std::this_thread::yield();
        return;
    }
    // With no objects to signal, the wait can end only at its deadline.
    core::WaitForObjects(nullptr, 0, false, DeadlineOf(dwMilliseconds));
}
