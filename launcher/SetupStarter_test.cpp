/*
 * Exercises the setup launcher from outside: how CSetupStarter turns a command line into installer
 * arguments, where PrepareTargetFolder puts the files it opens, and what RunProgram answers. The
 * folder tests share a fixture that redirects TMP into a private directory, so extractions land
 * there and the old value comes back afterwards. PrepareTargetFolder hands out an open handle
 * together with the path, and each test closes that handle before it checks or removes the file.
 * Paths come back in Windows form and are converted before the standard file system library sees
 * them.
 */
#include "SetupStarter.h"

#include <registry/TemporaryRegistry.h>
#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace
{

// Each unit is narrowed by a plain cast, so only ASCII paths survive; that is enough for the
// folders used here.
std::string Host(const std::wstring& windowsPath)
{
    std::string path;
    for (wchar_t unit : windowsPath)
        path.push_back(unit == L'\\' ? '/' : static_cast<char>(unit));
    return path;
}

TEST(ParseOptions, ReadsQuietAndMsiargsAsTheCommandLineGivesThem)
{
    struct Case
    {
        std::wstring arguments;
        std::wstring msiargs;
    };
    // The rows fix these rules: switches are case-sensitive and need "-" or "/", the first
    // non-blank character after msiargs is the delimiter (' or # here), and the later valid switch
    // wins. So "-quiet -msiargs '/qb'" gives "/qb", while "-msiargs 'x' -quiet" gives the quiet
    // default.
    const Case cases[] = {
        {L"-quiet", L"/i $MSIPATH /quiet"},
        {L"/quiet", L"/i $MSIPATH /quiet"},
        {L"-Quiet", L""},
        {L"quiet", L""},
        {L"-msiargs '/i \"$MSIPATH\" /qn'", L"/i \"$MSIPATH\" /qn"},
        {L"/msiargs \t#/passive#", L"/passive"},
        {L"-msiargs '/i \"$MSIPATH\" /qn", L""}, // the closing delimiter is missing
        {L"-msiargs   ", L""},
        {L"-quiet -msiargs '/qb' -other", L"/qb"},
        {L"-msiargs 'x' -quiet", L"/i $MSIPATH /quiet"},
        {L"-quiet -msiargs 'unterminated", L"/i $MSIPATH /quiet"}, // stays as it was
        {L"", L""},
    };
    for (const Case& c : cases)
    {
        // A new launcher for each row, since arguments set by one row would otherwise hide that
        // the next row sets none.
        CSetupStarter launcher;
        // m_lpCmdLine takes a pointer to writable characters, so the const row is copied, and the
        // copy must live until ParseOptions returns.
        std::wstring line = c.arguments;
        launcher.m_lpCmdLine = line.data();
        launcher.ParseOptions();
        EXPECT_EQ(launcher.MsiArgs(), c.msiargs) << std::string(c.arguments.begin(), c.arguments.end());
    }
}

class LauncherFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* previous = std::getenv("TMP");
        // Copied into a string because the later setenv may invalidate the pointer getenv
        // returned.
        previousTmp_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        temp_ = registry_.File().parent_path() / "Temp";
        std::filesystem::create_directories(temp_);
        setenv("TMP", temp_.c_str(), 1);
    }
    // An unset TMP is told apart from an empty one: the first is removed again, the second is set
    // back to empty.
    void TearDown() override
    {
        if (previousTmp_)
            setenv("TMP", previousTmp_->c_str(), 1);
        else
            unsetenv("TMP");
    }

    tessel::registry::TemporaryRegistry registry_;
    std::filesystem::path temp_;
    std::optional<std::string> previousTmp_;
    // Declared last and so destroyed first, while the registry's directory still exists.
    CSetupStarter launcher_;
};

