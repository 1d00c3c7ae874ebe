// FindResourceW, SizeofResource, LoadResource, LockResource and LoadStringW over the resource table of a
// module.
#include "Resources.h"

#include "LastError.h"
#include "Modules.h"
#include "Text.h"

#include <libloaderapi.h>
#include <winerror.h>
#include <winuser.h>

#include <map>
#include <mutex>

namespace tessel::um
{

namespace
{

// Guards both Cache and StringCache; hold it while using either map.
std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::shared_ptr<const ModuleResources>>& Cache()
{
    static std::map<std::string, std::shared_ptr<const ModuleResources>> cache;
    return cache;
}

// Brings a caller's identifier into the form stored in the table, so that plain equality can
// compare them. The integer test must come first, since such a value is not a pointer that can be
// read. "#12" becomes 12, while a lone "#" stays a name. Other text is put in upper case to match
// the stored names.
rsrc::ResourceId IdOf(LPCWSTR value)
{
    if (IS_INTRESOURCE(value))
        return rsrc::ResourceId{static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(value)), {}};
    const std::wstring_view text(value);
    if (text.size() > 1 && text[0] == L'#')
        return rsrc::ResourceId{static_cast<uint32_t>(std::wcstoul(value + 1, nullptr, 10)), {}};
    return rsrc::ResourceId{0, WideToUtf16(UpperCase(text))};
}

// Strings of RT_STRING blocks as WCHAR text, for LoadStringW's read-only pointers; one per module and id.
std::map<std::pair<std::string, UINT>, std::wstring>& StringCache()
{
    static std::map<std::pair<std::string, UINT>, std::wstring> strings;
    return strings;
}

} // namespace

std::shared_ptr<const ModuleResources> ResourcesOfFile(const std::string& hostPath)
{
    // Held through the file read as well, so concurrent first requests for a module load it once
    // and share the result.
    std::lock_guard lock(CacheLock());
    auto it = Cache().find(hostPath);
    if (it != Cache().end())
        return it->second;
    // Separates a file that cannot be opened from one without resources, since ReadResourceSection
    // returns nothing for both. The failure is not cached, so a later call tries again.
    if (FILE* probe = std::fopen(hostPath.c_str(), "rb"))
        std::fclose(probe);
    else
        return nullptr;
    auto resources = std::make_shared<ModuleResources>();
    if (auto table = rsrc::ReadResourceSection(hostPath))
    {
        // The bytes are moved into the object before parsing because the entries' spans point into
        // them and must live as long as they do. A malformed table leaves the entries empty and is
        // cached that way.
        resources->table = std::move(*table);
        if (auto entries = rsrc::ParseTable(resources->table))
            resources->entries = std::move(*entries);
    }
    Cache()[hostPath] = resources;
    return resources;
}

// Returns the first match in table order without comparing languages. The pointer refers into
// `resources` and lasts only as long as that object.
const rsrc::TableEntry* FindResourceEntry(const ModuleResources& resources, LPCWSTR name, LPCWSTR type)
{
    const rsrc::ResourceId wantedName = IdOf(name);
    const rsrc::ResourceId wantedType = IdOf(type);
    for (const rsrc::TableEntry& entry : resources.entries)
        if (entry.type == wantedType && entry.name == wantedName)
            return &entry;
    return nullptr;
}

} // namespace tessel::um

using namespace tessel::um;

// The returned handle is the address of the cached table entry, which SizeofResource and
// LoadResource cast back. Nothing is allocated for it, so there is nothing to release.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    if (lpName == nullptr || lpType == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, HRSRC(nullptr));
    const auto path = ModuleHostPath(hModule);
    if (!path)
        return Fail(ERROR_MOD_NOT_FOUND, HRSRC(nullptr));
    const auto resources = ResourcesOfFile(*path);
    if (resources == nullptr)
        return Fail(ERROR_MOD_NOT_FOUND, HRSRC(nullptr));
    // The cache keeps every table for the life of the process, so the entry outlives the shared pointer.
    const rsrc::TableEntry* entry = FindResourceEntry(*resources, lpName, lpType);
    if (entry == nullptr)
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HRSRC(nullptr));
    return reinterpret_cast<HRSRC>(const_cast<rsrc::TableEntry*>(entry));
}

// The module is ignored because the handle alone identifies the entry. Beyond the null test the
// handle is not checked, so it must come from FindResourceW.
extern "C" DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr)
        return Fail(ERROR_INVALID_HANDLE, DWORD(0));
    return static_cast<DWORD>(reinterpret_cast<const rsrc::TableEntry*>(hResInfo)->data.size());
}

// Returns the address of the cached bytes, without a copy. The const_cast only fits the signature:
// all callers share these bytes.
extern "C" HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo)
{
    if (hResInfo == nullptr)
        return Fail(ERROR_INVALID_HANDLE, HGLOBAL(nullptr));
    return const_cast<uint8_t*>(reinterpret_cast<const rsrc::TableEntry*>(hResInfo)->data.data());
}

// LoadResource already hands out a memory address, so there is nothing left to resolve.
extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    return hResData;
}

extern "C" int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (lpBuffer == nullptr || cchBufferMax < 0)
        return Fail(ERROR_INVALID_PARAMETER, 0);
    const auto path = ModuleHostPath(hInstance);
    const auto resources = path ? ResourcesOfFile(*path) : nullptr;
    if (resources == nullptr)
        return Fail(ERROR_MOD_NOT_FOUND, 0);
    // Strings are stored 16 to a block, numbered from 1: id 17 is in block 2, slot 1.
    const rsrc::TableEntry* block = FindResourceEntry(*resources, MAKEINTRESOURCEW(uID / 16 + 1), RT_STRING);
    // Walk to the string's slot: each slot is a length in units followed by that many UTF-16 units.
    std::u16string text;
    bool found = false;
    if (block != nullptr)
    {
        size_t at = 0;
        const auto& data = block->data;
        // Every earlier slot must be stepped over, as lengths vary. A block that ends early stops
        // the walk and leaves the string not found.
        for (UINT slot = 0; slot <= uID % 16 && at + 2 <= data.size(); ++slot)
        {
            const size_t length = data[at] | (data[at + 1] << 8);
            at += 2;
            if (at + 2 * length > data.size())
                break;
            if (slot == uID % 16)
            {
                for (size_t k = 0; k < length; ++k)
                    text.push_back(static_cast<char16_t>(data[at + 2 * k] | (data[at + 2 * k + 1] << 8)));
                // An empty slot counts as missing, because the compiler writes a zero length for
                // ids that were not defined.
                found = length > 0;
            }
            at += 2 * length;
        }
    }
    if (!found)
    {
        // Leaves an empty string behind on failure, unless the size is 0 and the buffer is meant
        // to receive a pointer.
        if (cchBufferMax > 0)
            lpBuffer[0] = L'\0';
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
    }
    const std::wstring wide = Utf16ToWide(text);
    if (cchBufferMax == 0)
    {
        // A read-only pointer to the string, which is not NUL-terminated, as with the resource itself.
        std::lock_guard lock(CacheLock());
        // Keeps the first copy, so repeated calls return the same pointer. Map nodes do not move
        // when others are added, and nothing here erases them, so the pointer stays valid. The
        // path in the key keeps equal ids of different modules apart.
        const std::wstring& kept = StringCache().try_emplace({*path, uID}, wide).first->second;
        *reinterpret_cast<LPCWSTR*>(lpBuffer) = kept.c_str();
        return static_cast<int>(kept.size());
    }
    return static_cast<int>(CopyTruncated(wide, lpBuffer, static_cast<DWORD>(cchBufferMax)));
}
