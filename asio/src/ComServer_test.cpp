// The driver's in-process server: activation through the registry, its exports, the class factory and
// unloading.
#include <objbase.h>
#include <windows.h>

#include <AsioDriverInterface.h>
#include <registry/TemporaryRegistry.h>

#include "AsioTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr WCHAR kServerName[] = L"AsioBridge.dll";
// {00000000-0000-0000-0000-000000000001}: an identifier nobody serves.
constexpr GUID kUnknownGuid = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

class ComServer : public tessel::asio_test::AsioHost
{
protected:
    void TearDown() override
    {
        // The base class releases the driver and leaves COM first; only after that can the module
        // be expected to be gone.
        AsioHost::TearDown();
        EXPECT_EQ(GetModuleHandleW(kServerName), nullptr) << "the server must unload with the last apartment";
    }

    // Each successful call hands the test a reference that it must release. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    IClassFactory* Factory()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(CoGetClassObject(CLSID_TesselAsioDriver, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }

    HRESULT CanUnloadNow()
    {
        // GetModuleHandleW adds no reference, so asking does not itself keep the module loaded.
        const HMODULE module = GetModuleHandleW(kServerName);
        // E_UNEXPECTED keeps a module that is not loaded apart from the server's own answers, S_OK
        // and S_FALSE.
        if (module == nullptr)
            return E_UNEXPECTED;
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
        return canUnload != nullptr ? canUnload() : E_UNEXPECTED;
    }

    // A member of the fixture, so it is in place before SetUp registers the server and lasts until
    // after TearDown.
    tessel::registry::TemporaryRegistry registry_;
};

TEST_F(ComServer, HostsCreateTheDriverByItsClassAndTheLastReleaseLetsTheServerUnload)
{
    // A local pointer and not the fixture's driver_, which stays null, so TearDown does not
    // release the object again.
    IAsio* driver = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TesselAsioDriver, nullptr, CLSCTX_INPROC_SERVER, CLSID_TesselAsioDriver,
                               reinterpret_cast<void**>(&driver)),
              S_OK);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);

    // The driver's IUnknown and its non-delegating unknown are one object.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IAsio* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(CLSID_TesselAsioDriver, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, driver);
    // Starts non-null, so the null found after the refused query shows that the query cleared it.
    void* other = &other;
    EXPECT_EQ(driver->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Creation and the two successful queries make three references, so the releases answer 2, 1
    // and 0.
    EXPECT_EQ(again->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);

    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(CanUnloadNow(), S_OK);
    // An S_OK from DllCanUnloadNow only permits unloading; this call makes COM ask and free the
    // module.
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleW(kServerName), nullptr);
}

