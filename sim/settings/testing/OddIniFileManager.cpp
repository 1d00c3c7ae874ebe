// A settings library that reaches the callers' error paths: a long text only through a second call, needed
// sizes that no buffer can take, failures, and a missing export (RemoveArrayItemAt). Built as
// "IniFileManager.dll" in a folder of its own.

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// The long value: 2999 bytes and a terminator.
const std::string& LongText()
{
    static const std::string text(2999, 'x');
    return text;
}

} // namespace

extern "C"
{

    std::int32_t OpenIniFile(const char*, const char*, const char*, std::int32_t* handle)
    {
        *handle = 7;
        return 0;
    }

    std::int32_t WriteIniFile(std::int32_t)
    {
        return -1;
    }

    std::int32_t CloseIniFile(std::int32_t, std::int32_t)
    {
        return -1;
    }

    std::uint8_t DoesNodeExist(std::int32_t, const char*)
    {
        return 0;
    }

    std::int32_t GetIniValueInt(std::int32_t, const char*, std::int32_t, std::int32_t* value)
    {
        *value = 99; // written before failing: the caller passes the answer on
        return -5;
    }

    std::int32_t SetIniValueInt(std::int32_t, const char*, std::int32_t)
    {
        return -1;
    }

    // "long" needs a second call; "zero" and "huge" report needed sizes no buffer can be made for.
    std::int32_t GetIniValueStr(std::int32_t, const char* key, const char*, char* buffer, std::int32_t size,
                                std::int32_t* needed)
    {
        const std::string name(key);
        if (name == "zero" || name == "huge")
        {
            *needed = name == "zero" ? 0 : 0x7FFFFFFF;
            return -2;
        }
        *needed = static_cast<std::int32_t>(LongText().size() + 1);
        if (size < *needed)
        {
            return -2;
        }
        std::memcpy(buffer, LongText().c_str(), LongText().size() + 1);
        return 0;
    }

    std::int32_t SetIniValueStr(std::int32_t, const char*, const char*)
    {
        return -1;
    }

    std::int32_t GetKeyCount(std::int32_t, const char*, std::int32_t* count)
    {
        *count = 0;
        return 0;
    }

    std::int32_t GetKeyNameAt(std::int32_t, const char*, std::int32_t, char*, std::int32_t,
                              std::int32_t* needed)
    {
        *needed = -4;
        return -2;
    }

    std::int32_t GetArrayCount(std::int32_t, const char*, std::int32_t* count)
    {
        *count = 0;
        return 0;
    }

    std::int32_t SetArrayCount(std::int32_t, const char*, std::int32_t)
    {
        return -1;
    }

    std::int32_t GetArrayItemAt(std::int32_t, const char*, std::int32_t, char* buffer, std::int32_t size,
                                std::int32_t*)
    {
        if (size > 0)
        {
            std::strcpy(buffer, "ignored");
        }
        return -1;
    }

    std::int32_t SetArrayItemAt(std::int32_t, const char*, std::int32_t, const char*)
    {
        return -1;
    }

} // extern "C"
