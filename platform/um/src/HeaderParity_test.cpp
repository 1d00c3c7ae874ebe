// The stand-in's headers are never more forgiving than Windows': each snippet is compiled against them and
// against the Windows headers of the mingw-w64 cross compiler, under the project's warning flags, and both
// must give the answer Windows gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

// One source text and the answer expected from both sets of headers.
struct Snippet
{
    const char* name;
    const char* code;
    bool compiles; // as on Windows
};

// Several cases come in pairs, a form that must fail beside a close one that must compile, so that
// a failure has the intended cause. The direct FARPROC cast fails because -Wextra warns about
// casts between unlike function types and -Werror makes that an error; GCC exempts void (*)().
// Windows headers define `far` and `near` as empty macros, which turns `int far = 1` into `int =
// 1`. The headers included "alone" need declarations that <windows.h> brings in.
constexpr Snippet kSnippets[] = {
    {"a looked-up function cast from FARPROC directly",
     "#include <windows.h>\n"
     "typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, PBOOL);\n"
     "IsWow64ProcessProc Find(HMODULE m)\n"
     "{ return reinterpret_cast<IsWow64ProcessProc>(GetProcAddress(m, \"IsWow64Process\")); }\n",
     false},
    {"a looked-up function cast from FARPROC through void (*)()",
     "#include <windows.h>\n"
     "typedef BOOL(WINAPI* IsWow64ProcessProc)(HANDLE, PBOOL);\n"
     "IsWow64ProcessProc Find(HMODULE m)\n"
     "{ return reinterpret_cast<IsWow64ProcessProc>(reinterpret_cast<void (*)()>(GetProcAddress(m, \"x\"))); "
     "}\n",
     true},
    {"far as a variable name", "#include <windows.h>\nint Far() { int far = 1; return far; }\n", false},
    {"near as a variable name", "#include <windows.h>\nint Near() { int near = 1; return near; }\n", false},
    {"DEFINE_GUID without INITGUID declares: twice is fine",
     "#include <objbase.h>\n"
     "DEFINE_GUID(G, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);\n"
     "DEFINE_GUID(G, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);\n"
     "const GUID* Address() { return &G; }\n",
     true},
    {"DEFINE_GUID after <initguid.h> defines: twice is a redefinition",
     "#include <initguid.h>\n"
     "#include <objbase.h>\n"
     "DEFINE_GUID(G, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);\n"
     "DEFINE_GUID(G, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);\n",
     false},
    {"the sharing flags from <io.h> alone", "#include <io.h>\nint Flag() { return _SH_DENYNO; }\n", false},
    {"the sharing flags from <share.h>",
     "#include <io.h>\n#include <share.h>\nint Flag() { return _SH_DENYNO; }\n", true},
    {"the WGL extensions header after <windows.h> and <GL/gl.h>",
     "#include <windows.h>\n#include <GL/gl.h>\n#include <GL/wglext.h>\nint Name() { return "
     "WGL_NUMBER_PIXEL_FORMATS_ARB; }\n",
     true},
    {"GDI+ after <windows.h>", "#include <windows.h>\n#include <gdiplus.h>\n", true},
    {"GDI+ alone", "#include <gdiplus.h>\n", false},
    {"the device installation functions alone", "#include <setupapi.h>\n", false},
    {"the common controls alone", "#include <commctrl.h>\n", false},
    {"the multimedia task functions alone", "#include <avrt.h>\n", false},
};

// The compiler's exit code for the snippet, its diagnostics in `output`.
int Compile(const std::string& compiler, const std::string& code, std::string& output)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("tessel_header_parity_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto source = folder / "snippet.cpp";
    std::ofstream(source) << code;
    // Nothing is built, as only the verdict matters. The redirection is needed because popen reads
    // standard output while compilers report on standard error.
    const std::string command =
        compiler + " -x c++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror " + source.string() + " 2>&1";
    // The caller reuses one string, so diagnostics of the previous snippet must go.
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    // Reads to the end before pclose, so the compiler can finish writing; a line longer than the
    // buffer arrives in pieces and is joined again.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    // This is a wait status, not the bare exit code: an exit code of 1 arrives as 256 on Linux.
    // Compare it with zero only.
    const int status = pclose(pipe);
    std::filesystem::remove_all(folder);
    return status;
}

// The macros come from the build and must be string literals, as they are joined to their
// neighbours by adjacency.
const std::string kStandIn =
    std::string(TESSEL_HOST_CXX) + " -I" TESSEL_UM_INCLUDE " -I" TESSEL_SHARED_INCLUDE;
const std::string kWindows = "i686-w64-mingw32-g++-posix -DUNICODE -D_UNICODE";

TEST(HeaderParity, SnippetsCompileAgainstTheStandInAsAgainstWindowsHeaders)
{
    std::string output;
    // Probes the cross compiler first. If it were not installed, each compilation would fail, and
    // the snippets expected to fail would seem to pass.
    ASSERT_EQ(Compile(kWindows, "#include <windows.h>\n", output), 0) << "the mingw-w64 compiler: " << output;
    for (const Snippet& snippet : kSnippets)
    {
        SCOPED_TRACE(snippet.name);
        // Both compilers are held to the same flag, so a wrong expectation in the table shows up
        // here, against the Windows headers.
        EXPECT_EQ(Compile(kWindows, snippet.code, output) == 0, snippet.compiles) << "Windows headers:\n"
                                                                                  << output;
        EXPECT_EQ(Compile(kStandIn, snippet.code, output) == 0, snippet.compiles) << "stand-in headers:\n"
                                                                                  << output;
    }
}

} // namespace
