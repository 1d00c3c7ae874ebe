// IIniFileManager: the framework's interface to the settings library, which reads and writes the program's
// ini files. Files are named by the integer handle that OpenIniFile gives.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>

namespace Vosk
{

// Settings are reached in steps: Load binds the library, OpenIniFile fills in a handle, and the
// file operations after it take that handle until CloseIniFile. Results come back through
// reference parameters, because the return value is taken by the status code.
class IIniFileManager
{
public:
    using String = StringT<wchar_t, char>;

    // 0 bound, 1 already loaded, E_FAIL.
    virtual std::int32_t Load(const String& folder) = 0;
    // 0, 1 when not loaded, E_FAIL.
    virtual std::int32_t Unload() = 0;
    // The remaining operations answer the library's code.
    virtual std::int32_t OpenIniFile(const String& path, const String& first, const String& second,
                                     std::int32_t& handle) = 0;
    virtual std::int32_t WriteIniFile(std::int32_t handle) = 0;
    // The answer is a plain bool, so unlike its neighbours this call has no way to pass on a
    // library code.
    virtual bool DoesNodeExist(std::int32_t handle, const String& key) = 0;
    virtual std::int32_t CloseIniFile(std::int32_t handle, std::int32_t flags) = 0;
    // The value read arrives in the last parameter; the returned integer is a code and must not be
    // mistaken for the setting.
    virtual std::int32_t GetIniValueInt(std::int32_t handle, const String& key, std::int32_t defaultValue,
                                        std::int32_t& value) = 0;
    virtual std::int32_t SetIniValueInt(std::int32_t handle, const String& key, std::int32_t value) = 0;
    virtual std::int32_t GetIniValueStr(std::int32_t handle, const String& key, const String& defaultText,
                                        String& text) = 0;
    virtual std::int32_t SetIniValueStr(std::int32_t handle, const String& key, const String& text) = 0;
    // Gives the count for the name that GetKeyNameAt then takes together with an index, so the two
    // serve to list keys.
    virtual std::int32_t GetKeyCount(std::int32_t handle, const String& name, std::int32_t& count) = 0;
    virtual std::int32_t GetKeyNameAt(std::int32_t handle, const String& name, std::int32_t index,
                                      String& text) = 0;
    virtual std::int32_t GetArrayCount(std::int32_t handle, const String& key, std::int32_t& count) = 0;
    virtual std::int32_t SetArrayCount(std::int32_t handle, const String& key, std::int32_t count) = 0;
    virtual std::int32_t GetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                        String& text) = 0;
    virtual std::int32_t SetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                        const String& text) = 0;
    virtual std::int32_t RemoveArrayItemAt(std::int32_t handle, const String& key, std::int32_t index) = 0;

protected:
    // Being protected and not virtual, the destructor stops callers from deleting through this
    // interface; whoever holds the concrete object ends its life.
    ~IIniFileManager() = default;
};

} // namespace Vosk
