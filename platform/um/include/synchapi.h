// Synchronisation: critical sections, events, waits and sleeping.
#pragma once

#include <minwinbase.h>
#include <windef.h>

#define INFINITE 0xFFFFFFFF
// WaitForMultipleObjects adds the index of the handle when waiting for any one, so 2 means the
// third handle.
#define WAIT_OBJECT_0 0x00000000L
// The mutex's owner ended without releasing it. The waiter owns it now and must still release it,
// but the data it guards may be half updated.
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

// The x64 layout. The stand-in keeps its lock object in LockSemaphore.
typedef struct _RTL_CRITICAL_SECTION
{
    PVOID DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
// Five 8-byte slots on x64, with LockCount and RecursionCount sharing one: 5 * 8 = 40.
static_assert(sizeof(CRITICAL_SECTION) == 40, "CRITICAL_SECTION layout");

#ifdef __cplusplus
extern "C"
{
#endif

    VOID WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
    BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                      DWORD dwSpinCount);
    // The owning thread can enter again without blocking; each entry needs its own
    // LeaveCriticalSection before others get in.
    VOID WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
    BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
    VOID WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
    VOID WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

    HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                               LPCSTR lpName);
    // With bManualReset TRUE the event stays set until ResetEvent; with FALSE it releases one
    // waiter and resets itself.
    HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                               LPCWSTR lpName);
    BOOL WINAPI SetEvent(HANDLE hEvent);
    BOOL WINAPI ResetEvent(HANDLE hEvent);

    HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
    // If the name already exists, the handle refers to that mutex and bInitialOwner is ignored, so
    // the caller must not assume ownership.
    HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
    BOOL WINAPI ReleaseMutex(HANDLE hMutex);

    DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
    // nCount may not exceed MAXIMUM_WAIT_OBJECTS.
    DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                        DWORD dwMilliseconds);

    VOID WINAPI Sleep(DWORD dwMilliseconds);

#ifdef __cplusplus
}
#endif
