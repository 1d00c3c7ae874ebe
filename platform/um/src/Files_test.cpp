/*
 * Exercises the Win32 file, folder, shell-folder, security and process calls against real files
 * kept beside a temporary registry's file. The fixture supplies that folder and one file path, and
 * gtest builds a new fixture for each test, so the tests share no fixture state. Most steps pair a
 * call with the error code it must leave, which is read before another call can replace it. The
 * font source is set through a free function and outlives the fixture, so the tests that change it
 * set it again once their callers are done.
 */
#include <aclapi.h>
#include <fileapi.h>
#include <shlobj.h>
#include <windows.h>

#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Widens byte by byte, without decoding: each char of the path becomes one wide character. That is
// exact for ASCII paths, so the names used in these tests stay within ASCII.
std::wstring Wide(const fs::path& path)
{
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override { folder_ = registry_.File().parent_path(); }

    // The caller owns the handle and must close it. The refused opens in the tests yield
    // INVALID_HANDLE_VALUE, which needs no closing.
    HANDLE Open(DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
    {
        return CreateFileW(Wide(file_).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    // Must stay declared before file_, whose initializer asks it for its path; members are
    // initialized in the order of their declaration.
    tessel::registry::TemporaryRegistry registry_;
    fs::path folder_;
    // Takes the parent path from registry_ itself because folder_ is still empty at this point:
    // SetUp runs only after construction.
    fs::path file_ = registry_.File().parent_path() / "package.msi";
};

TEST_F(FilesTest, SharingDecidesWhoElseMayOpenAFile)
{
    // CREATE_NEW also proves that the file was not there before the test.
    const HANDLE writer = Open(GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "record", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    // Nothing shared: not even a reader gets in, and the file cannot be deleted.
    EXPECT_EQ(Open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(Wide(file_).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Two reasons to refuse apply here: the file exists, and its writer shares nothing. The
    // existing file is the one that must be reported.
    EXPECT_EQ(Open(GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // The exclusion lasts as long as the handle, so the opens below can only succeed after this.
    ASSERT_TRUE(CloseHandle(writer));

    // A holder that shares reading only: readers come in, writers and deleters do not.
    const HANDLE holder = Open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const HANDLE reader = Open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    char text[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reader, text, sizeof text, &read, nullptr));
    // The buffer holds 16 bytes but the file only 6, so the text is cut to the count that ReadFile
    // gave.
    EXPECT_EQ(std::string(text, read), "record");
    EXPECT_EQ(GetFileSize(reader, nullptr), 6u);
    EXPECT_FALSE(WriteFile(reader, "x", 1, nullptr, nullptr)); // opened for reading only
    // This open shares both reading and writing, so the refusal comes from what the earlier
    // handles share, not from what this one does.
    EXPECT_EQ(Open(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS would empty the file; the sharing check has to stop it like any other writer.
    EXPECT_EQ(Open(GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    // A reader that would deny the holder its reading is refused too.
    EXPECT_EQ(Open(GENERIC_READ, FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(Wide(file_).c_str()));
    CloseHandle(reader);
    CloseHandle(holder);

    // The same call that failed above succeeds once the last handle is closed.
    EXPECT_TRUE(DeleteFileW(Wide(file_).c_str()));
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(FilesTest, FoldersAreCreatedListedAndRemoved)
{
    const fs::path chain = folder_ / "ProgramData" / "Dunmere" / "Installers";
    // CreateDirectoryW makes only the last folder of a path. Here the parents are missing as well,
    // hence a path error rather than a file error.
    EXPECT_FALSE(CreateDirectoryW(Wide(chain).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The shell call makes the whole chain, and it returns its error code directly instead of
    // leaving it to GetLastError.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, Wide(chain).c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, Wide(chain).c_str(), nullptr), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(Wide(chain).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // Each handle is closed at once, leaving three empty files that nothing holds open when they
    // are deleted below.
    for (const char* name : {"a.exe", "B.TXT", "noextension"})
        CloseHandle(
            CreateFileW(Wide(chain / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_FALSE(RemoveDirectoryW(Wide(chain).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    // The pattern *.* has to match names without a dot too, which is what "noextension" is there
    // for. The first entry arrives with the handle, so the loop below stores before it asks for
    // the next.
    const HANDLE find = FindFirstFileW((Wide(chain) + L"\\*.*").c_str(), &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do
        names.emplace_back(entry.cFileName);
    while (FindNextFileW(find, &entry));
    // Tells a finished listing from one broken off by an error. It has to be read before
    // FindClose, which may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    // The order of a listing is not fixed, so the names are sorted by character value: '.' is
    // 0x2E, 'B' is 0x42 and 'a' is 0x61, which puts B.TXT ahead of a.exe.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"B.TXT", L"a.exe", L"noextension"}));
    for (const std::wstring& name : names)
    {
        if (name != L"." && name != L"..")
        {
            EXPECT_TRUE(DeleteFileW((Wide(chain) + L"\\" + name).c_str()));
        }
    }
    EXPECT_TRUE(RemoveDirectoryW(Wide(chain).c_str()));
    // With the folder itself gone the search fails on the path, not on a pattern that matches
    // nothing.
    EXPECT_EQ(FindFirstFileW((Wide(chain) + L"\\*.*").c_str(), &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, ShellFoldersLieInTheMachineFolder)
{
    WCHAR path[MAX_PATH] = {};
    // This has to be the first request: without CSIDL_FLAG_CREATE a folder that does not exist yet
    // is an error, and the next call creates it.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                               path),
              S_OK);
    const fs::path expected = fs::path(tessel::um::MachineFolder()) / "ProgramData";
    EXPECT_EQ(fs::path(expected).parent_path(), folder_ / "Machine");
    std::wstring windowsForm = Wide(expected);
    // The call answers with backslashes while the filesystem path is joined with forward slashes,
    // so one side is converted before comparing.
    std::replace(windowsForm.begin(), windowsForm.end(), L'/', L'\\');
    EXPECT_EQ(std::wstring(path), windowsForm);
    EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(FilesTest, TheFontsFolderIsThereWithTheSourcesFontFiles)
{
    const fs::path source = folder_ / "fonts";
    fs::create_directories(source);
    // The stream is a temporary and closes at the end of the statement, so the four bytes are on
    // disk before the folder is used as a source.
    std::ofstream(source / "Face.ttf") << "font";
    // Has to come before the request for the Fonts folder, which is expected to hold the files of
    // this source.
    tessel::um::SetFontSource(source.string());
    WCHAR path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    tessel::um::SetFontSource("/usr/share/fonts/truetype/dejavu");
    const fs::path expected = fs::path(tessel::um::MachineFolder()) / "Windows" / "Fonts";
    std::wstring windowsForm = Wide(expected);
    std::replace(windowsForm.begin(), windowsForm.end(), L'/', L'\\');
    EXPECT_EQ(std::wstring(path), windowsForm);
    // Read through the file calls like any file of the machine.
    const std::wstring face = std::wstring(path) + L"\\Face.ttf";
    HANDLE file =
        CreateFileW(face.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char bytes[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes, sizeof(bytes), &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "font");
    CloseHandle(file);
}

// Programs that start together on a fresh machine each find the Fonts folder whole, never one that another is
// still filling.
TEST_F(FilesTest, TheFontsFolderIsWholeForEveryFirstCaller)
{
    const fs::path source = folder_ / "fonts";
    fs::create_directories(source);
    constexpr int kFaces = 200;
    for (int i = 0; i < kFaces; ++i)
        std::ofstream(source / ("Face" + std::to_string(i) + ".ttf")) << "font";
    tessel::um::SetFontSource(source.string());
    constexpr int kCallers = 8;
    // One slot per caller, so the threads write without a lock. A slot still at -1 means that the
    // caller's request failed, which no count of files can be mistaken for.
    std::vector<long> seen(kCallers, -1);
    {
        // The closing brace of this block joins all the threads. Only then may the source be
        // changed and the counts be read.
        std::vector<std::jthread> callers;
        for (int c = 0; c < kCallers; ++c)
        {
            // The index is captured by value because the loop changes c while the threads run;
            // seen outlives them and is captured by reference.
            callers.emplace_back(
                [&seen, c]
                {
                    WCHAR path[MAX_PATH] = {};
                    if (SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
                        return;
                    const fs::path fonts = fs::path(tessel::um::MachineFolder()) / "Windows" / "Fonts";
                    // Counted straight after the thread's own call returns. A folder still being
                    // filled would show fewer than 200 entries, and leftover working files would
                    // show more.
                    seen[c] = std::distance(fs::directory_iterator(fonts), fs::directory_iterator());
                });
        }
    }
    tessel::um::SetFontSource("/usr/share/fonts/truetype/dejavu");
    EXPECT_EQ(seen, std::vector<long>(kCallers, kFaces));
}

TEST_F(FilesTest, AFoldersSecurityShowsItsOwnerAndWhoMayWrite)
{
    const fs::path folder = folder_ / "shared";
    fs::create_directories(folder);
    // Mode 0747: all for the owner, reading only for the group, all for others. The three entries
    // checked below follow from these digits.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_all);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into the descriptor, so it may be freed only after their last use.
    ASSERT_EQ(GetNamedSecurityInfoW(Wide(folder).c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                    &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The owner is the user the process token names.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Room for TOKEN_USER and the SID placed behind it: in a 64-bit build 16 bytes plus at most
    // 68, or 84 of the 128. The SID pointer leads into this buffer, so the token can be closed
    // before the comparison.
    BYTE buffer[128];
    DWORD needed = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
    // Owner, group and everyone, in that order; everyone may write here, the group may not.
    ASSERT_EQ(dacl->AceCount, 3u);
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    // In and out: the room available going in, the length of the SID coming back.
    DWORD size = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    std::vector<ACCESS_MASK> rights;
    for (DWORD i = 0; i < dacl->AceCount; ++i)
    {
        LPVOID entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        rights.push_back(allowed->Mask);
        if (i == 2)
        {
            // An entry carries its SID inline; SidStart is only its first four bytes, so its
            // address serves as the SID.
            EXPECT_TRUE(EqualSid(&allowed->SidStart, everyone));
        }
    }
    // The owner may change the permissions. The group's digit 4 lacks the write bit and the
    // others' digit 7 has it, which the next two checks confirm.
    EXPECT_NE(rights[0] & WRITE_DAC, 0u);
    EXPECT_EQ(rights[1] & FILE_WRITE_DATA, 0u);
    EXPECT_NE(rights[2] & FILE_WRITE_DATA, 0u);
    // LocalFree answers null when it succeeds.
    EXPECT_EQ(LocalFree(descriptor), nullptr);
    EXPECT_EQ(GetNamedSecurityInfoW(Wide(folder / "missing").c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Whether an owner may be changed depends on the rights of the user running the tests, so success
// and ERROR_ACCESS_DENIED are both accepted, and each is checked in its own branch.
TEST_F(FilesTest, AFolderIsGivenToAnotherAccountWhereTheUserMay)
{
    const fs::path folder = folder_ / "given";
    fs::create_directories(folder);
    // A mutable string, because SetNamedSecurityInfoW takes its path as a non-const pointer.
    std::wstring path = Wide(folder);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const auto* bytes = static_cast<const BYTE*>(owner);
    // Copied because the SID lies inside the descriptor freed on the next line, and it is needed
    // again to give the folder back.
    const std::vector<BYTE> user(bytes, bytes + GetLengthSid(owner));
    LocalFree(descriptor);
    // Another account of the domain: the last sub-authority of the SID's binary form is its relative
    // identifier; the stand-in's accounts from 2000 on are the host's users by number (65534: nobody).
    std::vector<BYTE> other = user;
    const DWORD nobody = 2000 + 65534;
    // Overwrites only the last four bytes, here with 67534, so the rest of the SID still names the
    // same domain.
    std::memcpy(&other[other.size() - 4], &nobody, sizeof nobody);

    const DWORD given = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                              other.data(), nullptr, nullptr, nullptr);
    if (given == ERROR_SUCCESS)
    {
        ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(EqualSid(owner, other.data()));
        LocalFree(descriptor);
        // Hands the folder back to its first owner, using the copy taken above.
        EXPECT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                        const_cast<BYTE*>(user.data()), nullptr, nullptr, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    else
    {
        EXPECT_EQ(given, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "a user may not give a folder away";
    }
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    // Everyone is a well-known group and not an account, so it is refused in the same way whether
    // or not the user may change owners.
    EXPECT_EQ(SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, everyone,
                                    nullptr, nullptr, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "no account owns files";
    // The SID is a valid owner this time, so the missing path is the only reason left to fail.
    std::wstring missing = Wide(folder / "missing");
    EXPECT_EQ(SetNamedSecurityInfoW(missing.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                    const_cast<BYTE*>(user.data()), nullptr, nullptr, nullptr),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, AProgramWrittenAsAFileCanBeStarted)
{
    // Programs are files like any other: one copied by WriteFile runs.
    const fs::path copy = folder_ / "copy.exe";
    const std::string original = tessel::um::SystemDirectory() + "/TesselTestProgram.exe";
    // Sized to the whole file up front, so that a single ReadFile can fetch it.
    std::string bytes(fs::file_size(original), '\0');
    const HANDLE in = CreateFileW(Wide(original).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr));
    CloseHandle(in);
    const HANDLE out = CreateFileW(Wide(copy).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_TRUE(WriteFile(out, bytes.data(), read, nullptr, nullptr));
    // The copy was opened without sharing, so it must be closed before it can be started.
    CloseHandle(out);
    // CreateProcessW may write into its command line, so this has to be a mutable buffer. No
    // application name is passed, so the program is taken from the front of the line.
    std::wstring line = Wide(copy) + L" exit 7";
    STARTUPINFOW startup{};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // The exit code is final only once the process has ended; before that GetExitCodeProcess
    // reports STILL_ACTIVE.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 7u);
    // CreateProcessW hands over two handles, and the caller has to close both.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace

TEST_F(FilesTest, LongPathsComeBackWholeAndMissingOnesFail)
{
    // Longer than MAX_PATH: nothing is cut.
    fs::path deep = folder_;
    // Six names of 60 letters with their separators add 6 * 61 = 366 characters, so the path
    // passes 300 wherever the folder lies, while each single name stays short enough for the file
    // system.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const std::wstring path = Wide(deep);
    ASSERT_GT(path.size(), 300u);
    // Without a buffer the answer is the room needed, terminator included. With enough room, as
    // below, it is the length without the terminator.
    EXPECT_EQ(GetLongPathNameW(path.c_str(), nullptr, 0), path.size() + 1);
    std::wstring buffer(path.size() + 1, L'\0');
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())), path.size());
    // Compared through c_str() because the buffer is one character longer than the path, for the
    // terminator.
    EXPECT_EQ(buffer.c_str(), path);

    const std::wstring missing = Wide(folder_ / "missing.bin");
    // The buffer is longer than this path, so 0 can only stem from the missing file and not from a
    // lack of room.
    EXPECT_EQ(GetLongPathNameW(missing.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
