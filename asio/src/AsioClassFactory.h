// The class factory of the driver's one class, and the class table that DllGetClassObject searches.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace tessel::asio
{

// Creates an object for an outer unknown (or none) and answers its non-delegating unknown, or null when out
// of memory.
using ComObjectCreator = IUnknown* (*)(IUnknown* outer);

struct ComClassEntry
{
    const CLSID* clsid;
    ComObjectCreator create;
};

// The entry for a class identifier, or null.
const ComClassEntry* FindComClass(REFCLSID clsid);

class AsioClassFactory final : public IClassFactory
{
public:
    explicit AsioClassFactory(const ComClassEntry& entry) : entry_(entry) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ~AsioClassFactory() = default;

    // Hosts may hand the factory between threads, so the count is atomic.
    std::atomic<ULONG> references_{0};
    const ComClassEntry& entry_;
};

} // namespace tessel::asio
