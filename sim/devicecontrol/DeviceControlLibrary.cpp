/*
 * Keeps the callers' connections and serves them from one notification thread, which starts with
 * the first connect and makes a pass every 50 ms or as soon as it is woken. Reads and writes of
 * device parameters go to the driver on the caller's own thread, while other parameters live in a
 * map by device identity. Requests, presence and changed values reach callers through the thread's
 * passes. lock_ guards the shared state and is released for driver requests and callbacks;
 * delivery_ is held for a whole pass and is taken before lock_.
 */
#include "DeviceControlLibrary.h"

#include "TesselParameters.h"

#include <ControlPropertyRecords.h>
#include <ControlPropertySets.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tessel::devicecontrol
{

namespace
{

// How often the notification thread looks for devices that came or went and for the driver's events.
constexpr auto kPresencePoll = std::chrono::milliseconds(50);
// The most parameters one request may name.
constexpr std::int64_t kMaxRequestedParams = 1024;

// Sent with the monitor setting whether it is being switched on or off.
constexpr std::uint16_t kMonitorLevel = 2000;

// Information block: the model key at 0, the product name at 16, the instance key at 152, ready at 252.
constexpr std::size_t kInfoBlockBytes = 256;
// The 13 letters of the name and its terminator take bytes 16 to 29; what follows up to the
// instance key stays zero.
constexpr std::size_t kNameOffset = 16;
constexpr std::size_t kInstanceOffset = 152;
constexpr std::size_t kReadyOffset = 252;

// Goes to the driver byte for byte, so its size and the order of its fields are fixed.
struct MonitorSettingRecord
{
    std::uint16_t enable;
    std::uint16_t level;
};
static_assert(sizeof(MonitorSettingRecord) == 4);

// The identity text of a device argument, or "" when it is not one this library handed out.
std::string IdentityText(const Vosk::Variant& device)
{
    // The type is tested before the text is asked for, so a number or a list ends up as the empty
    // identity that callers refuse.
    const char* text = device.GetType() == Vosk::VariantNarrowString ? device.GetString() : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

// Takes a fresh look at the machine on each call, giving the interface path by identity. Should an
// identity be listed twice, the first path is kept.
std::map<std::string, std::string> PresentPaths()
{
    std::map<std::string, std::string> paths;
    for (ControlFilterDevice& device : PresentControlFilters())
        paths.emplace(std::move(device.identity), std::move(device.path));
    return paths;
}

// Without a qualifier given, the descriptor has an empty one, which is how the library's own
// parameters are looked up.
Vosk::ParamDescriptor Descriptor(std::int32_t id, const Vosk::Variant& qualifier = Vosk::Variant())
{
    Vosk::ParamDescriptor descriptor;
    descriptor.id = id;
    descriptor.qualifier = qualifier;
    return descriptor;
}

// [[Int32 id, qualifier] ...], or false when the list is malformed or too long.
bool ParseDescriptors(const Vosk::Variant& list, std::vector<Vosk::ParamDescriptor>& descriptors)
{
    if (list.GetType() != Vosk::VariantList || list.GetListCount() > kMaxRequestedParams)
        return false;
    for (std::int32_t i = 0; i < list.GetListCount(); ++i)
    {
        std::int32_t id = 0;
        Vosk::Variant qualifier;
        if (list.GetListItemPair(i, id, qualifier) != 0)
            return false;
        // Elements are added as they are read, so after a refusal the vector may hold the ones
        // before the bad element; callers drop it then.
        descriptors.push_back(Descriptor(id, qualifier));
    }
    return true;
}

// [[Int32 first id, Int32 count] ...] expanded into one descriptor per id, or false when malformed.
bool ParseRanges(const Vosk::Variant& list, std::vector<Vosk::ParamDescriptor>& descriptors)
{
    if (list.GetType() != Vosk::VariantList)
        return false;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < list.GetListCount(); ++i)
    {
        std::int32_t first = 0;
        std::int32_t count = 0;
        if (list.GetListItemInt(i, first, count) != 0 || count < 0)
            return false;
        total += count;
        // Both limits are tested in 64 bits and before anything is expanded. A first id of
        // 2147483647 passes with a count of 1 and is refused with 2, as the second id would not
        // fit. A count of 0 is allowed and adds nothing.
        if (total > kMaxRequestedParams || std::int64_t{first} + count - 1 > INT32_MAX)
            return false;
        for (std::int32_t id = 0; id < count; ++id)
            descriptors.push_back(Descriptor(first + id));
    }
    return true;
}

// Builds a list of one element in the same form as parameter values, so that a callback needs no
// special case: an arrival is [[true, -2, empty]].
Vosk::Variant ConnectionNotification(bool present)
{
    Vosk::Variant value;
    value.SetBool(present);
    Vosk::ParamValues list;
    list.SetSingle(Descriptor(kConnectionParamId), value);
    return list;
}

// The device parameters 0 to 10 as the driver has them now.
Vosk::ParamValues ReadDeviceParameters(ControlFilterHandle& handle)
{
    Vosk::ParamValues values;
    for (std::int32_t id = 0; id < kDeviceParamCount; ++id)
    {
        Vosk::Variant value;
        // A parameter that cannot be read now is left out rather than stored empty, so it is not
        // mistaken for a change.
        if (ReadTesselParameter(&handle, id, value) == kOk)
            values.SetOrInsert(Descriptor(id), value);
    }
    return values;
}

// The elements of `now` whose value is not the one in `before`.
Vosk::ParamValues Changes(const Vosk::ParamValues& before, const Vosk::ParamValues& now)
{
    Vosk::ParamValues changes;
    for (std::int32_t i = 0; i < now.GetListCount(); ++i)
    {
        Vosk::Variant value;
        Vosk::Variant qualifier;
        std::int32_t id = 0;
        if (now.GetItem(i, value, id, qualifier) != 0)
            continue;
        Vosk::Variant previous;
        // A value counts as changed when it was not known before or differs. With a rate of 48000
        // before and 96000 now, and all else equal, only the rate is returned. One that has gone
        // missing from `now` is not reported.
        if (before.Find(Descriptor(id, qualifier), previous) != 0 || !previous.Equals(value))
            changes.SetOrInsert(Descriptor(id, qualifier), value);
    }
    return changes;
}

} // namespace

// Created on first use, which the language makes safe when several threads arrive together.
DeviceControlLibrary& DeviceControlLibrary::Instance()
{
    static DeviceControlLibrary library;
    return library;
}

DeviceControlLibrary::~DeviceControlLibrary()
{
    ReleaseAll();
}

std::int32_t DeviceControlLibrary::FindDevices(Vosk::Variant& result)
{
    const std::vector<ControlFilterDevice> devices = PresentControlFilters();
    std::vector<Vosk::Variant> identities(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        identities[i].SetNarrowString(devices[i].identity.c_str());
        // Every search also records where each device can be opened at the moment, so the registry
        // is up to date once the call returns.
        WriteLastPath(devices[i].identity, devices[i].path);
    }
    result.SetList(identities.data(), identities.size());
    return kOk;
}

std::int32_t DeviceControlLibrary::ConnectDevice(const Vosk::Variant& device, DeviceResultsCallback callback,
                                                 void* context)
{
    const std::string identity = IdentityText(device);
    if (identity.empty() || callback == nullptr)
        return kBadArgument;
    std::lock_guard guard(lock_);
    // One connection per device: connecting again replaces the callback and the context but keeps
    // the open handle and the queued requests.
    Connection* connection = Find(identity);
    if (connection == nullptr)
        connection = &connections_.emplace_back();
    // A new connection (or a new callback) is told the device's state afresh.
    connection->identity = identity;
    connection->callback = callback;
    connection->context = context;
    // Matches neither 0 (absent) nor 1 (present), so the next pass reports the state whichever it
    // is, even for a device that is not plugged in.
    connection->reported = -1;
    if (!thread_.joinable())
    {
        // Has to be cleared before the thread starts, or the thread would leave its loop at once
        // after an earlier ReleaseAll.
        stop_ = false;
        thread_ = std::thread(&DeviceControlLibrary::RunNotifications, this);
    }
    // Saves the new caller the rest of the polling period.
    changed_ = true;
    wake_.notify_all();
    return kOk;
}

std::int32_t DeviceControlLibrary::DisconnectDevice(const Vosk::Variant& device)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    // Declared outside the block so that the handle outlives both locks: closing it sends requests
    // to the driver, which should not hold up other callers.
    std::shared_ptr<ControlFilterHandle> closing;
    {
        // Waits for the current pass to end, so no delivery for this device is still running when
        // the connection is erased. The order of the two locks is the one the notification thread
        // uses; swapping them could leave both threads waiting for each other.
        std::lock_guard delivery(delivery_);
        std::lock_guard guard(lock_);
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&](const Connection& c) { return c.identity == identity; });
        if (it == connections_.end())
            return kNotConnected;
        closing = std::move(it->handle);
        connections_.erase(it);
    }
    return kOk; // the handle closes here, unless a call in progress still uses it
}

