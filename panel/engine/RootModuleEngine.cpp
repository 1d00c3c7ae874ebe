/*
 * Connects the views' notifications to the root module and the device, and keeps the connection
 * state right while devices come and go. A change request enters through Receive, passes the
 * connection check in SetParamValue and ends in the root module; values return through
 * OnParamValuesChanged, which posts them to the main center. The polling loop in Run works beside
 * this on its own thread and shares the state, the current device and the remote list under
 * m_lock. Initialize has to come first, because it creates the interface, the cache and the root
 * that the other paths use. On the way out the loop ends before result delivery is switched off.
 */
#include "RootModuleEngine.h"

#include "ParameterTable.h"

#include <app/FrameworkApp.h>
#include <foundation/Exception.h>
#include <foundation/Holders.h>

using Vosk::ConstRCPtr;
using Vosk::MutexLocker;
using Vosk::ParamDescriptor;
using Vosk::RCPtr;
using Vosk::Variant;
using Vosk::VOSK_E_FAIL;

namespace
{

constexpr DWORD kPollingPauseMilliseconds = 1500;
// The search blocks for up to this long, so it also paces the loop while discovery is on, and a
// stop request may have to wait for it.
constexpr std::int32_t kRemoteSearchMilliseconds = 1500;
// Waiting searches between two scans.
constexpr std::int32_t kSearchesPerScan = 8;
// One check is made per Sleep(1), so the wait for the loop gives up after roughly ten seconds or
// somewhat more. That has to stay well above one pause or one remote search of 1500 ms, during
// which the loop does not look at the stop flag.
constexpr int kPollingStopChecks = 10000;

// Copies the value into a new holder, so a posted notification keeps the value of its moment even
// if the state changes before it is read. T is deduced from the argument and decides the holder
// type the receiver has to cast to.
template <class T> RCPtr<Vosk::LRefCountedObject> Held(const T& value)
{
    const ConstRCPtr<Vosk::LHolder<T>> holder = Vosk::LHolder<T>::Create();
    *holder->Get() = value;
    return RCPtr<Vosk::LRefCountedObject>(const_cast<Vosk::LHolder<T>*>(holder.Get()));
}

} // namespace

// Runs the engine's loop for the threader. It holds the engine by a plain pointer: the engine's release
// waits for the loop to end, so the engine is never destroyed on its own polling thread.
class LRootModuleEngine::PollingWorker : public Vosk::LThreadWorker
{
public:
    explicit PollingWorker(LRootModuleEngine* engine) : m_engine(engine) {}

    std::int32_t Run(ConstRCPtr<Vosk::LRefCountedObject>& argument) override
    {
        return m_engine->Run(argument);
    }

private:
    LRootModuleEngine* m_engine;
};

RCPtr<LRootModuleEngine> LRootModuleEngine::Create()
{
    return RCPtr<LRootModuleEngine>(new LRootModuleEngine());
}

// No thread runs yet: m_stop starts out true and stays so until StartPolling clears it.
LRootModuleEngine::LRootModuleEngine()
    : m_pollingWorker(new PollingWorker(this)),
      m_threader(std::make_unique<Vosk::RetriggerableThreader>(L"RootModuleEngine polling"))
{
}

LRootModuleEngine::~LRootModuleEngine()
{
    // The loop uses everything below: it ends first.
    m_stop.store(true);
    m_threader.reset();
    if (m_root)
    {
        // The root's callback carries this engine as a plain pointer. Switching delivery off
        // returns after a delivery in progress, so none can reach the engine once its members go.
        m_root->DisableDelivery();
    }
}

// The loop is asked to end before the base class lets go of its references. The caller must not
// hold m_lock, since the loop may need it to finish its pass.
Vosk::VOSKRESULT LRootModuleEngine::ReleaseInternalReferences()
{
    WaitForPollingStop();
    return LNotificationClient::ReleaseInternalReferences();
}

