/*
 * Converts resources between their in-memory form and three byte formats: the resource table
 * stored in an ELF section, the version-information tree, and string-table blocks. On the build
 * side, the text compilers produce a version tree or ready resources, SerializeVersion turns a
 * tree into bytes, and BuildTable packs resources into one table. On the reading side,
 * ReadResourceSection fetches the section bytes, ParseTable indexes them in place, and
 * ParseVersion rebuilds a tree. Writers append to a growing byte vector and go back to fill in
 * offsets and lengths once these are known. Readers check bounds before each access and return
 * nothing for malformed input.
 */
#include "ResourceFormat.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace tessel::um::rsrc
{

namespace
{

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// Overwrites bytes that already exist, unlike Put16. The caller must have reserved at + 2 bytes,
// because the index is not checked.
void Set16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    Set16(out, at, static_cast<uint16_t>(value));
    Set16(out, at + 2, static_cast<uint16_t>(value >> 16));
}

// Does no bounds check. Callers must first establish that at + 2 bytes lie inside the span.
uint16_t Get16(std::span<const uint8_t> in, size_t at)
{
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

uint32_t Get32(std::span<const uint8_t> in, size_t at)
{
    return Get16(in, at) | (static_cast<uint32_t>(Get16(in, at + 2)) << 16);
}

// Pads with zeros relative to the start of the vector, so offsets are aligned only within the
// table or block, not in memory.
void Align(std::vector<uint8_t>& out, size_t alignment)
{
    while (out.size() % alignment != 0)
        out.push_back(0);
}

constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 20;

} // namespace

// Lays the table out as header, entries, names, then data. The names and data have variable
// length, so the entries are reserved first and each offset is patched in when its target is
// appended. Offsets are stored in 32 bits, and bit 31 marks names, so name offsets must stay below
// 0x80000000.
std::vector<uint8_t> BuildTable(const std::vector<Resource>& resources)
{
    std::vector<uint8_t> out;
    Put32(out, kMagic);
    Put32(out, 1);
    Put32(out, static_cast<uint32_t>(resources.size()));
    // Zero-fills the whole entry array, which also leaves the reserved field of each entry at 0.
    // With two resources the array ends at 12 + 2 * 20 = 52, where names or padding begin.
    out.resize(kHeaderSize + kEntrySize * resources.size());
    // Takes a position rather than a pointer because appending the name can reallocate the vector.
    // An empty text selects the integer form.
    auto putId = [&](size_t at, const ResourceId& id)
    {
        if (id.text.empty())
        {
            Set32(out, at, id.number);
            return;
        }
        Align(out, 2);
        // The offset has to be taken after aligning and before the length is appended, so that it
        // points at the length word. With one resource, the first name lands at 12 + 20 = 32 and
        // is stored as 0x80000020.
        Set32(out, at, kNameIsString | static_cast<uint32_t>(out.size()));
        Put16(out, static_cast<uint16_t>(id.text.size()));
        for (char16_t c : id.text)
            Put16(out, c);
    };
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const size_t entry = kHeaderSize + kEntrySize * i;
        putId(entry, resources[i].type);
        putId(entry + 4, resources[i].name);
        Set16(out, entry + 8, resources[i].language);
    }
    // A second pass is used so that all names precede all data. With two resources that have
    // integer identifiers only, the entries end at 52 and the first data block starts at 64.
    for (size_t i = 0; i < resources.size(); ++i)
    {
        const size_t entry = kHeaderSize + kEntrySize * i;
        Align(out, 16);
        Set32(out, entry + 12, static_cast<uint32_t>(out.size()));
        Set32(out, entry + 16, static_cast<uint32_t>(resources[i].data.size()));
        out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
    }
    return out;
}