std::int32_t DeviceControlLibrary::IsDeviceConnected(const Vosk::Variant& device)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    {
        // The lock covers only the look at the connections, not the slower search for present
        // devices.
        std::lock_guard guard(lock_);
        if (Find(identity) == nullptr)
            return kNotFound;
    }
    return PresentPaths().count(identity) != 0 ? kOk : kNotFound;
}

std::int32_t DeviceControlLibrary::GetDeviceInfo(const Vosk::Variant& device, std::uint8_t* block)
{
    const std::string identity = IdentityText(device);
    if (identity.empty() || block == nullptr)
        return kBadArgument;
    // Fills the whole block, so the caller's buffer must be at least this long. The keys come from
    // the model and the identity, not from the device, which is why one that has left can still be
    // described.
    std::memset(block, 0, kInfoBlockBytes);
    const auto model = ModelKeyBytes();
    const auto instance = InstanceKeyBytes(identity);
    std::memcpy(block, model.data(), model.size());
    const char name[] = "Corvid Tessel";
    std::memcpy(block + kNameOffset, name, sizeof name);
    std::memcpy(block + kInstanceOffset, instance.data(), instance.size());
    block[kReadyOffset] = PresentPaths().count(identity) != 0 ? 1 : 0;
    return kOk;
}

std::int32_t DeviceControlLibrary::RequestParamRanges(const Vosk::Variant& device,
                                                      const Vosk::Variant& ranges)
{
    Descriptors descriptors;
    // Parsed on the caller's thread, so a malformed list is refused right away and nothing is
    // queued for it.
    if (!ParseRanges(ranges, descriptors))
        return kBadArgument;
    return Request(device, std::move(descriptors));
}

