/*
 * Reads a folder's owner and access list and answers ERROR_SUCCESS only when the owner is one of
 * the collected accounts and no plain allow entry effective on the folder itself gives another
 * account a write right. The accounts are collected anew for each check as raw SID bytes. An error
 * in reading the security is returned as it is, so a caller can tell it from a refusal.
 */
#include "FolderTrust.h"

#include <aclapi.h>

#include <vector>

namespace
{

// One of these bits is enough to refuse. WRITE_DAC and WRITE_OWNER belong here because their
// holder can grant itself the rest.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                     WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

// This account (from the process token), the administrators and the system.
class TrustedAccounts
{
public:
    TrustedAccounts()
    {
        for (WELL_KNOWN_SID_TYPE type : {WinBuiltinAdministratorsSid, WinLocalSystemSid})
        {
            std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
            DWORD size = static_cast<DWORD>(sid.size());
            // An account whose SID cannot be obtained is left out, which can only make the check
            // stricter.
            if (CreateWellKnownSid(type, nullptr, sid.data(), &size))
                sids_.push_back(std::move(sid));
        }
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        {
            DWORD needed = 0;
            // With no buffer this call fails by design and only reports the size needed.
            GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
            std::vector<BYTE> buffer(needed);
            if (needed != 0 && GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed))
            {
                // The SID lies inside the buffer, so its bytes are copied out before the buffer
                // goes.
                const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
                const auto* bytes = static_cast<const BYTE*>(user);
                sids_.emplace_back(bytes, bytes + GetLengthSid(user));
            }
            CloseHandle(token);
        }
    }

    bool Contains(PSID sid) const
    {
        for (const std::vector<BYTE>& trusted : sids_)
            if (EqualSid(const_cast<BYTE*>(trusted.data()), sid))
                return true;
        return false;
    }

private:
    std::vector<std::vector<BYTE>> sids_;
};

} // namespace

DWORD CheckFolderIsTrusted(const std::wstring& folder)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                              nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    const TrustedAccounts trusted;
    // No list at all lets everyone in.
    bool machinesOwn = owner != nullptr && trusted.Contains(owner) && dacl != nullptr;
    for (DWORD index = 0; machinesOwn && index < dacl->AceCount; ++index)
    {
        LPVOID entry = nullptr;
        // An entry that cannot be read counts as a refusal.
        if (!GetAce(dacl, index, &entry))
        {
            machinesOwn = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID account = &allowed->SidStart;
        if ((allowed->Mask & kWriteRights) != 0 && !trusted.Contains(account))
            machinesOwn = false;
    }
    // Owner and list point into this block, so it is freed only after the loop.
    LocalFree(descriptor);
    return machinesOwn ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}
