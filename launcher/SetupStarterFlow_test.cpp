// The launcher end to end: SetupStarter.exe runs as its own process on a simulated machine (a fresh registry
// store and machine folder), with the Windows Installer and runtime-installer stand-ins as real processes
// that log what they were asked to do.
#include <InstallerLog.h>
#include <PackageInstallation.h>

#include <windows.h>

#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;
using tessel::um::OsProfile;

// Widens character by character, which is correct for ASCII text only.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// The launcher reports its paths with backslashes, so expected paths are brought into that form
// before they are compared: "/tmp/a" becomes "\tmp\a".
std::string WindowsForm(const fs::path& path)
{
    std::string text = path.string();
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// The release is the major Windows version. The tests use 6 and 10.
struct Machine
{
    bool is64 = true;
    DWORD release = 10;
};

std::string ProductCodeOf(const Machine& machine)
{
    // The four packages differ in the last digit of their product code: 32-bit, 64-bit, Windows 10 32-bit,
    // Windows 10 64-bit.
    const int index = (machine.release >= 10 ? 2 : 0) + (machine.is64 ? 1 : 0);
    // 64-bit Windows 10 gives index 2 + 1 = 3 and thus the last digit 4, while a 32-bit release 6
    // gives index 0 and the digit 1.
    return "{B1A0C9D2-3E4F-4A5B-8C6D-7E8F9A0B1C2" + std::to_string(index + 1) + "}";
}

// Prepares a simulated machine, runs the launcher on it and reads back the traces. Because the
// launcher is another process, everything passes through what both sides can see: environment
// variables, the registry store, the machine folder and the installer log. A test sets the machine
// first, then calls Run, then checks the log and the registry.
class SetupStarterFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = registry_.File().parent_path();
        temp_ = root_ / "Temp";
        log_ = root_ / "installer.log";
        fs::create_directories(temp_);
        // Windows looks at TMP first when asked for the temporary folder. The launcher's extracted
        // files therefore land here, where a test can check that nothing is left.
        SetVariable("TMP", temp_.string());
        SetVariable(tessel::installer::kInstallerLogVariable, log_.string());
        // Both exit codes are set for every test, so that values from the surrounding environment
        // cannot influence the result.
        SetVariable("TESSEL_RUNTIME_INSTALLER_EXIT_CODE", "0");
        SetVariable("TESSEL_INSTALLER_EXIT_CODE", "");
        // Registered at the path in the system folder from which the launcher starts msiexec.exe.
        tessel::installer::RegisterWindowsInstaller(Wide(WindowsForm(InstallerPath())));
    }

    // Puts back what SetVariable replaced, and removes variables that did not exist before;
    // otherwise they would reach the next test in the same process.
    void TearDown() override
    {
        for (const auto& [name, value] : saved_)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void SetVariable(const std::string& name, const std::string& value)
    {
        // Only the first call for a name saves the old value. When a test changes an exit code
        // several times, TearDown still restores the value from before SetUp.
        if (!saved_.count(name))
        {
            const char* previous = std::getenv(name.c_str());
            saved_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    static fs::path InstallerPath() { return fs::path(tessel::um::SystemDirectory()) / "msiexec.exe"; }

    // Release 6 becomes version 6.1 with build 7601, and any other release gets minor version 0
    // and build 19045. The query argument decides how the launcher's question about WOW64 is
    // answered.
    void SetMachine(const Machine& machine, OsProfile::Wow64Query query = OsProfile::Wow64Query::Present)
    {
        OsProfile profile;
        profile.is64BitMachine = machine.is64;
        profile.majorVersion = machine.release;
        profile.minorVersion = machine.release == 6 ? 1 : 0;
        profile.buildNumber = machine.release == 6 ? 7601 : 19045;
        profile.isWow64Process = query;
        // Set on every machine, but only the test with a failing query expects to see it, as the
        // launcher's exit code.
        profile.isWow64ProcessError = ERROR_ACCESS_DENIED;
        tessel::um::SetOsProfile(profile);
    }

    // A machine on which an earlier version is installed: its driver settings and its monitor service.
    void InstallEarlierVersion()
    {
        tessel::installer::DriverSettings settings;
        settings.softwarePath = L"C:\\Program Files\\Dunmere\\Corvid Tessel";
        // Ends in 00, unlike the code of any package under test, so the stored product code shows
        // whether a new package was really installed.
        settings.productCode = L"{B1A0C9D2-3E4F-4A5B-8C6D-7E8F9A0B1C00}";
        // The 32-bit view is where the launcher looks for the settings it backs up.
        tessel::installer::WriteDriverSettings(settings, KEY_WOW64_32KEY);
        tessel::installer::WriteMonitorService(
            L"C:\\Program Files\\Dunmere\\Corvid Tessel\\TesselDevMon.exe");
    }

    // Runs the launcher to its end; answers its exit code and keeps what it printed.
    DWORD Run(const std::wstring& program, const std::wstring& arguments)
    {
        // CreateProcessW may write to its command line, so it needs a buffer of its own rather
        // than a constant string.
        std::wstring line = program + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Output still waiting in the buffer would otherwise end up in the captured text and be
        // taken for the launcher's.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            nullptr, &startup, &process);
        // Remains -1 if the program could not be started.
        DWORD exitCode = static_cast<DWORD>(-1);
        if (started)
        {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &exitCode);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // The capture ends before the expectation below, so a failure message from it is shown and
        // not swallowed.
        printed_ = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(started) << GetLastError();
        return exitCode;
    }

    // A missing log gives an empty list, which is how tests recognise that no installer was
    // called.
    std::vector<std::string> Log() const
    {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Answers the matching lines without the prefix. A short prefix such as "msiexec: " collects
    // everything that the installer logged.
    std::vector<std::string> LogOf(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (line.starts_with(prefix))
                lines.push_back(line.substr(prefix.size()));
        return lines;
    }

    // The same folder that the launcher composes from the common application-data folder, its
    // vendor part and its product part.
    fs::path PackagePath() const
    {
        return fs::path(tessel::um::MachineFolder()) /
               "ProgramData/Dunmere/Installers/CorvidTessel/DunmereInstaller.msi";
    }

    static bool KeyExists(const std::wstring& path, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Failures come back as readable markers, so a failed comparison shows whether the key or only
    // the value was missing.
    static std::wstring Text(const std::wstring& path, const wchar_t* name, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return L"<no key>";
        WCHAR text[512] = {};
        // One character less than the buffer is offered. The last one stays zero and ends the text
        // even if the stored value has no terminator.
        DWORD size = sizeof text - sizeof(WCHAR);
        const LSTATUS status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::wstring(text) : L"<no value>";
    }

    // Constructed before SetUp runs, which derives the other folders from the location of its
    // file.
    tessel::registry::TemporaryRegistry registry_;
    fs::path root_;
    fs::path temp_;
    fs::path log_;
    // Holds the output of the latest Run only.
    std::string printed_;
    // An entry without a value records that the variable was not set before.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Adds a machine parameter to the common fixture, which itself stays free of one so that the plain
// tests can use it too.
class SetupStarterOnEachMachine : public SetupStarterFlow, public ::testing::WithParamInterface<Machine>
{
};

TEST_P(SetupStarterOnEachMachine, InstallsThePackageForTheReleaseAndWidth)
{
    const Machine machine = GetParam();
    SetMachine(machine);
    InstallEarlierVersion();

    EXPECT_EQ(Run(L"SetupStarter.exe", L"-quiet"), 0u);

    // The runtime installers run from one fresh folder in the temporary area, the x64 one only on 64-bit
    // Windows, quietly.
    const std::vector<std::string> x86 = LogOf("runtime x86: command ");
    ASSERT_EQ(x86.size(), 1u);
    // Captures the temporary folder, the 36-character UUID below it and the width of the runtime
    // installer. The quotation marks around the program are optional.
    const std::regex runtime("^\"?(.*)\\\\([0-9a-f-]{36})\\\\vcredist_x(86|64)\\.exe\"? /q /norestart$");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(x86[0], match, runtime)) << x86[0];
    EXPECT_EQ(fs::path(match[1].str()), fs::path(WindowsForm(temp_)));
    const std::string folder = match[2];
    const std::vector<std::string> x64 = LogOf("runtime x64: command ");
    if (machine.is64)
    {
        ASSERT_EQ(x64.size(), 1u);
        ASSERT_TRUE(std::regex_match(x64[0], match, runtime)) << x64[0];
        // Both runtime installers must come from the same folder, since the launcher creates it
        // once per run.
        EXPECT_EQ(match[2].str(), folder);
        EXPECT_EQ(match[3].str(), "64");
    }
    else
    {
        EXPECT_TRUE(x64.empty());
    }

    // The package for the release and width, from the package folder, by the installer's full path.
    const std::vector<std::string> commands = LogOf("msiexec: command ");
    ASSERT_EQ(commands.size(), 1u);
    // The option "-quiet" stands for "/i $MSIPATH /quiet", with the quoted package path in place
    // of the token.
    EXPECT_EQ(commands[0],
              WindowsForm(InstallerPath()) + " /i \"" + WindowsForm(PackagePath()) + "\" /quiet");
    const std::string code = ProductCodeOf(machine);
    EXPECT_EQ(LogOf("msiexec: installed "), std::vector<std::string>{code + " 1.4.2 exit 0"});
    // While the installer ran: nobody could change the package, the backup existed, and the service had had
    // its notice.
    EXPECT_EQ(LogOf("msiexec: package writable by others: "), std::vector<std::string>{"no"});
    EXPECT_EQ(LogOf("msiexec: settings backup: "), std::vector<std::string>{"present"});
    // The space belongs to the logged list, because the prefix ends directly after the colon.
    EXPECT_EQ(LogOf("msiexec: monitor service controls:"), std::vector<std::string>{" 128"});
    EXPECT_EQ(tessel::um::ServiceControlsReceived(tessel::installer::kMonitorServiceName),
              std::vector<DWORD>{128});

    // Afterwards: the package stays, the temporary folder and the backup are gone, and the registry holds
    // what the package writes.
    EXPECT_TRUE(fs::exists(PackagePath()));
    EXPECT_TRUE(fs::is_empty(temp_));
    EXPECT_FALSE(KeyExists(tessel::installer::kSettingsBackupKey, KEY_WOW64_32KEY));
    EXPECT_EQ(Text(tessel::installer::kDriverSettingsKey, L"ProductCode", KEY_WOW64_32KEY), Wide(code));
    EXPECT_EQ(Text(tessel::installer::kDriverSettingsKey, L"DeviceInterfaceLib", KEY_WOW64_32KEY),
              L"DeviceControlClient.dll");
    // Looked up in the 64-bit view for every machine; on a 32-bit one there is a single view, and
    // the flag makes no difference.
    EXPECT_EQ(Text(tessel::installer::kUninstallKey + Wide(code), L"DisplayVersion", KEY_WOW64_64KEY),
              L"1.4.2");
    // The launcher prints only when a step fails, so a successful run has to be silent.
    EXPECT_TRUE(printed_.empty()) << printed_;
}

// The four combinations cover the four package resources among which the launcher chooses.
INSTANTIATE_TEST_SUITE_P(Machines, SetupStarterOnEachMachine,
                         ::testing::Values(Machine{false, 6}, Machine{true, 6}, Machine{false, 10},
                                           Machine{true, 10}),
                         [](const auto& info)
                         {
                             // Yields names such as "Win64Release10", which identify the machine
                             // in the test output.
                             return std::string(info.param.is64 ? "Win64" : "Win32") + "Release" +
                                    std::to_string(info.param.release);
                         });

TEST_F(SetupStarterFlow, MsiargsBecomeTheInstallersCommandLine)
{
    SetMachine({true, 10});
    InstallEarlierVersion();
    // The apostrophes delimit the value and are not part of it. The slashes inside must not be
    // read as options of the launcher.
    EXPECT_EQ(Run(L"SetupStarter.exe", L"-msiargs '/i $MSIPATH /qn'"), 0u);
    EXPECT_EQ(LogOf("msiexec: command "), std::vector<std::string>{WindowsForm(InstallerPath()) + " /i \"" +
                                                                   WindowsForm(PackagePath()) + "\" /qn"});
    // Without "/quiet" among them the runtime installers show their progress.
    const auto x86 = LogOf("runtime x86: command ");
    ASSERT_EQ(x86.size(), 1u);
    EXPECT_TRUE(x86[0].ends_with(" /passive /norestart")) << x86[0];
    EXPECT_EQ(LogOf("msiexec: installed ").size(), 1u);
}

TEST_F(SetupStarterFlow, WithoutOptionsThePackageIsOpenedThroughItsFileType)
{
    SetMachine({false, 10});
    EXPECT_EQ(Run(L"SetupStarter.exe", L""), 0u);
    const auto commands = LogOf("msiexec: command ");
    ASSERT_EQ(commands.size(), 1u);
    // Here the command comes from the registered file type, so the program is quoted too. Only the
    // beginning is compared, which leaves room for further arguments from that registration.
    EXPECT_TRUE(commands[0].starts_with("\"" + WindowsForm(InstallerPath()) + "\" /i \"" +
                                        WindowsForm(PackagePath()) + "\""))
        << commands[0];
    EXPECT_EQ(LogOf("msiexec: installed ").size(), 1u);
    // No service was installed yet: the notice is skipped and the installation goes on.
    EXPECT_TRUE(tessel::um::ServiceControlsReceived(tessel::installer::kMonitorServiceName).empty());
    // No earlier settings exist on this machine. The backup is present all the same, because the
    // launcher creates an empty settings key and copies it.
    EXPECT_EQ(LogOf("msiexec: settings backup: "), std::vector<std::string>{"present"});
}

TEST_F(SetupStarterFlow, AFailingRuntimeInstallerStopsTheRunWithItsExitCode)
{
    // Even 3010 stops the run at this stage, although the same code from the package installer
    // counts as a success.
    for (const char* code : {"1603", "3010", "1602"})
    {
        SetMachine({true, 10});
        InstallEarlierVersion();
        // Clears the entries of the round before, so that the counts below belong to a single run.
        fs::remove(log_);
        SetVariable("TESSEL_RUNTIME_INSTALLER_EXIT_CODE", code);
        EXPECT_EQ(Run(L"SetupStarter.exe", L"-quiet"), std::stoul(code)) << code;
        EXPECT_EQ(LogOf("runtime x86: command ").size(), 1u) << code;
        EXPECT_TRUE(LogOf("runtime x64: command ").empty()) << code;
        EXPECT_TRUE(LogOf("msiexec: ").empty()) << code;
        // The service is notified only after the runtime installers have succeeded, so it must
        // have heard nothing.
        EXPECT_TRUE(tessel::um::ServiceControlsReceived(tessel::installer::kMonitorServiceName).empty())
            << code;
        EXPECT_FALSE(KeyExists(tessel::installer::kSettingsBackupKey, KEY_WOW64_32KEY)) << code;
        EXPECT_FALSE(fs::exists(PackagePath())) << code;
        // The runtime installer it extracted does not stay behind.
        EXPECT_TRUE(fs::is_empty(temp_)) << code;
    }
}

// The package installer's exit code is the launcher's: success, Windows Installer's "restart required"
// (installed, passed on), and a failure, which still leaves no backup and no temporary folder behind.
TEST_F(SetupStarterFlow, ThePackageInstallersExitCodeIsTheLaunchers)
{
    struct Case
    {
        const char* installerExit;
        DWORD launcherExit;
        // Tells whether the new product code is expected in the driver's settings afterwards.
        bool installed;
    };
    for (const Case c : {Case{"0", 0, true}, Case{"3010", 3010, true}, Case{"1603", 1603, false}})
    {
        SetMachine({true, 10});
        // Writes the old product code again in each round. Without that, the failing third case
        // would still find the code left by the second.
        InstallEarlierVersion();
        fs::remove(log_);
        SetVariable("TESSEL_INSTALLER_EXIT_CODE", c.installerExit);
        EXPECT_EQ(Run(L"SetupStarter.exe", L"-quiet"), c.launcherExit) << c.installerExit;
        // The installer logs this line for a failed installation too, so only the registry check
        // below tells success from failure.
        EXPECT_EQ(LogOf("msiexec: installed ").size(), 1u) << c.installerExit;
        EXPECT_EQ(Text(tessel::installer::kDriverSettingsKey, L"ProductCode", KEY_WOW64_32KEY) ==
                      Wide(ProductCodeOf({true, 10})),
                  c.installed)
            << c.installerExit;
        EXPECT_FALSE(KeyExists(tessel::installer::kSettingsBackupKey, KEY_WOW64_32KEY)) << c.installerExit;
        EXPECT_TRUE(fs::is_empty(temp_)) << c.installerExit;
    }
}

TEST_F(SetupStarterFlow, AMissingPackageIsReportedTheLaterStepsStillRunAndTheExitCodeTells)
{
    SetMachine({true, 10});
    InstallEarlierVersion();
    // This build lacks the packages but still carries the runtime installers, so the run fails
    // only at the package step.
    const DWORD exitCode = Run(L"SetupStarterWithoutPackages.exe", L"-quiet");
    std::smatch printed;
    // The pattern covers the entire output: the one message must be all that was printed.
    ASSERT_TRUE(std::regex_match(printed_, printed, std::regex("^LocateResource failed \\(([0-9]+)\\)\n$")))
        << printed_;
    EXPECT_NE(exitCode, 0u);
    // The printed error and the exit code come from the same value and have to agree.
    EXPECT_EQ(exitCode, std::stoul(printed[1].str()));
    EXPECT_TRUE(LogOf("msiexec: ").empty());
    EXPECT_EQ(LogOf("runtime x64: command ").size(), 1u);
    // The notice is sent before the package is looked for, so the service receives it in spite of
    // the later failure.
    EXPECT_EQ(tessel::um::ServiceControlsReceived(tessel::installer::kMonitorServiceName),
              std::vector<DWORD>{128});
    EXPECT_FALSE(KeyExists(tessel::installer::kSettingsBackupKey, KEY_WOW64_32KEY));
    EXPECT_TRUE(fs::is_empty(temp_));
}

// Folders made under a group-writable umask (as Windows lets Users add to new folders of the common
// application-data folder) hold the package like any other.
TEST_F(SetupStarterFlow, InstallsIntoAGroupWritablePackageFolder)
{
    SetMachine({true, 10});
    InstallEarlierVersion();
    // The launcher's process inherits this mask, and with 002 its new folders stay writable for
    // the group. It is restored straight after the run, so that a failed check cannot leave it
    // behind.
    const mode_t previous = umask(002);
    const DWORD exitCode = Run(L"SetupStarter.exe", L"-msiargs '/i $MSIPATH /qn'");
    umask(previous);
    EXPECT_EQ(exitCode, 0u);
    // Confirms that the folder really was group-writable, without which the remaining checks would
    // prove nothing.
    EXPECT_NE(fs::status(PackagePath().parent_path()).permissions() & fs::perms::group_write,
              fs::perms::none);
    EXPECT_EQ(LogOf("msiexec: installed "),
              std::vector<std::string>{ProductCodeOf({true, 10}) + " 1.4.2 exit 0"});
    EXPECT_EQ(LogOf("msiexec: package writable by others: "), std::vector<std::string>{"no"});
    EXPECT_TRUE(printed_.empty()) << printed_;
}

TEST_F(SetupStarterFlow, AFailingWow64QueryEndsTheProgramWithItsError)
{
    SetMachine({true, 10}, OsProfile::Wow64Query::Fails);
    EXPECT_EQ(Run(L"SetupStarter.exe", L"-quiet"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The program ends before its first installation step, so not even a runtime installer was
    // started.
    EXPECT_TRUE(Log().empty());

    // Without the function the program takes the machine for 32-bit Windows.
    SetMachine({true, 10}, OsProfile::Wow64Query::Absent);
    EXPECT_EQ(Run(L"SetupStarter.exe", L"-quiet"), 0u);
    EXPECT_TRUE(LogOf("runtime x64: command ").empty());
    // The machine is a 64-bit one, yet the 32-bit Windows 10 package is expected: index 2, and
    // thus a product code with the last digit 3.
    EXPECT_EQ(LogOf("msiexec: installed "),
              std::vector<std::string>{ProductCodeOf({false, 10}) + " 1.4.2 exit 0"});
}

} // namespace
