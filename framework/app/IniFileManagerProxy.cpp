/*
 * Turns calls on framework strings into calls of a settings library loaded at run time. Load must
 * come first: it takes the module and fills one function pointer per export, and Unload drops
 * both. Each operation checks its own pointer, so before Load, after Unload or with its export
 * missing it answers VOSK_E_FAIL, or false from DoesNodeExist, and calls nothing. The getters of
 * text share RetrieveText, which repeats the call once when the first buffer is too small. Out
 * parameters get a defined value before the pointer is checked.
 */
#include "app/IniFileManagerProxy.h"

#include <libloaderapi.h>

#include <vector>

namespace Vosk
{
namespace
{

constexpr wchar_t LibraryName[] = L"IniFileManager.dll";
// The first buffer of a text getter; a larger text is asked for again with the size the library needs.
constexpr std::int32_t FirstBufferSize = 1024;
// A needed size beyond this is no answer a settings text can give: the retry is refused.
constexpr std::int32_t MaximumTextSize = 16 * 1024 * 1024;
constexpr std::int32_t BufferTooSmall = -2;

using Utf8 = StringT<char, wchar_t>;

// Leaves entry null when the module has no export of that name, which is what the operations test
// later. The signature is not checked here: F has to match the real export, or the call goes wrong
// at run time.
template <class F> bool Bind(HMODULE module, const char* name, F& entry)
{
    // The step through void (*)() quiets compilers that warn when one function type is cast
    // straight to an unlike one.
    entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return entry != nullptr;
}

} // namespace

CIniFileManagerProxy::~CIniFileManagerProxy()
{
    Unload();
}

std::int32_t CIniFileManagerProxy::Load(const String& folder)
{
    // A second Load does not look at the folder. To take the library from elsewhere, or to try
    // again after a missing export, Unload has to come first.
    if (m_module != nullptr)
    {
        return 1;
    }
    HMODULE module = nullptr;
    if (folder.IsEmpty())
    {
        // The program's folder and the system folders; a library planted in the current directory is not
        // taken.
        module = LoadLibraryExW(LibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    else
    {
        String path = folder;
        // Reading the last character needs a length of at least 1, which the branch above has
        // settled. "C:\App" and "C:\App\" both end up as "C:\App\IniFileManager.dll".
        const wchar_t last = folder.GetChars()[folder.GetLength() - 1];
        if (last != L'\\')
        {
            path.AppendChar(L'\\');
        }
        path.Append(String(LibraryName));
        module = LoadLibraryW(path.GetChars());
    }
    if (module == nullptr)
    {
        return VOSK_E_FAIL;
    }
    // Stored before the exports are bound, so that Unload and the destructor can free the library
    // even when Load goes on to fail.
    m_module = module;
    bool all = true;
    // Bind stands left of && so that it runs for each export even after one was missing; with all
    // on the left, the first miss would leave the later pointers null.
    all = Bind(module, "OpenIniFile", m_openIniFile) && all;
    all = Bind(module, "WriteIniFile", m_writeIniFile) && all;
    all = Bind(module, "CloseIniFile", m_closeIniFile) && all;
    all = Bind(module, "DoesNodeExist", m_doesNodeExist) && all;
    all = Bind(module, "GetIniValueInt", m_getIniValueInt) && all;
    all = Bind(module, "SetIniValueInt", m_setIniValueInt) && all;
    all = Bind(module, "GetIniValueStr", m_getIniValueStr) && all;
    all = Bind(module, "SetIniValueStr", m_setIniValueStr) && all;
    all = Bind(module, "GetKeyCount", m_getKeyCount) && all;
    all = Bind(module, "GetKeyNameAt", m_getKeyNameAt) && all;
    all = Bind(module, "GetArrayCount", m_getArrayCount) && all;
    all = Bind(module, "SetArrayCount", m_setArrayCount) && all;
    all = Bind(module, "GetArrayItemAt", m_getArrayItemAt) && all;
    all = Bind(module, "SetArrayItemAt", m_setArrayItemAt) && all;
    all = Bind(module, "RemoveArrayItemAt", m_removeArrayItemAt) && all;
    return all ? VOSK_S_OK : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::Unload()
{
    if (m_module == nullptr)
    {
        return 1;
    }
    const BOOL freed = FreeLibrary(m_module);
    m_module = nullptr;
    // The pointers lead into the freed module, so they go with it, whatever FreeLibrary answered;
    // the operations then report failure instead of calling through them.
    ClearEntryPoints();
    return freed ? VOSK_S_OK : VOSK_E_FAIL;
}

void CIniFileManagerProxy::ClearEntryPoints()
{
    m_openIniFile = nullptr;
    m_writeIniFile = nullptr;
    m_closeIniFile = nullptr;
    m_doesNodeExist = nullptr;
    m_getIniValueInt = nullptr;
    m_setIniValueInt = nullptr;
    m_getIniValueStr = nullptr;
    m_setIniValueStr = nullptr;
    m_getKeyCount = nullptr;
    m_getKeyNameAt = nullptr;
    m_getArrayCount = nullptr;
    m_setArrayCount = nullptr;
    m_getArrayItemAt = nullptr;
    m_setArrayItemAt = nullptr;
    m_removeArrayItemAt = nullptr;
}

// Success is 0 alone; any other final answer, a positive one too, is handed back with text
// untouched. For example, 6000 bytes do not fit in 1024, so the library answers -2 with the size
// needed, and the second call gets a buffer of just that size. There is no third call: a second -2
// goes to the caller.
template <class Call> std::int32_t CIniFileManagerProxy::RetrieveText(Call call, String& text)
{
    std::vector<char> buffer(FirstBufferSize, '\0');
    std::int32_t needed = 0;
    std::int32_t result = call(buffer.data(), FirstBufferSize, &needed);
    if (result == BufferTooSmall)
    {
        // A size that cannot hold more than the first buffer did, or that no text needs, is a failure.
        if (needed <= FirstBufferSize || needed > MaximumTextSize)
        {
            return result;
        }
        buffer.assign(static_cast<std::size_t>(needed), '\0');
        std::int32_t again = 0;
        result = call(buffer.data(), needed, &again);
        if (result != 0)
        {
            return result;
        }
    }
    else if (result != 0)
    {
        return result;
    }
    // No length is passed on, only -1, so a terminator has to stand in the buffer; this puts one
    // there even if the library filled it to the last byte.
    buffer.back() = '\0';
    text.AssignUTF8(buffer.data(), -1);
    return result;
}

std::int32_t CIniFileManagerProxy::OpenIniFile(const String& path, const String& first, const String& second,
                                               std::int32_t& handle)
{
    handle = 0;
    if (m_openIniFile == nullptr)
    {
        return VOSK_E_FAIL;
    }
    // The UTF-8 temporaries live until the end of the full expression, so their character pointers
    // hold for the whole call but not beyond it.
    return m_openIniFile(path.ToUTF8().GetChars(), first.ToUTF8().GetChars(), second.ToUTF8().GetChars(),
                         &handle);
}

std::int32_t CIniFileManagerProxy::WriteIniFile(std::int32_t handle)
{
    return m_writeIniFile != nullptr ? m_writeIniFile(handle) : VOSK_E_FAIL;
}

bool CIniFileManagerProxy::DoesNodeExist(std::int32_t handle, const String& key)
{
    // False has two meanings here: the library found no node, or there was no library function to
    // ask.
    return m_doesNodeExist != nullptr && m_doesNodeExist(handle, key.ToUTF8().GetChars()) != 0;
}

std::int32_t CIniFileManagerProxy::CloseIniFile(std::int32_t handle, std::int32_t flags)
{
    return m_closeIniFile != nullptr ? m_closeIniFile(handle, flags) : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::GetIniValueInt(std::int32_t handle, const String& key,
                                                  std::int32_t defaultValue, std::int32_t& value)
{
    // After a failed call value is still the default, unless the library wrote through the
    // pointer.
    value = defaultValue;
    return m_getIniValueInt != nullptr
               ? m_getIniValueInt(handle, key.ToUTF8().GetChars(), defaultValue, &value)
               : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::SetIniValueInt(std::int32_t handle, const String& key, std::int32_t value)
{
    return m_setIniValueInt != nullptr ? m_setIniValueInt(handle, key.ToUTF8().GetChars(), value)
                                       : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::GetIniValueStr(std::int32_t handle, const String& key,
                                                  const String& defaultText, String& text)
{
    text = defaultText;
    if (m_getIniValueStr == nullptr)
    {
        return VOSK_E_FAIL;
    }
    // Converted once and kept in locals, because RetrieveText may run the lambda twice and the
    // lambda refers to them.
    const Utf8 key8 = key.ToUTF8();
    const Utf8 default8 = defaultText.ToUTF8();
    return RetrieveText(
        [&](char* buffer, std::int32_t size, std::int32_t* needed)
        { return m_getIniValueStr(handle, key8.GetChars(), default8.GetChars(), buffer, size, needed); },
        text);
}

std::int32_t CIniFileManagerProxy::SetIniValueStr(std::int32_t handle, const String& key, const String& text)
{
    return m_setIniValueStr != nullptr
               ? m_setIniValueStr(handle, key.ToUTF8().GetChars(), text.ToUTF8().GetChars())
               : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::GetKeyCount(std::int32_t handle, const String& name, std::int32_t& count)
{
    count = 0;
    return m_getKeyCount != nullptr ? m_getKeyCount(handle, name.ToUTF8().GetChars(), &count) : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::GetKeyNameAt(std::int32_t handle, const String& name, std::int32_t index,
                                                String& text)
{
    // Emptied before name is converted, so name and text must be different strings.
    text.Empty();
    if (m_getKeyNameAt == nullptr)
    {
        return VOSK_E_FAIL;
    }
    const Utf8 name8 = name.ToUTF8();
    return RetrieveText([&](char* buffer, std::int32_t size, std::int32_t* needed)
                        { return m_getKeyNameAt(handle, name8.GetChars(), index, buffer, size, needed); },
                        text);
}

std::int32_t CIniFileManagerProxy::GetArrayCount(std::int32_t handle, const String& key, std::int32_t& count)
{
    count = 0;
    return m_getArrayCount != nullptr ? m_getArrayCount(handle, key.ToUTF8().GetChars(), &count)
                                      : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::SetArrayCount(std::int32_t handle, const String& key, std::int32_t count)
{
    return m_setArrayCount != nullptr ? m_setArrayCount(handle, key.ToUTF8().GetChars(), count) : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::GetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                                  String& text)
{
    text.Empty();
    if (m_getArrayItemAt == nullptr)
    {
        return VOSK_E_FAIL;
    }
    const Utf8 key8 = key.ToUTF8();
    return RetrieveText([&](char* buffer, std::int32_t size, std::int32_t* needed)
                        { return m_getArrayItemAt(handle, key8.GetChars(), index, buffer, size, needed); },
                        text);
}

std::int32_t CIniFileManagerProxy::SetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                                  const String& text)
{
    return m_setArrayItemAt != nullptr
               ? m_setArrayItemAt(handle, key.ToUTF8().GetChars(), index, text.ToUTF8().GetChars())
               : VOSK_E_FAIL;
}

std::int32_t CIniFileManagerProxy::RemoveArrayItemAt(std::int32_t handle, const String& key,
                                                     std::int32_t index)
{
    return m_removeArrayItemAt != nullptr ? m_removeArrayItemAt(handle, key.ToUTF8().GetChars(), index)
                                          : VOSK_E_FAIL;
}

} // namespace Vosk