Vosk::VOSKRESULT LRootModuleEngine::Initialize(std::uint32_t firstParamID)
{
    m_handler = Vosk::LNotificationHandler<LRootModuleEngine>::Create(this);
    if (!m_handler)
    {
        return VOSK_E_FAIL;
    }
    const Vosk::LFrameworkApp* application = Vosk::LFrameworkApp::GetInstance();
    if (application != nullptr)
    {
        // Without an application m_center stays null; Post then drops its notifications and Run
        // returns at once.
        m_center = application->GetMainNotificationCenter();
    }
    Vosk::ThrowIfFailed(m_handler->Register(&LRootModuleEngine::OnParamModuleChangeRequest,
                                            ConstRCPtr<Vosk::LNotificationDistributor>(m_center),
                                            L"NID_PARAM_MODULE_CHANGE_REQ", 0),
                        Vosk::RaiseSite{"LRootModuleEngine::Initialize",
                                        "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\RootModuleEngine",
                                        237});

    m_communication = LDeviceCommunicationInterface::Create();
    m_cache = LParamCache::Create(kDeviceParamCount);
    m_libraryMissing = false;
    Vosk::Array<Variant> devices;
    if (m_communication->Initialize() < 0)
    {
        m_libraryMissing = true;
    }
    else
    {
        m_communication->FindDevices(Vosk::Array<GUID>(), devices);
    }

    // A failed interface start makes the root offline, so reads are answered from the cache. The
    // root is still created, because the methods below rely on it.
    m_root = LRootModule::Create(m_libraryMissing);
    m_root->Initialize(&LRootModuleEngine::OnParamValuesChanged, this, m_cache, m_communication,
                       firstParamID);

    // From here on Receive hands requests to the handler. Setting it after the root is ready keeps
    // a request from reaching SetParamValue without one.
    m_initialized = true;
    Vosk::Array<ParamDescriptor> descriptors;
    descriptors.SetCount(static_cast<std::int32_t>(kDeviceParamCount));
    for (std::uint32_t index = 0; index < kDeviceParamCount; ++index)
    {
        // The ids run on without gaps from the root's first one: with a first id of 100, index 0
        // gives 100 and index 3 gives 103.
        descriptors.GetAt(static_cast<std::int32_t>(index)).id =
            static_cast<std::int32_t>(m_root->GetFirstParamID() + index);
    }
    // Posted before the connect, so the views have the cached defaults to show even when no device
    // follows.
    PostParamValues(descriptors);

    if (!m_libraryMissing && devices.GetCount() > 0)
    {
        ConnectDevice(devices.GetAt(0), false);
    }
    // Only a connected device reports its attached state; without one the window says that none is there.
    if (m_state.load() != DeviceConnected)
    {
        PostAttachedState(false);
    }
    return 0;
}

std::uint32_t LRootModuleEngine::GetFirstParamID() const
{
    return m_root ? m_root->GetFirstParamID() : 0;
}

std::int32_t LRootModuleEngine::GetParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    if (!m_root)
    {
        value.Clear();
        return VOSK_E_FAIL;
    }
    return m_root->QueryParamValue(descriptor, value);
}

std::int32_t LRootModuleEngine::SetParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // The state is taken afresh, so that the state refused in is the state reported: the device may have
    // come or gone since the polling loop last looked.
    UpdateConnectionState();
    if (m_state.load() != DeviceConnected)
    {
        // The view that asked shows the value already: it gets back the one in effect.
        if (m_root &&
            static_cast<std::uint32_t>(descriptor.id) - m_root->GetFirstParamID() < kDeviceParamCount)
        {
            // The unsigned subtraction in the test above checks both ends of the range at once.
            // With a first id of 100, id 102 gives 2 and is posted back if the count is larger
            // than that, while id 99 or a negative pseudo id wraps to a huge number and is left
            // out.
            Vosk::Array<ParamDescriptor> refused;
            refused.Add(descriptor);
            PostParamValues(refused);
        }
        return VOSK_E_FAIL;
    }
    const std::int32_t result = m_root->ChangeParamValue(descriptor, value);
    if (result < 0)
    {
        // A refusal may mean that the device has just gone, so the state is checked now instead of
        // on the loop's next pass.
        UpdateConnectionState();
    }
    return result;
}

