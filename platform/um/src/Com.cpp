// ole32: apartments, and activation of in-process servers through
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.
#include "Text.h"

#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <objbase.h>
#include <winreg.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace
{

#define CO_E_CLASSSTRING _HRESULT_TYPEDEF_(0x800401F3L)

// Per-thread state. A count of zero means the thread has no apartment, and model is only compared
// while the count is above zero.
struct Apartment
{
    unsigned initialisations = 0;
    DWORD model = 0;
};
thread_local Apartment t_apartment;

// The table owns one library reference per entry, so module stays valid while the entry exists.
// canUnloadNow is null for a DLL that does not export DllCanUnloadNow.
struct Server
{
    HMODULE module;
    LPFNCANUNLOADNOW canUnloadNow;
};

// Guards both the server table and the process-wide count. The mutex is not recursive, so a caller
// must let go of it before calling FreeUnusedServers or LoadServer.
std::mutex& ServerLock()
{
    static std::mutex lock;
    return lock;
}

// Servers loaded by activation; each holds one library reference until it agrees to unload.
std::vector<Server>& Servers()
{
    static std::vector<Server> servers;
    return servers;
}

// Counts threads with an open apartment, not calls: a nested CoInitializeEx on the same thread
// leaves it alone. Read and changed under ServerLock.
unsigned& ProcessInitialisations()
{
    static unsigned count = 0;
    return count;
}

// Each server that answers S_OK to DllCanUnloadNow is freed; the others stay loaded.
void FreeUnusedServers()
{
    // Modules are collected under the lock and freed after it, because FreeLibrary can run a DLL's
    // own unload code, which would deadlock if it came back to a function here that takes the
    // lock.
    std::vector<HMODULE> unload;
    {
        std::lock_guard lock(ServerLock());
        auto& servers = Servers();
        for (auto it = servers.begin(); it != servers.end();)
        {
            // A server without DllCanUnloadNow has no way to object, so it is unloaded as well.
            if (it->canUnloadNow == nullptr || it->canUnloadNow() == S_OK)
            {
                unload.push_back(it->module);
                it = servers.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (HMODULE module : unload)
        FreeLibrary(module);
}

// The server file registered for a class, as written under InprocServer32 (its default value).
HRESULT ServerPath(REFCLSID clsid, std::wstring& path)
{
    WCHAR text[39];
    StringFromGUID2(clsid, text, 39);
    const std::wstring keyPath = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, L"", nullptr, &type, nullptr, &size);
    // One character more than the data needs, zero-filled, so the text ends in a null even if the
    // registry value was stored without one. It also leaves buffer[0] readable when the size query
    // failed and size is 0.
    std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, L'\0');
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
        status = RegQueryValueExW(key, L"", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || buffer[0] == L'\0')
        return REGDB_E_CLASSNOTREG;
    path = buffer.data();
    return S_OK;
}

// Loads the DLL registered for the class and hands back its DllGetClassObject. On success the
// module is in the table exactly once, and that entry's reference keeps the returned function
// pointer valid.
HRESULT LoadServer(REFCLSID clsid, LPFNGETCLASSOBJECT& getClassObject)
{
    std::wstring path;
    if (HRESULT result = ServerPath(clsid, path); FAILED(result))
        return result;
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    // The DLL is not in the table yet, so the reference just taken has to be given back here.
    if (getClassObject == nullptr)
    {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    std::lock_guard lock(ServerLock());
    for (const Server& server : Servers())
    {
        if (server.module == module)
        {
            // LoadLibraryW added a reference to a module that was already loaded. Without dropping
            // it, each further activation would leave one more, and the single FreeLibrary in
            // FreeUnusedServers would no longer unload the DLL.
            FreeLibrary(module); // already held by the table
            return S_OK;
        }
    }
    Servers().push_back({module, canUnloadNow});
    return S_OK;
}

// The value of one hexadecimal digit in either case, for example 12 for both c and C, or -1 for
// other characters.
int HexValue(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit)
{
    // COINIT_MULTITHREADED is zero, so this one bit tells the two models apart; other flags are
    // ignored and do not cause a mode conflict.
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_apartment.initialisations > 0)
    {
        // A refused call is not counted, so it must not be paired with CoUninitialize; the S_FALSE
        // below is counted and must be.
        if (t_apartment.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_apartment.initialisations;
        return S_FALSE;
    }
    t_apartment = {1, model};
    std::lock_guard lock(ServerLock());
    ++ProcessInitialisations();
    return S_OK;
}

extern "C" HRESULT WINAPI CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

extern "C" void WINAPI CoUninitialize(void)
{
    // An unmatched call does nothing, since the first test stops the decrement from wrapping below
    // zero. Inner calls only lower the thread's count.
    if (t_apartment.initialisations == 0 || --t_apartment.initialisations > 0)
        return;
    bool last = false;
    {
        std::lock_guard lock(ServerLock());
        last = --ProcessInitialisations() == 0;
    }
    // When the last apartment of the process closes, the servers that can go are unloaded.
    if (last)
        FreeUnusedServers();
}

extern "C" HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid,
                                           LPVOID* ppv)
{
    // The result is cleared before the other checks, so a caller finds null after each failure
    // detected here.
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (t_apartment.initialisations == 0)
        return CO_E_NOTINITIALIZED;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG; // only in-process servers exist here
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    if (HRESULT result = LoadServer(rclsid, getClassObject); FAILED(result))
        return result;
    return getClassObject(rclsid, riid, ppv);
}

// Activation in two steps: get the class factory, then let it make the object. The caller's
// pointer is cleared here because CoGetClassObject only sees the local factory pointer.
extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                           REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                      reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(result))
        return result;
    result = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory is released whether or not it made the object; an object that was made holds its
    // own reference.
    factory->Release();
    return result;
}

