// A program that is only an application object, started through the library's wWinMain. It writes the
// command line it was given to the file that the line's first word names, and ends with the show command
// it was given as its exit code (1 when the instance handle is not the program's module).
#include <afxwin.h>

#include <fstream>
#include <string>

namespace
{

class CommandLineApp : public CWinApp
{
public:
    BOOL InitInstance() override
    {
        const std::wstring line = m_lpCmdLine != nullptr ? m_lpCmdLine : L"";
        std::string narrow;
        for (wchar_t unit : line)
            narrow += static_cast<char>(unit); // the test passes ASCII
        std::ofstream(narrow.substr(0, narrow.find(' '))) << narrow;
        return FALSE; // ends the program with ExitInstance's code
    }

    int ExitInstance() override { return m_hInstance == GetModuleHandleW(nullptr) ? m_nCmdShow : 1; }
};

CommandLineApp theApp;

} // namespace