// Answers 1 whatever becomes of the change. A parameter of another type is ignored, and with no
// device connected the view learns of the refusal from the value SetParamValue posts back.
std::int32_t LRootModuleEngine::OnParamModuleChangeRequest(const ConstRCPtr<Vosk::LNotificationDistributor>&,
                                                           const RCPtr<Vosk::LNotification>& notification)
{
    if (const auto request = RCPtr<Vosk::LParamDescriptorValuePair>::CastFrom(notification->GetParameter()))
    {
        SetParamValue(request->first, request->second);
    }
    return 1;
}

std::int32_t LRootModuleEngine::Receive(const ConstRCPtr<Vosk::LNotificationDistributor>& distributor,
                                        const RCPtr<Vosk::LNotification>& notification)
{
    if (m_initialized && m_handler)
    {
        return m_handler->Dispatch(distributor, notification);
    }
    return LNotificationClient::Receive(distributor, notification);
}

std::int32_t LRootModuleEngine::SetRemoteDiscovery(bool on)
{
    if (on == m_remoteDiscovery.load())
    {
        // Switching on again answers the first search, without searching again.
        return on ? m_firstSearchResult : 0;
    }
    // Stored before the calls below, because StopPollingIfIdle leaves the loop running while this
    // flag is on.
    m_remoteDiscovery.store(on);
    if (!on)
    {
        StopPollingIfIdle();
        return 0;
    }
    if (!m_firstSearchDone)
    {
        // Marked before the search and whatever its outcome, so a failure sticks: later attempts
        // to switch on get the same negative result without a new search.
        m_firstSearchDone = true;
        Vosk::Array<Variant> scratch;
        m_firstSearchResult =
            m_communication ? m_communication->WaitForRemoteDeviceChange(Vosk::Array<GUID>(), scratch, 0)
                            : VOSK_E_FAIL;
    }
    if (m_firstSearchResult < 0)
    {
        m_remoteDiscovery.store(false);
    }
    else
    {
        StartPolling();
    }
    return m_firstSearchResult;
}

// While discovery is on, the loop maintains the list and a copy is enough. Otherwise the list is
// emptied first, so a failed search leaves no stale entries, and the search runs outside the lock
// so that it does not hold up other users of the list.
std::int32_t LRootModuleEngine::GetDeviceList(Vosk::Array<Variant>& devices)
{
    if (!m_remoteDiscovery.load())
    {
        {
            MutexLocker guard(m_lock);
            m_devices.Clear();
        }
        Vosk::Array<Variant> refreshed;
        const std::int32_t result =
            m_communication ? m_communication->WaitForRemoteDeviceChange(Vosk::Array<GUID>(), refreshed, 0)
                            : VOSK_E_FAIL;
        if (result < 0)
        {
            return result;
        }
        MutexLocker guard(m_lock);
        m_devices = refreshed;
    }
    MutexLocker guard(m_lock);
    devices = m_devices;
    return 0;
}

// The device must not be a reference to m_currentDevice or m_rememberedDevice: DisconnectDevice
// clears both before the argument is used.
std::int32_t LRootModuleEngine::ConnectDevice(const Variant& device, bool keepPending)
{
    // While this is set, DisconnectDevice skips its own state update and idle check, and
    // StopPollingIfIdle does nothing. A switch of devices therefore does not stop the loop halfway
    // through.
    m_busyConnecting.store(true);
    DisconnectDevice();
    std::int32_t result = 0;
    bool startPolling = false;
    {
        MutexLocker guard(m_lock);
        result = m_root->ConnectDevice(device);
        const bool empty = device.GetType() == Vosk::VariantEmpty;
        if (result >= 0)
        {
            m_currentDevice = device;
            // Polling follows a successful connect if the device also reports itself ready.
            startPolling = !empty && IsDeviceReady(device);
        }
        else if (!keepPending)
        {
            m_currentDevice.Clear();
        }
        else if (!empty && IsDeviceReady(device))
        {
            m_connectPending = true;
            m_currentDevice = device;
            startPolling = true;
        }
    }
    // Outside the engine lock: a loop that is being stopped needs the lock to finish its pass.
    if (startPolling)
    {
        StartPolling();
    }
    // Cleared before the two calls below, as StopPollingIfIdle would otherwise return without
    // looking at the new state.
    m_busyConnecting.store(false);
    UpdateConnectionState();
    StopPollingIfIdle();
    return result;
}