// Copies identifiers but not data: the returned spans borrow the table's bytes, so those must
// outlive the entries. One bad entry rejects the whole table.
std::optional<std::vector<TableEntry>> ParseTable(std::span<const uint8_t> table)
{
    if (table.size() < kHeaderSize || Get32(table, 0) != kMagic || Get32(table, 4) != 1)
        return std::nullopt;
    const uint32_t count = Get32(table, 8);
    // Dividing the available room avoids multiplying a count that has not been checked yet. A
    // table of 52 bytes has room for (52 - 12) / 20 = 2 entries, so a count of 3 is refused.
    if ((table.size() - kHeaderSize) / kEntrySize < count)
        return std::nullopt;
    auto readId = [&](uint32_t value) -> std::optional<ResourceId>
    {
        if (!(value & kNameIsString))
            return ResourceId{value, {}};
        const size_t at = value & ~kNameIsString;
        // The first test must precede the second, which reads the length word. A name of 3 units
        // at offset 32 needs 32 + 2 + 6 = 40 bytes of table.
        if (at + 2 > table.size() || at + 2 + 2 * size_t(Get16(table, at)) > table.size())
            return std::nullopt;
        ResourceId id;
        for (size_t k = 0; k < Get16(table, at); ++k)
            id.text.push_back(static_cast<char16_t>(Get16(table, at + 2 + 2 * k)));
        return id;
    };
    std::vector<TableEntry> entries;
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t entry = kHeaderSize + kEntrySize * i;
        auto type = readId(Get32(table, entry));
        auto name = readId(Get32(table, entry + 4));
        const size_t offset = Get32(table, entry + 12);
        const size_t size = Get32(table, entry + 16);
        // The offset is compared first so that the subtraction cannot wrap below zero.
        if (!type || !name || offset > table.size() || size > table.size() - offset)
            return std::nullopt;
        entries.push_back({*type, *name, Get16(table, entry + 8), table.subspan(offset, size)});
    }
    return entries;
}

std::optional<std::vector<uint8_t>> ReadResourceSection(const std::string& hostPath)
{
    // Opening at the end makes tellg report the file size, which the range checks below rely on.
    std::ifstream file(hostPath, std::ios::binary | std::ios::ate);
    if (!file)
        return std::nullopt;
    // Every offset and size is checked against the file, so that a damaged file reads as one without
    // resources.
    const auto fileSize = static_cast<uint64_t>(file.tellg());
    // Written with a subtraction because offset + size could overflow 64 bits with values from a
    // damaged header.
    auto fits = [&](uint64_t offset, uint64_t size)
    { return offset <= fileSize && size <= fileSize - offset; };
    file.seekg(0);
    Elf64_Ehdr header{};
    // Section headers are read straight into an array of Elf64_Shdr, so the entry size in the file
    // must match exactly. Requiring e_shstrndx below e_shnum also rejects a file with no sections,
    // which would leave nothing to index.
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        !fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)))
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (!fits(names.sh_offset, names.sh_size))
        return std::nullopt;
    // The extra zero byte ends the last name even if the table in the file lacks a terminator, so
    // strcmp stops inside the buffer. The range check above also bounds this allocation by the
    // file size.
    std::vector<char> nameTable(names.sh_size + 1, '\0');
    file.seekg(static_cast<std::streamoff>(names.sh_offset));
    if (!file.read(nameTable.data(), static_cast<std::streamsize>(names.sh_size)))
        return std::nullopt;
    for (const Elf64_Shdr& section : sections)
    {
        // The name offset is tested before it is used as an index. SHT_NOBITS sections occupy no
        // bytes in the file, so there would be nothing to read. The first section that matches
        // decides the result.
        if (section.sh_name >= names.sh_size || std::strcmp(&nameTable[section.sh_name], kSectionName) != 0 ||
            section.sh_type == SHT_NOBITS)
            continue;
        if (!fits(section.sh_offset, section.sh_size))
            return std::nullopt;
        std::vector<uint8_t> bytes(section.sh_size);
        file.seekg(static_cast<std::streamoff>(section.sh_offset));
        if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return std::nullopt;
        // An empty section yields an empty vector rather than nothing; ParseTable then rejects it
        // as shorter than the header.
        return bytes;
    }
    return std::nullopt;
}

