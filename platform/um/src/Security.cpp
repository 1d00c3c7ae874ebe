// advapi32's security of files and folders as Windows shows it for the host's owners and permission bits: the
// owning user is the machine's user (S-1-5-21-...-1013) when it is the user who runs the stand-in, another
// account of the same domain otherwise; the access control list allows the owner, the group and everyone
// (S-1-1-0) what their permission bits give. The process token names the machine's user.
#include "LastError.h"
#include "Text.h"

#include <aclapi.h>
#include <processthreadsapi.h>
#include <securitybaseapi.h>
#include <winbase.h>
#include <winerror.h>

#include <core/HandleTable.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tessel;
using namespace tessel::um;

namespace
{

// The domain part of the machine's accounts, and the machine's user's relative identifier.
constexpr DWORD kDomain[] = {21, 3623811015u, 3361044348u, 30300820u};
constexpr DWORD kMachineUser = 1013;
// Other host users and groups map to accounts of the same domain.
constexpr DWORD kOtherUserBase = 2000;
// Also the end of the user range: SetNamedSecurityInfoW takes relative identifiers 2000 to 99999
// as host users, so uid 1000 is account 3000. UserSid and that function must keep using the same
// bases.
constexpr DWORD kGroupBase = 100000;

// A SID: revision 1, the sub-authority count, the 6-byte identifier authority (big-endian), the
// sub-authorities.
std::vector<BYTE> MakeSid(BYTE authority, std::initializer_list<DWORD> subAuthorities)
{
    // Eight fixed bytes and four per sub-authority: an account SID with five of them takes 28
    // bytes, the SID of everyone 12.
    std::vector<BYTE> sid(8 + 4 * subAuthorities.size(), 0);
    sid[0] = 1;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    // The authority is big-endian, so a value that fits one byte goes into the last of its six
    // bytes.
    sid[7] = authority;
    size_t at = 8;
    for (DWORD sub : subAuthorities)
    {
        std::memcpy(&sid[at], &sub, 4);
        at += 4;
    }
    return sid;
}

// The relative identifier is the last sub-authority, hence the last four bytes.
// SetNamedSecurityInfoW relies on this when it compares everything before them.
std::vector<BYTE> AccountSid(DWORD relative)
{
    return MakeSid(5, {kDomain[0], kDomain[1], kDomain[2], kDomain[3], relative});
}

// Compares with the effective user at the time of the call. SetNamedSecurityInfoW holds the
// reverse mapping.
std::vector<BYTE> UserSid(uid_t uid)
{
    return AccountSid(uid == geteuid() ? kMachineUser : kOtherUserBase + static_cast<DWORD>(uid));
}

// Reads the count byte unchecked, so the SID must have passed IsValidSid or come from MakeSid.
DWORD SidLength(const void* sid)
{
    return 8 + 4 * static_cast<const BYTE*>(sid)[1];
}

// The rights a set of permission bits (read 4, write 2, execute 1) gives on a file or folder.
ACCESS_MASK RightsOf(unsigned bits, bool owner)
{
    ACCESS_MASK rights = 0;
    if (bits & 4)
        rights |= FILE_GENERIC_READ;
    // Deleting a folder's entries depends on write permission for the folder on the host, and
    // FILE_GENERIC_WRITE does not contain that right.
    if (bits & 2)
        rights |= FILE_GENERIC_WRITE | FILE_DELETE_CHILD;
    if (bits & 1)
        rights |= FILE_GENERIC_EXECUTE;
    // The owner may always change the permissions.
    if (owner)
        rights |= READ_CONTROL | WRITE_DAC | WRITE_OWNER;
    return rights;
}

// The SID is fixed when the token is opened; a later change of the effective user does not alter
// it.
struct TokenBody
{
    std::vector<BYTE> user;
};

// Passed by address when a handle is referenced, so that a handle to another kind of object is
// refused.
const core::ObjectType TokenObjectType{"Token", false};

} // namespace

