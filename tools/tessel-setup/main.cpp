// tessel-setup: the installer launcher as a person runs it on a new machine. It makes a fresh machine in a
// state folder (an empty registry store and machine folders, with the Windows Installer registered as Windows
// has it), runs SetupStarter.exe there with the launcher options given, and tells what happened: what the
// runtime installers and the package installer were asked and answered, what the machine holds afterwards,
// and the launcher's exit code. tessel-panel and tessel-demo given the same state folder run on what it
// installed.
#include "SetupOptions.h"
#include "SetupReport.h"

#include <InstallerLog.h>
#include <PackageInstallation.h>
#include <PackageRegistration.h>
#include <StateFolder.h>

#include <tessel/um/Control.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tessel::setup
{

namespace
{

// Windows Installer's "restart required": the package is installed.
constexpr DWORD kRestartRequired = 3010;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end()); // names, paths and codes here are ASCII
}

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the launcher and waits for it; its exit code, or nothing when it could not be started.
std::optional<DWORD> RunLauncher(const std::wstring& arguments)
{
    std::wstring line = L"SetupStarter.exe" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::cout << std::flush;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        std::cout << "SetupStarter.exe could not be started (" << GetLastError() << ")\n";
        return std::nullopt;
    }
    DWORD exitCode = 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

int RunSetup(const SetupOptions& options)
{
    namespace fs = std::filesystem;
    machine::StateFolder state(options.state, "tessel-setup", machine::StateFolder::Store::Fresh);
    std::cout << "State folder " << state.Path().string() << (state.Temporary() ? " (temporary)" : "")
              << ": a fresh machine\n";
    const fs::path temp = state.Path() / "Temp";
    const fs::path log = state.Path() / "installer.log";
    fs::remove_all(temp);
    fs::create_directories(temp);
    fs::remove(log);
    setenv("TMP", temp.c_str(), 1);
    setenv(installer::kInstallerLogVariable, log.c_str(), 1);
    // Windows' own registration of its installer, through which the launcher opens a package.
    const std::string msiexec = machine::WindowsPath(um::SystemDirectory() + "/msiexec.exe");
    installer::RegisterWindowsInstaller(std::wstring(msiexec.begin(), msiexec.end()));

    std::cout << "Running SetupStarter.exe " << Narrow(options.launcherArguments) << "\n";
    const std::optional<DWORD> exitCode = RunLauncher(options.launcherArguments);
    for (const std::string& line : DescribeInstallerLog(ReadLines(log)))
        std::cout << line << "\n";
    if (const auto installed = installer::FindInstalledProduct())
        std::cout << "Installed: " << Narrow(installed->displayName) << " " << Narrow(installed->version)
                  << " (" << Narrow(installed->productCode) << ")\n";
    else
        std::cout << "Installed: nothing\n";
    if (!exitCode)
        return 1;
    std::cout << "SetupStarter.exe ended with exit code " << *exitCode
              << (*exitCode == kRestartRequired ? " (installed; Windows would ask for a restart)" : "")
              << "\n";
    return *exitCode == ERROR_SUCCESS || *exitCode == kRestartRequired ? 0 : 1;
}

} // namespace

} // namespace tessel::setup

int main(int argc, char** argv)
{
    using namespace tessel::setup;
    const ParsedOptions parsed = ParseSetupOptions({argv + 1, argv + argc});
    if (std::holds_alternative<HelpRequested>(parsed))
    {
        std::cout << kSetupUsage;
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed))
    {
        std::cerr << "tessel-setup: " << error->message << "\n" << kSetupUsage;
        return 2;
    }
    try
    {
        return RunSetup(std::get<SetupOptions>(parsed));
    }
    catch (const std::exception& failure)
    {
        std::cerr << "tessel-setup: " << failure.what() << "\n";
        return 1;
    }
}
