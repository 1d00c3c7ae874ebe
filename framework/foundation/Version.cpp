/*
 * Loads a module's version resource into memory once, at construction, and answers string queries
 * from that block. The constructor finds the module's path, sizes and reads the resource, then
 * picks one translation entry; GetString builds a query path from that entry. The chosen entry is
 * a pointer into the block, so the two must live and die together. Failures during construction
 * raise, while a later lookup that finds nothing gives an empty string.
 */
#include "foundation/Version.h"

#include "foundation/Exception.h"
#include "foundation/ExceptionMessage.h"

#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

namespace Vosk
{

namespace
{

constexpr std::string_view VersionSource = "framework\\foundation\\Version";

// Error codes of the start-up error texts.
constexpr std::int32_t TranslationTableMissing = 900;
constexpr std::int32_t VersionInfoUnreadable = 901;
constexpr std::int32_t VersionResourceMissing = 902;
constexpr std::int32_t ModulePathUnknown = 903;

// The line comes in as a parameter so that the error text names the step that failed, not this
// helper. The constructor relies on this not returning: no step checks again for an earlier
// failure.
[[noreturn]] void Raise(std::int32_t code, int line)
{
    const std::string detail = DetailFromWide(FormatExceptionMessage(code).GetChars());
    ThrowError<std::runtime_error>(RaiseSite{"Vosk::Version::Version", VersionSource, line}, detail);
}

// The module's full path: the buffer grows until the path fits, so a long path is never cut.
std::vector<WCHAR> ModulePath(HMODULE module)
{
    std::vector<WCHAR> path(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
        {
            return {};
        }
        // A cut path is reported with a length equal to the buffer size, so only a smaller length
        // proves that the whole path arrived. The sizes tried are 260, 520, 1040 and so on.
        if (length < path.size())
        {
            // One extra cell keeps the terminating NUL, because callers pass data() on as a C
            // string.
            path.resize(length + 1);
            return path;
        }
        path.assign(path.size() * 2, L'\0');
    }
}

} // namespace

Version::Version(HMODULE module)
{
    // The full path, not the file name alone: a file name would be looked up by the module search order and
    // could find another file of the same name.
    const std::vector<WCHAR> path = ModulePath(module);
    if (path.empty())
    {
        Raise(ModulePathUnknown, __LINE__);
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &handle);
    if (size == 0)
    {
        Raise(VersionResourceMissing, __LINE__);
    }
    m_block.reset(new (std::nothrow) BYTE[size]);
    if (!m_block)
    {
        ThrowBadAllocation();
    }
    if (!GetFileVersionInfoW(path.data(), 0, size, m_block.get()))
    {
        Raise(VersionInfoUnreadable, __LINE__);
    }
    void* table = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.get(), L"\\VarFileInfo\\Translation", &table, &length))
    {
        Raise(TranslationTableMissing, __LINE__);
    }
    const auto* entries = static_cast<const Translation*>(table);
    // VerQueryValueW gives the table's length in bytes; each entry takes 4, so 8 bytes mean two
    // translations.
    const std::size_t count = length / sizeof(Translation);
    // Compares primary languages only, so a user set to 0x0807 matches an entry for 0x0407: both
    // have primary language 0x07.
    const auto first = [&](WORD primary) -> const Translation*
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            if (PRIMARYLANGID(entries[i].language) == primary)
            {
                return &entries[i];
            }
        }
        return nullptr;
    };
    for (const WORD primary :
         {static_cast<WORD>(PRIMARYLANGID(GetUserDefaultLangID())),
          static_cast<WORD>(PRIMARYLANGID(GetSystemDefaultLangID())), static_cast<WORD>(LANG_ENGLISH)})
    {
        if ((m_translation = first(primary)) != nullptr)
        {
            return;
        }
    }
    // With an empty table the pointer stays null, and GetString then returns empty strings.
    m_translation = count != 0 ? &entries[0] : nullptr;
}

StringT<wchar_t, char> Version::GetString(const wchar_t* name) const
{
    if (!m_block || m_translation == nullptr || name == nullptr)
    {
        return StringT<wchar_t, char>();
    }
    char prefix[32];
    // The key is language then code page, four hexadecimal digits each: {0x0407, 1252} gives
    // \StringFileInfo\040704e4\, which is 25 characters and fits the buffer with its NUL.
    std::snprintf(prefix, sizeof(prefix), "\\StringFileInfo\\%04x%04x\\", m_translation->language,
                  m_translation->codePage);
    const StringT<wchar_t, char> path = StringT<wchar_t, char>(prefix) + StringT<wchar_t, char>(name);
    void* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(m_block.get(), path.GetChars(), &text, &length) || text == nullptr)
    {
        return StringT<wchar_t, char>();
    }
    return StringT<wchar_t, char>(static_cast<const wchar_t*>(text));
}

} // namespace Vosk