// Reads the host's owner and mode, turns them into SIDs and rights, and lays them out in one
// allocation. Errors are the return value; the last error is not set here. The owner and list
// pointers lead into the block returned as the descriptor, so they become invalid once it is
// freed.
extern "C" DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                                              PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                              PSECURITY_DESCRIPTOR* ppSecurityDescriptor)
{
    if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT || ppSecurityDescriptor == nullptr ||
        ((SecurityInfo & OWNER_SECURITY_INFORMATION) && ppsidOwner == nullptr) ||
        ((SecurityInfo & DACL_SECURITY_INFORMATION) && ppDacl == nullptr))
        return ERROR_INVALID_PARAMETER;
    struct stat st
    {
    };
    if (stat(ToHostPath(pObjectName).c_str(), &st) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;

    const std::vector<BYTE> owner = UserSid(st.st_uid);
    struct Entry
    {
        std::vector<BYTE> sid;
        ACCESS_MASK rights;
    };
    // The owner's entry is present even for mode 0, because RightsOf still grants control of the
    // permissions. Group and others get an entry only if they have a bit set: mode 0640 gives two
    // entries, 0644 three.
    std::vector<Entry> entries{{owner, RightsOf((st.st_mode >> 6) & 7, true)}};
    if (const unsigned group = (st.st_mode >> 3) & 7)
        entries.push_back({AccountSid(kGroupBase + static_cast<DWORD>(st.st_gid)), RightsOf(group, false)});
    if (const unsigned others = st.st_mode & 7)
        entries.push_back({MakeSid(1, {0}), RightsOf(others, false)});

    // One block: the owner's SID, then the list; the caller frees it with LocalFree.
    size_t aclSize = sizeof(ACL);
    // An entry is 8 bytes plus its SID, since SidStart is the placeholder for the SID's first four
    // bytes. For mode 0644 the list takes 8 + 36 + 36 + 20 = 100 bytes, and the block 128 with the
    // owner's SID.
    for (const Entry& entry : entries)
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + entry.sid.size();
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, owner.size() + aclSize));
    if (block == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(block, owner.data(), owner.size());
    // SID sizes are multiples of four, so the list stays aligned for its DWORDs.
    auto* acl = reinterpret_cast<ACL*>(block + owner.size());
    acl->AclRevision = 2;
    acl->AclSize = static_cast<WORD>(aclSize);
    acl->AceCount = static_cast<WORD>(entries.size());
    BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    for (const Entry& entry : entries)
    {
        // AceSize must cover the whole SID: GetAce finds the next entry by adding it to the
        // address of the current one.
        ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0,
                          static_cast<WORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + entry.sid.size())};
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, &entry.rights, sizeof entry.rights);
        std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, SidStart), entry.sid.data(), entry.sid.size());
        at += header.AceSize;
    }
    if (SecurityInfo & OWNER_SECURITY_INFORMATION)
        *ppsidOwner = block;
    if (SecurityInfo & DACL_SECURITY_INFORMATION)
        *ppDacl = acl;
    // Group and system list are not built; their pointers are cleared so that the caller does not
    // read leftovers.
    if (ppsidGroup != nullptr)
        *ppsidGroup = nullptr;
    if (ppSacl != nullptr)
        *ppSacl = nullptr;
    *ppSecurityDescriptor = block;
    return ERROR_SUCCESS;
}

// Changes the owner and nothing else: the request must name exactly the owner, and any group or
// list passed along is refused. The SID is mapped back to a host uid for chown.
extern "C" DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID psidOwner,
                                              PSID psidGroup, PACL pDacl, PACL pSacl)
{
    if (pObjectName == nullptr || ObjectType != SE_FILE_OBJECT ||
        SecurityInfo != OWNER_SECURITY_INFORMATION || !IsValidSid(psidOwner) || psidGroup != nullptr ||
        pDacl != nullptr || pSacl != nullptr)
        return ERROR_INVALID_PARAMETER;
    // Only the domain's user accounts map to host users: the machine's user, or another user by number.
    const auto* sid = static_cast<const BYTE*>(psidOwner);
    // Serves as a pattern: length and first 24 bytes must match, only the last four may differ.
    const std::vector<BYTE> domainUser = AccountSid(0);
    if (SidLength(sid) != domainUser.size() ||
        std::memcmp(sid, domainUser.data(), domainUser.size() - 4) != 0)
        return ERROR_INVALID_PARAMETER;
    DWORD relative = 0;
    std::memcpy(&relative, sid + domainUser.size() - 4, 4);
    if (relative != kMachineUser && (relative < kOtherUserBase || relative >= kGroupBase))
        return ERROR_INVALID_PARAMETER;
    // The reverse of UserSid: 1013 gives the effective user, 3000 gives uid 1000.
    const uid_t uid = relative == kMachineUser ? geteuid() : static_cast<uid_t>(relative - kOtherUserBase);
    // A group of -1 tells chown to leave the group as it is. Failures other than a missing file,
    // such as lacking the privilege, are reported as access denied.
    if (chown(ToHostPath(pObjectName).c_str(), uid, static_cast<gid_t>(-1)) != 0)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce)
{
    if (pAcl == nullptr || pAce == nullptr || dwAceIndex >= pAcl->AceCount)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // Entries vary in length, so the one asked for is reached by stepping over those before it.
    // The result points into the caller's list and is not a copy.
    BYTE* at = reinterpret_cast<BYTE*>(pAcl) + sizeof(ACL);
    for (DWORD i = 0; i < dwAceIndex; ++i)
        at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
    *pAce = at;
    return TRUE;
}

