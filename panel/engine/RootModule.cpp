/*
 * Routes parameter values between the views, the modules, the cache and the device. A change goes
 * to the leaf that owns the id, climbs back to the root, which caches it and tells the callback,
 * and is then sent to the device; offline it ends at the cache. Values from the device arrive in
 * OnParamValues and take the same way through the leaf. Initialize must run before ConnectDevice,
 * as it supplies the cache and the communication interface. The public operations hold m_lock
 * while they call others that take it again, so it has to be a recursive mutex.
 */
#include "RootModule.h"

#include "ParameterTable.h"

using Vosk::MutexLocker;
using Vosk::ParamDescriptor;
using Vosk::Variant;
using Vosk::VOSK_E_FAIL;

namespace
{

// Without a qualifier the descriptor addresses a whole entry. The id is a tree id or a cache
// index, depending on who receives it.
ParamDescriptor Descriptor(std::int32_t id, const Variant& qualifier = Variant())
{
    ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.qualifier = qualifier;
    return descriptor;
}

} // namespace

void IRootModule::SetFirstParamID(LParameterizedModule* parent, std::uint32_t firstParamID,
                                  std::uint32_t reserved)
{
    // The root's own values come first, because the leaves check their first ids against the
    // root's and must find the new one there.
    LParameterizedModule::SetFirstParamID(parent, firstParamID, reserved);
    if (const Vosk::RCPtr<IDevice> device = GetDevice())
    {
        device->SetFirstParamID(this, firstParamID, 0);
    }
}

LParameterizedModule* IRootModule::FindParamModule(std::int32_t id)
{
    // One unsigned comparison covers both ends. With a first id of 100, id 110 gives 10 and
    // passes, 111 gives 11 and fails, and 99 wraps to 4294967295 and fails too.
    if (static_cast<std::uint32_t>(id) - GetFirstParamID() >= kDeviceParamCount)
    {
        return nullptr;
    }
    const Vosk::RCPtr<IDevice> device = GetDevice();
    return device ? device->FindParamModule(id) : nullptr;
}

void IRootModule::OnDeviceConnected()
{
    if (const Vosk::RCPtr<IDevice> device = GetDevice())
    {
        device->OnDeviceConnected();
    }
}

void IRootModule::PassDownNotice()
{
    if (const Vosk::RCPtr<IDevice> device = GetDevice())
    {
        device->PassDownNotice();
    }
}

Vosk::RCPtr<LParameterizedModule> IRootModule::GetPseudoParamModule(std::int32_t id)
{
    return Vosk::RCPtr<LParameterizedModule>(FindPseudoParamModule(id));
}

// A subclass that claims pseudo ids overrides this. While it returns null, ChangeParamValue skips
// the module step and OnParamValues gives such values straight to the callback.
LParameterizedModule* IRootModule::FindPseudoParamModule(std::int32_t)
{
    return nullptr;
}

std::int32_t IRootModule::ChangeParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    const Vosk::RCPtr<LDeviceCommunicationInterface> communication = GetCommunicationInterface();
    // Other negative ids have no module and go to the device only.
    if (descriptor.id >= 0 || IsModulePseudoParam(descriptor.id))
    {
        const Vosk::RCPtr<LParameterizedModule> module =
            descriptor.id >= 0 ? GetParamModule(descriptor.id) : GetPseudoParamModule(descriptor.id);
        if (module)
        {
            // The module's answer is dropped, so a leaf's refusal does not keep the request from
            // the device, whose result is the one returned.
            module->SetParamValueLocal(descriptor, value, false);
        }
    }
    return communication ? communication->SetParamValue(descriptor, value) : VOSK_E_FAIL;
}

std::int32_t IRootModule::QueryParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    const Vosk::RCPtr<LParameterizedModule> module = GetParamModule(descriptor.id);
    if (!module)
    {
        value.Clear();
        return VOSK_E_FAIL;
    }
    // The leaf passes the query up to the root's GetParamValue, so in LRootModule the answer comes
    // from the cache and the device is not asked.
    module->GetParamValueLocal(value, descriptor);
    return 0;
}

Vosk::ConstRCPtr<IDevice> IRootModule::GetDevice() const
{
    return const_cast<IRootModule*>(this)->GetDevice();
}

Vosk::RCPtr<LRootModule> LRootModule::Create(bool offline)
{
    const Vosk::RCPtr<LRootModule> root(new LRootModule(offline));
    root->CreateChildren();
    return root;
}

LRootModule::~LRootModule()
{
    // A root that was never initialised has no interface and nothing to undo.
    if (m_communication)
    {
        m_communication->SetDeliveryEnabled(false);
        m_communication->DisconnectDevice();
        // The interface may outlive this root; it must not call it again.
        m_communication->SetReceiver(nullptr);
    }
}

