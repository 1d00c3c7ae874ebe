// A program the process tests start. "exit <code>" ends with that code through ExitProcess; "args <file>"
// writes its arguments to the file, one per line; "commandline <file>" writes GetCommandLineW's line (ASCII);
// "wait <ms>" sleeps and ends with 0; "mutex <name>" creates the named mutex and ends with the error that
// left (ERROR_ALREADY_EXISTS when the name existed).
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "exit" && argc > 2)
        ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 0)));
    if (command == "args" && argc > 2)
    {
        std::ofstream out(argv[2]);
        for (int i = 0; i < argc; ++i)
            out << argv[i] << '\n';
        return 0;
    }
    if (command == "commandline" && argc > 2)
    {
        std::ofstream out(argv[2]);
        for (const WCHAR* at = GetCommandLineW(); *at != L'\0'; ++at)
            out << static_cast<char>(*at);
        out << '\n';
        return 0;
    }
    if (command == "mutex" && argc > 2)
    {
        const std::string name = argv[2];
        if (CreateMutexW(nullptr, FALSE, std::wstring(name.begin(), name.end()).c_str()) == nullptr)
            return 1;
        return static_cast<int>(GetLastError());
    }
    if (command == "wait" && argc > 2)
    {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    return 2;
}