extern "C" BOOL WINAPI IsValidSid(PSID pSid)
{
    const auto* sid = static_cast<const BYTE*>(pSid);
    // A SID has at most 15 sub-authorities, which limits SidLength to 68 bytes.
    return sid != nullptr && sid[0] == 1 && sid[1] <= 15;
}

extern "C" DWORD WINAPI GetLengthSid(PSID pSid)
{
    return IsValidSid(pSid) ? SidLength(pSid) : 0;
}

// FALSE has two meanings: the last error is set only when a SID is invalid, not when two valid
// ones differ. The lengths are compared first so that memcmp stays within both.
extern "C" BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2)
{
    if (!IsValidSid(pSid1) || !IsValidSid(pSid2))
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const DWORD length = SidLength(pSid1);
    return length == SidLength(pSid2) && std::memcmp(pSid1, pSid2, length) == 0;
}

// The domain argument is ignored, as none of the supported SIDs contains a domain.
extern "C" BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID, PSID pSid, DWORD* cbSid)
{
    std::vector<BYTE> sid;
    switch (WellKnownSidType)
    {
    case WinWorldSid:
        sid = MakeSid(1, {0});
        break;
    case WinCreatorOwnerSid:
        sid = MakeSid(3, {0});
        break;
    case WinLocalSystemSid:
        sid = MakeSid(5, {18});
        break;
    case WinBuiltinAdministratorsSid:
        sid = MakeSid(5, {32, 544});
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (cbSid == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // A caller may pass no buffer to learn the size: for the administrators' group, with two
    // sub-authorities, it gets 16 and ERROR_INSUFFICIENT_BUFFER.
    if (pSid == nullptr || *cbSid < sid.size())
    {
        *cbSid = static_cast<DWORD>(sid.size());
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(pSid, sid.data(), sid.size());
    *cbSid = static_cast<DWORD>(sid.size());
    return TRUE;
}

extern "C" BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle)
{
    // Only the pseudo-handle of the current process is accepted.
    if (TokenHandle == nullptr || ProcessHandle != GetCurrentProcess())
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    auto token = core::CreateObject<TokenBody>(TokenObjectType);
    token->user = UserSid(geteuid());
    *TokenHandle = core::InsertHandle(token.get(), DesiredAccess);
    return TRUE;
}

extern "C" BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                           LPVOID TokenInformation, DWORD TokenInformationLength,
                                           PDWORD ReturnLength)
{
    if (TokenInformationClass != TokenUser || ReturnLength == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    void* body = nullptr;
    if (core::ReferenceObjectByHandle(TokenHandle, TOKEN_QUERY, &TokenObjectType, true, &body) !=
        STATUS_SUCCESS)
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    auto token = core::ObjectRef<TokenBody>::Adopt(static_cast<TokenBody*>(body));
    // The SID is placed behind the structure in the same buffer. The size is stored before the
    // buffer is checked, so a first call without a buffer learns how much to allocate.
    const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + token->user.size());
    *ReturnLength = needed;
    if (TokenInformation == nullptr || TokenInformationLength < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    auto* user = static_cast<TOKEN_USER*>(TokenInformation);
    BYTE* sid = static_cast<BYTE*>(TokenInformation) + sizeof(TOKEN_USER);
    std::memcpy(sid, token->user.data(), token->user.size());
    // Points into the caller's buffer, so a copy of the buffer elsewhere would still refer to the
    // original one.
    user->User.Sid = sid;
    user->User.Attributes = 0;
    return TRUE;
}