// The identities are forgotten whatever the interface answers, so the next state update finds no
// current device and arrives at NoDevice even if the disconnect failed.
std::int32_t LRootModuleEngine::DisconnectDevice()
{
    std::int32_t result = 0;
    {
        MutexLocker guard(m_lock);
        m_connectPending = false;
        m_rememberedDevice.Clear();
        m_currentDevice.Clear();
        result = m_communication->DisconnectDevice();
    }
    if (!m_busyConnecting.load())
    {
        UpdateConnectionState();
        StopPollingIfIdle();
    }
    return result;
}

// Ready means that the info call succeeded and the ready byte of the block is not zero. An empty
// device is answered without asking the interface.
bool LRootModuleEngine::IsDeviceReady(const Variant& device)
{
    if (device.GetType() == Vosk::VariantEmpty || !m_communication)
    {
        return false;
    }
    std::uint8_t block[Vosk::kDeviceInfoBlockBytes] = {};
    return m_communication->GetDeviceInfo(device, block) >= 0 && block[Vosk::kDeviceInfoReadyOffset] != 0;
}

bool LRootModuleEngine::IsCurrentDeviceReady()
{
    MutexLocker guard(m_lock);
    return IsDeviceReady(m_currentDevice);
}

// Works the state out afresh, with the first matching case winning. When a connected device is
// unplugged and nothing is pending, the result falls to NoDevice and is posted once; the next pass
// gets NoDevice again and posts nothing. Storing and posting under the lock keeps the
// notifications in the order of the changes.
void LRootModuleEngine::UpdateConnectionState()
{
    MutexLocker guard(m_lock);
    const DeviceConnectionState previous = m_state.load();
    DeviceConnectionState state = NoDevice;
    // Only a device this engine connected counts.
    if (m_communication && m_currentDevice.GetType() != Vosk::VariantEmpty &&
        m_communication->IsDeviceConnected())
    {
        state = DeviceConnected;
    }
    else if (m_connectPending)
    {
        state = ConnectionPending;
    }
    else if (m_reconnect && IsDeviceReady(m_currentDevice))
    {
        if (previous == DeviceConnected)
        {
            m_rememberedDevice = m_currentDevice;
        }
        state = m_rememberedDevice.GetType() != Vosk::VariantEmpty ? DeviceRemembered : NoDevice;
    }
    if (state != previous)
    {
        m_state.store(state);
        PostConnectionState(state);
    }
}

// Runs on the polling thread, with the search outside the engine lock. The stop flag is read again
// after the search, because a stop may have been requested meanwhile. The StartPolling call inside
// ConnectDevice normally finds this very loop running and answers 1.
void LRootModuleEngine::ConnectFoundDevice()
{
    if (m_state.load() != NoDevice)
    {
        return;
    }
    // A device plugged in after the start: found and connected as the first one found at the start is.
    Vosk::Array<Variant> devices;
    if (m_communication->FindDevices(Vosk::Array<GUID>(), devices) >= 0 && devices.GetCount() > 0 &&
        !m_stop.load())
    {
        ConnectDevice(devices.GetAt(0), false);
    }
}

// A threader still counted as busy after its thread has finished is not polling.
bool LRootModuleEngine::IsPolling() const
{
    return m_threader->IsBusy() && !m_threader->GetThread().IsFinished();
}

