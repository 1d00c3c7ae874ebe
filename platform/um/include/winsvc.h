// The Service Control Manager (advapi32): opening services and sending them controls.
#pragma once

#ifndef _WINDOWS_
#error "<winsvc.h> needs <windows.h> included before it, as on Windows"
#endif

#include <windef.h>
#include <winnt.h>

DECLARE_HANDLE(SC_HANDLE);
typedef SC_HANDLE* LPSC_HANDLE;

#define SERVICES_ACTIVE_DATABASEW L"ServicesActive"

#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
// The top 0x000F0000 holds the standard rights and the low 0x3F the manager's own, which takes in
// the three bits above.
#define SC_MANAGER_ALL_ACCESS 0x000F003F

#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_STOP 0x0020
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
#define SERVICE_ALL_ACCESS 0x000F01FF

// Controls are plain numbers passed as dwControl, not access bits: sending SERVICE_CONTROL_STOP
// needs a service handle opened with SERVICE_STOP.
#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_INTERROGATE 0x00000004

#define SERVICE_STOPPED 0x00000001
#define SERVICE_RUNNING 0x00000004

#define SERVICE_WIN32_OWN_PROCESS 0x00000010

typedef struct _SERVICE_STATUS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;
// Seven DWORDs of 4 bytes make 28, with no padding between them.
static_assert(sizeof(SERVICE_STATUS) == 28, "SERVICE_STATUS layout");

#ifdef __cplusplus
extern "C"
{
#endif

    // The handle from here goes to OpenServiceW, whose result goes to ControlService. Both return
    // null on failure, and each handle needs its own CloseServiceHandle.
    SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
    SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
    BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
    BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject);

#ifdef __cplusplus
}
#endif
