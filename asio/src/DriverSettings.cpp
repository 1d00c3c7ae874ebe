#include "DriverSettings.h"

#include "BoundedText.h"
#include "Win32Objects.h"

#include <cstring>
#include <string>

namespace tessel::asio
{

namespace
{

constexpr std::size_t kDriverNameBytes = 32;

// A text built from the registry on first success and kept for the life of the module. Hosts may call from
// several threads, so filling and reading take the cache's lock.
class SettingsCache
{
public:
    // `build` fills the text and answers whether it succeeded; returns the cached text or null.
    template <typename Build> const char* Get(Build build)
    {
        CriticalSectionLock lock(lock_);
        if (!filled_)
            filled_ = build(text_);
        return filled_ ? text_ : nullptr;
    }

private:
    CriticalSection lock_;
    char text_[kSettingsValueBytes] = {};
    bool filled_ = false;
};

// folder "\" file into `path`, false when it does not fit.
bool JoinPath(const char* folder, const char* file, char (&path)[kSettingsValueBytes])
{
    const std::size_t folderLength = std::strlen(folder);
    const std::size_t fileLength = std::strlen(file);
    if (folderLength + 1 + fileLength + 1 > kSettingsValueBytes)
        return false;
    std::memcpy(path, folder, folderLength);
    path[folderLength] = '\\';
    std::memcpy(path + folderLength + 1, file, fileLength + 1);
    return true;
}

bool BuildPath(const char* fileValue, REGSAM view, char (&path)[kSettingsValueBytes])
{
    char folder[kSettingsValueBytes];
    char file[kSettingsValueBytes];
    return ReadDriverSetting("SoftwarePath", view, folder) && ReadDriverSetting(fileValue, view, file) &&
           JoinPath(folder, file, path);
}

// Reads a text value of an open key into `destination`, always terminated.
bool ReadTextValue(HKEY key, const char* valueName, char (&destination)[kSettingsValueBytes])
{
    DWORD type = 0;
    DWORD size = kSettingsValueBytes;
    const LSTATUS status =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(destination), &size);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
    {
        destination[0] = '\0';
        return false;
    }
    // Registry text need not carry its NUL: terminate within the buffer, and refuse a value that fills it
    // without one.
    if (size > 0 && destination[size - 1] == '\0')
        return true;
    if (size >= kSettingsValueBytes)
    {
        destination[0] = '\0';
        return false;
    }
    destination[size] = '\0';
    return true;
}

void AppendHex(std::string& text, const std::uint8_t* bytes, std::size_t count)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i)
    {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
}

} // namespace

bool ReadDriverSetting(const char* valueName, REGSAM view, char (&destination)[kSettingsValueBytes])
{
    destination[0] = '\0';
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverSettingsKey, 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return false;
    const bool read = ReadTextValue(key, valueName, destination);
    RegCloseKey(key);
    return read;
}

HKEY OpenDeviceInstanceKey(const std::uint8_t (&block)[kDeviceInfoBlockBytes])
{
    std::string path = kDriverSettingsKey;
    path += '\\';
    AppendHex(path, block, 16);
    path += "\\Instances\\";
    AppendHex(path, block + 152, 16);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool ReadLastPath(const std::uint8_t (&block)[kDeviceInfoBlockBytes], char (&path)[kSettingsValueBytes])
{
    path[0] = '\0';
    HKEY key = OpenDeviceInstanceKey(block);
    if (key == nullptr)
        return false;
    const bool read = ReadTextValue(key, "LastPath", path);
    RegCloseKey(key);
    return read;
}

const char* GetDeviceInterfaceLibPath()
{
    static SettingsCache cache;
    return cache.Get([](char(&path)[kSettingsValueBytes])
                     { return BuildPath("DeviceInterfaceLib", 0, path); });
}

const char* GetControlPanelAppPath()
{
    static SettingsCache cache;
    return cache.Get([](char(&path)[kSettingsValueBytes])
                     { return BuildPath("ControlPanelApp", KEY_WOW64_32KEY, path); });
}

void GetDriverDisplayName(char (&name)[32])
{
    static SettingsCache cache;
    const char* cached = cache.Get(
        [](char(&text)[kSettingsValueBytes])
        {
            char driverName[kSettingsValueBytes];
            if (!ReadDriverSetting("DriverName", KEY_WOW64_32KEY, driverName))
                return false;
            const std::size_t length = BoundedLength(driverName, kDriverNameBytes - 1);
            std::memcpy(text, driverName, length);
            CopyText(text + length, kDriverNameBytes - length, " ASIO");
            return true;
        });
    CopyText(name, sizeof name, cached != nullptr ? cached : "");
}

} // namespace tessel::asio
