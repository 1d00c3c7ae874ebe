/*
 * Runs File against the real file system, in a folder made for each test and removed after it.
 * Within a test the steps build on each other: files and directories made early are what the later
 * look-ups, listings and reads find, so their order matters.
 */
#include "app/File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A fresh folder below the host's temporary folder, removed afterwards.
class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name and a random number keep simultaneous runs out of each other's folders.
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_folder = std::filesystem::temp_directory_path() /
                   ("vosk_file_" + name + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        folder = WString(m_folder.string().c_str());
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    WString Path(const wchar_t* name) const { return folder + WString(L"\\") + WString(name); }

    WString folder;

private:
    std::filesystem::path m_folder;
};

TEST_F(FileTest, OpensByFlagsAndReadsAtOffsets)
{
    {
        // Without OpenCreate a missing file is not made, and the constructor does not throw for
        // it. The error comes with the first use, except from Seek, which answers -1.
        File missing(folder, L"new.bin", File::OpenRead);
        EXPECT_FALSE(missing.IsOpen());
        EXPECT_THROW(missing.GetLength(), std::runtime_error);
        char byte = 0;
        EXPECT_THROW(missing.Read(&byte, 1, 0), std::runtime_error);
        EXPECT_EQ(missing.Seek(0, 0), -1);
    }
    File created(folder, L"new.bin", File::OpenRead | File::OpenReadWrite | File::OpenCreate);
    ASSERT_TRUE(created.IsOpen());
    EXPECT_EQ(created.GetPath(), Path(L"new.bin"));
    // The second Open changes nothing, so the writes and reads below still go to new.bin.
    EXPECT_EQ(created.Open(L"ignored", L"", 0), 1);
    EXPECT_EQ(created.Write("abcdefgh", 8, 0), 8);
    EXPECT_EQ(created.GetLength(), 8);
    char block[4] = {};
    EXPECT_EQ(created.Read(block, 3, 0), 3);
    EXPECT_EQ(std::string(block, 3), "abc");
    // Offset -1 goes on where the last read stopped, at 3; the explicit 0 afterwards rewinds.
    EXPECT_EQ(created.Read(block, 3, -1), 3);
    EXPECT_EQ(std::string(block, 3), "def");
    EXPECT_EQ(created.Read(block, 3, 0), 3);
    EXPECT_EQ(std::string(block, 3), "abc");
    // Two back from the end of 8 bytes is 6. Two bytes remain, so a read of 4 brings 2 and the
    // next one 0.
    EXPECT_EQ(created.Seek(-2, 2), 6);
    EXPECT_EQ(created.Read(block, 4, -1), 2);
    EXPECT_EQ(created.Read(block, 4, -1), 0);

    // The file exists by now, so the exclusive creation must fail, again without throwing.
    File exclusive(folder, L"new.bin", File::OpenRead | File::OpenCreate | File::OpenExclusive);
    EXPECT_FALSE(exclusive.IsOpen());
    // Opens while created still holds the file, which the sharing mode permits.
    File readOnly(Path(L"new.bin"), WString(), File::OpenRead);
    ASSERT_TRUE(readOnly.IsOpen());
    try
    {
        readOnly.Write("x", 1, 0);
        // Reached only when the write did not throw.
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Runtime Error : file is read only : Vosk::File::Write : "
                                   "Utilities\\Storage\\VoskFile : Line 583");
    }
    EXPECT_THROW(File(WString(), WString(), File::OpenRead), std::runtime_error);
}

TEST_F(FileTest, CopiesShareTheDescriptorAndDeleteOnTheLastClose)
{
    const WString path = Path(L"temp.bin");
    File file(path, WString(),
              File::OpenRead | File::OpenReadWrite | File::OpenCreate | File::OpenDeleteOnClose);
    ASSERT_TRUE(file.IsOpen());
    {
        // The copy raises the count to 2, so its destructor at the brace only drops a reference.
        // The later file.Close() finds a count of 1, closes the descriptor and deletes the file.
        File copy(file);
        EXPECT_EQ(copy.Write("xy", 2, 0), 2);
    }
    EXPECT_TRUE(File::IsFile(path)) << "the copy's close kept the shared descriptor";
    EXPECT_EQ(file.GetLength(), 2);
    file.Close();
    EXPECT_FALSE(File::IsFile(path));
}

