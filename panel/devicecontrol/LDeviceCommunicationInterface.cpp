/*
 * Forwards device operations to the client wrapper, each on a copy of the stored identity taken
 * under a short lock, so that the library is called without it. Until Initialize has made the
 * client, operations fail or answer from local values. Results travel the other way:
 * OnDeviceResults queues them and sets an event, the threader runs the worker, and
 * DeliverQueuedResults hands them to the receiver while delivery is on. The threader refers back
 * to the interface, so ReleaseInternalReferences has to break that cycle before the destructor can
 * stop delivery, disconnect and drop the client.
 */
#include "LDeviceCommunicationInterface.h"

#include <foundation/RegistryKey.h>
#include <foundation/StringT.h>

#include <new>

using Vosk::ConstRCPtr;
using Vosk::MutexLocker;
using Vosk::RCPtr;
using Vosk::Variant;
using Vosk::VOSK_E_FAIL;
using Vosk::VOSKRESULT;
using WideString = Vosk::StringT<wchar_t, char>;

namespace
{

constexpr wchar_t kDriversKey[] = L"Software\\Dunmere\\Audio\\Drivers";
constexpr wchar_t kDriverSettingsSubKey[] = L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}";
constexpr std::int32_t kResultQueueSlots = 256;
constexpr std::int32_t kRemotePollMilliseconds = 250;

// The local answers' texts, by device index.
struct DeviceNames
{
    const wchar_t* maker;
    const wchar_t* product;
};
// Indexed with what GetDeviceIndex gives, without a range check: an override that answers another
// index needs a row here.
constexpr DeviceNames kDeviceNames[] = {{L"Veltra", L"Corvid Tessel"}};

void SetNarrowText(Variant& value, const wchar_t* text)
{
    value.SetNarrowString(WideString(text).ToUTF8().GetChars());
}

// "SoftwarePath\DeviceInterfaceLib" from the driver's settings key in the program's own registry view;
// empty when the key or a value is missing.
WideString LibraryPathFromRegistry()
{
    const ConstRCPtr<Vosk::LRegistryKey> drivers =
        Vosk::LRegistryKey::Create(Vosk::LRegistryKey::LocalMachine, kDriversKey, false);
    const ConstRCPtr<Vosk::LRegistryKey> settings = drivers->OpenSubKey(kDriverSettingsSubKey);
    if (!settings)
    {
        // Initialize turns the empty path into a null one, which makes the wrapper look beside the
        // program.
        return WideString();
    }
    Variant folder;
    Variant file;
    // A value that can be read but holds no wide text counts as missing too. Without the two null
    // tests a null pointer would reach the WideString constructor below.
    if (settings->GetValue(L"SoftwarePath", folder) != 0 ||
        settings->GetValue(L"DeviceInterfaceLib", file) != 0 || folder.GetString() == nullptr ||
        file.GetString() == nullptr)
    {
        return WideString();
    }
    return WideString(folder.GetString()) + L"\\" + WideString(file.GetString());
}

// The elements of a search result, or none when it is no list.
void CopyListElements(const Variant& list, Vosk::Array<Variant>& devices)
{
    devices.Clear();
    // The type is asked first, so a result that is no list counts as zero elements and leaves the
    // array empty.
    const std::int32_t count = list.GetType() == Vosk::VariantList ? list.GetListCount() : 0;
    devices.SetCount(count);
    for (std::int32_t i = 0; i < count; ++i)
    {
        list.GetListItem(i, devices.GetAt(i));
    }
}

// With no ids the library gets a null pointer and a count of 0, and no data pointer is taken from
// an empty array.
const GUID* IdData(const Vosk::Array<GUID>& ids)
{
    return ids.GetCount() == 0 ? nullptr : ids.GetData();
}

} // namespace

// The order of the members matters: the queue is given the address of queueLock, so the lock must
// be declared before it, to be built earlier and destroyed later.
struct LDeviceCommunicationInterface::Record
{
    Record() : queue(&queueLock, kResultQueueSlots) {}

