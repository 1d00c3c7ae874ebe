// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW over the version resource of a module file.
#include "LastError.h"
#include "Modules.h"
#include "Resources.h"
#include "Text.h"

#include <libloaderapi.h>
#include <winerror.h>
#include <winver.h>

#include <cstring>
#include <vector>

using namespace tessel::um;

namespace
{

// The version block of the named file with WCHAR cells, or nothing (with the last error set).
std::optional<std::vector<uint8_t>> VersionBlockOf(LPCWSTR fileName)
{
    if (fileName == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, std::optional<std::vector<uint8_t>>());
    const auto path = ResolveModuleFile(fileName);
    const auto resources = path ? ResourcesOfFile(*path) : nullptr;
    if (resources == nullptr)
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<std::vector<uint8_t>>());
    const rsrc::TableEntry* entry = FindResourceEntry(*resources, MAKEINTRESOURCEW(1), RT_VERSION);
    const auto node = entry ? rsrc::ParseVersion<char16_t>(entry->data) : std::nullopt;
    if (!node)
        return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, std::optional<std::vector<uint8_t>>());
    return rsrc::SerializeVersion<WCHAR>(*node);
}

WORD ReadWord(const BYTE* at)
{
    WORD value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

size_t Aligned4(size_t offset)
{
    return (offset + 3) & ~size_t(3);
}

struct NodeView
{
    size_t start;
    size_t length;
    size_t valueLength;
    bool isText;
    size_t keyEnd; // offset just after the key's NUL
    std::wstring key;
};

NodeView ViewNode(const BYTE* block, size_t start)
{
    NodeView node{
        start, ReadWord(block + start), ReadWord(block + start + 2), ReadWord(block + start + 4) == 1, 0, {}};
    size_t at = start + 6;
    for (;;)
    {
        WCHAR cell;
        std::memcpy(&cell, block + at, sizeof cell);
        at += sizeof cell;
        if (cell == 0 || at >= start + node.length)
            break;
        node.key.push_back(cell);
    }
    node.keyEnd = at;
    return node;
}

size_t ValueBytes(const NodeView& node)
{
    return node.isText ? node.valueLength * sizeof(WCHAR) : node.valueLength;
}

} // namespace

extern "C" DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lpdwHandle != nullptr)
        *lpdwHandle = 0;
    const auto block = VersionBlockOf(lptstrFilename);
    return block ? static_cast<DWORD>(block->size()) : 0;
}

extern "C" BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (lpData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const auto block = VersionBlockOf(lptstrFilename);
    if (!block)
        return FALSE;
    // Windows truncates the block to the caller's buffer.
    std::memcpy(lpData, block->data(), std::min<size_t>(dwLen, block->size()));
    return TRUE;
}

extern "C" BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen)
{
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    const BYTE* block = static_cast<const BYTE*>(pBlock);
    NodeView node = ViewNode(block, 0);
    std::wstring_view path(lpSubBlock);
    while (!path.empty())
    {
        const size_t separator = path.find(L'\\');
        const std::wstring_view part = path.substr(0, separator);
        path = separator == std::wstring_view::npos ? std::wstring_view() : path.substr(separator + 1);
        if (part.empty())
            continue;
        bool found = false;
        const size_t end = node.start + node.length;
        for (size_t at = Aligned4(Aligned4(node.keyEnd) + ValueBytes(node)); at + 6 <= end;)
        {
            const NodeView child = ViewNode(block, at);
            if (child.length < 6)
                break;
            if (EqualNoCase(child.key, part))
            {
                node = child;
                found = true;
                break;
            }
            at = Aligned4(at + child.length);
        }
        if (!found)
            return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
    }
    // A block that exists but holds no value (such as "\\StringFileInfo") answers with a length of 0.
    *lplpBuffer = const_cast<BYTE*>(block + Aligned4(node.keyEnd));
    if (puLen != nullptr)
        *puLen = static_cast<UINT>(node.valueLength);
    return TRUE;
}