// Version blocks. Each node: WORD wLength, WORD wValueLength, WORD wType, key (NUL-terminated), padding to 32
// bits, value, padding to 32 bits, children. wValueLength counts characters for text and bytes for binary
// data.
namespace
{

// Writes one cell per UTF-16 unit, so a surrogate pair still takes two cells when Char is wider
// than 16 bits. The terminator is added here and is part of the key or value.
template <typename Char> void PutChars(std::vector<uint8_t>& out, const std::u16string& text)
{
    for (char16_t c : text)
    {
        const Char cell = static_cast<Char>(c);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&cell);
        out.insert(out.end(), bytes, bytes + sizeof(Char));
    }
    const Char nul = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&nul);
    out.insert(out.end(), bytes, bytes + sizeof(Char));
}

// Writes the node depth first and patches both length words at the end, when the size of the
// children is known. With char16_t, key "A" and text "B" take 6 + 4 = 10 bytes, are padded to 12,
// and the value ends at 16: the total length is 16 and the value length 2. The three header words
// stay 16-bit whatever Char is.
template <typename Char> void SerializeNode(std::vector<uint8_t>& out, const VersionNode& node)
{
    Align(out, 4);
    const size_t start = out.size();
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, node.isText ? 1 : 0);
    PutChars<Char>(out, node.key);
    Align(out, 4);
    uint16_t valueLength = 0;
    if (node.hasValue)
    {
        if (node.isText)
        {
            PutChars<Char>(out, node.text);
            // Counts characters including the terminator, not bytes, so the number is the same for
            // each Char.
            valueLength = static_cast<uint16_t>(node.text.size() + 1);
        }
        else
        {
            out.insert(out.end(), node.binary.begin(), node.binary.end());
            valueLength = static_cast<uint16_t>(node.binary.size());
        }
    }
    for (const VersionNode& child : node.children)
        SerializeNode<Char>(out, child);
    // The length includes the children and the padding between them, but not the padding before
    // the next sibling, which that sibling adds itself. Readers must therefore realign after
    // skipping a node.
    Set16(out, start, static_cast<uint16_t>(out.size() - start));
    Set16(out, start + 2, valueLength);
}

// Reads up to a NUL and leaves `at` just past it. Reaching `end` without a terminator is a
// failure, so a string cannot run on into the following bytes.
template <typename Char>
std::optional<std::u16string> ReadChars(std::span<const uint8_t> in, size_t& at, size_t end)
{
    std::u16string text;
    for (;;)
    {
        if (at + sizeof(Char) > end)
            return std::nullopt;
        Char cell;
        std::memcpy(&cell, in.data() + at, sizeof(Char));
        at += sizeof(Char);
        if (cell == 0)
            return text;
        text.push_back(static_cast<char16_t>(cell));
    }
}

// Rounds up to a multiple of 4, matching the writer's padding: 10 becomes 12 and 12 stays 12.
// Positions count from the start of the block.
size_t Aligned4(size_t at)
{
    return (at + 3) & ~size_t(3);
}

// Mirrors SerializeNode, and must be given the same Char the block was written with, since cell
// width affects every position after the header. A failure anywhere below a node fails the whole
// tree.
template <typename Char>
std::optional<VersionNode> ParseNode(std::span<const uint8_t> in, size_t start, int depth)
{
    // The root has depth 0, so nine levels are accepted; the limit bounds recursion on hostile or
    // damaged nesting.
    if (depth > 8 || start + 6 > in.size())
        return std::nullopt;
    const size_t length = Get16(in, start);
    const size_t valueLength = Get16(in, start + 2);
    const size_t end = start + length;
    // The minimum of 6 also guarantees that the child loop, which advances by this length, makes
    // progress.
    if (length < 6 || end > in.size())
        return std::nullopt;
    VersionNode node;
    node.isText = Get16(in, start + 4) == 1;
    size_t at = start + 6;
    auto key = ReadChars<Char>(in, at, end);
    if (!key)
        return std::nullopt;
    node.key = *key;
    at = Aligned4(at);
    if (valueLength > 0)
    {
        node.hasValue = true;
        const size_t bytes = node.isText ? valueLength * sizeof(Char) : valueLength;
        if (at + bytes > end)
            return std::nullopt;
        if (node.isText)
        {
            // A separate cursor is used because the text may end at a NUL before the declared
            // length. The position then advances by the declared size, not by what was read.
            size_t cursor = at;
            auto text = ReadChars<Char>(in, cursor, at + bytes);
            if (!text)
                return std::nullopt;
            node.text = *text;
        }
        else
        {
            node.binary.assign(in.begin() + at, in.begin() + at + bytes);
        }
        at += bytes;
    }
    for (at = Aligned4(at); at < end; at = Aligned4(at))
    {
        auto child = ParseNode<Char>(in, at, depth + 1);
        if (!child)
            return std::nullopt;
        // Skips the child by its own length word, which the recursive call has already checked;
        // the loop header then steps over the padding.
        at += Get16(in, at);
        node.children.push_back(std::move(*child));
    }
    return node;
}

