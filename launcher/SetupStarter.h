// The installer launcher: picks the installer package for the Windows release and processor width, runs the
// runtime installers, notifies the audio-device monitor service, backs the driver's settings up around the
// package's installation and cleans up after itself.
#pragma once

#include <afxwin.h>

#include <string>

// The fixed values of the build.
inline constexpr wchar_t kDriverSettingsPath[] = L"Software\\Dunmere\\Audio\\Drivers";
inline constexpr wchar_t kDriverGuid[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
inline constexpr wchar_t kSettingsBackupPrefix[] = L"SettingsBackup_";
inline constexpr wchar_t kPackageFolderVendor[] = L"Dunmere\\Installers";
inline constexpr wchar_t kPackageFolderProduct[] = L"CorvidTessel";
inline constexpr wchar_t kPackageFileName[] = L"DunmereInstaller.msi";
inline constexpr wchar_t kDeviceMonitorService[] = L"CorvidTesselAudioDevMon";
inline constexpr DWORD AudioDevMonUserControl = 128;

// Starts `file` with `parameters` through the shell and waits for it: the process's exit code, -1 when the
// wait ends otherwise or the shell gives no process, or the shell's error when it cannot start it.
DWORD RunProgram(const std::wstring& file, const std::wstring& parameters);

// The program's exit code: 0 when every step that ran succeeded (declining the uninstall question is no
// failure, and neither is a runtime installer the build does not carry), else the first failing step's code:
// a runtime installer's or the package installer's exit code, or the Win32 error of an extraction or folder
// step. The package installer's "restart required" (3010) is a success and passed on as it is.
class CSetupStarter : public CWinApp
{
public:
    CSetupStarter() = default;

    BOOL InitInstance() override;
    int ExitInstance() override { return static_cast<int>(exitCode_); }

    // Reads the options of the argument text: "quiet" and "msiargs" introduced by "-" or "/".
    void ParseOptions();

    DWORD PrepareTargetFolder(const std::wstring& fileName, bool useTemporaryArea, HANDLE& file,
                              std::wstring& path);
    DWORD ExtractResource(LPCWSTR resourceName, LPCWSTR resourceType, const std::wstring& fileName,
                          bool useTemporaryArea, std::wstring& path);
    DWORD ExtractAndRun(LPCWSTR resourceName, const std::wstring& fileName, const std::wstring& parameters);

    DWORD InstallRedistributables();
    DWORD RunUninstallHelpers();
    int TerminateListedProcesses();
    void UninstallOldVersions();
    int NotifyDeviceMonitorService();
    bool BackupSettings();
    DWORD InstallPackage();
    bool DeleteSettingsBackup();
    void DeleteTempFolder();

    const std::wstring& MsiArgs() const { return msiargs_; }
    const std::wstring& TempFolder() const { return tempFolder_; }
    bool Is64() const { return is64_; }
    bool IsWin10() const { return isWin10_; }

private:
    // The installation's steps from the uninstall question to the settings backup's removal; answers the
    // program's exit code.
    DWORD Install();
    // The package folder below the common application-data folder, ending in "\".
    DWORD PackageFolder(std::wstring& folder);
    DWORD TemporaryFolder(std::wstring& folder);
    // The package name of the Windows installer program, by its full path in the system folder.
    std::wstring InstallerProgram() const;

    std::wstring tempFolder_;
    bool is64_ = false;
    std::wstring msiargs_;
    bool isWin10_ = false;
    DWORD exitCode_ = ERROR_SUCCESS;
    // The written package, held open (shared for reading only) while the installer reads it.
    HANDLE heldPackage_ = INVALID_HANDLE_VALUE;
};
