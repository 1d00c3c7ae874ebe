/*
 * Exercises COM activation end to end against a small test server DLL, and the text form of class
 * identifiers. The fixture registers the server under HKEY_CLASSES_ROOT, and its tests then open
 * apartments, activate the class and watch through GetModuleHandleW whether the DLL is loaded.
 * Apartment counts and the table of loaded servers belong to the process, so each test closes the
 * apartments it opens. initguid.h comes first because it turns later DEFINE_GUID lines into
 * definitions instead of declarations.
 */
#include <initguid.h>

#include <objbase.h>
#include <windows.h>

#include <tessel/um/Control.h>

#include <registry/TemporaryRegistry.h>

#include "../test/ComServer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{

// SetUp writes the InprocServer32 key that activation reads, so each test starts with the class
// registered.
class Com : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WCHAR clsid[39];
        ASSERT_EQ(StringFromGUID2(CLSID_TesselCounter, clsid, 39), 39);
        // The key name below is built from this text, so its braces, hyphens and upper case are
        // pinned before it is used.
        ASSERT_EQ(std::wstring(clsid), L"{5B3F6A52-1D0C-4E57-9A55-7C1E2F0B9D41}");
        HKEY key = nullptr;
        const std::wstring path = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The full path in Windows form, as an installer writes it.
        std::wstring server;
        for (char c : tessel::um::SystemDirectory() + "/TesselTestServer.dll")
            server.push_back(c == '/' ? L'\\' : static_cast<WCHAR>(c));
        // The size is in bytes and counts the terminating null, as REG_SZ data should.
        ASSERT_EQ(RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                 static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // As a member it is constructed before SetUp runs, so it is already there when the key is
    // written.
    tessel::registry::TemporaryRegistry registry_;
};

TEST_F(Com, ActivatesThroughTheRegistryAndUnloadsWhenTheServerAgrees)
{
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation, which is why the test ends with two
    // CoUninitialize calls; the refused call after it adds none.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    ITesselCounter* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITesselCounter,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);
    EXPECT_EQ(counter->LiveObjects(), 1);
    EXPECT_NE(GetModuleHandleW(L"TesselTestServer.dll"), nullptr);

    // A live object keeps the server loaded.
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(L"TesselTestServer.dll"), nullptr);
    // Zero means the last reference is gone, so from here the object no longer keeps the server
    // loaded.
    EXPECT_EQ(counter->Release(), 0u);

    // So does a server lock taken through the class factory.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TesselCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // The lock outlives the factory pointer released next, so only the lock can be holding the
    // server at the following check.
    factory->LockServer(TRUE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(L"TesselTestServer.dll"), nullptr);
    // The server is already in the table, so this activation must not leave a second library
    // reference; if it did, the DLL would still be loaded at the final check.
    ASSERT_EQ(CoGetClassObject(CLSID_TesselCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->LockServer(FALSE);
    factory->Release();

    CoUninitialize();
    EXPECT_NE(GetModuleHandleW(L"TesselTestServer.dll"), nullptr) << "one apartment is still open";
    // Closes the thread's apartment, the last in the process, which frees unused servers without a
    // call to CoFreeUnusedLibraries.
    CoUninitialize();
    EXPECT_EQ(GetModuleHandleW(L"TesselTestServer.dll"), nullptr);
}

TEST_F(Com, ActivationFailuresReportComErrors)
{
    IUnknown* object = nullptr;
    // The class is registered, but the apartment check comes before the registry is read.
    EXPECT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // An interface identifier stands in for a class that has no key.
    EXPECT_EQ(CoCreateInstance(IID_ITesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    // Here the server is found and loaded, and the refusal comes from asking its object for an
    // interface it does not offer; the result pointer must still be null.
    EXPECT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The class is registered in-process only, and the context is refused before any lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);

    // A registered server file that does not exist.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            L"CLSID\\{5B3F6A52-1D0C-4E57-9A55-7C1E2F0B9D41}\\InprocServer32", 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const WCHAR missing[] = L"\\nowhere\\Missing.dll";
    // A null value name and the empty name used in SetUp both mean the key's default value, so
    // this replaces the server path. sizeof covers the whole array, terminator included.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof missing),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The loader's error must come through as an HRESULT instead of a general activation failure.
    EXPECT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

    // The apartment belongs to its thread.
    std::thread(
        []
        {
            IUnknown* other = nullptr;
            // The main thread's apartment is still open, yet this thread has a count of its own,
            // which is zero.
            EXPECT_EQ(CoCreateInstance(CLSID_TesselCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&other)),
                      CO_E_NOTINITIALIZED);
        })
        .join();
    CoUninitialize();
}

TEST(ComText, ClassIdentifiersRoundTripThroughText)
{
    CLSID parsed{};
    // Lower-case digits are accepted, while the text written back is upper case.
    ASSERT_EQ(CLSIDFromString(L"{67fc8579-9993-4adb-beb1-cf5fca2df10d}", &parsed), S_OK);
    WCHAR text[39];
    ASSERT_EQ(StringFromGUID2(parsed, text, 39), 39);
    EXPECT_EQ(std::wstring(text), L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}");
    // One short: 38 characters fit the text but not its terminator.
    EXPECT_EQ(StringFromGUID2(parsed, text, 38), 0);
    // One fault each: no braces, which makes the text 36 characters long; a last digit G, outside
    // hexadecimal; and a plus sign where the first hyphen belongs.
    for (LPCWSTR bad : {L"67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D", L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10G}",
                        L"{67FC8579+9993-4ADB-BEB1-CF5FCA2DF10D}"})
        EXPECT_NE(CLSIDFromString(bad, &parsed), S_OK) << bad;
}

} // namespace