extern "C" void WINAPI CoFreeUnusedLibraries(void)
{
    FreeUnusedServers();
}

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (pclsid == nullptr)
        return E_INVALIDARG;
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    static const int kDigitPositions[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                                            20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    // The null and length tests come first, so the indexing after them stays inside the 38
    // characters. The table above skips the positions tested here: 0, 9, 14, 19, 24 and 37.
    if (lpsz == nullptr || std::wstring_view(lpsz).size() != 38 || lpsz[0] != L'{' || lpsz[9] != L'-' ||
        lpsz[14] != L'-' || lpsz[19] != L'-' || lpsz[24] != L'-' || lpsz[37] != L'}')
        return CO_E_CLASSSTRING;
    // All digits are checked before the first write to pclsid, so malformed text leaves the
    // caller's value untouched.
    uint8_t nibbles[32];
    for (int i = 0; i < 32; ++i)
    {
        const int value = HexValue(lpsz[kDigitPositions[i]]);
        if (value < 0)
            return CO_E_CLASSSTRING;
        nibbles[i] = static_cast<uint8_t>(value);
    }
    // Joins count digits starting at first, most significant first. For digits 9, 9, 9, 3 the
    // value grows 0x9, 0x99, 0x999, 0x9993.
    auto bits = [&](int first, int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 4) | nibbles[first + i];
        return value;
    };
    pclsid->Data1 = bits(0, 8);
    pclsid->Data2 = static_cast<uint16_t>(bits(8, 4));
    pclsid->Data3 = static_cast<uint16_t>(bits(12, 4));
    // The last sixteen digits are bytes in text order, two digits each: i = 0 takes digits 16 and
    // 17, i = 7 takes 30 and 31.
    for (int i = 0; i < 8; ++i)
        pclsid->Data4[i] = static_cast<uint8_t>(bits(16 + 2 * i, 2));
    return S_OK;
}

extern "C" int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    // The text is 38 characters plus the terminator; a smaller buffer gets nothing written and the
    // answer 0.
    if (lpsz == nullptr || cchMax < 39)
        return 0;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1,
                  rguid.Data2, rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3],
                  rguid.Data4[4], rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    // Every character is ASCII, so widening one by one is enough; the 39th copied is the
    // terminator, which the returned length includes.
    for (int i = 0; i < 39; ++i)
        lpsz[i] = static_cast<WCHAR>(text[i]);
    return 39;
}
