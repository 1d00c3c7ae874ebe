// Settings of the user-mode stand-in that hosts and tests change: things a real Windows machine fixes by its
// installation (which libraries exist, the user's language, the bitness of the process, which program answers
// to "msiexec"). Deliverable code never includes this header.
#pragma once

#include <windef.h>

#include <string>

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

// The bitness of the process as the registry sees it: a 64-bit process by default. A "32-bit process" sees
// the 32-bit registry view (HKLM\Software redirected to HKLM\Software\Wow6432Node) unless a call asks for
// KEY_WOW64_64KEY. Process-wide; tests switch it around the code they run.
void SetProcessIs32Bit(bool is32Bit);
bool ProcessIs32Bit();

// The balance of timeBeginPeriod and timeEndPeriod calls for one period (0 when every request was ended).
unsigned TimerPeriodRequests(UINT period);

// Program map: a program name as Windows code starts it ("msiexec" or "msiexec.exe", any letter case) runs
// the host program at `hostPath`. An empty path removes the entry.
void MapProgram(const std::wstring& programName, const std::string& hostPath);

// Debugger output. While capturing, OutputDebugStringA/W append their text (wide text as UTF-8) to a buffer
// that TakeDebugOutput hands over and empties; otherwise the text goes to standard error. Switching either
// way empties the buffer.
void CaptureDebugOutput(bool capture);
std::string TakeDebugOutput();

} // namespace tessel::um
