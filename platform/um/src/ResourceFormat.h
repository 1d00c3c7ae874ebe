// The resource table the build compiles into a program or library (section "tessel_rsrc" of the ELF file) and
// the version-information block format, shared by the resource compiler and the resource calls.
//
// Table layout (little-endian): "TSRC", u32 version 1, u32 entry count, then the entries, each
//   u32 type, u32 name (an integer identifier, or with bit 31 set the offset of a counted UTF-16 name),
//   u16 language, u16 reserved, u32 data offset, u32 data size;
// counted names are u16 length + UTF-16 units; data is 16-byte aligned. Offsets count from the table's start.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessel::um::rsrc
{

inline constexpr char kSectionName[] = "tessel_rsrc";
inline constexpr uint32_t kMagic = 0x43525354; // "TSRC"
inline constexpr uint32_t kNameIsString = 0x80000000u;

struct ResourceId
{
    uint32_t number = 0; // used when text is empty
    std::u16string text; // upper case, as the resource compiler stores names
    bool operator==(const ResourceId&) const = default;
};

struct Resource
{
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> BuildTable(const std::vector<Resource>& resources);

// A view of a table. Data spans point into the table's bytes.
struct TableEntry
{
    ResourceId type;
    ResourceId name;
    uint16_t language;
    std::span<const uint8_t> data;
};
// Nothing when the bytes are not a well-formed table.
std::optional<std::vector<TableEntry>> ParseTable(std::span<const uint8_t> table);

// The contents of the section "tessel_rsrc" of an ELF file, or nothing when the file has none.
std::optional<std::vector<uint8_t>> ReadResourceSection(const std::string& hostPath);

// The version-information block (VS_VERSIONINFO): a tree of nodes, each with a key, an optional value (text,
// or binary bytes) and children. Stored with 16-bit characters in the file; GetFileVersionInfoW hands it out
// with WCHAR cells so that the values VerQueryValueW returns are ordinary wide strings.
struct VersionNode
{
    std::u16string key;
    bool isText = false;
    std::vector<uint8_t> binary;
    std::u16string text;
    bool hasValue = false;
    std::vector<VersionNode> children;
};

template <typename Char> std::vector<uint8_t> SerializeVersion(const VersionNode& root);
template <typename Char> std::optional<VersionNode> ParseVersion(std::span<const uint8_t> block);

// Compiles the text form of a version resource:
//   FILEVERSION 1.2.3.4 / PRODUCTVERSION 1.2.3.4 / FILETYPE APP|DLL
//   BLOCK 040904b0            (language and code page, each four hex digits; starts a string table)
//   Name = Value              (a string of the current table)
// The translation table lists the blocks in order. Returns nothing and sets `error` on bad input.
std::optional<VersionNode> CompileVersionText(const std::string& text, std::string& error);

// Compiles "id text" lines (UTF-8; "\n" and "\\" escapes) into string-table blocks: block n holds ids
// (n-1)*16 to (n-1)*16+15, each as u16 length + UTF-16 units.
std::optional<std::vector<Resource>> CompileStringTable(const std::string& text, std::string& error);

} // namespace tessel::um::rsrc
