/*
 * Keeps the reference count and identity of an aggregatable COM object, with outer_ pointing at
 * the aggregator or, when none is given, at the object's own inner unknown.
 */
#include "ComUnknownBase.h"

#include "ComModule.h"

namespace tessel::asio
{

ComUnknownBase::ComUnknownBase(IUnknown* outer) : outer_(outer != nullptr ? outer : &inner_)
{
    CountActiveObject();
}

ComUnknownBase::~ComUnknownBase()
{
    UncountActiveObject();
}

HRESULT ComUnknownBase::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown))
    {
        *object = NonDelegatingUnknown();
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The count starts at zero, not one, so the creator has to take the first reference itself before
// a release can bring the count back to zero and delete the object.
ULONG ComUnknownBase::NonDelegatingAddRef()
{
    const LONG count = ++references_;
    return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG ComUnknownBase::NonDelegatingRelease()
{
    const LONG count = --references_;
    if (count == 0)
    {
        // Releases issued while the object tears itself down must not delete it a second time.
        references_ = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count > 1 ? count : 1);
}

} // namespace tessel::asio
