// The scripted device-control client library, named in the driver's settings key (the 32-bit view, as the
// installer writes it) so that a communication interface created while this object lives loads it, and its
// script. The test keeps the library loaded, so both share one script.
#pragma once

#include <ScriptedClientLibrary.h>
#include <tessel/um/Control.h>

#include <foundation/Variant.h>

#include <windows.h>

#include <string>

class ScriptedLibrary
{
public:
    ScriptedLibrary()
    {
        tessel::um::SetProcessIs32Bit(true);
        std::wstring folder;
        for (char c : tessel::um::SystemDirectory())
            folder += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        WriteSetting(L"SoftwarePath", folder);
        const std::string file = kScriptedLibraryFile;
        WriteSetting(L"DeviceInterfaceLib", std::wstring(file.begin(), file.end()));
        m_module = LoadLibraryA(kScriptedLibraryFile);
        Get<ScriptedResetFunction>("Scripted_Reset")();
    }
    ~ScriptedLibrary()
    {
        FreeLibrary(m_module);
        tessel::um::SetProcessIs32Bit(false);
    }
    ScriptedLibrary(const ScriptedLibrary&) = delete;
    ScriptedLibrary& operator=(const ScriptedLibrary&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // Names another file in the settings key, so that the next interface loads that one (or nothing).
    void NameLibraryFile(const std::wstring& file) { WriteSetting(L"DeviceInterfaceLib", file); }
    std::int32_t Calls(const char* name) { return Get<ScriptedCallsFunction>("Scripted_Calls")(name); }
    void Answer(const char* name, std::int32_t answer)
    {
        Get<ScriptedSetAnswerFunction>("Scripted_SetAnswer")(name, answer);
    }
    // What the device searches find.
    void SetList(const Vosk::Variant& list) { Get<ScriptedSetListFunction>("Scripted_SetList")(&list); }
    void SetDeviceReady(bool ready) { Get<ScriptedSetDeviceReadyFunction>("Scripted_SetDeviceReady")(ready); }
    // Results from the library's side, through the callback of the last connect.
    bool Deliver(const Vosk::Variant& values)
    {
        return Get<ScriptedDeliverFunction>("Scripted_Deliver")(&values);
    }

private:
    static void WriteSetting(const wchar_t* name, const std::wstring& text)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Dunmere\\Audio\\Drivers\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}", 0,
                        nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }

    template <typename F> F Get(const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
    }

    HMODULE m_module = nullptr;
};