    Vosk::Mutex callLock;
    std::unique_ptr<Vosk::DeviceControlClientInterface> client;
    Variant storedDevice;
    // Written by the owner, read by the worker and the library's thread.
    std::atomic<DeviceCommunicationReceiver*> receiver{nullptr};
    // Starts off, so results that arrive before SetDeliveryEnabled(true) are taken from the queue
    // and dropped.
    std::atomic<bool> deliveryEnabled{false};
    Vosk::Mutex queueLock;
    Vosk::RCPtrQueue<ResultQueueItem, kResultQueueSlots> queue;
    // Separate from queueLock so that the library's thread can go on queueing while the receiver
    // is busy with a result.
    Vosk::Mutex deliveryLock;
    ConstRCPtr<Vosk::LEvent> wakeUp;
    RCPtr<LDeviceCommunicationThreadWorker> worker;
    ConstRCPtr<Vosk::LEventGatedThreader> threader;
};

// The argument is the interface that the constructor gave to the threader. LRefCountedObject is a
// virtual base, from which static_cast cannot go down to the derived class, hence the
// dynamic_cast; an object of another type gives null and the run does nothing.
std::int32_t LDeviceCommunicationThreadWorker::Run(ConstRCPtr<Vosk::LRefCountedObject>& argument)
{
    // No counted reference of its own: the threader's argument keeps the interface alive while this runs, and
    // a reference taken here could make the worker's thread the one that releases the interface last, which
    // would then wait for that very thread.
    auto* owner =
        dynamic_cast<LDeviceCommunicationInterface*>(const_cast<Vosk::LRefCountedObject*>(argument.Get()));
    if (owner != nullptr)
    {
        owner->DeliverQueuedResults();
    }
    return 0;
}

RCPtr<LDeviceCommunicationInterface> LDeviceCommunicationInterface::Create()
{
    return RCPtr<LDeviceCommunicationInterface>(new LDeviceCommunicationInterface());
}

LDeviceCommunicationInterface::LDeviceCommunicationInterface() : m_record(std::make_unique<Record>())
{
    // Worker and event come first because the threader is given both when it is created.
    m_record->worker = RCPtr<LDeviceCommunicationThreadWorker>(new LDeviceCommunicationThreadWorker());
    m_record->wakeUp = Vosk::LEvent::Create();
    // The threader's argument is a reference back to this interface: counted as internal, so that the
    // owner's last release breaks the cycle (ReleaseInternalReferences).
    m_record->threader = Vosk::LEventGatedThreader::Create(m_record->wakeUp, m_record->worker,
                                                           ConstRCPtr<Vosk::LRefCountedObject>(this), 0);
    // Paired with the -1 in ReleaseInternalReferences: one count for one threader.
    AdjustInternalReferences(1);
}

LDeviceCommunicationInterface::~LDeviceCommunicationInterface()
{
    // First of all, so that no receiver call is running or can start from the worker while the
    // rest is taken down.
    SetDeliveryEnabled(false);
    if (m_record->client)
    {
        const Variant device = StoredDevice();
        m_record->client->DisconnectDevice(&device);
        // Destroying the wrapper releases everything in the library and frees it. This comes
        // before the record goes, because a callback arriving during the disconnect still uses the
        // record's queue and event.
        m_record->client.reset();
    }
    m_record->receiver.store(nullptr);
    m_record.reset();
}

VOSKRESULT LDeviceCommunicationInterface::ReleaseInternalReferences()
{
    // The member is emptied before the threader is let go, so a second call finds nothing and does
    // not give the internal count back twice.
    ConstRCPtr<Vosk::LEventGatedThreader> threader = m_record->threader;
    m_record->threader = ConstRCPtr<Vosk::LEventGatedThreader>();
    if (threader)
    {
        AdjustInternalReferences(-1);
        // Stops the worker's thread and drops its reference to this interface.
        threader = ConstRCPtr<Vosk::LEventGatedThreader>();
    }
    // Success means that exactly one counted reference is left; any other count answers E_FAIL.
    return GetRefCount() == 1 ? Vosk::VOSK_S_OK : VOSK_E_FAIL;
}

