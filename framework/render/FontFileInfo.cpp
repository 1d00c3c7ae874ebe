/*
 * Builds a process-wide table of font families from the name tables of font files, and answers
 * face ids and file paths from it. A scan lists and sorts a folder, FontFileReader turns each file
 * into registrations, and Register merges them by family with one path per style. GetFileID
 * matches a font to an entry and remembers the match; GetFilePath takes the id apart again. An id
 * contains the entry's index, so it holds only until the table is cleared.
 */
#include "render/FontFileInfo.h"

#include "app/File.h"
#include "app/FrameworkApp.h"
#include "foundation/Exception.h"
#include "foundation/HashedList.h"
#include "foundation/RCPtrArray.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <vector>

namespace Vosk
{

namespace
{

// Becomes part of the error text GetFileID throws, which the tests compare word for word.
constexpr std::string_view Source = "Renderer\\FontRenderer\\FontFileInfo";

using String = StringT<wchar_t, char>;

// The map remembers which table entry answered for a font, and users counts the AcquireTable calls
// not yet released.
struct FontFiles
{
    // Recursive because the methods nest: AcquireTable holds it while the scan locks again in
    // Clear and ReadFiles, and Register reaches Add under the lock of ReadFiles.
    std::recursive_mutex mutex;
    RCPtrArray<LFontFileInfo> table;
    RCPtrMap<LFont, LFontFileInfo, 8> map;
    std::int32_t users = 0;
};

FontFiles& Files()
{
    static FontFiles files;
    return files;
}

// One face's family and subfamily as its name table gives them, and the file holding it.
struct Registration
{
    String family;
    String subfamily; // lower case
};

// Reads a font file's headers, refusing anything that does not lie within the file.
class FontFileReader
{
public:
    explicit FontFileReader(const String& path) : m_file(path, String(), File::OpenRead) {}

    bool IsOpen() const { return m_file.IsOpen(); }

    // The faces' registrations; false when the file is malformed anywhere.
    bool Read(std::vector<Registration>& registrations)
    {
        // Needed before the first ReadAt, because Fits measures against it; at its initial 0 the
        // header would be refused.
        m_length = m_file.GetLength();
        std::uint8_t header[12];
        if (!ReadAt(0, header, sizeof(header)))
        {
            return false;
        }
        std::vector<std::uint32_t> faces;
        if (std::equal(header, header + 4, "ttcf"))
        {
            const std::uint32_t count = Big32(header + 8);
            // Bounds the count by the 4-byte offsets the file has room for, before memory is
            // allocated for them. A 32-byte file allows (32 - 12) / 4 = 5. The header read has
            // shown that the length is at least 12.
            if (count == 0 || count > static_cast<std::uint64_t>(m_length - 12) / 4)
            {
                return false;
            }
            std::vector<std::uint8_t> offsets(static_cast<std::size_t>(count) * 4);
            if (!ReadAt(12, offsets.data(), offsets.size()))
            {
                return false;
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                faces.push_back(Big32(&offsets[4 * i]));
            }
        }
        else
        {
            // A plain font file is a single face that starts at offset 0.
            faces.push_back(0);
        }
        for (const std::uint32_t face : faces)
        {
            // Faces read before a malformed one stay in the vector, but ReadFiles drops the whole
            // vector when this returns false.
            if (!ReadFace(face, registrations))
            {
                return false;
            }
        }
        return true;
    }

private:
    static std::uint16_t Big16(const std::uint8_t* bytes)
    {
        return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    static std::uint32_t Big32(const std::uint8_t* bytes)
    {
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
    }

    // Subtracts instead of adding, so that a huge size cannot wrap round. With a length of 100,
    // offset 90 takes a size of 10 but not 11.
    bool Fits(std::uint64_t offset, std::uint64_t size) const
    {
        return offset <= static_cast<std::uint64_t>(m_length) &&
               size <= static_cast<std::uint64_t>(m_length) - offset;
    }

    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size)
    {
        // The upper bound keeps the size within the signed 32-bit count passed to File::Read.
        if (!Fits(offset, size) || size > 0x7FFFFFFF)
        {
            return false;
        }
        return m_file.Read(buffer, static_cast<std::int32_t>(size), static_cast<std::int64_t>(offset)) ==
               static_cast<std::int32_t>(size);
    }

