// LFontFileInfo: the font-file table. FreeType opens font files, but the framework asks for fonts by face
// name and style; the table records, per family, which file of the system's Fonts folder holds its regular,
// bold, italic and bold italic face, read from the "name" table of every TrueType file and collection there.
// A face id, (entry index << 2) | style, names an entry and a style; the FreeType face requester turns it
// back into a path. The table and the font-to-entry map are process-wide and belong to the UI thread.
#pragma once

#include "app/Font.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringArray.h"
#include "foundation/StringT.h"
#include "foundation/VoskResult.h"

#include <cstdint>

namespace Vosk
{

class LFontFileInfo : public virtual LRefCountedObject
{
public:
    static constexpr std::int32_t StyleRegular = 0;
    static constexpr std::int32_t StyleBold = 1;
    static constexpr std::int32_t StyleItalic = 2;
    static constexpr std::int32_t StyleBoldItalic = 3;

    // Empties the table and the map and reads the Fonts folder again: E_FAIL when the system version or the
    // folder cannot be had.
    static VOSKRESULT ScanFontFiles();
    // Empties the table and the map and reads the folder's "*.ttf" files, then its "*.ttc" files, each list
    // in the order of its names, so that the table does not depend on the order the system lists them in.
    static VOSKRESULT ScanFolder(const StringT<wchar_t, char>& folder);
    // Adds the families of the files, in the order given, to the table. A file that cannot be opened, or
    // whose headers, counts or offsets do not fit within it, adds nothing.
    static void ReadFiles(const StringArrayT<wchar_t, char>& paths);
    // Empties the map and the table.
    static void Clear();

    // Scanning is shared by every font renderer alive: the first one scans the Fonts folder, and the table is
    // emptied when the last one goes, so no renderer finds the table emptied under it.
    static VOSKRESULT AcquireTable();
    static void ReleaseTable();

    // A new entry whose id is its index.
    static ConstRCPtr<LFontFileInfo> Add();
    static std::int32_t GetCount();
    static ConstRCPtr<LFontFileInfo> GetAt(std::int32_t index);

    // The face id of the font: its family (exactly, else the application's default font's family) and its
    // bold and italic bits. A missing style takes the path of the nearest style there is. Throws a runtime
    // error when neither family is in the table.
    static std::int32_t GetFileID(const ConstRCPtr<LFont>& font);
    // The file of the face id; empty for an id outside the table.
    static StringT<wchar_t, char> GetFilePath(std::int32_t faceID);

    StringT<wchar_t, char> family;
    StringT<wchar_t, char> paths[4]; // regular, bold, italic, bold italic; empty while not seen
    std::int32_t id = 0;

protected:
    LFontFileInfo() = default;
    ~LFontFileInfo() override = default;
};

} // namespace Vosk