TEST_F(LauncherFolders, ExtractionsShareOneTemporaryFolderThatIsRemovedAfterwards)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring first;
    ASSERT_EQ(launcher_.PrepareTargetFolder(L"a.exe", true, file, first), 0u);
    CloseHandle(file);
    std::wstring second;
    ASSERT_EQ(launcher_.PrepareTargetFolder(L"b.exe", true, file, second), 0u);
    CloseHandle(file);
    const std::filesystem::path folder = Host(launcher_.TempFolder());
    // TempFolder ends with a separator, so the first parent_path only drops that and gives
    // temp/UUID; the second gives temp.
    EXPECT_EQ(folder.parent_path().parent_path(), temp_);
    EXPECT_EQ(folder.parent_path().filename().string().size(), 36u); // a UUID without braces
    EXPECT_EQ(first, launcher_.TempFolder() + L"a.exe");
    EXPECT_EQ(second, launcher_.TempFolder() + L"b.exe");
    EXPECT_TRUE(std::filesystem::exists(Host(second)));

    launcher_.DeleteTempFolder();
    EXPECT_TRUE(launcher_.TempFolder().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(LauncherFolders, ATemporaryAreaThatCannotHoldFoldersIsAnErrorNotALoop)
{
    // Neither "missing" nor "deeper" exists, so no attempt to create a folder below them can
    // succeed, whatever name is tried.
    setenv("TMP", (temp_ / "missing" / "deeper").c_str(), 1);
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
    EXPECT_EQ(launcher_.PrepareTargetFolder(L"a.exe", true, file, path),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(launcher_.TempFolder().empty());
}

TEST_F(LauncherFolders, ThePackageFolderIsInTheCommonAppDataAndALinkAtItsNameIsNotFollowed)
{
    const std::filesystem::path packageFolder =
        std::filesystem::path(tessel::um::MachineFolder()) / "ProgramData/Dunmere/Installers/CorvidTessel";
    std::filesystem::create_directories(packageFolder);
    // Something planted at the package's name that points at a file the installer must not touch.
    const std::filesystem::path victim = temp_ / "victim.txt";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, packageFolder / "DunmereInstaller.msi");

    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
    ASSERT_EQ(launcher_.PrepareTargetFolder(L"DunmereInstaller.msi", false, file, path), 0u);
    // Seven bytes, "package" without its terminator. Writing through the returned handle shows
    // which file it really refers to: the size check must find 7 at the package's name and the
    // link's old target must still read "keep".
    EXPECT_TRUE(WriteFile(file, "package", 7, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Host(path), (packageFolder / "DunmereInstaller.msi").string());
    EXPECT_FALSE(std::filesystem::is_symlink(packageFolder / "DunmereInstaller.msi"));
    EXPECT_EQ(std::filesystem::file_size(packageFolder / "DunmereInstaller.msi"), 7u);
    std::ifstream in(victim);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

// The package folder is the machine's shared one: however its rights came about (a group-writable umask
// here, the Users entry that Windows lets new folders of the common application-data folder inherit), the
// launcher writes its package there.
TEST_F(LauncherFolders, APackageFolderThatOthersMayWriteIsUsed)
{
    const std::filesystem::path packageFolder =
        std::filesystem::path(tessel::um::MachineFolder()) / "ProgramData/Dunmere/Installers/CorvidTessel";
    // With mask 002 the group's write bit survives creation (0777 becomes 0775). The old mask is
    // put back before the assertion, which would leave the function on failure and keep the mask
    // for later tests.
    const mode_t previous = umask(002);
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring path;
    const DWORD created = launcher_.PrepareTargetFolder(L"DunmereInstaller.msi", false, file, path);
    umask(previous);
    ASSERT_EQ(created, 0u);
    CloseHandle(file);
    using std::filesystem::perms;
    EXPECT_NE(std::filesystem::status(packageFolder).permissions() & perms::group_write, perms::none);

    // The second call meets an existing folder and an existing package, now with write access for
    // everyone, and must still open the file for writing.
    std::filesystem::permissions(packageFolder, perms::others_write, std::filesystem::perm_options::add);
    ASSERT_EQ(launcher_.PrepareTargetFolder(L"DunmereInstaller.msi", false, file, path), 0u);
    EXPECT_TRUE(WriteFile(file, "package", 7, nullptr, nullptr));
    CloseHandle(file);
    EXPECT_EQ(std::filesystem::file_size(packageFolder / "DunmereInstaller.msi"), 7u);
}

TEST(RunProgram, AnswersTheExitCodeOrTheShellsError)
{
    const std::wstring program = L"TesselTestProgram.exe";
    // The whole 32-bit code has to come back: cut to 8 bits, 3010 would read 194.
    EXPECT_EQ(RunProgram(program, L"exit 3010"), 3010u);
    EXPECT_EQ(RunProgram(program, L"exit 0"), 0u);
    EXPECT_EQ(RunProgram(L"NoSuchProgram.exe", L""), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