    bool ReadFace(std::uint32_t offset, std::vector<Registration>& registrations)
    {
        std::uint8_t directory[12];
        if (!ReadAt(offset, directory, sizeof(directory)))
        {
            return false;
        }
        const std::uint16_t tables = Big16(directory + 4);
        // The 16-bit count limits this to 65535 * 16 = 1048560 bytes, even before ReadAt checks
        // that the records fit.
        std::vector<std::uint8_t> records(static_cast<std::size_t>(tables) * 16);
        // Widened first, as a 32-bit offset near its maximum would wrap when 12 is added.
        if (!ReadAt(std::uint64_t{offset} + 12, records.data(), records.size()))
        {
            return false;
        }
        for (std::uint16_t i = 0; i < tables; ++i)
        {
            const std::uint8_t* record = &records[16 * static_cast<std::size_t>(i)];
            if (record[0] == 0)
            {
                return true; // an empty tag ends the directory
            }
            std::string tag(reinterpret_cast<const char*>(record), 4);
            std::transform(tag.begin(), tag.end(), tag.begin(),
                           [](char c)
                           { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
            // The first name table settles the face. A directory without one is not malformed: the
            // face simply adds no registration.
            if (tag == "name")
            {
                return ReadNames(Big32(record + 8), Big32(record + 12), registrations);
            }
        }
        return true;
    }

    bool ReadNames(std::uint32_t offset, std::uint32_t tableLength, std::vector<Registration>& registrations)
    {
        // The 6 bytes are the table's own header; testing for them here also keeps the subtraction
        // below from wrapping.
        if (!Fits(offset, tableLength) || tableLength < 6)
        {
            return false;
        }
        std::vector<std::uint8_t> table(tableLength);
        if (!ReadAt(offset, table.data(), table.size()))
        {
            return false;
        }
        const std::uint16_t count = Big16(&table[2]);
        const std::uint16_t storage = Big16(&table[4]);
        if (std::uint64_t{count} * 12 > tableLength - 6)
        {
            return false;
        }
        // These collect across records. As soon as both are filled they form one registration and
        // start afresh, so a face named for both platforms can register twice, with the same path.
        String family;
        String subfamily;
        for (std::uint16_t i = 0; i < count; ++i)
        {
            const std::uint8_t* record = &table[6 + 12 * static_cast<std::size_t>(i)];
            const std::uint16_t platform = Big16(record);
            const std::uint16_t language = Big16(record + 4);
            const std::uint16_t nameID = Big16(record + 6);
            const std::uint16_t length = Big16(record + 8);
            const std::uint16_t start = Big16(record + 10);
            // English names only: platform 1 is Macintosh with language 0, platform 3 is Windows
            // with 0x0409, US English. Name 1 is the family and name 2 the subfamily.
            const bool used = ((platform == 1 && language == 0) || (platform == 3 && language == 0x0409)) &&
                              (nameID == 1 || nameID == 2);
            if (!used)
            {
                continue;
            }
            // A string's start counts from the storage area, which itself counts from the start of
            // the table.
            const std::uint64_t at = std::uint64_t{storage} + start;
            if (at > tableLength || length > tableLength - at)
            {
                return false;
            }
            const std::uint8_t* bytes = &table[static_cast<std::size_t>(at)];
            String text;
            if (platform == 1)
            {
                text.AssignUTF8(bytes, length);
            }
            else
            {
                // Windows names are big-endian UTF-16, so two bytes make one unit and an odd last
                // byte is dropped: 7 bytes give 3 units. The extra character locked is for the
                // terminator.
                const std::int32_t units = length / 2;
                wchar_t* chars = text.Lock(units + 1);
                for (std::int32_t unit = 0; unit < units; ++unit)
                {
                    chars[unit] = static_cast<wchar_t>(Big16(bytes + 2 * unit));
                }
                chars[units] = 0;
                text.Unlock();
            }
            // An empty name must not fill a slot, so that a later record can still supply it.
            if (text.IsEmpty())
            {
                continue;
            }
            if (nameID == 1 && family.IsEmpty())
            {
                family = text;
            }
            else if (nameID == 2 && subfamily.IsEmpty())
            {
                // Register compares with lower-case words, so "Bold Italic" has to arrive as "bold
                // italic".
                subfamily = text.ToLower();
            }
            if (!family.IsEmpty() && !subfamily.IsEmpty())
            {
                registrations.push_back(Registration{family, subfamily});
                family.Empty();
                subfamily.Empty();
            }
        }
        return true;
    }

    File m_file;
    std::int64_t m_length = 0;
};

// The table entry of the family, newest first; null when there is none.
RCPtr<LFontFileInfo> FindFamily(const String& family)
{
    const RCPtrArray<LFontFileInfo>& table = Files().table;
    for (std::int32_t i = table.GetCount() - 1; i >= 0; --i)
    {
        RCPtr<LFontFileInfo> entry = table.GetAt(i);
        if (entry->family == family)
        {
            return entry;
        }
    }
    return RCPtr<LFontFileInfo>();
}

// Expects the caller to hold the mutex. For bold, italic and bold italic the last file read wins,
// as it does among faces named "regular".
void Register(const Registration& registration, const String& path)
{
    RCPtr<LFontFileInfo> entry = FindFamily(registration.family);
    if (!entry)
    {
        // Add has already put this very object in the table and hands it out as const; the cast
        // lets its family and paths be filled in here.
        entry = RCPtr<LFontFileInfo>(const_cast<LFontFileInfo*>(LFontFileInfo::Add().Get()));
        entry->family = registration.family;
    }
    const String& subfamily = registration.subfamily;
    if (subfamily == "bold")
    {
        entry->paths[LFontFileInfo::StyleBold] = path;
    }
    else if (subfamily == "italic" || subfamily == "oblique")
    {
        entry->paths[LFontFileInfo::StyleItalic] = path;
    }
    else if (subfamily == "bold italic" || subfamily == "bold oblique")
    {
        entry->paths[LFontFileInfo::StyleBoldItalic] = path;
    }
    else if (subfamily == "regular" || entry->paths[LFontFileInfo::StyleRegular].IsEmpty())
    {
        // Only a face that calls itself regular displaces one already there (a "Book" or "Semibold" face
        // seen first, say).
        entry->paths[LFontFileInfo::StyleRegular] = path;
    }
}

// Appends without emptying the target, which lets ScanFolder put its second list behind the first.
// A failed listing adds nothing.
void ListSorted(const String& folder, const wchar_t* pattern, StringArrayT<wchar_t, char>& into)
{
    StringArrayT<wchar_t, char> files;
    if (File::ListFiles(folder, String(pattern), files) < 0)
    {
        return;
    }
    std::vector<String> sorted;
    for (std::int32_t i = 0; i < files.GetCount(); ++i)
    {
        sorted.push_back(files.GetAt(i));
    }
    std::sort(sorted.begin(), sorted.end());
    for (const String& file : sorted)
    {
        into.Add(file);
    }
}

} // namespace

void LFontFileInfo::Clear()
{
    std::lock_guard lock(Files().mutex);
    // Goes together with the table: a remembered entry would otherwise give out an id whose index
    // means another entry or none.
    Files().map.Clear();
    Files().table.SetCount(0);
}

// Clears first, so a failure below leaves an empty table, not the previous scan's.
VOSKRESULT LFontFileInfo::ScanFontFiles()
{
    Clear();
    OSVERSIONINFOW version{};
    // GetVersionExW requires the structure's size to be set before the call.
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version))
    {
        return VOSK_E_FAIL;
    }
    wchar_t folder[MAX_PATH] = {};
    // The token -1 asks for the Default User, and SHGFP_TYPE_DEFAULT for the folder's default
    // path, not its current one.
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder)))
    {
        return VOSK_E_FAIL;
    }
    return ScanFolder(String(folder));
}

