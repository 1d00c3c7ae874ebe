// CIniFileManagerProxy: the settings library "IniFileManager.dll", loaded at run time. It binds the library's
// 15 exports by name and converts between the framework's UTF-16 strings and the library's UTF-8 text; texts
// come back through the library's "buffer too small" protocol (-2 and the size needed). LIniFileManager is
// the reference-counted settings interface the application hands out, forwarding to its own proxy.
#pragma once

#include "app/IniFileManager.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace Vosk
{

// Holds at most one library at a time, and the operations work only between Load and Unload.
// Results of the library are passed through unchanged, so a failure can be VOSK_E_FAIL from here
// or a code of the library's own, such as the -5 the tests expect. No call takes a lock, so Unload
// must not run while another thread is inside an operation.
class CIniFileManagerProxy : public IIniFileManager
{
public:
    CIniFileManagerProxy() = default;
    // A copy would hold the same module handle, and both destructors would free it.
    CIniFileManagerProxy(const CIniFileManagerProxy&) = delete;
    CIniFileManagerProxy& operator=(const CIniFileManagerProxy&) = delete;
    // Unloads a library it still holds.
    virtual ~CIniFileManagerProxy();

    // Loads "IniFileManager.dll" from the folder, or, with an empty folder, from the program's folder or the
    // system folders (never the current directory). 0 when it loaded with all 15 exports, 1 when loaded
    // already, else E_FAIL; a library that lacks exports stays loaded and only their operations fail.
    std::int32_t Load(const String& folder) override;
    // 0 when the library was freed, 1 when none was loaded, VOSK_E_FAIL when FreeLibrary reports
    // failure. In the last case too the proxy forgets the module, so a new Load can follow.
    std::int32_t Unload() override;
    // Sets handle to 0 before anything else, so a call that fails for want of a library leaves no
    // handle from an earlier one. The other operations pass the handle on unchecked.
    std::int32_t OpenIniFile(const String& path, const String& first, const String& second,
                             std::int32_t& handle) override;
    std::int32_t WriteIniFile(std::int32_t handle) override;
    bool DoesNodeExist(std::int32_t handle, const String& key) override;
    std::int32_t CloseIniFile(std::int32_t handle, std::int32_t flags) override;
    std::int32_t GetIniValueInt(std::int32_t handle, const String& key, std::int32_t defaultValue,
                                std::int32_t& value) override;
    std::int32_t SetIniValueInt(std::int32_t handle, const String& key, std::int32_t value) override;
    // text starts as defaultText and changes only when the library answers 0, so a failed call
    // still leaves the default in it.
    std::int32_t GetIniValueStr(std::int32_t handle, const String& key, const String& defaultText,
                                String& text) override;
    std::int32_t SetIniValueStr(std::int32_t handle, const String& key, const String& text) override;
    std::int32_t GetKeyCount(std::int32_t handle, const String& name, std::int32_t& count) override;
    // Unlike GetIniValueStr this takes no default: text is emptied first and stays empty unless
    // the library answers 0.
    std::int32_t GetKeyNameAt(std::int32_t handle, const String& name, std::int32_t index,
                              String& text) override;
    std::int32_t GetArrayCount(std::int32_t handle, const String& key, std::int32_t& count) override;
    std::int32_t SetArrayCount(std::int32_t handle, const String& key, std::int32_t count) override;
    std::int32_t GetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                String& text) override;
    std::int32_t SetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                const String& text) override;
    // Later items move down by one: with three items, removing index 0 brings the former index 1
    // to 0, as the tests check.
    std::int32_t RemoveArrayItemAt(std::int32_t handle, const String& key, std::int32_t index) override;

    // Says that a module is held, not that it is complete: it is also true after a Load that
    // returned VOSK_E_FAIL because an export was missing.
    bool IsLoaded() const { return m_module != nullptr; }

    // The library's exports.
    using OpenIniFileFn = std::int32_t(WINAPI*)(const char*, const char*, const char*, std::int32_t*);
    using HandleFn = std::int32_t(WINAPI*)(std::int32_t);
    using CloseIniFileFn = std::int32_t(WINAPI*)(std::int32_t, std::int32_t);
    using DoesNodeExistFn = std::uint8_t(WINAPI*)(std::int32_t, const char*);
    using GetIntFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t, std::int32_t*);
    using SetIntFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t);
    using GetStrFn = std::int32_t(WINAPI*)(std::int32_t, const char*, const char*, char*, std::int32_t,
                                           std::int32_t*);
    using SetStrFn = std::int32_t(WINAPI*)(std::int32_t, const char*, const char*);
    using GetCountFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t*);
    using GetAtFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t, char*, std::int32_t,
                                          std::int32_t*);
    using SetAtFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t, const char*);
    using RemoveAtFn = std::int32_t(WINAPI*)(std::int32_t, const char*, std::int32_t);

