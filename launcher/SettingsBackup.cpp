// The two steps around the package's installation: the driver's settings key is copied to a backup key before
// the installer runs, and the backup is deleted afterwards.
#include "RegKeyAccess.h"
#include "SetupStarter.h"

namespace
{

std::wstring DriverSettingsKey()
{
    return std::wstring(kDriverSettingsPath) + L"\\" + kDriverGuid;
}

std::wstring SettingsBackupName()
{
    return std::wstring(kSettingsBackupPrefix) + kDriverGuid;
}

} // namespace

bool CSetupStarter::BackupSettings()
{
    RegKeyAccess source(DriverSettingsKey());
    if (source.Open(false) < 0)
        return false;
    const HRESULT copied =
        source.CopyToPath(std::wstring(kDriverSettingsPath) + L"\\" + SettingsBackupName());
    source.Close();
    return copied >= 0;
}

bool CSetupStarter::DeleteSettingsBackup()
{
    RegKeyAccess base(kDriverSettingsPath);
    if (base.Open(false) < 0)
        return false;
    bool deleted = true;
    if (RegKeyAccess::Exists(std::wstring(kDriverSettingsPath) + L"\\" + SettingsBackupName()))
        deleted = base.DeleteTree(SettingsBackupName()) >= 0;
    base.Close();
    return deleted;
}
