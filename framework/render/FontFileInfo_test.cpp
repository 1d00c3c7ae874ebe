// The font-file table read from name tables: DejaVu faces of a folder in either listing order, collections,
// files that are cut short or whose counts and offsets point outside them, and the style fallbacks of a face
// id.
#include "render/FontFileInfo.h"

#include "render/GLTestApplication.h"

#include <tessel/um/Control.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Vosk
{
namespace
{

namespace fs = std::filesystem;
using String = StringT<wchar_t, char>;

// The tests that use real faces need the DejaVu fonts in this folder.
const fs::path DejaVu = "/usr/share/fonts/truetype/dejavu";

// Writes the low 16 bits in big-endian order, as font files store numbers: 0x0409 becomes 04 09.
// The vector must already reach past the position.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value >> 16);
    Put16(bytes, at + 2, value & 0xFFFF);
}

// A face whose only table is a name table with Windows family and subfamily records.
std::vector<std::uint8_t> Face(const std::u16string& family, const std::u16string& subfamily)
{
    // A 12-byte header and one 16-byte directory record, so the name table starts at byte 28. The
    // tests below patch faces at positions counted from there.
    std::vector<std::uint8_t> bytes(12 + 16, 0);
    Put32(bytes, 0, 0x00010000);
    Put16(bytes, 4, 1);
    const std::size_t table = bytes.size();
    std::memcpy(&bytes[12], "name", 4);
    // The record's offset field, at byte 20. The length field behind it waits until the strings
    // have been added.
    Put32(bytes, 12 + 8, static_cast<std::uint32_t>(table));
    // The table's 6-byte header and two 12-byte records, so the strings begin 30 bytes into the
    // table.
    std::vector<std::uint8_t> names(6 + 2 * 12, 0);
    Put16(names, 2, 2);
    Put16(names, 4, static_cast<std::uint32_t>(names.size()));
    std::vector<std::uint8_t> storage;
    const std::u16string texts[] = {family, subfamily};
    for (int i = 0; i < 2; ++i)
    {
        const std::size_t record = 6 + 12 * static_cast<std::size_t>(i);
        // Platform 3 with language 0x0409 is one of the two combinations the reader accepts; i + 1
        // below makes the first text name 1, the family, and the second name 2.
        Put16(names, record, 3);
        Put16(names, record + 2, 1);
        Put16(names, record + 4, 0x0409);
        Put16(names, record + 6, static_cast<std::uint32_t>(i + 1));
        // Length in bytes, two for each unit: "Book" has 8.
        Put16(names, record + 8, static_cast<std::uint32_t>(2 * texts[i].size()));
        // Taken before the text is appended, so it is where the text will start. After the 11
        // characters of "Tessel Face" the subfamily starts at 22.
        Put16(names, record + 10, static_cast<std::uint32_t>(storage.size()));
        for (char16_t unit : texts[i])
        {
            storage.push_back(static_cast<std::uint8_t>(unit >> 8));
            storage.push_back(static_cast<std::uint8_t>(unit));
        }
    }
    names.insert(names.end(), storage.begin(), storage.end());
    Put32(bytes, 12 + 12, static_cast<std::uint32_t>(names.size()));
    bytes.insert(bytes.end(), names.begin(), names.end());
    return bytes;
}

// Gives each test an application and an empty folder of its own, with helpers that put font files
// there and read them into the shared table.
class FontFileInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(tessel::um::MachineFolder()) / "FontScan" /
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run must go, because copy_file fails when its target exists and
        // a folder scan would pick them up.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The table outlives the test, so it is emptied for the next one.
    void TearDown() override { LFontFileInfo::Clear(); }

    String Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before its path is handed out.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    String Copy(const std::string& name) const
    {
        fs::copy_file(DejaVu / name, folder / name);
        return Path(name);
    }
    String Path(const std::string& name) const { return String((folder / name).string().c_str()); }

    // Compares names exactly and returns null when the family is absent, which the tests use to
    // show that a file added nothing.
    static ConstRCPtr<LFontFileInfo> Family(const wchar_t* family)
    {
        for (std::int32_t i = 0; i < LFontFileInfo::GetCount(); ++i)
        {
            if (LFontFileInfo::GetAt(i)->family == String(family))
            {
                return LFontFileInfo::GetAt(i);
            }
        }
        return ConstRCPtr<LFontFileInfo>();
    }

    static void Read(const std::vector<String>& paths)
    {
        // ReadFiles adds to what is there, so without this the second order of a test would start
        // from the results of the first.
        LFontFileInfo::Clear();
        StringArrayT<wchar_t, char> files;
        for (const String& path : paths)
        {
            files.Add(path);
        }
        LFontFileInfo::ReadFiles(files);
    }

    // GetFileID falls back on the application's default font, which one test changes through this
    // member.
    RCPtr<GLTestApplication> application = GLTestApplication::Create();
    fs::path folder;
};