// Widens byte by byte, which is right only for ASCII. Its input here is a BLOCK key already
// checked to be hex digits.
std::u16string ToU16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// Decodes each sequence from its lead byte and splits code points from 0x10000 up into surrogates.
// The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9, one unit; U+1F600 becomes D83D DE00.
std::u16string Utf8ToU16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        // The second condition stops a sequence cut off at the end of the text from reading past
        // it.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000)
        {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ParseVersionNumber(const std::string& text, uint32_t& high, uint32_t& low)
{
    unsigned parts[4] = {};
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4)
        return false;
    for (unsigned part : parts)
        if (part > 0xFFFF)
            return false;
    high = (parts[0] << 16) | parts[1];
    low = (parts[2] << 16) | parts[3];
    return true;
}

} // namespace

template <typename Char> std::vector<uint8_t> SerializeVersion(const VersionNode& root)
{
    std::vector<uint8_t> out;
    SerializeNode<Char>(out, root);
    return out;
}

template <typename Char> std::optional<VersionNode> ParseVersion(std::span<const uint8_t> block)
{
    return ParseNode<Char>(block, 0, 0);
}

// The template bodies are defined in this source file, so other sources can link only against the
// character types instantiated here.
template std::vector<uint8_t> SerializeVersion<char16_t>(const VersionNode&);
template std::vector<uint8_t> SerializeVersion<wchar_t>(const VersionNode&);
template std::optional<VersionNode> ParseVersion<char16_t>(std::span<const uint8_t>);
template std::optional<VersionNode> ParseVersion<wchar_t>(std::span<const uint8_t>);

// Reads line by line, collecting string tables and translations side by side, and assembles the
// tree only after the last line. A directive with a bad argument matches no branch and falls
// through to the error at the end of the loop.
std::optional<VersionNode> CompileVersionText(const std::string& text, std::string& error)
{
    // Directives overwrite elements 2 and 3 (file version), 4 and 5 (product version) and 9 (file
    // type); the rest keep these values. All thirteen words become the root's 52-byte binary
    // value.
    uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
    VersionNode strings{u"StringFileInfo", true, {}, {}, false, {}};
    std::vector<uint8_t> translations;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        const std::string where = "line " + std::to_string(number) + ": ";
        // Tested before the keywords, so any line with an equals sign is a string. Only the first
        // sign splits it: "Note = a=b" gives key "Note" and value "a=b".
        if (equals != std::string::npos)
        {
            if (strings.children.empty())
            {
                error = where + "string before the first BLOCK";
                return std::nullopt;
            }
            strings.children.back().children.push_back({Utf8ToU16(Trim(line.substr(0, equals))),
                                                        true,
                                                        {},
                                                        Utf8ToU16(Trim(line.substr(equals + 1))),
                                                        true,
                                                        {}});
            continue;
        }
        std::istringstream words(line);
        std::string keyword, argument;
        words >> keyword >> argument;
        if (keyword == "FILEVERSION" && ParseVersionNumber(argument, fixed[2], fixed[3]))
            continue;
        if (keyword == "PRODUCTVERSION" && ParseVersionNumber(argument, fixed[4], fixed[5]))
            continue;
        if (keyword == "FILETYPE" && (argument == "APP" || argument == "DLL"))
        {
            fixed[9] = argument == "APP" ? 1 : 2;
            continue;
        }
        unsigned language = 0, codePage = 0;
        // The digit check comes first because sscanf's %x would also accept signs and a 0x prefix.
        // "040904B0" gives language 0x0409 and code page 0x04B0, with the key stored in lower
        // case.
        if (keyword == "BLOCK" && argument.size() == 8 &&
            argument.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
            std::sscanf(argument.c_str(), "%4x%4x", &language, &codePage) == 2)
        {
            std::string key = argument;
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The new table becomes the last child, which is where later strings go. Adding its
            // translation pair at the same time keeps both lists in the same order.
            strings.children.push_back({ToU16(key), true, {}, {}, false, {}});
            Put16(translations, static_cast<uint16_t>(language));
            Put16(translations, static_cast<uint16_t>(codePage));
            continue;
        }
        error = where + "cannot read \"" + line + "\"";
        return std::nullopt;
    }
    VersionNode root{u"VS_VERSION_INFO", false, {}, {}, true, {}};
    for (uint32_t value : fixed)
        Put32(root.binary, value);
    root.children.push_back(std::move(strings));
    VersionNode var{u"VarFileInfo", true, {}, {}, false, {}};
    // The node has a value only if at least one BLOCK was read.
    var.children.push_back({u"Translation", false, translations, {}, !translations.empty(), {}});
    root.children.push_back(std::move(var));
    return root;
}

