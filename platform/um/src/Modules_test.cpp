/*
 * Exercises the module calls through the public Windows interface with a real helper library,
 * TesselTestLibrary.dll, which must be where the loader's search finds it. The helper's attach and
 * detach counts reach the tests through environment variables. Loaded modules, absent names and
 * the current directory belong to the whole process, so tests put back what they change and
 * balance loads with FreeLibrary.
 */
#include <windows.h>

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// An unset variable counts as 0, the state before the helper is first loaded.
int Counter(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

typedef int (*AddProc)(int, int);
typedef HMODULE (*OwnModuleProc)();

TEST(Modules, LoadsByWindowsNameCountsReferencesAndUnloads)
{
    // Earlier tests in the same process may have loaded the helper, so the checks below compare
    // against these starting values.
    const int attached = Counter("TESSEL_TEST_LIBRARY_ATTACH");
    const int detached = Counter("TESSEL_TEST_LIBRARY_DETACH");

    HMODULE first = LoadLibraryW(L"TesselTestLibrary.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Counter("TESSEL_TEST_LIBRARY_ATTACH"), attached + 1);

    // Another spelling of the same file is the same module with one more reference.
    HMODULE second = LoadLibraryA("TESSELTESTLIBRARY");
    EXPECT_EQ(second, first);
    EXPECT_EQ(GetModuleHandleW(L"tesseltestlibrary.dll"), first);
    EXPECT_EQ(Counter("TESSEL_TEST_LIBRARY_ATTACH"), attached + 1);

    // The detour through void (*)() avoids compiler warnings about casting between unrelated
    // function types.
    auto add =
        reinterpret_cast<AddProc>(reinterpret_cast<void (*)()>(GetProcAddress(first, "TesselTestAdd")));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto own = reinterpret_cast<OwnModuleProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(first, "TesselTestOwnModule")));
    ASSERT_NE(own, nullptr);
    // The handle the library reports for itself must equal the one LoadLibraryW returned.
    EXPECT_EQ(own(), first);

    // Two loads need two frees: the first takes the count from 2 to 1 and the module stays, the
    // second reaches 0 and runs the detach.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(L"TesselTestLibrary.dll"), first) << "one reference is left";
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(Counter("TESSEL_TEST_LIBRARY_DETACH"), detached + 1);
    EXPECT_EQ(GetModuleHandleW(L"TesselTestLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, MissingExportAndMissingLibraryAnswerAsWindowsDoes)
{
    HMODULE module = LoadLibraryW(L"TesselTestLibrary.dll");
    ASSERT_NE(module, nullptr);
    // Cleared so that a code left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "ZDCI_FindDevices"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A function of a library it depends on is not an export of this module.
    EXPECT_EQ(GetProcAddress(module, "LoadLibraryW"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));

    EXPECT_EQ(LoadLibraryW(L"NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A path with a directory is looked for in that directory alone, and a missing directory gives
    // the same error as a missing file.
    EXPECT_EQ(LoadLibraryW(L"\\no\\such\\folder\\DeviceControlClient.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, LibraryMadeAbsentIsNotFound)
{
    // Marked in upper case and cleared in mixed case: both must reach the same entry, or the later
    // load would fail.
    tessel::um::SetLibraryAbsent(L"TESSELTESTLIBRARY.DLL", true);
    EXPECT_EQ(LoadLibraryW(L"TesselTestLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    tessel::um::SetLibraryAbsent(L"TesselTestLibrary.dll", false);
    HMODULE module = LoadLibraryW(L"TesselTestLibrary.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

TEST(Modules, FileNamesUseBackslashesAndLoadBack)
{
    HMODULE module = LoadLibraryW(L"TesselTestLibrary.dll");
    ASSERT_NE(module, nullptr);
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring text(path, length);
    EXPECT_EQ(text.find(L'/'), std::wstring::npos);
    // The file name comes back as spelled on disk.
    EXPECT_EQ(text.substr(text.rfind(L'\\') + 1), L"TesselTestLibrary.dll");

    // The full path (with "\") names the same module.
    HMODULE again = LoadLibraryW(path);
    EXPECT_EQ(again, module);
    FreeLibrary(again);

    // A buffer that is too small gets a truncated, terminated name and the buffer size back.
    WCHAR shortBuffer[4] = {L'x', L'x', L'x', L'x'};
    // Four characters hold three of the path and the terminator. The array starts without a
    // terminator, so the zero in the last place must come from the call.
    EXPECT_EQ(GetModuleFileNameW(module, shortBuffer, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(shortBuffer[3], L'\0');
    EXPECT_EQ(std::wstring(shortBuffer), text.substr(0, 3));
    FreeLibrary(module);

    char programPath[MAX_PATH] = {};
    EXPECT_GT(GetModuleFileNameA(nullptr, programPath, MAX_PATH), 0u);
    EXPECT_EQ(std::string(programPath).substr(std::string(programPath).rfind('\\') + 1), "tessel_um_test");
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleW(nullptr));
}

} // namespace

TEST(Modules, TheDefaultDirectoriesLeaveOutTheCurrentOne)
{
    // Loaded just to learn where the helper's file is, so that it can be copied under a name found
    // nowhere else.
    HMODULE module = LoadLibraryW(L"TesselTestLibrary.dll");
    ASSERT_NE(module, nullptr);
    wchar_t file[1024] = {};
    ASSERT_GT(GetModuleFileNameW(module, file, 1024), 0u);
    FreeLibrary(module);
    std::string path;
    // Turns the Windows path back into a host path. Narrowing character by character suits ASCII
    // paths.
    for (const wchar_t* c = file; *c != 0; ++c)
        path.push_back(*c == L'\\' ? '/' : static_cast<char>(*c));

    // The process id keeps simultaneous runs from sharing a folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("modules_current_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(path, folder / "CurrentOnly.dll",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    // The file is in the current directory, so failure here shows that this directory was left out
    // of the search.
    EXPECT_EQ(LoadLibraryExW(L"CurrentOnly.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE current = LoadLibraryExW(L"CurrentOnly.dll", nullptr, 0);
    EXPECT_NE(current, nullptr) << "the plain search reaches the current directory";
    if (current != nullptr)
        FreeLibrary(current);
    // The file could be found, so a null result shows that the flag itself is refused.
    EXPECT_EQ(LoadLibraryExW(L"CurrentOnly.dll", nullptr, 0x8), nullptr) << "other flags are not supported";

    // Restored before the folder is deleted, so the process is not left in a removed directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