TEST_F(FontFileInfoTest, DejaVuFacesFillTheirStylesInEitherListingOrder)
{
    // The expectations below use these positions: regular, bold, oblique, bold oblique, then the
    // mono face.
    const std::vector<String> files = {Copy("DejaVuSans.ttf"), Copy("DejaVuSans-Bold.ttf"),
                                       Copy("DejaVuSans-Oblique.ttf"), Copy("DejaVuSans-BoldOblique.ttf"),
                                       Copy("DejaVuSansMono.ttf")};
    for (const bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        std::vector<String> order = files;
        if (reversed)
        {
            std::reverse(order.begin(), order.end());
        }
        Read(order);
        const ConstRCPtr<LFontFileInfo> sans = Family(L"DejaVu Sans");
        ASSERT_TRUE(sans);
        EXPECT_EQ(sans->paths[LFontFileInfo::StyleRegular], files[0]) << "the Book face";
        EXPECT_EQ(sans->paths[LFontFileInfo::StyleBold], files[1]);
        EXPECT_EQ(sans->paths[LFontFileInfo::StyleItalic], files[2]) << "oblique counts as italic";
        EXPECT_EQ(sans->paths[LFontFileInfo::StyleBoldItalic], files[3]);
        ASSERT_TRUE(Family(L"DejaVu Sans Mono"));
        EXPECT_EQ(Family(L"DejaVu Sans Mono")->paths[LFontFileInfo::StyleRegular], files[4]);
        // Five files but two families, as the four sans faces share one entry.
        EXPECT_EQ(LFontFileInfo::GetCount(), 2);
    }
}

TEST_F(FontFileInfoTest, AnExactRegularFaceTakesTheRegularSlotWhateverTheOrder)
{
    const String book = Write("a.ttf", Face(u"Tessel Face", u"Book"));
    const String regular = Write("b.ttf", Face(u"Tessel Face", u"Regular"));
    const String semibold = Write("c.ttf", Face(u"Tessel Face", u"Semibold"));
    const String boldItalic = Write("d.ttf", Face(u"Tessel Face", u"Bold Italic"));
    // In the first order the book face fills the empty regular slot, the regular face displaces it
    // and the semibold one finds it taken. In the second, semibold comes first and the book face
    // is the one turned away.
    for (const auto& order : {std::vector<String>{book, regular, semibold, boldItalic},
                              std::vector<String>{semibold, boldItalic, regular, book}})
    {
        Read(order);
        const ConstRCPtr<LFontFileInfo> face = Family(L"Tessel Face");
        ASSERT_TRUE(face);
        EXPECT_EQ(face->paths[LFontFileInfo::StyleRegular], regular);
        EXPECT_EQ(face->paths[LFontFileInfo::StyleBoldItalic], boldItalic);
        // "Semibold" is not "bold": it competes for the regular slot and leaves this one empty.
        EXPECT_TRUE(face->paths[LFontFileInfo::StyleBold].IsEmpty());
    }
    // Without an exact one, the first of the others in the folder's name order.
    fs::remove(folder / "b.ttf");
    ASSERT_EQ(LFontFileInfo::ScanFolder(String(folder.string().c_str())), 0);
    // Listed paths join the folder with a backslash.
    EXPECT_EQ(Family(L"Tessel Face")->paths[LFontFileInfo::StyleRegular].Right(6), String(L"\\a.ttf"));
    // Six characters from the right cover the backslash and the five of the file name.
    EXPECT_EQ(Family(L"Tessel Face")->paths[LFontFileInfo::StyleBoldItalic].Right(6), String(L"\\d.ttf"));
}