// Gathers all strings first, so lines may come in any order and a repeated id keeps its last text.
// Blocks are then built whole, in ascending order.
std::optional<std::vector<Resource>> CompileStringTable(const std::string& text, std::string& error)
{
    std::map<uint32_t, std::u16string> strings;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        // Only the carriage return is removed, not other trailing blanks, because these belong to
        // the string.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Trim(line).empty() || Trim(line)[0] == '#')
            continue;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so "010" means 8.
        const unsigned long id = std::strtoul(line.c_str(), &end, 0);
        if (end == line.c_str() || id > 0xFFFF || (*end != ' ' && *end != '\t'))
        {
            error = "line " + std::to_string(number) + ": expected \"id text\"";
            return std::nullopt;
        }
        std::string value;
        // Skips exactly one separator; further blanks are part of the text. A backslash before any
        // other character is kept as it stands.
        for (const char* p = end + 1; *p; ++p)
        {
            if (*p == '\\' && (p[1] == 'n' || p[1] == '\\'))
            {
                value.push_back(p[1] == 'n' ? '\n' : '\\');
                ++p;
            }
            else
            {
                value.push_back(*p);
            }
        }
        strings[static_cast<uint32_t>(id)] = Utf8ToU16(value);
    }
    std::map<uint32_t, std::vector<uint8_t>> blocks;
    for (const auto& [id, value] : strings)
    {
        const uint32_t block = id / 16 + 1;
        // The first id found in a block fills all 16 slots, so later ids of that block need no
        // work. Id 17 belongs to block 17 / 16 + 1 = 2, slot 1.
        if (blocks.count(block) == 0)
        {
            std::vector<uint8_t> data;
            for (uint32_t slot = 0; slot < 16; ++slot)
            {
                auto it = strings.find((block - 1) * 16 + slot);
                const std::u16string text = it == strings.end() ? std::u16string() : it->second;
                // A missing id is written as a zero length, because readers find a slot by walking
                // over the ones before it.
                Put16(data, static_cast<uint16_t>(text.size()));
                for (char16_t c : text)
                    Put16(data, c);
            }
            blocks[block] = std::move(data);
        }
    }
    std::vector<Resource> resources;
    // Type 6 is RT_STRING, the type LoadStringW looks up, and the block number serves as the
    // resource name.
    for (auto& [block, data] : blocks)
        resources.push_back({ResourceId{6, {}}, ResourceId{block, {}}, 0, std::move(data)});
    return resources;
}

} // namespace tessel::um::rsrc