VOSKRESULT LDeviceCommunicationInterface::Initialize()
{
    // An existing client is kept, with its library and connection. The operations read this
    // pointer without a lock, so let Initialize finish before other threads use the interface.
    if (m_record->client)
    {
        return 1;
    }
    const WideString path = LibraryPathFromRegistry();
    m_record->client.reset(
        new (std::nothrow) Vosk::DeviceControlClientInterface(path.IsEmpty() ? nullptr : path.GetChars()));
    // A client whose library did not load still counts as a client: the answer is 0, and from then
    // on GetParamValue asks the wrapper, which gives -1, instead of using the local answers.
    return m_record->client ? 0 : VOSK_E_FAIL;
}

// Does not ask the library; IsDeviceConnected does that.
bool LDeviceCommunicationInterface::IsLocallyConnected()
{
    return true;
}

// Calls the receiver directly, past the queue and the delivery switch. For the value 5 the
// receiver gets the list [5, true] under id -4.
bool LDeviceCommunicationInterface::EchoLocalValue(std::int64_t value)
{
    DeviceCommunicationReceiver* receiver = m_record->receiver.load();
    if (receiver == nullptr)
    {
        return false;
    }
    const bool connected = IsLocallyConnected();
    // Held until the receiver has returned, so other threads that need the stored device wait for
    // the whole echo.
    MutexLocker locker(m_record->callLock);
    Variant parts[2];
    parts[0].SetInt64(value);
    parts[1].SetBool(connected);
    Variant list;
    list.SetList(parts, 2);
    Vosk::ParamDescriptor descriptor;
    descriptor.id = PseudoParamLocalEcho;
    Vosk::ParamValues values;
    values.SetSingle(descriptor, list);
    receiver->OnParamValues(values);
    return connected;
}

void LDeviceCommunicationInterface::WaitForPendingCall()
{
    // Taking the lock is the wait, and it is released at once; a new call may start as soon as
    // this returns. An echo in progress is waited for as well.
    MutexLocker locker(m_record->callLock);
}

void LDeviceCommunicationInterface::OnReceiverAttached() {}

std::int32_t LDeviceCommunicationInterface::FindDevices(const Vosk::Array<GUID>& ids,
                                                        Vosk::Array<Variant>& devices)
{
    // Cleared before the checks, so the caller finds an empty array after a failure too.
    devices.Clear();
    if (!m_record->client)
    {
        return NoClient;
    }
    Variant result;
    // Only negative answers are failures; a positive one from the library becomes 0 here.
    if (m_record->client->FindDevices(IdData(ids), ids.GetCount(), &result) < 0)
    {
        return VOSK_E_FAIL;
    }
    CopyListElements(result, devices);
    return 0;
}

std::int32_t LDeviceCommunicationInterface::WaitForRemoteDeviceChange(const Vosk::Array<GUID>& ids,
                                                                      Vosk::Array<Variant>& devices,
                                                                      std::int32_t timeoutMilliseconds)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    // A copy, because each round overwrites the caller's array with the new list.
    const Vosk::Array<Variant> reference = devices;
    // Counts the sleeps only, not the time spent in the library. With a timeout of 600 the lists
    // are taken at 0, 250, 500 and 750, and the last one ends the wait; a timeout of 0 gives a
    // single look.
    for (std::int32_t elapsed = 0;; elapsed += kRemotePollMilliseconds)
    {
        Variant result;
        if (m_record->client->FindRemoteDevices(IdData(ids), ids.GetCount(), &result, 0) < 0)
        {
            return VOSK_E_FAIL;
        }
        CopyListElements(result, devices);
        // Compared before the timeout is tested, so a change seen in the last round still answers
        // 0.
        if (!devices.Equals(reference))
        {
            return 0;
        }
        if (elapsed >= timeoutMilliseconds)
        {
            return 1;
        }
        Sleep(kRemotePollMilliseconds);
    }
}

std::int32_t LDeviceCommunicationInterface::ScanRemoteDevices(const Vosk::Array<GUID>& ids,
                                                              Vosk::Array<Variant>& devices)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    Variant result;
    const std::int32_t answer = m_record->client->FindRemoteDevices(IdData(ids), ids.GetCount(), &result, 1);
    // A negative answer leaves the caller's array as it was. An answer of 1 still copies the list
    // found so far.
    if (answer >= 0)
    {
        CopyListElements(result, devices);
    }
    return answer;
}