TEST_F(FontFileInfoTest, ACollectionRegistersEveryFaceWithItsPath)
{
    const std::vector<std::uint8_t> first = Face(u"First Face", u"Regular");
    const std::vector<std::uint8_t> second = Face(u"Second Face", u"Bold");
    // A 12-byte header and two 4-byte offsets, so the first face starts at byte 20.
    std::vector<std::uint8_t> collection(12 + 8, 0);
    std::memcpy(collection.data(), "ttcf", 4);
    Put32(collection, 4, 0x00010000);
    Put32(collection, 8, 2);
    // Each face's offsets are relative to the file: shift its name table's offset by where the face starts.
    const std::vector<std::uint8_t> faces[] = {first, second};
    for (std::size_t i = 0; i < 2; ++i)
    {
        std::vector<std::uint8_t> face = faces[i];
        const auto at = static_cast<std::uint32_t>(collection.size());
        Put32(collection, 12 + 4 * i, at);
        // Bytes 20 to 23 of a face hold the offset of its name table. In the first face the 28
        // there becomes 28 + 20 = 48.
        const std::uint32_t table = (std::uint32_t{face[20]} << 24) | (std::uint32_t{face[21]} << 16) |
                                    (std::uint32_t{face[22]} << 8) | face[23];
        Put32(face, 20, table + at);
        collection.insert(collection.end(), face.begin(), face.end());
    }
    const String path = Write("pair.ttc", collection);
    Read({path});
    ASSERT_TRUE(Family(L"First Face"));
    ASSERT_TRUE(Family(L"Second Face"));
    // Both families share one path; only the style slot differs.
    EXPECT_EQ(Family(L"First Face")->paths[LFontFileInfo::StyleRegular], path);
    EXPECT_EQ(Family(L"Second Face")->paths[LFontFileInfo::StyleBold], path);
}