std::int32_t DeviceControlLibrary::RequestParamValues(const Vosk::Variant& device, const Vosk::Variant& list)
{
    Descriptors descriptors;
    if (!ParseDescriptors(list, descriptors))
        return kBadArgument;
    return Request(device, std::move(descriptors));
}

// Adds to the connection's queue and wakes the thread. Each queued request gets a delivery of its
// own, even one whose list turns out empty.
std::int32_t DeviceControlLibrary::Request(const Vosk::Variant& device, Descriptors descriptors)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    std::lock_guard guard(lock_);
    Connection* connection = Find(identity);
    if (connection == nullptr)
        return kNotConnected;
    connection->requests.push_back(std::move(descriptors));
    changed_ = true;
    wake_.notify_all();
    return kOk;
}

std::int32_t DeviceControlLibrary::GetParamRanges(const Vosk::Variant& device, const Vosk::Variant& ranges,
                                                  Vosk::Variant& values)
{
    const std::string identity = IdentityText(device);
    Descriptors descriptors;
    if (identity.empty() || !ParseRanges(ranges, descriptors))
        return kBadArgument;
    // The shared pointer keeps the handle open to the end of the call, even if another thread
    // disconnects the device meanwhile.
    const std::shared_ptr<ControlFilterHandle> handle = HandleFor(identity);
    values = ReadValues(identity, handle.get(), descriptors);
    // Succeeds even if some or all of the parameters could not be read: the caller finds out by
    // looking for them in the list.
    return kOk;
}

std::int32_t DeviceControlLibrary::GetParamValues(const Vosk::Variant& device, const Vosk::Variant& list,
                                                  Vosk::Variant& values)
{
    const std::string identity = IdentityText(device);
    Descriptors descriptors;
    if (identity.empty() || !ParseDescriptors(list, descriptors))
        return kBadArgument;
    const std::shared_ptr<ControlFilterHandle> handle = HandleFor(identity);
    values = ReadValues(identity, handle.get(), descriptors);
    return kOk;
}

// Chooses among three sources by id: the list of present devices for the connection parameter, the
// driver for the device's own parameters, and the library's memory for everything else.
std::int32_t DeviceControlLibrary::GetParamValue(const Vosk::Variant& device,
                                                 const Vosk::ParamDescriptor& descriptor,
                                                 Vosk::Variant& value)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    if (descriptor.id == kConnectionParamId)
    {
        value.SetBool(PresentPaths().count(identity) != 0);
        return kOk;
    }
    if (IsTesselParameter(descriptor.id))
    {
        const std::shared_ptr<ControlFilterHandle> handle = HandleFor(identity);
        return ReadTesselParameter(handle.get(), descriptor.id, value);
    }
    // Held while the value is found and handed over, since another caller may be changing the same
    // set.
    std::lock_guard guard(lock_);
    auto it = parameters_.find(identity);
    if (it == parameters_.end())
    {
        value.Clear();
        return kNotFound;
    }
    return it->second.Find(descriptor, value);
}

