/*
 * Checks the resource, string table, version and default language calls against resources built
 * into this test program and two test libraries. The resource tests look up data by module, name
 * and type and compare sizes, bytes and error codes. The version tests load a whole version block
 * into memory first and then query paths inside it, so each queried value is only a pointer into
 * that block. The default languages are process-wide state, which the fixture puts back after each
 * of its tests.
 */
#include <windows.h>

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{

// The data holds a zero byte after ten characters, so the tests compare sizeof kSkin - 1 = 17
// bytes with memcmp; a string comparison would stop early.
const char kSkin[] = "skin data \x00\x01\x02 end";

TEST(Resources, FindsByNumberAndByNameOfAnyCase)
{
    // The integer 7 and the string "#7" are two spellings of the same resource identifier. The
    // casts give both list elements one type.
    for (LPCWSTR name : {static_cast<LPCWSTR>(MAKEINTRESOURCEW(7)), static_cast<LPCWSTR>(L"#7")})
    {
        HRSRC info = FindResourceW(nullptr, name, RT_RCDATA);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(SizeofResource(nullptr, info), sizeof kSkin - 1);
        const void* data = LockResource(LoadResource(nullptr, info));
        EXPECT_EQ(std::memcmp(data, kSkin, sizeof kSkin - 1), 0);
    }
    HRSRC named = FindResourceW(GetModuleHandleW(nullptr), L"app_skins", L"VoskXml");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, named), sizeof kSkin - 1);

    // The type exists here but the name does not, which gives the name error. The next lookup
    // shows that the type is part of the key: 7 exists as RT_RCDATA only.
    EXPECT_EQ(FindResourceW(nullptr, L"APP_STRINGS", L"VOSKXML"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(7), L"VOSKXML"), nullptr);
}

TEST(Resources, LoadStringReadsStringTables)
{
    WCHAR buffer[64];
    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 5);
    EXPECT_EQ(std::wstring(buffer), L"First");
    // String tables are stored in blocks of 16: id 17 is slot 1 of the second block, id 1 is slot
    // 1 of the first. The length 15 is 9 + 1 + 5 characters, without the terminator.
    EXPECT_EQ(LoadStringW(nullptr, 17, buffer, 64), 15);
    EXPECT_EQ(std::wstring(buffer), L"Seventeen\nlines");
    EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 64), 5);
    EXPECT_EQ(std::wstring(buffer), L"Gr\u00fc\u00dfe");

    // Truncated to the buffer, terminated.
    EXPECT_EQ(LoadStringW(nullptr, 17, buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer), L"Sev");
    // A read-only pointer to the string itself.
    LPCWSTR direct = nullptr;
    // With a buffer size of 0 the buffer argument is taken as the address of a pointer. The length
    // must come from the return value, since table strings are counted, not terminated.
    EXPECT_EQ(LoadStringW(nullptr, 1, reinterpret_cast<LPWSTR>(&direct), 0), 5);
    EXPECT_EQ(std::wstring(direct, 5), L"First");

    // Missing ids: in an existing block and in a missing one.
    EXPECT_EQ(LoadStringW(nullptr, 2, buffer, 64), 0);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(LoadStringW(nullptr, 5000, buffer, 64), 0);
}

class Version : public ::testing::Test
{
protected:
    // Later tests expect 0x0409 at their start, so both languages are reset even when a test
    // failed halfway.
    void TearDown() override
    {
        tessel::um::SetUserDefaultLanguage(0x0409);
        tessel::um::SetSystemDefaultLanguage(0x0409);
    }

    static std::vector<BYTE> Block(LPCWSTR file)
    {
        // Starts at 1 so that the check for 0 proves the call wrote to it.
        DWORD handle = 1;
        const DWORD size = GetFileVersionInfoSizeW(file, &handle);
        EXPECT_EQ(handle, 0u);
        std::vector<BYTE> block(size);
        // A size of 0 yields an empty vector; tests assert that the block is not empty before they
        // query it.
        if (size > 0)
        {
            EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
        }
        return block;
    }