VOSKRESULT LFontFileInfo::ScanFolder(const StringT<wchar_t, char>& folder)
{
    Clear();
    StringArrayT<wchar_t, char> files;
    ListSorted(folder, L"*.ttf", files);
    ListSorted(folder, L"*.ttc", files);
    ReadFiles(files);
    return 0;
}

void LFontFileInfo::ReadFiles(const StringArrayT<wchar_t, char>& paths)
{
    std::lock_guard lock(Files().mutex);
    for (std::int32_t i = 0; i < paths.GetCount(); ++i)
    {
        const String& path = paths.GetAt(i);
        // Gathered per file and registered only after the whole file has been read, so a file that
        // fails halfway leaves no trace in the table.
        std::vector<Registration> registrations;
        try
        {
            FontFileReader reader(path);
            if (!reader.IsOpen() || !reader.Read(registrations))
            {
                continue;
            }
        }
        catch (const std::exception&)
        {
            continue; // a read error inside one file passes over that file alone
        }
        for (const Registration& registration : registrations)
        {
            Register(registration, path);
        }
    }
}

VOSKRESULT LFontFileInfo::AcquireTable()
{
    std::lock_guard lock(Files().mutex);
    // The count goes up before the scan and stays up whatever it returns. The lock is held
    // throughout, so a second caller waits until the scan is over.
    if (Files().users++ > 0)
    {
        return 0;
    }
    return ScanFontFiles();
}