std::int32_t DeviceControlLibrary::SetParamValue(const Vosk::Variant& device,
                                                 const Vosk::ParamDescriptor& descriptor,
                                                 const Vosk::Variant& value)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    if (descriptor.id == kConnectionParamId)
        return kReadOnly;
    if (IsTesselParameter(descriptor.id))
    {
        // Tested before a handle is looked for, so a read-only parameter is refused in the same
        // way whether or not the device is there.
        if (!IsWritableTesselParameter(descriptor.id))
            return kReadOnly;
        const std::shared_ptr<ControlFilterHandle> handle = HandleFor(identity);
        if (!handle)
            return kDeviceAbsent;
        const std::int32_t answer = WriteTesselParameter(*handle, descriptor.id, value);
        std::lock_guard guard(lock_);
        // Only a connected caller has a callback to tell. The flag makes the next pass read the
        // device again without waiting for the driver's change event.
        if (Connection* connection = Find(identity))
        {
            // Even a refusal may have changed the driver's state (the rate it will take next).
            connection->recheck = true;
            changed_ = true;
            wake_.notify_all();
        }
        return answer;
    }
    // Memory the caller only lends for the call is kept as a copy of its own.
    Vosk::Variant kept;
    if (value.GetType() == Vosk::VariantBorrowedBytes || value.GetType() == Vosk::VariantBorrowedPointer)
    {
        std::size_t length = 0;
        const void* data = value.GetData(length);
        kept.SetBytes(data, length);
    }
    else
    {
        kept.Assign(value);
    }
    {
        std::lock_guard guard(lock_);
        // The first setting for an identity creates its set. The device need not be present, and
        // the values outlast disconnects and ReleaseAll.
        const std::int32_t stored = parameters_[identity].SetOrInsert(descriptor, kept);
        if (stored < 0)
            return stored;
    }
    // Done after the block above has released lock_, because the call takes that lock itself.
    if (descriptor.id == kMonitorParamA || descriptor.id == kMonitorParamB)
        SendMonitorSetting(identity);
    return kOk;
}

std::int32_t DeviceControlLibrary::SetParamValues(const Vosk::Variant& device, const Vosk::Variant& values)
{
    if (values.GetType() != Vosk::VariantList)
        return kBadArgument;
    const Vosk::ParamValues list(values);
    for (std::int32_t i = 0; i < list.GetListCount(); ++i)
    {
        Vosk::Variant value;
        Vosk::Variant qualifier;
        std::int32_t id = 0;
        if (list.GetItem(i, value, id, qualifier) != 0)
            return kBadArgument;
        // Elements before a refused one stay set. A positive answer is no refusal, so the loop
        // goes on.
        const std::int32_t answer = SetParamValue(device, Descriptor(id, qualifier), value);
        if (answer < 0)
            return answer;
    }
    return kOk;
}

void DeviceControlLibrary::ReleaseAll()
{
    std::thread thread;
    std::vector<Connection> closing;
    {
        // Connections and thread are only moved out under the lock. The thread needs that same
        // lock to see stop_, so joining it in here would wait forever.
        std::lock_guard guard(lock_);
        closing.swap(connections_);
        stop_ = true;
        wake_.notify_all();
        thread = std::move(thread_);
    }
    if (thread.joinable())
    {
        // From inside a callback the thread cannot wait for itself: it leaves its loop when the callback
        // returns, and delivers nothing more.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    // The connections' handles close here (a call still in progress closes its own when it ends).
}

// The caller must hold lock_. The pointer is good only until the lock is released, since adding or
// erasing a connection can move the others; that is why the steps of a pass look the connection up
// again.
DeviceControlLibrary::Connection* DeviceControlLibrary::Find(const std::string& identity)
{
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.identity == identity; });
    return it != connections_.end() ? &*it : nullptr;
}

