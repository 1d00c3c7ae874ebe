// The top of a parameter-module tree. IRootModule carries what both trees share (the engine's and the
// views', whose root is the main control): routing by id, changes and reads. LRootModule is the engine's
// root: the receiver of everything the device sends, the keeper of the parameter cache, and the way of the
// user's changes to the device. While no device answers it works offline, on the cache alone.
//
// Locks: the root lock (recursive) serialises OnParamValues (the communication worker), ChangeParamValue and
// QueryParamValue (the polling and user-interface threads). It is taken before the communication interface's
// call lock (the -4 echo comes back into OnParamValues on the same thread) and after its delivery lock (the
// worker). The engine's callback runs under it.
#pragma once

#include "Device.h"
#include "ParamCache.h"
#include "ParameterizedModule.h"

#include <DeviceCommunicationReceiver.h>
#include <LDeviceCommunicationInterface.h>

#include <foundation/Array.h>
#include <foundation/Mutex.h>

#include <atomic>

class IRootModule : public LParameterizedModule
{
public:
    // Stores the values and hands the first id and this root to the device.
    void SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                         std::uint32_t reserved) override;
    // The device's answer for the eleven ids; null otherwise.
    LParameterizedModule* FindParamModule(std::int32_t id) override;
    void OnDeviceConnected() override;
    void PassDownNotice() override;

    // Hands one changed value to the other side of the tree.
    virtual void SendParamValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value) = 0;
    // What reaches the device; null where the tree has none.
    virtual Vosk::RCPtr<LDeviceCommunicationInterface> GetCommunicationInterface() = 0;
    virtual Vosk::RCPtr<LParameterizedModule> GetPseudoParamModule(std::int32_t id);
    // No module of this product owns a module pseudo id: null.
    virtual LParameterizedModule* FindPseudoParamModule(std::int32_t id);
    // The owning module takes the value first, then the device is asked: its answer.
    virtual std::int32_t ChangeParamValue(const Vosk::ParamDescriptor& descriptor,
                                          const Vosk::Variant& value);
    // The owning module's value: 0, or E_FAIL with an empty value when no module owns the id.
    virtual std::int32_t QueryParamValue(const Vosk::ParamDescriptor& descriptor, Vosk::Variant& value);
    virtual Vosk::ConstRCPtr<IDevice> GetDevice() const;
    virtual Vosk::RCPtr<IDevice> GetDevice() = 0;

protected:
    IRootModule() : LParameterizedModule(0) {}
    ~IRootModule() override = default;
};

class LRootModule : public IRootModule, public DeviceCommunicationReceiver
{
public:
    // Receives the values the engine is to post: an array of records with the context given to Initialize.
    using EngineCallback = void (*)(void* context, const Vosk::Array<Vosk::ParamValue>& values);

    // A root with its device branch; offline until a connect succeeds.
    static Vosk::RCPtr<LRootModule> Create(bool offline);

    // Sets the tree's first id, fills the cache with the leaves' defaults and attaches this root to the
    // interface as its receiver. 0.
    Vosk::VOSKRESULT Initialize(EngineCallback callback, void* context, const Vosk::RCPtr<LParamCache>& cache,
                                const Vosk::RCPtr<LDeviceCommunicationInterface>& communication,
                                std::uint32_t firstParamID);
    // Disconnects the previous device and connects this one; after a success asks for every parameter and
    // the device property. The library's answer; a negative one leaves the root offline.
    std::int32_t ConnectDevice(const Vosk::Variant& device);
    // Switches result delivery off; returns after a delivery in progress. 0.
    std::int32_t DisableDelivery();
    bool IsOffline() const { return m_offline.load(); }

    // Under the root lock: offline, the cache alone; -4 is echoed by the interface (0 when it reports a
    // connection, else 1); otherwise the shared behaviour. A change the device refuses is undone in the
    // cache and the previous value sent on.
    std::int32_t ChangeParamValue(const Vosk::ParamDescriptor& descriptor,
                                  const Vosk::Variant& value) override;
    // Under the root lock: negative ids are the interface's; offline, the cache; otherwise the shared
    // behaviour.
    std::int32_t QueryParamValue(const Vosk::ParamDescriptor& descriptor, Vosk::Variant& value) override;
    // To the engine's callback.
    void SendParamValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value) override;
    Vosk::RCPtr<LDeviceCommunicationInterface> GetCommunicationInterface() override;
    using IRootModule::GetDevice;
    Vosk::RCPtr<IDevice> GetDevice() override;

    // The ends of the leaves' climbs: the cache.
    std::int32_t SetParamValueChild(const Vosk::ParamDescriptor& descriptor,
                                    const Vosk::Variant& value) override;
    void GetParamValue(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor) override;
    // -1 outside the cache; otherwise 0, after storing and sending on a value that is not empty and differs
    // from the cached one.
    std::int32_t SetCachedValue(const Vosk::ParamDescriptor& descriptor, const Vosk::Variant& value) override;
    // Empty outside the cache.
    void GetCachedValue(Vosk::Variant& value, const Vosk::ParamDescriptor& descriptor) override;

    Vosk::RCPtr<LParamCache> GetParamCache() const { return m_cache; }
    void CallEngineCallback(const Vosk::Array<Vosk::ParamValue>& values);
    // A new device branch in place of any previous one.
    virtual void CreateChildren();

    // Each element goes to the module that owns its id, from the device; what no module owns is sent on.
    // A connection report (-2 true) tells the tree first.
    Vosk::VOSKRESULT OnParamValues(const Vosk::Variant& values) override;
    Vosk::VOSKRESULT OnDeviceNotification(std::int32_t kind, const Vosk::Variant& device,
                                          const Vosk::Variant& data) override;

protected:
    explicit LRootModule(bool offline) : m_offline(offline) {}
    ~LRootModule() override;

private:
    // The cache index of an id; kDeviceParamCount or more outside the cache.
    std::uint32_t CacheIndex(std::int32_t id) const;
    void FillParamCacheDefaults();

    std::atomic<bool> m_offline;
    Vosk::RCPtr<LDevice> m_device;
    EngineCallback m_callback = nullptr;
    void* m_callbackContext = nullptr;
    Vosk::RCPtr<LDeviceCommunicationInterface> m_communication;
    Vosk::RCPtr<LParamCache> m_cache;
    Vosk::Mutex m_lock;
};