// Answers 1 when the loop already runs, 0 when it was started and E_FAIL otherwise. A loop that
// was told to stop but has not ended is waited for first, so two loops never overlap.
std::int32_t LRootModuleEngine::StartPolling()
{
    if (IsPolling())
    {
        if (!m_stop.load())
        {
            return 1;
        }
        if (!WaitForPollingStop())
        {
            return VOSK_E_FAIL;
        }
    }
    // Cleared before the trigger, since Run tests the flag first and would otherwise leave
    // immediately.
    m_stop.store(false);
    if (m_threader->Trigger(m_pollingWorker, ConstRCPtr<Vosk::LRefCountedObject>(), THREAD_PRIORITY_NORMAL) <
        0)
    {
        m_stop.store(true);
        return VOSK_E_FAIL;
    }
    return 0;
}

// Requests the stop and waits for it; false means that the threader is still busy after the last
// check. Calling it with m_lock held could block the loop that it waits for.
bool LRootModuleEngine::WaitForPollingStop()
{
    if (!m_threader->IsBusy())
    {
        return true;
    }
    m_stop.store(true);
    for (int check = 0; check < kPollingStopChecks && m_threader->IsBusy(); ++check)
    {
        Sleep(1);
    }
    return !m_threader->IsBusy();
}

// Sets the flag without waiting, so the loop's own thread can call it too. With discovery off, the
// loop ends when there is no device or when the connected one no longer reports ready; a pending
// connection keeps it alive.
void LRootModuleEngine::StopPollingIfIdle()
{
    if (!IsPolling() || m_stop.load() || m_remoteDiscovery.load() || m_busyConnecting.load())
    {
        return;
    }
    const DeviceConnectionState state = m_state.load();
    if (state == NoDevice || (state == DeviceConnected && !IsCurrentDeviceReady()))
    {
        m_stop.store(true);
    }
}

std::int32_t LRootModuleEngine::Run(ConstRCPtr<Vosk::LRefCountedObject>&)
{
    // This reference keeps the center alive for as long as the loop runs.
    const RCPtr<Vosk::LNotificationCenter> center = m_center;
    if (!center)
    {
        return 0;
    }
    std::int32_t searches = 0;
    bool repeatScan = false;
    Vosk::Array<Variant> scratch;
    while (!m_stop.load())
    {
        bool ready = false;
        {
            MutexLocker guard(m_lock);
            ready = IsDeviceReady(m_currentDevice);
        }
        // Every pass, so that the state follows a device that left as well as one that came back.
        UpdateConnectionState();
        if (ready)
        {
            MutexLocker guard(m_lock);
            const DeviceConnectionState state = m_state.load();
            // With no device or a connected one this stays empty, so no connect is tried here.
            const Variant taken = state == ConnectionPending  ? m_currentDevice
                                  : state == DeviceRemembered ? m_rememberedDevice
                                                              : Variant();
            if (taken.GetType() != Vosk::VariantEmpty && m_root->ConnectDevice(taken) >= 0)
            {
                if (state == DeviceRemembered)
                {
                    m_rememberedDevice.Clear();
                }
                else
                {
                    m_connectPending = false;
                }
                m_state.store(DeviceConnected);
                PostConnectionState(DeviceConnected);
            }
        }
        ConnectFoundDevice();

        if (!m_remoteDiscovery.load())
        {
            Sleep(kPollingPauseMilliseconds);
            continue;
        }
        // With discovery on, eight passes search and the ninth scans, after which the count starts
        // again. A scan that answers 1 makes the next pass scan again instead of searching.
        if (!repeatScan && searches < kSearchesPerScan)
        {
            ++searches;
            {
                // The search gets a copy, so the lock is free during the wait and GetDeviceList
                // can still read the list.
                MutexLocker guard(m_lock);
                scratch = m_devices;
            }
            const std::int32_t result = m_communication->WaitForRemoteDeviceChange(
                Vosk::Array<GUID>(), scratch, kRemoteSearchMilliseconds);
            // Results other than 0 leave the list as it is, and so does a stop requested during
            // the search.
            if (!m_stop.load() && result == 0)
            {
                MutexLocker guard(m_lock);
                m_devices = scratch;
                PostDeviceCount(m_devices.GetCount());
            }
            continue;
        }
        searches = 0;
        scratch.Clear();
        const std::int32_t result = m_communication->ScanRemoteDevices(Vosk::Array<GUID>(), scratch);
        if (m_stop.load())
        {
            continue;
        }
        if (result >= 0)
        {
            repeatScan = result == 1;
            MutexLocker guard(m_lock);
            // A scan starts from an empty list and returns a complete one, so an unchanged list is
            // recognised here and not announced again.
            if (!scratch.Equals(m_devices))
            {
                m_devices = scratch;
                PostDeviceCount(m_devices.GetCount());
            }
        }
        Sleep(kPollingPauseMilliseconds);
    }
    return 0;
}