// Prefers the connection's handle. Without one it opens the device just for this call, with no
// events to watch, and that handle closes when the caller lets go of it. Null means the device is
// absent or could not be opened.
std::shared_ptr<ControlFilterHandle> DeviceControlLibrary::HandleFor(const std::string& identity)
{
    {
        std::lock_guard guard(lock_);
        const Connection* connection = Find(identity);
        if (connection != nullptr && connection->handle)
            return connection->handle;
    }
    const std::map<std::string, std::string> present = PresentPaths();
    auto it = present.find(identity);
    if (it == present.end())
        return nullptr;
    auto handle = std::make_shared<ControlFilterHandle>(it->second, false);
    return handle->IsOpen() ? handle : nullptr;
}

Vosk::ParamValues DeviceControlLibrary::ReadValues(const std::string& identity, ControlFilterHandle* handle,
                                                   const Descriptors& descriptors)
{
    Vosk::ParamValues values;
    for (const Vosk::ParamDescriptor& descriptor : descriptors)
    {
        Vosk::Variant value;
        std::int32_t answer = kNotFound;
        if (descriptor.id == kConnectionParamId)
        {
            // Judged by the handle the caller passed in, so within a pass the answer agrees with
            // the presence that was just reported.
            value.SetBool(handle != nullptr);
            answer = kOk;
        }
        else if (IsTesselParameter(descriptor.id))
        {
            answer = ReadTesselParameter(handle, descriptor.id, value);
        }
        else
        {
            // Taken anew for each stored parameter, so it is not held while the driver is read for
            // the others.
            std::lock_guard guard(lock_);
            auto it = parameters_.find(identity);
            if (it != parameters_.end())
                answer = it->second.Find(descriptor, value);
        }
        // What cannot be read now is left out of the answer.
        if (answer == kOk)
            values.SetOrInsert(descriptor, value);
    }
    return values;
}

void DeviceControlLibrary::RunNotifications()
{
    for (;;)
    {
        {
            std::unique_lock guard(lock_);
            // Running into the timeout is the normal case and leads to a pass too, because devices
            // coming and going and the driver's events are found only by looking.
            wake_.wait_for(guard, kPresencePoll, [this] { return stop_ || changed_; });
            if (stop_)
                return;
            // Cleared before the pass, so a wake-up that arrives during it leads to another pass
            // instead of being lost.
            changed_ = false;
        }
        ServeConnections();
    }
}

void DeviceControlLibrary::ServeConnections()
{
    const std::map<std::string, std::string> present = PresentPaths();
    std::lock_guard delivery(delivery_);
    std::vector<std::string> identities;
    {
        std::lock_guard guard(lock_);
        // The identities are copied because lock_ is released between the steps, and callbacks or
        // other threads may add or remove connections in the meantime.
        for (const Connection& connection : connections_)
            identities.push_back(connection.identity);
    }
    for (const std::string& identity : identities)
        ServeConnection(identity, present);
}