// Both cache and communication must be non-null, since they are used here unconditionally.
Vosk::VOSKRESULT LRootModule::Initialize(EngineCallback callback, void* context,
                                         const Vosk::RCPtr<LParamCache>& cache,
                                         const Vosk::RCPtr<LDeviceCommunicationInterface>& communication,
                                         std::uint32_t firstParamID)
{
    {
        MutexLocker guard(m_lock);
        m_callback = callback;
        m_callbackContext = context;
        m_cache = cache;
        m_communication = communication;
        SetFirstParamID(nullptr, firstParamID, 0);
        // Needs the first id and the cache set above: the ids to ask for are computed from the
        // one, the defaults are written to the other.
        FillParamCacheDefaults();
        m_cache->OnDefaultsFilled(true);
    }
    // Attached only now, so that arriving values find the ids assigned and the cache filled. The
    // lock is already released, so a delivery on another thread need not wait for the rest of this
    // call.
    m_communication->SetReceiver(this);
    m_communication->SetDeliveryEnabled(true);
    m_communication->OnReceiverAttached();
    return 0;
}

void LRootModule::FillParamCacheDefaults()
{
    for (std::uint32_t index = 0; index < kDeviceParamCount; ++index)
    {
        // The module is asked by id, but the cache is written by index: with a first id of 100,
        // the default of id 104 goes to entry 4. An id without a module leaves its entry empty.
        const auto id = static_cast<std::int32_t>(GetFirstParamID() + index);
        Variant value;
        if (LParameterizedModule* module = FindParamModule(id))
        {
            module->GetParamValueDefault(value, id);
        }
        m_cache->SetValue(Descriptor(static_cast<std::int32_t>(index)), value, false);
    }
}

std::int32_t LRootModule::ConnectDevice(const Variant& device)
{
    m_communication->DisconnectDevice();
    const std::int32_t result = m_communication->ConnectDevice(device);
    if (result < 0)
    {
        // From here on changes and queries are served from the cache until a later connect
        // succeeds.
        m_offline.store(true);
        return result;
    }
    m_offline.store(false);
    // First id and count: one range covers the whole tree, ids 100 to 110 when it starts at 100.
    const Vosk::ParamRange range{static_cast<std::int32_t>(GetFirstParamID()),
                                 static_cast<std::int32_t>(kDeviceParamCount)};
    Vosk::ParamRanges ranges;
    ranges.SetFromArray(&range, 1);
    m_communication->RequestParamRanges(ranges);
    m_communication->RequestParamValue(Descriptor(PseudoParamDeviceProperty));
    return result;
}

std::int32_t LRootModule::DisableDelivery()
{
    if (m_communication)
    {
        m_communication->SetDeliveryEnabled(false);
    }
    return 0;
}

std::int32_t LRootModule::ChangeParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    MutexLocker guard(m_lock);
    // Tested before the offline flag, so the echo is also available offline. It touches neither
    // module nor cache.
    if (descriptor.id == PseudoParamLocalEcho)
    {
        if (!m_communication)
        {
            return VOSK_E_FAIL;
        }
        return m_communication->EchoLocalValue(value.ToInt64()) ? 0 : 1;
    }
    if (m_offline.load())
    {
        // Offline the value skips the leaf, and with it the leaf's own checks, and goes directly
        // to the cache and the callback.
        return SetCachedValue(descriptor, value);
    }
    const std::uint32_t index = CacheIndex(descriptor.id);
    Variant previous;
    if (index < kDeviceParamCount)
    {
        // Read without the qualifier, so undoing a qualified change restores the whole entry and
        // not just one item.
        m_cache->GetValue(Descriptor(static_cast<std::int32_t>(index)), previous);
    }
    const std::int32_t result = IRootModule::ChangeParamValue(descriptor, value);
    // The cache and the views took the value before the device was asked; a refusal puts back what the
    // device has.
    if (result < 0 && index < kDeviceParamCount &&
        m_cache->SetValue(Descriptor(static_cast<std::int32_t>(index)), previous, true) == 0)
    {
        // Reached only if SetValue really changed the entry back. The value is read again with the
        // caller's qualifier, so the views get the item they know.
        Variant restored;
        GetCachedValue(restored, descriptor);
        SendParamValue(descriptor, restored);
    }
    return result;
}