TEST_F(FontFileInfoTest, FilesWithCountsOrOffsetsOutsideThemAreSkipped)
{
    // Read after all the malformed files, so it also shows that none of them stops the run.
    const String good = Write("good.ttf", Face(u"Good Face", u"Regular"));
    std::vector<std::uint8_t> real;
    {
        std::ifstream in(DejaVu / "DejaVuSerif.ttf", std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<String> bad;
    // 2000 bytes keep the header and the table directory, so the failure comes only when the name
    // table is looked up.
    bad.push_back(Write("truncated.ttf", std::vector<std::uint8_t>(real.begin(), real.begin() + 2000)));
    // Too short for the 12-byte header, which is the first thing read.
    bad.push_back(Write("short.ttf", std::vector<std::uint8_t>{'t', 't', 'c'}));
    std::vector<std::uint8_t> manyFaces = Face(u"Bad Face", u"Regular");
    std::memcpy(manyFaces.data(), "ttcf", 4);
    // Overwrites the collection's face count with far more offsets than the file has room for.
    Put32(manyFaces, 8, 0x7FFFFFFF);
    bad.push_back(Write("faces.ttc", manyFaces));
    std::vector<std::uint8_t> tables = Face(u"Bad Face", u"Regular");
    // 65535 directory records would take about a million bytes, while the file has room for one
    // before its name table.
    Put16(tables, 4, 0xFFFF);
    bad.push_back(Write("tables.ttf", tables));
    std::vector<std::uint8_t> records = Face(u"Bad Face", u"Regular");
    // The name table's record count: 65535 records of 12 bytes do not fit in the table.
    Put16(records, 28 + 2, 0xFFFF);
    bad.push_back(Write("records.ttf", records));
    std::vector<std::uint8_t> strings = Face(u"Bad Face", u"Regular");
    // The start field of the second name record. Storage at 30 plus 0xFFF0 is 65550, far past the
    // table's end. The family has been read by then, but without its subfamily it was not
    // registered.
    Put16(strings, 28 + 6 + 12 + 10, 0xFFF0);
    bad.push_back(Write("strings.ttf", strings));
    std::vector<String> all = bad;
    all.push_back(good);
    // Never written, so this one fails at opening, not at reading.
    all.push_back(Path("missing.ttf"));
    Read(all);
    EXPECT_EQ(LFontFileInfo::GetCount(), 1);
    ASSERT_TRUE(Family(L"Good Face"));
    EXPECT_FALSE(Family(L"DejaVu Serif")) << "the name table lies beyond the cut";
    EXPECT_FALSE(Family(L"Bad Face"));
}

TEST_F(FontFileInfoTest, FaceIDsFallBackToTheNearestStyleAndTheDefaultFont)
{
    // The first family has a regular face only, and DejaVu Sans is there to answer for the default
    // font.
    Read({Write("regular.ttf", Face(u"Tessel Face", u"Regular")), Copy("DejaVuSans.ttf")});
    const ConstRCPtr<LFontFileInfo> face = Family(L"Tessel Face");
    ASSERT_TRUE(face);
    // No bold face was read, so the search tries bold italic, then takes regular. The id keeps the
    // bold bit although the path is the regular file's.
    const std::int32_t bold = LFontFileInfo::GetFileID(LFont::GetFont(L"Tessel Face", 10, LFont::StyleBold));
    EXPECT_EQ(bold, (face->id << 2) | 1);
    EXPECT_EQ(face->paths[LFontFileInfo::StyleBold], face->paths[LFontFileInfo::StyleRegular])
        << "worked out once and stored";
    EXPECT_EQ(LFontFileInfo::GetFilePath(bold), face->paths[LFontFileInfo::StyleRegular]);
    // The underline bit is masked off, so the id is the same as for plain bold.
    EXPECT_EQ(LFontFileInfo::GetFileID(
                  LFont::GetFont(L"Tessel Face", 10, LFont::StyleBold | LFont::StyleUnderline)),
              bold);

    // A face name differing in case is not the family: the default font's family answers.
    const std::int32_t other = LFontFileInfo::GetFileID(LFont::GetFont(L"tessel face", 10, 0));
    EXPECT_EQ(other >> 2, Family(L"DejaVu Sans")->id);
    EXPECT_TRUE(LFontFileInfo::GetFilePath(-1).IsEmpty());
    // The smallest id past the table: its index equals the count.
    EXPECT_TRUE(LFontFileInfo::GetFilePath(LFontFileInfo::GetCount() << 2).IsEmpty());

    // With this neither the font's family nor the default's is in the table. The font asked for
    // next is a new one, since one matched earlier would still be answered from the map.
    application->defaultFace = L"No Such Face";
    try
    {
        LFontFileInfo::GetFileID(LFont::GetFont(L"Unknown Face", 10, 0));
        // Reached only when nothing was thrown.
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Runtime Error : Vosk::LFontFileInfo::GetFileID : "
                                   "Renderer\\FontRenderer\\FontFileInfo : Line 464");
    }
}

TEST_F(FontFileInfoTest, TheScanReadsTheSystemsFontsFolder)
{
    // Calls the scan directly, without AcquireTable, so no user is counted and TearDown alone
    // empties the table.
    ASSERT_EQ(LFontFileInfo::ScanFontFiles(), 0);
    const ConstRCPtr<LFontFileInfo> sans = Family(L"DejaVu Sans");
    ASSERT_TRUE(sans);
    // Only the file name is looked for, as the folder depends on the system.
    EXPECT_NE(sans->paths[LFontFileInfo::StyleRegular].Find(String(L"DejaVuSans.ttf")), -1);
    EXPECT_NE(sans->paths[LFontFileInfo::StyleBold].Find(String(L"DejaVuSans-Bold.ttf")), -1);
}

} // namespace
} // namespace Vosk
