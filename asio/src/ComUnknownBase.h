// The non-delegating unknown of an aggregatable COM object: its own reference count and the outer unknown to
// which the object's IUnknown slots forward (the aggregating object, or the object's own non-delegating
// unknown).
#pragma once

#include <unknwn.h>

#include <atomic>

namespace tessel::asio
{

class ComUnknownBase
{
public:
    explicit ComUnknownBase(IUnknown* outer);
    ComUnknownBase(const ComUnknownBase&) = delete;
    ComUnknownBase& operator=(const ComUnknownBase&) = delete;

    // IID_IUnknown answers the non-delegating unknown; everything else E_NOINTERFACE.
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** object);
    virtual ULONG NonDelegatingAddRef();
    // The last release destroys the object through its virtual destructor.
    virtual ULONG NonDelegatingRelease();
    virtual ~ComUnknownBase();

    // The IUnknown whose slots are the three non-delegating operations: what an aggregator holds.
    IUnknown* NonDelegatingUnknown() { return &inner_; }
    IUnknown* OuterUnknown() const { return outer_; }

private:
    class Inner final : public IUnknown
    {
    public:
        explicit Inner(ComUnknownBase& owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override
        {
            return owner_.NonDelegatingQueryInterface(riid, object);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return owner_.NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_.NonDelegatingRelease(); }

    private:
        ComUnknownBase& owner_;
    };

    Inner inner_{*this};
    std::atomic<LONG> references_{0};
    IUnknown* outer_;
};

} // namespace tessel::asio