// May run on the communication worker under the root lock. It must not take the engine lock, which
// comes before the root lock in the locking order, so it just posts. Two values give two pair
// notifications, three give a single list, and an empty array gives none.
void LRootModuleEngine::OnParamValuesChanged(void* context, const Vosk::Array<Vosk::ParamValue>& values)
{
    auto* engine = static_cast<LRootModuleEngine*>(context);
    const std::int32_t count = values.GetCount();
    if (count > 2)
    {
        Vosk::ParamValues list;
        list.SetFromArray(values.GetData(), static_cast<std::size_t>(count));
        engine->Post(L"NID_PARAM_MODULE_STATE_CHANGE",
                     RCPtr<Vosk::LRefCountedObject>(
                         new Vosk::LWrapper<Vosk::ParamValues, Vosk::LRefCountedObject>(list)));
        return;
    }
    for (std::int32_t i = 0; i < count; ++i)
    {
        const Vosk::ParamValue& record = values.GetAt(i);
        ParamDescriptor descriptor;
        descriptor.id = record.id;
        descriptor.qualifier = record.qualifier;
        engine->Post(
            L"NID_PARAM_MODULE_STATE_CHANGE",
            RCPtr<Vosk::LRefCountedObject>(new Vosk::LParamDescriptorValuePair(descriptor, record.value)));
    }
}

// Reads each value back through the root, so the views get what is in effect and not what was
// asked for. Ids and qualifiers are kept in the order given.
void LRootModuleEngine::PostParamValues(const Vosk::Array<ParamDescriptor>& descriptors)
{
    Vosk::Array<Vosk::ParamValue> values;
    values.SetCount(descriptors.GetCount());
    for (std::int32_t i = 0; i < descriptors.GetCount(); ++i)
    {
        Vosk::ParamValue& record = values.GetAt(i);
        record.id = descriptors.GetAt(i).id;
        record.qualifier = descriptors.GetAt(i).qualifier;
        m_root->QueryParamValue(descriptors.GetAt(i), record.value);
    }
    OnParamValuesChanged(this, values);
}

void LRootModuleEngine::Post(const wchar_t* name, const RCPtr<Vosk::LRefCountedObject>& parameter)
{
    if (m_center)
    {
        m_center->Post(Vosk::LNotification::Create(name, parameter));
    }
}

// Sent as a single record through the usual value path, so it reaches the views in the same form
// as any other single parameter value.
void LRootModuleEngine::PostAttachedState(bool attached)
{
    Vosk::ParamValue record;
    record.id = PseudoParamConnected;
    record.value.SetBool(attached);
    Vosk::Array<Vosk::ParamValue> values;
    values.Add(record);
    OnParamValuesChanged(this, values);
}

void LRootModuleEngine::PostConnectionState(DeviceConnectionState state)
{
    Post(L"NID_DEVICE_CONNECTION_STATE_CHANGE", Held(state));
}

void LRootModuleEngine::PostDeviceCount(std::int32_t count)
{
    // The cast decides the holder type: passing the signed count would create an LHolder of
    // another type than the one receivers of this notification expect.
    Post(L"NID_REMOTE_DEVICE_LIST_CHANGE", Held(static_cast<unsigned int>(count)));
}
