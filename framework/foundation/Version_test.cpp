/*
 * Checks the choice of translation and the start-up error against modules with known version
 * resources. The tests set the user and system default languages first and construct a Version
 * afterwards, because the constructor reads both at that moment. These settings outlive a single
 * Version, so the fixture puts them back after each test.
 */
#include "foundation/Version.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

namespace Vosk
{
namespace
{

using WString = StringT<wchar_t, char>;

class VersionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        tessel::um::SetUserDefaultLanguage(0x0409);
        tessel::um::SetSystemDefaultLanguage(0x0409);
    }

    // The stand-in's test library: {0x0407, 1252} "Beispiel GmbH" and {0x0409, 1200} "Example Ltd".
    static HMODULE TwoLanguages()
    {
        // The static handle loads the library once for all tests that use it.
        static const HMODULE module = LoadLibraryW(L"TesselTestLibrary.dll");
        return module;
    }
};

TEST_F(VersionTest, ChoosesTheUsersPrimaryLanguage)
{
    ASSERT_NE(TwoLanguages(), nullptr);
    struct Case
    {
        LANGID user;
        LANGID system;
        const wchar_t* company;
    };
    // In order: the user's language matches exactly; it matches by primary language only; neither
    // user nor system language is present, so English is taken; the user's is absent and the
    // system's German wins over English.
    for (const Case& c : {Case{0x0407, 0x0409, L"Beispiel GmbH"}, Case{0x0807, 0x040c, L"Beispiel GmbH"},
                          Case{0x040c, 0x040c, L"Example Ltd"}, Case{0x040c, 0x0407, L"Beispiel GmbH"}})
    {
        tessel::um::SetUserDefaultLanguage(c.user);
        tessel::um::SetSystemDefaultLanguage(c.system);
        const Version version(TwoLanguages());
        EXPECT_EQ(version.GetCompanyName(), WString(c.company)) << std::hex << c.user;
    }
    // The system language is still German from the last case, so the English strings below also
    // show that the user's language comes first.
    tessel::um::SetUserDefaultLanguage(0x0409);
    const Version version(TwoLanguages());
    EXPECT_EQ(version.GetProductName(), WString(L"Test Library"));
    EXPECT_EQ(version.GetProductVersion(), WString(L"2.5"));
    // A name that the resource lacks gives an empty string, not an exception.
    EXPECT_TRUE(version.GetString(L"Comments").IsEmpty());
}

TEST_F(VersionTest, ASingleTranslationIsTakenWhateverTheLanguage)
{
    tessel::um::SetUserDefaultLanguage(0x0407);
    tessel::um::SetSystemDefaultLanguage(0x040c);
    // German, French and English all miss the single entry, which leaves the fallback to the first
    // one.
    const Version version(GetModuleHandleW(nullptr)); // this program: only {0x0411, 932}
    EXPECT_EQ(version.GetCompanyName(), WString(L"Rei Kabushiki Kaisha"));
}

TEST_F(VersionTest, AModuleWithoutVersionResourceRaisesTheStartupError)
{
    const HMODULE module = LoadLibraryW(L"TesselTestServer.dll");
    ASSERT_NE(module, nullptr);
    try
    {
        const Version version(module);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        // rfind with position 0 tests for a prefix. The text goes on with the line number, which
        // is left out so that edits to the constructor do not break the test.
        EXPECT_EQ(std::string(error.what())
                      .rfind("Runtime Error : The application encountered problems during "
                             "startup and will now close.  (Error code = 902) : "
                             "Vosk::Version::Version : framework\\foundation\\Version : Line ",
                             0),
                  0u)
            << error.what();
    }
    FreeLibrary(module);
}

} // namespace
} // namespace Vosk
