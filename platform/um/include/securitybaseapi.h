// Security identifiers, access control lists and the process's token (advapi32).
#pragma once

#include <windef.h>
#include <winnt.h>

typedef void* PSID;
typedef void* PSECURITY_DESCRIPTOR;
typedef DWORD SECURITY_INFORMATION;

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L

// Room for the longest SID: 8 bytes of head and 15 sub-authorities of 4 bytes, 8 + 15 * 4 = 68.
#define SECURITY_MAX_SID_SIZE 68

// Only the head of the list. AceCount entries of varying size follow it in memory, and AclSize
// covers them and these 8 bytes.
typedef struct _ACL
{
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;
static_assert(sizeof(ACL) == 8, "ACL layout");

typedef struct _ACE_HEADER
{
    BYTE AceType;
    BYTE AceFlags;
    // Covers the whole entry with its SID, so it is the step from one entry to the next.
    WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
// An entry with this flag does not apply to the object that carries it, only to what inherits it.
#define INHERIT_ONLY_ACE 0x08

typedef struct _ACCESS_ALLOWED_ACE
{
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    // The first 4 bytes of a SID that runs on past the structure; its address, not its value,
    // serves as the PSID.
    DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12, "ACCESS_ALLOWED_ACE layout");

typedef enum
{
    WinWorldSid = 1,
    WinCreatorOwnerSid = 3,
    WinLocalSystemSid = 22,
    WinBuiltinAdministratorsSid = 26,
} WELL_KNOWN_SID_TYPE;

typedef struct _SID_AND_ATTRIBUTES
{
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;

// The Sid pointer leads to bytes in the same buffer, so the buffer must be larger than this
// structure and outlive every use of the SID.
typedef struct _TOKEN_USER
{
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef enum _TOKEN_INFORMATION_CLASS
{
    TokenUser = 1,
} TOKEN_INFORMATION_CLASS;

#define TOKEN_QUERY 0x0008

#ifdef __cplusplus
extern "C"
{
#endif

    BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                    LPVOID TokenInformation, DWORD TokenInformationLength,
                                    PDWORD ReturnLength);
    BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid,
                                   DWORD* cbSid);
    BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
    BOOL WINAPI IsValidSid(PSID pSid);
    DWORD WINAPI GetLengthSid(PSID pSid);
    BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);

#ifdef __cplusplus
}
#endif
