// The security of named objects (advapi32): files and folders.
#pragma once

#include <securitybaseapi.h>
#include <windef.h>

typedef enum _SE_OBJECT_TYPE
{
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT = 1,
} SE_OBJECT_TYPE;

#ifdef __cplusplus
extern "C"
{
#endif

    // The owner and the access control list of a file or folder; *ppSecurityDescriptor holds them and is
    // freed with LocalFree.
    DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                       SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                       PACL* ppDacl, PACL* ppSacl,
                                       PSECURITY_DESCRIPTOR* ppSecurityDescriptor);

    // Gives a file or folder to another owner (OWNER_SECURITY_INFORMATION only): ERROR_ACCESS_DENIED when the
    // caller may not give it to that account.
    DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                       SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                       PACL pDacl, PACL pSacl);

#ifdef __cplusplus
}
#endif