TEST_F(FileTest, HandlesPathsAndFolders)
{
    EXPECT_EQ(File::MakeValidFileName(L"Corvid/Tessel: Panel"), WString(L"Corvid_Tessel_ Panel"));
    // Each forbidden character gets an underscore of its own; runs are not merged.
    EXPECT_EQ(File::MakeValidFileName(L"a\\*?\"<>|&;,^()b"), WString(L"a_____________b"));

    const WString deep = Path(L"one\\two\\three");
    EXPECT_TRUE(File::CreateDirectoryChain(deep));
    EXPECT_TRUE(File::IsDirectory(deep));
    EXPECT_TRUE(File::IsDirectory(deep + WString(L"\\")));
    EXPECT_EQ(File::EnsureDirectory(deep), 1);
    EXPECT_EQ(File::EnsureDirectory(Path(L"four\\five")), 0);

    for (const wchar_t* name : {L"a.xml", L"b.xml", L"c.txt"})
    {
        // The temporary closes at the end of the statement and leaves an empty file behind.
        File(folder, name, File::OpenRead | File::OpenReadWrite | File::OpenCreate);
    }
    // A directory whose name fits the pattern: the count of 2 below shows that listing skips it.
    File::CreateDirectoryChain(Path(L"dir.xml"));
    EXPECT_EQ(File::EnsureDirectory(Path(L"a.xml")), VOSK_E_FAIL);
    EXPECT_TRUE(File::IsFile(Path(L"a.xml")));
    EXPECT_FALSE(File::IsDirectory(Path(L"a.xml")));

    StringArrayT<wchar_t, char> files;
    EXPECT_EQ(File::ListFiles(folder, L"*.xml", files), 2);
    // Looked up by path, because the order in which the search delivers names is not relied on.
    EXPECT_NE(files.Find(Path(L"a.xml"), true, 0), -1);
    EXPECT_NE(files.Find(Path(L"b.xml"), true, 0), -1);
    EXPECT_EQ(File::ListFiles(folder, L"*.none", files), 0);
    EXPECT_EQ(File::ListFiles(Path(L"missing"), L"*", files), VOSK_E_NOTIMPL);
    EXPECT_EQ(files.GetCount(), 0);
}

TEST_F(FileTest, LongPathsStayWholeAsCacheKeys)
{
    // Two paths that agree in their first 259 characters stay two keys.
    WString deep = folder;
    // Five levels of 60 characters and a separator add 305 to the folder's length, so the two
    // names differ only beyond character 259.
    for (int i = 0; i < 5; ++i)
    {
        deep = deep + WString(L"\\") + WString(std::wstring(60, static_cast<wchar_t>(L'a' + i)).c_str());
    }
    ASSERT_TRUE(File::CreateDirectoryChain(deep));
    const WString first = deep + WString(L"\\image1.png");
    const WString second = deep + WString(L"\\image2.png");
    // The files have to exist, since the system expands only paths it can find.
    File(first, WString(), File::OpenRead | File::OpenReadWrite | File::OpenCreate);
    File(second, WString(), File::OpenRead | File::OpenReadWrite | File::OpenCreate);
    // Makes sure the paths really are long enough for the comparisons below to mean something.
    ASSERT_GT(first.GetLength(), 300);
    EXPECT_EQ(File::GetLongPathName(first), first);
    EXPECT_NE(File::GetLongPathName(first), File::GetLongPathName(second));
    EXPECT_EQ(File::GetLongPathName(Path(L"missing.png")), Path(L"missing.png")) << "unexpanded";
}

} // namespace
} // namespace Vosk