void DeviceControlLibrary::ServeConnection(const std::string& identity,
                                           const std::map<std::string, std::string>& present)
{
    // 1. Presence: a removal event or a device that is no longer listed closes the handle; a listed device
    // without one (and not just removed) is opened.
    std::shared_ptr<ControlFilterHandle> closing;
    std::string openPath;
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        Connection* connection = Find(identity);
        if (connection == nullptr)
            return;
        auto listed = present.find(identity);
        // Windows may go on listing a device for a while after its removal event. The `removed`
        // mark keeps the following passes from opening it again, which would hold up the removal;
        // it is dropped once the device is no longer listed.
        if (connection->handle && connection->handle->TakeRemoval())
        {
            closing = std::move(connection->handle);
            connection->removed = true;
        }
        if (listed == present.end())
        {
            if (connection->handle)
                closing = std::move(connection->handle);
            connection->removed = false;
        }
        else if (!connection->handle && !connection->removed)
        {
            openPath = listed->second;
        }
        if (connection->handle)
        {
            // TakeChange stands first so that it is called, and the event reset, even when a
            // recheck is due: one reading then answers both.
            changed = connection->handle->TakeChange() || connection->recheck;
            connection->recheck = false;
        }
    }
    // Lets go of the old handle before anything is opened or delivered, so a slow callback does
    // not delay the device's removal.
    closing.reset();
    if (!openPath.empty())
    {
        // Opened without holding lock_. If that fails, the connection stays without a handle and
        // the next pass tries again while the device is listed.
        auto handle = std::make_shared<ControlFilterHandle>(openPath, true);
        if (handle->IsOpen())
        {
            // The first opening only sets the baseline: the caller asks for what it wants to know. A device
            // that comes back (replugged, or its driver restarted) may run at other values than the ones the
            // caller was told before it left: those are pushed after the connection notification (4.).
            bool returning = false;
            {
                std::lock_guard guard(lock_);
                const Connection* connection = Find(identity);
                // Values known from an earlier opening mark a device that came back; they are kept
                // so that step 4 can compare against them.
                returning = connection != nullptr && connection->known.GetListCount() > 0;
            }
            Vosk::ParamValues baseline;
            if (!returning)
                baseline = ReadDeviceParameters(*handle);
            std::lock_guard guard(lock_);
            // The connection may have been dropped while the device was being opened; the new
            // handle then closes at the end of this block.
            if (Connection* connection = Find(identity))
            {
                connection->handle = std::move(handle);
                if (returning)
                    changed = true;
                else
                    connection->known = std::move(baseline);
            }
        }
    }

    // 2. Tell the connection when its device came or went.
    std::shared_ptr<ControlFilterHandle> handle;
    bool presenceChanged = false;
    {
        std::lock_guard guard(lock_);
        Connection* connection = Find(identity);
        if (connection == nullptr)
            return;
        // This copy keeps the handle open for the rest of the pass.
        handle = connection->handle;
        const int now = handle ? 1 : 0;
        presenceChanged = connection->reported != now;
        // Stored before the delivery, so that a connect made meanwhile can set it back to -1
        // without being overwritten. An unplugged device goes from 1 to 0 and is reported once,
        // not on every pass.
        connection->reported = now;
    }
    if (presenceChanged)
        Deliver(identity, ConnectionNotification(handle != nullptr));

    // 3. Answer the requests, oldest first.
    for (;;)
    {
        Descriptors descriptors;
        {
            std::lock_guard guard(lock_);
            Connection* connection = Find(identity);
            if (connection == nullptr || connection->requests.empty())
                break;
            // Taken off the queue before it is answered, with the lock released for the reading,
            // so requests that arrive meanwhile are picked up by the same loop.
            descriptors = std::move(connection->requests.front());
            connection->requests.pop_front();
        }
        Deliver(identity, ReadValues(identity, handle.get(), descriptors));
    }

    // 4. Push the device parameters that changed.
    if (!changed || !handle)
        return;
    Vosk::ParamValues now = ReadDeviceParameters(*handle);
    Vosk::ParamValues changes;
    {
        std::lock_guard guard(lock_);
        Connection* connection = Find(identity);
        if (connection == nullptr)
            return;
        // If the caller last heard a rate of 96000 and the device returned at 48000, the list
        // holds 48000. The new reading then becomes the basis for the next comparison.
        changes = Changes(connection->known, now);
        connection->known = std::move(now);
    }
    if (changes.GetListCount() > 0)
        Deliver(identity, changes);
}

void DeviceControlLibrary::Deliver(const std::string& identity, const Vosk::Variant& values)
{
    DeviceResultsCallback callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard guard(lock_);
        const Connection* connection = Find(identity);
        // Checked just before each delivery, so nothing more is started once ReleaseAll has set
        // the flag or the connection is gone.
        if (stop_ || connection == nullptr)
            return;
        // Callback and context are read together, so a reconnect cannot pair the old callback with
        // the new context.
        callback = connection->callback;
        context = connection->context;
    }
    Vosk::Variant device;
    device.SetNarrowString(identity.c_str());
    // Called without lock_, so the callback can use calls that need it. Both Variants live only
    // until it returns, and it must copy what it wants to keep.
    callback(context, &device, &values);
}

// Combines the two stored monitor parameters into one device setting: it is on if either of them
// is true. With one true and the other never set, the record sent is {1, 2000}; with both false it
// is {0, 2000}.
void DeviceControlLibrary::SendMonitorSetting(const std::string& identity)
{
    bool on = false;
    {
        std::lock_guard guard(lock_);
        const Vosk::ParamValues& values = parameters_[identity];
        for (std::int32_t id : {kMonitorParamA, kMonitorParamB})
        {
            Vosk::Variant value;
            if (values.Find(Descriptor(id), value) == 0 && value.ToBool())
                on = true;
        }
    }
    const std::shared_ptr<ControlFilterHandle> handle = HandleFor(identity);
    // With no device to send to, the values simply remain in the library's memory.
    if (!handle)
        return;
    const MonitorSettingRecord record{static_cast<std::uint16_t>(on ? 1 : 0), kMonitorLevel};
    handle->Set(DevicePropertySetGuid, static_cast<ULONG>(DeviceProperty::MonitorSetting), &record,
                sizeof record);
}

} // namespace tessel::devicecontrol
