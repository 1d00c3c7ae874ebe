/*
 * Reads and writes registry values through the kernel's Zw routines, opening the key by its full
 * path for each call and closing it again on return. A read answers nullopt when the key is
 * missing, the query fails or the type does not match, so a caller cannot tell these cases apart.
 * A write first creates the missing levels of the path and reports a failure as a fatal test
 * assertion, which leaves the helper but not the test that called it.
 */
#include "testing/RegistryChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tessel::driver_test
{
namespace
{
struct Key
{
    HANDLE handle = nullptr;
    ~Key()
    {
        if (handle != nullptr)
        {
            ZwClose(handle);
        }
    }
};

// Declared ahead because CreateKeyPath opens each level through it.
bool OpenKey(const std::wstring& path, Key& key, bool create);

// Creates every missing level of a kernel path below "\Registry\Machine".
bool CreateKeyPath(const std::wstring& path)
{
    const std::wstring root = L"\\Registry\\Machine";
    // The root is 17 characters, so the search starts at 18, past the separator behind it. For
    // \Registry\Machine\Software\X the first pass creates the Software level and the second, with
    // at equal to npos, takes the whole path.
    for (size_t at = path.find(L'\\', root.size() + 1);; at = path.find(L'\\', at + 1))
    {
        Key level;
        if (!OpenKey(path.substr(0, at), level, true))
        {
            return false;
        }
        if (at == std::wstring::npos)
        {
            return true;
        }
    }
}

bool OpenKey(const std::wstring& path, Key& key, bool create)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    if (create)
    {
        // Creating a key that exists opens it, but a missing parent makes the call fail, hence the
        // level-by-level walk in CreateKeyPath.
        return NT_SUCCESS(ZwCreateKey(&key.handle, KEY_ALL_ACCESS, &attributes, 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, nullptr));
    }
    return NT_SUCCESS(ZwOpenKey(&key.handle, KEY_READ, &attributes));
}

std::optional<std::vector<UCHAR>> ReadValue(const std::wstring& keyPath, const std::wstring& valueName,
                                            ULONG* type)
{
    Key key;
    if (!OpenKey(keyPath, key, false))
    {
        return std::nullopt;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName.c_str());
    // The buffer also holds the information header, so a value near 4096 bytes or longer fails the
    // query and reads as absent.
    std::vector<UCHAR> buffer(4096);
    ULONG length = 0;
    if (!NT_SUCCESS(ZwQueryValueKey(key.handle, &name, KeyValuePartialInformation, buffer.data(),
                                    static_cast<ULONG>(buffer.size()), &length)))
    {
        return std::nullopt;
    }
    auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    *type = info->Type;
    return std::vector<UCHAR>(info->Data, info->Data + info->DataLength);
}
} // namespace

void CreateDriverSettingsKey()
{
    ASSERT_TRUE(CreateKeyPath(DriverBasePath()));
}

std::optional<ULONG> ReadDword(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    auto data = ReadValue(keyPath, valueName, &type);
    if (!data || type != REG_DWORD || data->size() != sizeof(ULONG))
    {
        return std::nullopt;
    }
    ULONG value;
    memcpy(&value, data->data(), sizeof(value));
    return value;
}

std::optional<std::wstring> ReadString(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    auto data = ReadValue(keyPath, valueName, &type);
    if (!data || type != REG_SZ)
    {
        return std::nullopt;
    }
    std::wstring text(data->size() / sizeof(WCHAR), L'\0');
    memcpy(text.data(), data->data(), text.size() * sizeof(WCHAR));
    // A REG_SZ value may be stored with or without its terminator; dropping trailing nulls gives
    // the same text for both.
    while (!text.empty() && text.back() == L'\0')
    {
        text.pop_back();
    }
    return text;
}

void WriteValue(const std::wstring& keyPath, const std::wstring& valueName, ULONG type, const void* data,
                ULONG length)
{
    Key key;
    ASSERT_TRUE(CreateKeyPath(keyPath));
    // Opened in create mode for KEY_ALL_ACCESS: the read mode's KEY_READ would not allow setting a
    // value.
    ASSERT_TRUE(OpenKey(keyPath, key, true));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName.c_str());
    ASSERT_TRUE(NT_SUCCESS(ZwSetValueKey(key.handle, &name, 0, type, const_cast<void*>(data), length)));
}

bool ValueExists(const std::wstring& keyPath, const std::wstring& valueName)
{
    ULONG type = 0;
    return ReadValue(keyPath, valueName, &type).has_value();
}

std::wstring DriverBasePath()
{
    return L"\\Registry\\Machine\\Software\\Wow6432Node\\Dunmere\\Audio\\Drivers\\"
           L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
}

std::wstring TesselPortSettingsKey()
{
    return DriverBasePath() + L"\\010203046D3E00001B5C0000DECAFBAD";
}

} // namespace tessel::driver_test