private:
    // One call of a text getter with the buffer protocol; the out text keeps its value on failure.
    template <class Call> std::int32_t RetrieveText(Call call, String& text);
    // Must name every entry point below; one left out would still point into the freed library
    // after Unload.
    void ClearEntryPoints();

    // Null when no library is held, and then the pointers below are null too. While it is set,
    // single pointers may still be null.
    HMODULE m_module = nullptr;
    // A new export needs its pointer here, a Bind in Load, a reset in ClearEntryPoints and a null
    // test in the operation that calls it.
    OpenIniFileFn m_openIniFile = nullptr;
    HandleFn m_writeIniFile = nullptr;
    CloseIniFileFn m_closeIniFile = nullptr;
    DoesNodeExistFn m_doesNodeExist = nullptr;
    GetIntFn m_getIniValueInt = nullptr;
    SetIntFn m_setIniValueInt = nullptr;
    GetStrFn m_getIniValueStr = nullptr;
    SetStrFn m_setIniValueStr = nullptr;
    GetCountFn m_getKeyCount = nullptr;
    GetAtFn m_getKeyNameAt = nullptr;
    GetCountFn m_getArrayCount = nullptr;
    // Shares the type of the int setter, since the signature is the same with the count in the
    // place of the value.
    SetIntFn m_setArrayCount = nullptr;
    GetAtFn m_getArrayItemAt = nullptr;
    SetAtFn m_setArrayItemAt = nullptr;
    RemoveAtFn m_removeArrayItemAt = nullptr;
};

// Each object loads on its own through its own proxy. Windows counts the loads of a library within
// a process, so unloading through one object does not take the library from another that has
// loaded it.
class LIniFileManager : public virtual LRefCountedObject, public IIniFileManager
{
public:
    // The way to get an object from outside: constructor and destructor are protected, so none can
    // be placed on the stack or deleted directly.
    static RCPtr<LIniFileManager> Create() { return RCPtr<LIniFileManager>(new LIniFileManager()); }

    // A new object has nothing loaded; until this is called, the forwards below answer as the
    // proxy does without a library.
    std::int32_t Load(const String& folder) override { return m_proxy->Load(folder); }
    std::int32_t Unload() override { return m_proxy->Unload(); }
    std::int32_t OpenIniFile(const String& path, const String& first, const String& second,
                             std::int32_t& handle) override
    {
        return m_proxy->OpenIniFile(path, first, second, handle);
    }
    std::int32_t WriteIniFile(std::int32_t handle) override { return m_proxy->WriteIniFile(handle); }
    bool DoesNodeExist(std::int32_t handle, const String& key) override
    {
        return m_proxy->DoesNodeExist(handle, key);
    }
    std::int32_t CloseIniFile(std::int32_t handle, std::int32_t flags) override
    {
        return m_proxy->CloseIniFile(handle, flags);
    }
    std::int32_t GetIniValueInt(std::int32_t handle, const String& key, std::int32_t defaultValue,
                                std::int32_t& value) override
    {
        return m_proxy->GetIniValueInt(handle, key, defaultValue, value);
    }
    std::int32_t SetIniValueInt(std::int32_t handle, const String& key, std::int32_t value) override
    {
        return m_proxy->SetIniValueInt(handle, key, value);
    }
    std::int32_t GetIniValueStr(std::int32_t handle, const String& key, const String& defaultText,
                                String& text) override
    {
        return m_proxy->GetIniValueStr(handle, key, defaultText, text);
    }
    std::int32_t SetIniValueStr(std::int32_t handle, const String& key, const String& text) override
    {
        return m_proxy->SetIniValueStr(handle, key, text);
    }
    std::int32_t GetKeyCount(std::int32_t handle, const String& name, std::int32_t& count) override
    {
        return m_proxy->GetKeyCount(handle, name, count);
    }
    std::int32_t GetKeyNameAt(std::int32_t handle, const String& name, std::int32_t index,
                              String& text) override
    {
        return m_proxy->GetKeyNameAt(handle, name, index, text);
    }
    std::int32_t GetArrayCount(std::int32_t handle, const String& key, std::int32_t& count) override
    {
        return m_proxy->GetArrayCount(handle, key, count);
    }
    std::int32_t SetArrayCount(std::int32_t handle, const String& key, std::int32_t count) override
    {
        return m_proxy->SetArrayCount(handle, key, count);
    }
    std::int32_t GetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                String& text) override
    {
        return m_proxy->GetArrayItemAt(handle, key, index, text);
    }
    std::int32_t SetArrayItemAt(std::int32_t handle, const String& key, std::int32_t index,
                                const String& text) override
    {
        return m_proxy->SetArrayItemAt(handle, key, index, text);
    }
    std::int32_t RemoveArrayItemAt(std::int32_t handle, const String& key, std::int32_t index) override
    {
        return m_proxy->RemoveArrayItemAt(handle, key, index);
    }

protected:
    // The proxy is made here and not replaced later, so the forwards use it without a null check.
    LIniFileManager() : m_proxy(std::make_unique<CIniFileManagerProxy>()) {}
    // Destroying m_proxy runs its destructor, which unloads a library that is still loaded.
    ~LIniFileManager() override = default;

private:
    std::unique_ptr<CIniFileManagerProxy> m_proxy;
};

} // namespace Vosk
