/*
 * Runs the settings classes against libraries that are really loaded. The fixture's tests go
 * through LIniFileManager, with Load given an empty folder, and work on files in a temporary
 * folder made afresh for each test. The last test uses CIniFileManagerProxy directly with a
 * library from a folder set at build time, whose answers include failures and odd sizes. Order
 * matters within a test, as later checks build on what earlier calls stored.
 */
#include "app/IniFileManagerProxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

// A fresh folder for the settings files, removed afterwards.
class IniFileManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The random number keeps test runs going on at the same time out of each other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("vosk_ini_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    WString File(const char* name) const { return WString((folder / name).string().c_str()); }
    // A file that cannot be opened reads as empty text, so a missing file shows up as a failed
    // comparison.
    std::string Contents(const char* name) const
    {
        // Opened in text mode, so on Windows a CR LF in the file compares equal to "\n".
        std::ifstream in(folder / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder;
};

TEST_F(IniFileManagerTest, KeepsSettingsInRealFilesThatOutliveTheProgram)
{
    const RCPtr<LIniFileManager> settings = LIniFileManager::Create();
    std::int32_t value = 0;
    // Without a library the proxy itself sets the default, so 4 replaces the 0 above.
    EXPECT_EQ(settings->GetIniValueInt(1, L"CurrentSkinIndex", 4, value), VOSK_E_FAIL) << "not loaded";
    EXPECT_EQ(value, 4);
    EXPECT_FALSE(settings->DoesNodeExist(1, L"CurrentSkinIndex"));

    ASSERT_EQ(settings->Load(WString()), 0) << "from the system folder";
    EXPECT_EQ(settings->Load(WString()), 1);
    std::int32_t user = 0;
    ASSERT_EQ(settings->OpenIniFile(File("UserSettings.ini"), L"1_0_0", L"Tessel", user), 0);
    ASSERT_NE(user, 0);
    EXPECT_EQ(settings->SetIniValueInt(user, L"CurrentSkinIndex", 1), 0);
    EXPECT_EQ(Contents("UserSettings.ini"), "CurrentSkinIndex=1\n") << "written through without WriteIniFile";
    EXPECT_EQ(settings->GetIniValueInt(user, L"CurrentSkinIndex", 0, value), 0);
    EXPECT_EQ(value, 1);
    // A key that is not in the file is no error: the result is 0 and the default comes back.
    EXPECT_EQ(settings->GetIniValueInt(user, L"Missing", 6, value), 0);
    EXPECT_EQ(value, 6);

    // Texts of any length and beyond ASCII, nodes and arrays.
    const WString longText(std::wstring(3000, L'\u00e9').c_str());
    EXPECT_EQ(settings->SetIniValueStr(user, L"View.Title", longText), 0);
    EXPECT_EQ(settings->SetIniValueStr(user, L"View.Width", L"640"), 0);
    WString text;
    EXPECT_EQ(settings->GetIniValueStr(user, L"View.Title", L"none", text), 0);
    EXPECT_EQ(text, longText) << "6000 bytes of UTF-8, fetched again with the size needed";
    EXPECT_EQ(settings->GetIniValueStr(user, L"View.Height", L"none", text), 0);
    EXPECT_EQ(text, WString(L"none"));
    EXPECT_TRUE(settings->DoesNodeExist(user, L"View"));
    std::int32_t count = -1;
    // View has no value of its own here; it is the part before the dot in View.Title and
    // View.Width. Asking for View.Height with a default did not add a third key.
    EXPECT_EQ(settings->GetKeyCount(user, L"View", count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(settings->GetKeyNameAt(user, L"View", 1, text), 0);
    EXPECT_EQ(text, WString(L"Width"));
    EXPECT_EQ(settings->SetArrayCount(user, L"Recent", 3), 0);
    for (std::int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(settings->SetArrayItemAt(user, L"Recent", i, WString::Format(L"item %d", i)), 0);
    }
    // Removing index 0 moves the rest down: "item 1" goes from 1 to 0, and the count from 3 to 2.
    EXPECT_EQ(settings->RemoveArrayItemAt(user, L"Recent", 0), 0);
    EXPECT_EQ(settings->GetArrayCount(user, L"Recent", count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(settings->GetArrayItemAt(user, L"Recent", 0, text), 0);
    EXPECT_EQ(text, WString(L"item 1"));
    // Index 5 lies past the two items left. text held "item 1" and is empty afterwards because the
    // proxy empties it before the call.
    EXPECT_LT(settings->GetArrayItemAt(user, L"Recent", 5, text), 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(settings->CloseIniFile(user, 0), 0);

    EXPECT_EQ(settings->Unload(), 0);
    EXPECT_EQ(settings->Unload(), 1);

    // The next program reads what this one set.
    const RCPtr<LIniFileManager> next = LIniFileManager::Create();
    ASSERT_EQ(next->Load(WString()), 0);
    ASSERT_EQ(next->OpenIniFile(File("UserSettings.ini"), L"1_0_0", L"Tessel", user), 0);
    EXPECT_EQ(next->GetIniValueInt(user, L"CurrentSkinIndex", 0, value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(next->GetIniValueStr(user, L"View.Title", WString(), text), 0);
    EXPECT_EQ(text, longText);
}

// The count of an array is what the file says, whatever it says: changing the array touches the items the
// file holds, never a count's worth of them.
TEST_F(IniFileManagerTest, AnArrayCountReadFromTheFileDoesNotBoundTheWork)
{
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // OpenIniFile is called.
    std::ofstream(folder / "Odd.ini") << "Recent.Count=3000000\nRecent.0=a\nRecent.1=b\nRecent.7=c\n";
    const RCPtr<LIniFileManager> settings = LIniFileManager::Create();
    ASSERT_EQ(settings->Load(WString()), 0);
    std::int32_t odd = 0;
    ASSERT_EQ(settings->OpenIniFile(File("Odd.ini"), L"1_0_0", L"Tessel", odd), 0);

    EXPECT_EQ(settings->RemoveArrayItemAt(odd, L"Recent", 0), 0);
    // The item a is gone, b moves from 1 to 0 and c from 7 to 6, with the gap between them kept;
    // the count goes from 3000000 to 2999999.
    EXPECT_EQ(Contents("Odd.ini"), "Recent.0=b\nRecent.6=c\nRecent.Count=2999999\n");
    EXPECT_EQ(settings->SetArrayCount(odd, L"Recent", 1), 0);
    // With a count of 1 only index 0 remains, so the item at 6 is dropped.
    EXPECT_EQ(Contents("Odd.ini"), "Recent.0=b\nRecent.Count=1\n");
    EXPECT_EQ(settings->CloseIniFile(odd, 0), 0);
    EXPECT_EQ(settings->Unload(), 0);
}

TEST(IniFileManagerProxy, ReportsWhatAnOddLibraryAnswers)
{
    const WString odd(TESSEL_ODD_INI_FILE_MANAGER_FOLDER);
    CIniFileManagerProxy proxy;
    EXPECT_EQ(proxy.Load(odd + WString(L"\\missing")), VOSK_E_FAIL);
    EXPECT_FALSE(proxy.IsLoaded());
    // This folder ends in a backslash, so Load adds none.
    EXPECT_EQ(proxy.Load(odd + WString(L"\\")), VOSK_E_FAIL) << "one export is missing";
    EXPECT_TRUE(proxy.IsLoaded()) << "the library stays loaded";
    EXPECT_EQ(proxy.Load(odd), 1) << "the same library without the trailing backslash";

    EXPECT_EQ(proxy.RemoveArrayItemAt(7, L"list", 0), VOSK_E_FAIL);
    WString text;
    // This getter works although Load failed, since Load went on binding after the missing export.
    EXPECT_EQ(proxy.GetIniValueStr(7, L"long", L"default", text), 0);
    EXPECT_EQ(text.GetLength(), 2999) << "after one retry with the size needed";
    for (const wchar_t* key : {L"zero", L"huge"})
    {
        EXPECT_EQ(proxy.GetIniValueStr(7, key, L"default", text), -2) << "no buffer of that size is made";
        EXPECT_EQ(text, WString(L"default"));
    }
    EXPECT_EQ(proxy.GetKeyNameAt(7, L"node", 0, text), -2);
    EXPECT_TRUE(text.IsEmpty());
    text = L"before";
    EXPECT_EQ(proxy.GetArrayItemAt(7, L"list", 0, text), -1);
    EXPECT_TRUE(text.IsEmpty()) << "emptied first; the failed answer is not taken";
    std::int32_t value = 0;
    // The library's own code, handed through unchanged.
    EXPECT_EQ(proxy.GetIniValueInt(7, L"key", 3, value), -5);
    EXPECT_EQ(proxy.Unload(), 0);
    // Unload cleared the pointer, so this failure comes from the proxy, which has set the default
    // first.
    EXPECT_EQ(proxy.GetIniValueInt(7, L"key", 3, value), VOSK_E_FAIL);
    EXPECT_EQ(value, 3);
}

} // namespace
} // namespace Vosk
