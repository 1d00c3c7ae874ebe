// Settings of the user-mode stand-in that hosts and tests change: things a real Windows machine fixes by its
// installation (which libraries exist, the user's language, the bitness of the process, which program answers
// to "msiexec"). Deliverable code never includes this header.
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace tessel::um
{

// Library loading. A library named here (Windows file name, any letter case) answers as missing to
// LoadLibrary until it is made present again, as on a system that does not have it.
void SetLibraryAbsent(const std::wstring& fileName, bool absent);
// The directory where the build puts every stand-in library and program under its Windows file name; searched
// after the program's own directory.
std::string SystemDirectory();

// Languages reported by GetUserDefaultLangID / GetUserDefaultLCID and GetSystemDefaultLangID (0x0409 at
// start).
void SetUserDefaultLanguage(LANGID language);
void SetSystemDefaultLanguage(LANGID language);

// The bitness of the process: a program built as a 32-bit program (tessel_windows_program ... MACHINE x86)
// is one from its start, any other is a 64-bit process until this is changed. On a 64-bit machine a 32-bit
// process sees the 32-bit registry view (HKLM\Software redirected to HKLM\Software\Wow6432Node) unless a
// call asks for KEY_WOW64_64KEY; on a 32-bit machine nothing is redirected. Process-wide; tests switch it
// around the code they run.
void SetProcessIs32Bit(bool is32Bit);
bool ProcessIs32Bit();

// The machine's Windows, as GetVersionExW, IsWow64Process and the registry views report it. It lives in the
// registry store (the values Windows keeps there: PROCESSOR_ARCHITECTURE and the CurrentVersion numbers), so
// every program started on the machine sees it. A store without them is 64-bit Windows 10.
struct OsProfile
{
    bool is64BitMachine = true;
    DWORD majorVersion = 10;
    DWORD minorVersion = 0;
    DWORD buildNumber = 19045;
    // How kernel32 offers IsWow64Process: exported and working, not exported (as before Windows XP SP2), or
    // exported and failing with `isWow64ProcessError`.
    enum class Wow64Query
    {
        Present,
        Absent,
        Fails,
    };
    Wow64Query isWow64Process = Wow64Query::Present;
    DWORD isWow64ProcessError = 5; // ERROR_ACCESS_DENIED
};
void SetOsProfile(const OsProfile& profile);
OsProfile CurrentOsProfile();

// The folder that holds the machine's files (its "C:" drive): beside the registry store's file, so that a
// fresh store is a fresh machine. The shell folders (SHGetFolderPathW) lie below it. A host path.
std::string MachineFolder();
// The host folder whose font files the machine's Fonts folder (SHGetFolderPathW with CSIDL_FONTS,
// "Windows\Fonts" below the machine folder) receives when a machine first asks for it: this computer's DejaVu
// fonts at start.
void SetFontSource(const std::string& hostFolder);

// The control codes that ControlService delivered to a service, oldest first (kept in the registry store).
std::vector<DWORD> ServiceControlsReceived(const std::wstring& serviceName);

// The balance of timeBeginPeriod and timeEndPeriod calls for one period (0 when every request was ended).
unsigned TimerPeriodRequests(UINT period);

// Global memory blocks (GlobalAlloc) allocated and not yet freed, in the whole process: a test compares the
// count before and after the code it runs to see that every block was handed on or freed.
size_t LiveGlobalBlocks();

// Program map: a program name as Windows code starts it ("msiexec" or "msiexec.exe", any letter case) runs
// the host program at `hostPath`. An empty path removes the entry.
void MapProgram(const std::wstring& programName, const std::string& hostPath);

// Web addresses. The machine has no browser: the shell's "open" of an "http:" or "https:" address succeeds
// and is recorded here, oldest first; TakeOpenedAddresses hands the record over and empties it.
std::vector<std::wstring> TakeOpenedAddresses();

// Debugger output. While capturing, OutputDebugStringA/W append their text (wide text as UTF-8) to a buffer
// that TakeDebugOutput hands over and empties; otherwise the text goes to standard error. Switching either
// way empties the buffer.
void CaptureDebugOutput(bool capture);
std::string TakeDebugOutput();

} // namespace tessel::um