void LFontFileInfo::ReleaseTable()
{
    std::lock_guard lock(Files().mutex);
    // A release without a matching acquire does nothing, and the count cannot go below 0.
    if (Files().users > 0 && --Files().users == 0)
    {
        Clear();
    }
}

ConstRCPtr<LFontFileInfo> LFontFileInfo::Add()
{
    std::lock_guard lock(Files().mutex);
    RCPtr<LFontFileInfo> entry(new LFontFileInfo());
    // Taken before the entry is added, when the count equals the index it is about to get.
    entry->id = Files().table.GetCount();
    Files().table.Add(entry);
    return entry;
}

std::int32_t LFontFileInfo::GetCount()
{
    std::lock_guard lock(Files().mutex);
    return Files().table.GetCount();
}

ConstRCPtr<LFontFileInfo> LFontFileInfo::GetAt(std::int32_t index)
{
    std::lock_guard lock(Files().mutex);
    if (index < 0 || index >= Files().table.GetCount())
    {
        return ConstRCPtr<LFontFileInfo>();
    }
    return Files().table.GetAt(index);
}

// Looks in the map, then for the font's own family, then for the default font's. A null font skips
// the family searches and is never stored in the map.
std::int32_t LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font)
{
    std::lock_guard lock(Files().mutex);
    RCPtr<LFontFileInfo> entry = Files().map.Get(font);
    if (!entry && font)
    {
        entry = FindFamily(font->GetFaceName());
        if (!entry)
        {
            if (LFrameworkApp* application = LFrameworkApp::GetInstance())
            {
                String face;
                float size = 0;
                std::int32_t style = 0;
                application->GetDefaultFont(face, size, style);
                entry = FindFamily(face);
            }
        }
        if (entry)
        {
            // Matches by way of the default font are kept too, so a later change of default does
            // not reach this font until the table is cleared.
            Files().map.Set(font, entry);
        }
    }
    if (!entry)
    {
        // The number is part of the text the tests expect, so it stays the same when lines move.
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::LFontFileInfo::GetFileID", Source, 464});
    }
    // Keeps bold and italic and drops other bits such as underline.
    const std::int32_t style = font->GetStyle() & 3;
    // The row is the style wanted, tried from left to right: italic, row 2, takes bold italic,
    // then regular, then bold.
    static constexpr std::int32_t Fallbacks[4][3] = {
        {StyleBold, StyleItalic, StyleBoldItalic},
        {StyleBoldItalic, StyleRegular, StyleItalic},
        {StyleBoldItalic, StyleRegular, StyleBold},
        {StyleBold, StyleItalic, StyleRegular},
    };
    if (entry->paths[style].IsEmpty())
    {
        for (const std::int32_t other : Fallbacks[style])
        {
            if (!entry->paths[other].IsEmpty())
            {
                // Stored under the style asked for, because GetFilePath does no fallback itself.
                entry->paths[style] = entry->paths[other];
                break;
            }
        }
    }
    // Entry 5 in bold italic gives 5 * 4 + 3 = 23, which GetFilePath splits into index 5 and style
    // 3.
    return (entry->id << 2) | style;
}

StringT<wchar_t, char> LFontFileInfo::GetFilePath(std::int32_t faceID)
{
    std::lock_guard lock(Files().mutex);
    // The index, not the id, is compared with the count: with 2 entries the ids 0 to 7 are valid.
    if (faceID < 0 || (faceID >> 2) >= Files().table.GetCount())
    {
        return String();
    }
    return Files().table.GetAt(faceID >> 2)->paths[faceID & 3];
}

} // namespace Vosk