    // Copies the value up to its terminator, so the result does not depend on the block's
    // lifetime. A failed query gives a marker text rather than an empty string.
    static std::wstring Query(const std::vector<BYTE>& block, const std::wstring& path)
    {
        LPVOID value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), path.c_str(), &value, &length))
            return L"<missing>";
        return std::wstring(static_cast<LPCWSTR>(value));
    }
};

TEST_F(Version, StringsTranslationsAndFixedInfoOfALibraryFile)
{
    const std::vector<BYTE> block = Block(L"TesselTestLibrary.dll");
    ASSERT_FALSE(block.empty());

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Two pairs of language and code page, four WORDs. In a string path the pair is written in
    // hex: 0x0407 with 1252 (0x04E4) becomes 040704e4.
    ASSERT_EQ(length, 8u);
    const WORD* translations = static_cast<const WORD*>(value);
    EXPECT_EQ(translations[0], 0x0407);
    EXPECT_EQ(translations[1], 1252);
    EXPECT_EQ(translations[2], 0x0409);
    EXPECT_EQ(translations[3], 1200);

    EXPECT_EQ(Query(block, L"\\StringFileInfo\\040904b0\\CompanyName"), L"Example Ltd");
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\040704e4\\ProductName"), L"Testbibliothek");
    // Upper-case hex digits and a lower-case key must still match.
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\040904B0\\productversion"), L"2.5");
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\040904b0\\FileVersion"), L"2.5.0.17");
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\040904b0\\LegalCopyright"), L"<missing>");
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\041104b0\\ProductName"), L"<missing>");

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000011u);
    EXPECT_EQ(fixed->dwFileType, 2u);

    EXPECT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo", &value, &length));
    EXPECT_EQ(length, 0u) << "a block without a value of its own";
}

TEST_F(Version, OfTheRunningProgramByItsFileName)
{
    // As Windows code finds its own version: the module's path cut to the file name after the last "\".
    WCHAR path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const std::wstring text(path);
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    const std::wstring fileName = text.substr(text.rfind(L'\\') + 1);
    const std::vector<BYTE> block = Block(fileName.c_str());
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Query(block, L"\\StringFileInfo\\041104b0\\ProductName"), L"Tessel Test");

    // The resource is also found through the module handle.
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(info, nullptr);
    EXPECT_GT(SizeofResource(nullptr, info), 0u);
}

TEST_F(Version, FileWithoutVersionResourceOrMissingFile)
{
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(L"TesselTestServer.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeW(L"NoSuchFile.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Version, DamagedFilesReadAsFilesWithoutResources)
{
    // An ELF file whose section-name table claims 2^62 bytes, and a file that is no ELF at all.
    std::string elf(64 + 2 * 64, '\0');
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    std::memcpy(elf.data(),
                "\x7f"
                "ELF\x02\x01\x01",
                7);
    const uint64_t sectionTable = 64, hugeSize = 1ULL << 62;
    const uint16_t entrySize = 64, entries = 2, namesIndex = 1;
    // Header fields of 64-bit ELF: section table offset at 40, entry size at 58, entry count at
    // 60, index of the name section at 62. That section's header starts at 64 + 64 = 128, and its
    // size field is 32 bytes into it.
    std::memcpy(elf.data() + 40, &sectionTable, sizeof sectionTable);
    std::memcpy(elf.data() + 58, &entrySize, 2);
    std::memcpy(elf.data() + 60, &entries, 2);
    std::memcpy(elf.data() + 62, &namesIndex, 2);
    std::memcpy(elf.data() + 64 + 64 + 32, &hugeSize, sizeof hugeSize);
    for (const std::string& content : {elf, std::string("plain text")})
    {
        // mkstemp overwrites the X characters, so every round needs a fresh template.
        char path[] = "/tmp/tessel-damaged-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        const std::wstring name(path, path + std::strlen(path));
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(name.c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
        unlink(path);
    }
}

TEST_F(Version, DefaultLanguagesAreSettable)
{
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
    tessel::um::SetUserDefaultLanguage(0x0807);
    tessel::um::SetSystemDefaultLanguage(0x040C);
    // User and system language are set to different values to show that they are stored apart. The
    // low ten bits of 0x0807 are 0x07, German.
    EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), LANG_GERMAN);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0807u);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x040C);
}

} // namespace
