// The four exports of the driver's in-process server.
#include "AsioClassFactory.h"
#include "ComModule.h"

#include <new>

using tessel::asio::AsioClassFactory;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    const tessel::asio::ComClassEntry* entry = tessel::asio::FindComClass(rclsid);
    if (entry == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) AsioClassFactory(*entry);
    if (factory == nullptr)
        return E_OUTOFMEMORY;
    factory->AddRef();
    *ppv = static_cast<IClassFactory*>(factory);
    return S_OK;
}

STDAPI DllCanUnloadNow()
{
    return tessel::asio::ServerLockCount() > 0 || tessel::asio::ActiveObjectCount() != 0 ||
                   tessel::asio::ModuleThreadCount() != 0
               ? S_FALSE
               : S_OK;
}

// The installer package writes the COM class and the ASIO driver list; the server itself changes nothing.
STDAPI DllRegisterServer()
{
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return S_OK;
}