std::int32_t LRootModule::QueryParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    MutexLocker guard(m_lock);
    if (descriptor.id < 0)
    {
        if (!m_communication)
        {
            value.Clear();
            return VOSK_E_FAIL;
        }
        return m_communication->GetParamValue(descriptor, value);
    }
    if (m_offline.load())
    {
        // An id outside the tree gives an empty value with result 0 here; online the same id gives
        // VOSK_E_FAIL.
        GetCachedValue(value, descriptor);
        return 0;
    }
    return IRootModule::QueryParamValue(descriptor, value);
}

void LRootModule::SendParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    Vosk::ParamValue record;
    record.id = descriptor.id;
    record.qualifier = descriptor.qualifier;
    record.value = value;
    Vosk::Array<Vosk::ParamValue> values;
    values.Add(record);
    CallEngineCallback(values);
}

void LRootModule::CallEngineCallback(const Vosk::Array<Vosk::ParamValue>& values)
{
    // Callers in this class hold m_lock at this point, so the callback must not wait for another
    // thread that needs this root.
    if (m_callback != nullptr)
    {
        m_callback(m_callbackContext, values);
    }
}

Vosk::RCPtr<LDeviceCommunicationInterface> LRootModule::GetCommunicationInterface()
{
    return m_communication;
}

Vosk::RCPtr<IDevice> LRootModule::GetDevice()
{
    return m_device;
}

void LRootModule::CreateChildren()
{
    m_device = LDevice::Create();
}

std::int32_t LRootModule::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    return SetCachedValue(descriptor, value);
}

void LRootModule::GetParamValue(Variant& value, const ParamDescriptor& descriptor)
{
    GetCachedValue(value, descriptor);
}

std::uint32_t LRootModule::CacheIndex(std::int32_t id) const
{
    return static_cast<std::uint32_t>(id) - GetFirstParamID();
}

std::int32_t LRootModule::SetCachedValue(const ParamDescriptor& descriptor, const Variant& value)
{
    MutexLocker guard(m_lock);
    const std::uint32_t index = CacheIndex(descriptor.id);
    if (index >= kDeviceParamCount || !m_cache)
    {
        return -1;
    }
    const ParamDescriptor entry = Descriptor(static_cast<std::int32_t>(index), descriptor.qualifier);
    Variant cached;
    m_cache->GetValue(entry, cached);
    // An empty value is ignored with result 0, so an entry cannot be emptied this way. An equal
    // value is not sent either, which ends the round when a view returns what it was just told.
    if (value.GetType() != Vosk::VariantEmpty && !value.Equals(cached))
    {
        // The cache takes the index, the callback the original descriptor with the tree's id.
        m_cache->SetValue(entry, value, true);
        SendParamValue(descriptor, value);
    }
    return 0;
}

void LRootModule::GetCachedValue(Variant& value, const ParamDescriptor& descriptor)
{
    MutexLocker guard(m_lock);
    const std::uint32_t index = CacheIndex(descriptor.id);
    // The cache is null until Initialize, and a query before that gives an empty value.
    if (index >= kDeviceParamCount || !m_cache ||
        m_cache->GetValue(Descriptor(static_cast<std::int32_t>(index), descriptor.qualifier), value) < 0)
    {
        value.Clear();
    }
}

Vosk::VOSKRESULT LRootModule::OnParamValues(const Variant& values)
{
    MutexLocker guard(m_lock);
    const Vosk::ParamValues list(values);
    // Anything but a list counts as no items, and the call still returns 0.
    const std::int32_t count = list.GetType() == Vosk::VariantList ? list.GetListCount() : 0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        Variant value;
        std::int32_t id = -1;
        Variant qualifier;
        if (list.GetItem(i, value, id, qualifier) < 0)
        {
            // An unreadable item is not skipped: it goes on as an empty value under id -1, finds
            // no module and reaches the callback.
            id = -1;
            value.Clear();
            qualifier.Clear();
        }
        LParameterizedModule* module = nullptr;
        if (id >= 0)
        {
            module = FindParamModule(id);
        }
        else if (IsModulePseudoParam(id))
        {
            module = FindPseudoParamModule(id);
        }
        else if (id == PseudoParamConnected && value.ToBool())
        {
            // The modules hear of the connection first. No module is chosen, so the callback
            // receives the value as well.
            OnDeviceConnected();
        }
        if (module != nullptr)
        {
            // The leaf sends the value back up to SetParamValueChild, so the callback hears of it
            // only if it differs from the cached one.
            module->SetParamValueLocal(Descriptor(id, qualifier), value, true);
        }
        else
        {
            // No cache stands in this path, so a repeated value is sent again.
            SendParamValue(Descriptor(id), value);
        }
    }
    return 0;
}

Vosk::VOSKRESULT LRootModule::OnDeviceNotification(std::int32_t, const Variant&, const Variant&)
{
    return VOSK_E_FAIL;
}