std::int32_t LDeviceCommunicationInterface::ConnectDevice(const Variant& device)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    {
        MutexLocker locker(m_record->callLock);
        // Stored before the library is called and kept even when connecting fails, so later
        // operations address this device either way. The block ends the lock before the call.
        m_record->storedDevice.Assign(device);
    }
    // The library gets a bare pointer, not a counted reference; the destructor therefore
    // disconnects and drops the client while the record still exists.
    return m_record->client->ConnectDevice(&device, &LDeviceCommunicationInterface::OnDeviceResults, this);
}

std::int32_t LDeviceCommunicationInterface::RequestParamRanges(const Vosk::ParamRanges& ranges)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    // A copy of its own, so that a ConnectDevice on another thread cannot replace the identity
    // while the library reads it. The operations below do the same.
    const Variant device = StoredDevice();
    return m_record->client->RequestParamRanges(&device, &ranges);
}

std::int32_t LDeviceCommunicationInterface::RequestParamValues(const Vosk::ParamDescriptors& descriptors)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    return m_record->client->RequestParamValues(&device, &descriptors);
}

std::int32_t LDeviceCommunicationInterface::RequestParamValue(const Vosk::ParamDescriptor& descriptor)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    return m_record->client->RequestParamValue(&device, &descriptor);
}

std::int32_t LDeviceCommunicationInterface::GetParamRanges(const Vosk::ParamRanges& ranges,
                                                           Vosk::ParamValues& values)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    // The values are filled in before this returns and pass neither the queue nor the receiver.
    return m_record->client->GetParamRanges(&device, &ranges, &values);
}

std::int32_t LDeviceCommunicationInterface::GetParamValues(const Vosk::ParamDescriptors& descriptors,
                                                           Vosk::ParamValues& values)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    return m_record->client->GetParamValues(&device, &descriptors, &values);
}

std::int32_t LDeviceCommunicationInterface::GetParamValue(const Vosk::ParamDescriptor& descriptor,
                                                          Variant& value)
{
    // With a client every id goes to the library, the negative pseudo ids included; the switch
    // below serves only the time before Initialize.
    if (m_record->client)
    {
        const Variant device = StoredDevice();
        return m_record->client->GetParamValue(&device, &descriptor, &value);
    }
    std::int32_t index = 0;
    GetDeviceIndex(index);
    switch (descriptor.id)
    {
    case PseudoParamConnected:
        value.SetBool(IsLocallyConnected());
        return 0;
    case PseudoParamDeviceProperty:
        return GetDeviceProperty(value);
    case PseudoParamMakerName:
        SetNarrowText(value, kDeviceNames[index].maker);
        return 0;
    case PseudoParamProductName:
        SetNarrowText(value, kDeviceNames[index].product);
        return 0;
    default:
        return VOSK_E_FAIL;
    }
}

std::int32_t LDeviceCommunicationInterface::SetParamValue(const Vosk::ParamDescriptor& descriptor,
                                                          const Variant& value)
{
    // Tested ahead of everything else, so without a receiver nothing is set, not even through the
    // client.
    if (m_record->receiver.load() == nullptr)
    {
        return VOSK_E_FAIL;
    }
    if (descriptor.id == PseudoParamLocalEcho)
    {
        return EchoLocalValue(value.ToInt64()) ? 0 : 1;
    }
    // Must stay ahead of the client call, or these ids would reach the library. For example -241
    // is refused here, while -244 lies outside the range and goes on.
    if (descriptor.id >= AsioMonitorParamFirst && descriptor.id <= AsioMonitorParamLast)
    {
        return VOSK_E_FAIL;
    }
    if (m_record->client)
    {
        const Variant device = StoredDevice();
        return m_record->client->SetParamValue(&device, &descriptor, &value);
    }
    return descriptor.id == PseudoParamDeviceProperty ? SetDeviceProperty(value) : VOSK_E_FAIL;
}

std::int32_t LDeviceCommunicationInterface::SetParamValues(const Vosk::ParamValues& values)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    return m_record->client->SetParamValues(&device, &values);
}

bool LDeviceCommunicationInterface::IsDeviceConnected()
{
    if (!m_record->client)
    {
        return false;
    }
    const Variant device = StoredDevice();
    return m_record->client->IsDeviceConnected(&device);
}

