// A tiny in-process COM server for the activation tests: one class whose objects count calls. It defines the
// class and interface identifiers that its header declares.
#include <initguid.h>

#include <objbase.h>

#include <atomic>
#include <new>

#include "ComServer.h"

namespace
{

std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

// IUnknown of an object with one interface, deleted on its last release.
template <class Interface, const IID& kInterfaceId> class UnknownOf : public Interface
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, kInterfaceId))
        {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~UnknownOf() = default;

private:
    std::atomic<ULONG> references_{0};
};

// A new object handed out through the interface asked for; it is gone again when that fails.
template <class Object> HRESULT CreateAndQuery(REFIID riid, void** object)
{
    auto* created = new (std::nothrow) Object;
    if (created == nullptr)
        return E_OUTOFMEMORY;
    created->AddRef();
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
}

class Counter final : public UnknownOf<ITesselCounter, IID_ITesselCounter>
{
public:
    Counter() { ++g_objects; }
    ~Counter() override { --g_objects; }

    STDMETHODIMP_(LONG) Increment() override { return ++value_; }
    STDMETHODIMP_(LONG) LiveObjects() override { return g_objects; }

private:
    LONG value_ = 0;
};

class Factory final : public UnknownOf<IClassFactory, IID_IClassFactory>
{
public:
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        return CreateAndQuery<Counter>(riid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
};

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(rclsid, CLSID_TesselCounter))
        return CLASS_E_CLASSNOTAVAILABLE;
    return CreateAndQuery<Factory>(riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
