/*
 * Looks up a class identifier in a one-entry table and makes driver objects through the creator of
 * the entry found. A factory keeps a reference to its entry, so the static table must outlive it.
 */
#include "AsioClassFactory.h"

#include "AsioComObject.h"
#include "ComModule.h"

#include <AsioDriverInterface.h>

namespace tessel::asio
{

namespace
{
const ComClassEntry g_classes[] = {{&CLSID_TesselAsioDriver, &AsioComObject::CreateInstance}};
} // namespace

const ComClassEntry* FindComClass(REFCLSID clsid)
{
    for (const ComClassEntry& entry : g_classes)
    {
        if (IsEqualGUID(clsid, *entry.clsid))
            return &entry;
    }
    return nullptr;
}

HRESULT AsioClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory))
    {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG AsioClassFactory::AddRef()
{
    return ++references_;
}

ULONG AsioClassFactory::Release()
{
    // The count is kept in a local because the object may be gone by the return.
    const ULONG count = --references_;
    if (count == 0)
        delete this;
    return count;
}

HRESULT AsioClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // COM lets an outer object ask only for IUnknown: it needs the inner non-delegating unknown to
    // control the inner object's lifetime, while other interfaces would delegate back to the outer
    // one.
    if (outer != nullptr && !IsEqualGUID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    IUnknown* created = entry_.create(outer);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    // The query decides; a failed one leaves the new object with no reference, which destroys it.
    created->AddRef();
    const HRESULT result = created->QueryInterface(riid, object);
    created->Release();
    return result;
}

HRESULT AsioClassFactory::LockServer(BOOL lock)
{
    AddServerLock(lock != FALSE);
    return S_OK;
}

} // namespace tessel::asio