std::int32_t LDeviceCommunicationInterface::GetConnectedDevice(Variant& device)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    {
        MutexLocker locker(m_record->callLock);
        // Copied out before the connection is checked, so the caller has the identity even when
        // the answer is DeviceNotConnected.
        device.Assign(m_record->storedDevice);
    }
    return m_record->client->IsDeviceConnected(&device) ? 0 : DeviceNotConnected;
}

std::int32_t LDeviceCommunicationInterface::DisconnectDevice()
{
    if (!m_record->client)
    {
        return NoClient;
    }
    const Variant device = StoredDevice();
    return m_record->client->DisconnectDevice(&device);
}

std::int32_t LDeviceCommunicationInterface::GetDeviceInfo(const Variant& device, std::uint8_t* block)
{
    // The block must have room for kDeviceInfoBlockBytes bytes; no size is passed along.
    return m_record->client ? m_record->client->GetDeviceInfo(&device, block) : NoClient;
}

std::int32_t LDeviceCommunicationInterface::GetDeviceProperty(Variant& value)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    Vosk::ParamDescriptor descriptor;
    descriptor.id = PseudoParamDeviceProperty;
    const Variant device = StoredDevice();
    return m_record->client->GetParamValue(&device, &descriptor, &value);
}

std::int32_t LDeviceCommunicationInterface::SetDeviceProperty(const Variant& value)
{
    if (!m_record->client)
    {
        return NoClient;
    }
    Vosk::ParamDescriptor descriptor;
    descriptor.id = PseudoParamDeviceProperty;
    const Variant device = StoredDevice();
    return m_record->client->SetParamValue(&device, &descriptor, &value);
}

std::int32_t LDeviceCommunicationInterface::GetDeviceIndex(std::int32_t& index)
{
    index = 0;
    return 0;
}

// Does not wait: a drain may already have read the old pointer. Switch delivery off before a
// receiver is destroyed.
void LDeviceCommunicationInterface::SetReceiver(DeviceCommunicationReceiver* receiver)
{
    m_record->receiver.store(receiver);
}

void LDeviceCommunicationInterface::SetDeliveryEnabled(bool enabled)
{
    // The flag must change before the lock is taken: a running drain then drops its remaining
    // items, and one that starts later delivers nothing. The caller must not hold anything the
    // receiver waits for.
    m_record->deliveryEnabled.store(enabled);
    if (!enabled)
    {
        // A drain in progress holds the delivery lock to its end.
        MutexLocker locker(m_record->deliveryLock);
    }
}

// Runs on the library's thread and leaves the receiver to the worker, so a slow receiver does not
// hold up the library.
void LDeviceCommunicationInterface::OnDeviceResults(void* context, const Variant*, const Variant* results)
{
    auto* self = static_cast<LDeviceCommunicationInterface*>(context);
    if (self == nullptr || results == nullptr)
    {
        return;
    }
    self->m_record->queue.Enqueue(RCPtr<ResultQueueItem>(new ResultQueueItem(Vosk::ParamValues(*results))));
    // Set after the item is queued; the other way round the worker could wake, find the queue
    // empty and leave the result lying until the next one.
    self->m_record->wakeUp->Set();
}

Variant LDeviceCommunicationInterface::StoredDevice() const
{
    MutexLocker locker(m_record->callLock);
    // The returned copy is made before the locker is destroyed, so it is read entirely under the
    // lock.
    return m_record->storedDevice;
}

void LDeviceCommunicationInterface::DeliverQueuedResults()
{
    MutexLocker locker(m_record->deliveryLock);
    // Runs until the queue is empty, because several Set calls can merge into one wake-up. The
    // delivery lock keeps a second drain from taking an item between the count and Dequeue.
    while (m_record->queue.GetCount() > 0)
    {
        const RCPtr<ResultQueueItem> item = m_record->queue.Dequeue();
        // Receiver and switch are read again for each item, so a change takes effect in the middle
        // of a drain. Items met while delivery is off or without a receiver are lost, not kept for
        // later.
        DeviceCommunicationReceiver* receiver = m_record->receiver.load();
        if (m_record->deliveryEnabled.load() && receiver != nullptr)
        {
            receiver->OnParamValues(*item);
        }
    }
}