TEST_F(ComServer, ActivationRefusesUnknownClassesAndInterfaces)
{
    IUnknown* object = nullptr;
    // A class the server does not serve is not registered at all.
    EXPECT_EQ(CoCreateInstance(kUnknownGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    // The driver object answers only IUnknown and its driver interface; a refused query leaves nothing alive.
    EXPECT_EQ(CoCreateInstance(CLSID_TesselAsioDriver, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                               reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // S_OK also shows that the module is still loaded here, as the helper would otherwise answer
    // E_UNEXPECTED.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ComServer, DllGetClassObjectChecksTheInterfaceBeforeTheClass)
{
    // Loaded directly, so that the exports are called without COM in between. This reference must
    // be given back by FreeLibrary, or the check in TearDown would still find the module.
    const HMODULE module = LoadLibraryW(kServerName);
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);

    struct Case
    {
        // References suffice because the identifiers in the table outlive it.
        const GUID& clsid;
        const GUID& iid;
        HRESULT expected;
    };
    // The last row decides the order of the checks: class and interface are both wrong, and the
    // answer is the one for the interface. The third row shows that the class is refused once the
    // interface is acceptable.
    const Case cases[] = {
        {CLSID_TesselAsioDriver, IID_IClassFactory, S_OK},
        {CLSID_TesselAsioDriver, IID_IUnknown, S_OK},
        {kUnknownGuid, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {CLSID_TesselAsioDriver, CLSID_TesselAsioDriver, E_NOINTERFACE},
        {kUnknownGuid, kUnknownGuid, E_NOINTERFACE},
    };
    for (const Case& c : cases)
    {
        // Its own address serves as a non-null start value, so a null afterwards must have been
        // written by the call.
        IUnknown* factory = reinterpret_cast<IUnknown*>(&factory);
        EXPECT_EQ(getClassObject(c.clsid, c.iid, reinterpret_cast<void**>(&factory)), c.expected);
        if (c.expected == S_OK)
        {
            ASSERT_NE(factory, nullptr);
            // A count of 0 shows that the caller held the only reference to this factory.
            EXPECT_EQ(factory->Release(), 0u);
        }
        else
        {
            EXPECT_EQ(factory, nullptr);
        }
    }
    EXPECT_EQ(getClassObject(CLSID_TesselAsioDriver, IID_IClassFactory, nullptr), E_POINTER);

    // Registration belongs to the installer package: the server's own entry points change nothing.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"})
    {
        auto entry =
            reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry(), S_OK);
    }
    HKEY key = nullptr;
    // The key written by SetUp must still open after DllUnregisterServer has reported success.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                            L"CLSID\\{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}\\InprocServer32", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Nothing but the four entry points leaves the module.
    EXPECT_EQ(GetProcAddress(module, "_ZN6tessel4asio17ActiveObjectCountEv"), nullptr);
    FreeLibrary(module);
}

TEST_F(ComServer, ServerLocksKeepTheModuleLoaded)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(CanUnloadNow(), S_OK) << "the class factory is not counted";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The two locks outlive the factory they were taken through: they belong to the module, not to
    // the object.
    EXPECT_EQ(factory->Release(), 0u);
    CoFreeUnusedLibraries();
    // S_FALSE proves two things: the module survived CoFreeUnusedLibraries, and the locks are what
    // holds it.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);

    // Another factory request can undo the locks taken earlier. After the first unlock one of the
    // two remains, so the module still refuses; after the second it agrees, although this factory
    // is still alive.
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_OK);
    factory->Release();
}

// An aggregating object: counts the references the inner driver object forwards to it.
class Outer final : public IUnknown
{
public:
    // Refuses every interface, so a query that the driver forwards here can be told from one it
    // answers itself.
    STDMETHODIMP QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    // Never deletes, because the object lives on the test's stack; the count is only there to be
    // read.
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    ULONG references = 1;
};

TEST_F(ComServer, TheFactoryCreatesAggregatedDriversOnlyForIUnknown)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    IUnknown* inner = reinterpret_cast<IUnknown*>(&inner);
    // An aggregated object may be asked only for IUnknown at creation, since the outer object
    // needs the inner one's non-delegating unknown to control its lifetime.
    EXPECT_EQ(factory->CreateInstance(&outer, CLSID_TesselAsioDriver, reinterpret_cast<void**>(&inner)),
              E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(CanUnloadNow(), S_OK) << "nothing was created";
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);

    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);

    // The inner object's driver interface forwards its reference counting to the aggregator.
    IAsio* driver = nullptr;
    ASSERT_EQ(inner->QueryInterface(CLSID_TesselAsioDriver, reinterpret_cast<void**>(&driver)), S_OK);
    // The query went through the inner unknown, but the reference it added was counted on the
    // outer object: 1 + 1 = 2.
    EXPECT_EQ(outer.references, 2u);
    void* unused = nullptr;
    EXPECT_EQ(driver->QueryInterface(IID_IUnknown, &unused), E_NOINTERFACE) << "answered by the outer object";
    // Takes the outer count back to 1 and leaves the inner object's own count alone, so the driver
    // lives on until inner is released.
    driver->Release();
    EXPECT_EQ(outer.references, 1u);

    // The aggregator's release of the non-delegating unknown destroys the driver object.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(CanUnloadNow(), S_OK);

    void* self = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Succeeds with the same pointer and a second reference, hence the answers 1 and then 0 from
    // the releases.
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &self), S_OK);
    EXPECT_EQ(self, factory);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
}

} // namespace
