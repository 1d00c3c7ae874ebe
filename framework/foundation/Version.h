// Version: the company name, product name and product version from the version resource of a loaded
// module, in the user's language where the resource has it.
#pragma once

#include "foundation/StringT.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Vosk
{

class Version
{
public:
    // Reads the module's version resource through its full path and chooses the translation: the first
    // entry with the user's primary language, else the system's, else English, else the first entry.
    // Raises a runtime error with the program's error text when the resource cannot be read.
    explicit Version(HMODULE module);
    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;

    // The string entry of that name in the chosen translation; empty when there is none (also when the
    // resource lists no translation).
    StringT<wchar_t, char> GetString(const wchar_t* name) const;
    StringT<wchar_t, char> GetCompanyName() const { return GetString(L"CompanyName"); }
    StringT<wchar_t, char> GetProductName() const { return GetString(L"ProductName"); }
    StringT<wchar_t, char> GetProductVersion() const { return GetString(L"ProductVersion"); }

private:
    struct Translation
    {
        WORD language;
        WORD codePage;
    };
    static_assert(sizeof(Translation) == 4);

    std::unique_ptr<BYTE[]> m_block;
    const Translation* m_translation = nullptr;
};

} // namespace Vosk
