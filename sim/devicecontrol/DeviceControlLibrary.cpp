#include "DeviceControlLibrary.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace tessel::devicecontrol
{

namespace
{

// How often the notification thread looks for devices that came or went.
constexpr auto kPresencePoll = std::chrono::milliseconds(50);

constexpr DWORD kIoctlKsProperty = 0x2F0003;
// DevicePropertySet {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}, MonitorSetting (id 11).
constexpr GUID kDevicePropertySet = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
constexpr std::uint32_t kMonitorSettingId = 11;
constexpr std::uint32_t kPropertySet = 2;
constexpr std::uint16_t kMonitorLevel = 2000;

// Information block: the model key at 0, the product name at 16, the instance key at 152, ready at 252.
constexpr std::size_t kInfoBlockBytes = 256;
constexpr std::size_t kNameOffset = 16;
constexpr std::size_t kInstanceOffset = 152;
constexpr std::size_t kReadyOffset = 252;

struct PropertyRequest
{
    GUID set;
    std::uint32_t id;
    std::uint32_t flags;
};
static_assert(sizeof(PropertyRequest) == 24);

struct MonitorSettingRecord
{
    std::uint16_t enable;
    std::uint16_t level;
};
static_assert(sizeof(MonitorSettingRecord) == 4);

// The identity text of a device argument, or "" when it is not one this library handed out.
std::string IdentityText(const Vosk::Variant& device)
{
    const char* text = device.GetType() == Vosk::VariantNarrowString ? device.GetString() : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

bool IsPresent(const std::string& identity)
{
    const std::vector<ControlFilterDevice> devices = PresentControlFilters();
    return std::any_of(devices.begin(), devices.end(),
                       [&](const ControlFilterDevice& device) { return device.identity == identity; });
}

Vosk::Variant ConnectionNotification(bool present)
{
    Vosk::Variant value;
    value.SetBool(present);
    const Vosk::Variant element = Vosk::ParamValues::MakeElement(kConnectionParamId, Vosk::Variant(), value);
    Vosk::Variant list;
    list.SetList(&element, 1);
    return list;
}

} // namespace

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
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.identity == identity; });
    // A new connection (or a new callback) is told the device's state afresh.
    if (it == connections_.end())
        connections_.push_back(Connection{identity, callback, context, -1});
    else
        *it = Connection{identity, callback, context, -1};
    if (!thread_.joinable())
    {
        stop_ = false;
        thread_ = std::thread(&DeviceControlLibrary::RunNotifications, this);
    }
    changed_ = true;
    wake_.notify_all();
    return kOk;
}

std::int32_t DeviceControlLibrary::DisconnectDevice(const Vosk::Variant& device)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    std::lock_guard delivery(delivery_);
    std::lock_guard guard(lock_);
    const auto removed = std::remove_if(connections_.begin(), connections_.end(),
                                        [&](const Connection& c) { return c.identity == identity; });
    if (removed == connections_.end())
        return kNotConnected;
    connections_.erase(removed, connections_.end());
    return kOk;
}

std::int32_t DeviceControlLibrary::IsDeviceConnected(const Vosk::Variant& device)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    {
        std::lock_guard guard(lock_);
        if (std::none_of(connections_.begin(), connections_.end(),
                         [&](const Connection& c) { return c.identity == identity; }))
            return kNotFound;
    }
    return IsPresent(identity) ? kOk : kNotFound;
}

std::int32_t DeviceControlLibrary::GetDeviceInfo(const Vosk::Variant& device, std::uint8_t* block)
{
    const std::string identity = IdentityText(device);
    if (identity.empty() || block == nullptr)
        return kBadArgument;
    std::memset(block, 0, kInfoBlockBytes);
    const auto model = ModelKeyBytes();
    const auto instance = InstanceKeyBytes(identity);
    std::memcpy(block, model.data(), model.size());
    const char name[] = "Corvid Tessel";
    std::memcpy(block + kNameOffset, name, sizeof name);
    std::memcpy(block + kInstanceOffset, instance.data(), instance.size());
    block[kReadyOffset] = IsPresent(identity) ? 1 : 0;
    return kOk;
}

std::int32_t DeviceControlLibrary::SetParamValue(const Vosk::Variant& device,
                                                 const Vosk::ParamDescriptor& descriptor,
                                                 const Vosk::Variant& value)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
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
        const std::int32_t stored = parameters_[identity].SetOrInsert(descriptor, kept);
        if (stored < 0)
            return stored;
    }
    if (descriptor.id == kMonitorParamA || descriptor.id == kMonitorParamB)
        SendMonitorSetting(identity);
    return kOk;
}

std::int32_t DeviceControlLibrary::GetParamValue(const Vosk::Variant& device,
                                                 const Vosk::ParamDescriptor& descriptor,
                                                 Vosk::Variant& value)
{
    const std::string identity = IdentityText(device);
    if (identity.empty())
        return kBadArgument;
    std::lock_guard guard(lock_);
    auto it = parameters_.find(identity);
    if (it == parameters_.end())
    {
        value.Clear();
        return kNotFound;
    }
    return it->second.Find(descriptor, value);
}

void DeviceControlLibrary::ReleaseAll()
{
    std::thread thread;
    {
        std::lock_guard guard(lock_);
        connections_.clear();
        stop_ = true;
        wake_.notify_all();
        thread = std::move(thread_);
    }
    if (!thread.joinable())
        return;
    // From inside a callback the thread cannot wait for itself: it leaves its loop when the callback returns.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void DeviceControlLibrary::RunNotifications()
{
    for (;;)
    {
        {
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, kPresencePoll, [this] { return stop_ || changed_; });
            if (stop_)
                return;
            changed_ = false;
        }
        DeliverChanges();
    }
}

void DeviceControlLibrary::DeliverChanges()
{
    std::set<std::string> present;
    for (const ControlFilterDevice& device : PresentControlFilters())
        present.insert(device.identity);

    std::lock_guard delivery(delivery_);
    for (;;)
    {
        Connection due{};
        bool found = false;
        {
            std::lock_guard guard(lock_);
            if (stop_)
                return;
            for (Connection& connection : connections_)
            {
                const int now = present.count(connection.identity) != 0 ? 1 : 0;
                if (connection.reported != now)
                {
                    connection.reported = now;
                    due = connection;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return;
        Vosk::Variant identity;
        identity.SetNarrowString(due.identity.c_str());
        const Vosk::Variant notification = ConnectionNotification(due.reported == 1);
        due.callback(due.context, &identity, &notification);
    }
}

void DeviceControlLibrary::SendMonitorSetting(const std::string& identity)
{
    bool on = false;
    {
        std::lock_guard guard(lock_);
        const Vosk::ParamValues& values = parameters_[identity];
        for (std::int32_t id : {kMonitorParamA, kMonitorParamB})
        {
            Vosk::ParamDescriptor descriptor;
            descriptor.id = id;
            Vosk::Variant value;
            if (values.Find(descriptor, value) == 0 && value.ToBool())
                on = true;
        }
    }
    std::string path;
    for (const ControlFilterDevice& device : PresentControlFilters())
    {
        if (device.identity == identity)
            path = device.path;
    }
    if (path.empty())
        return;
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    PropertyRequest request{kDevicePropertySet, kMonitorSettingId, kPropertySet};
    MonitorSettingRecord record{static_cast<std::uint16_t>(on ? 1 : 0), kMonitorLevel};
    DWORD returned = 0;
    DeviceIoControl(handle, kIoctlKsProperty, &request, sizeof request, &record, sizeof record, &returned,
                    nullptr);
    CloseHandle(handle);
}

} // namespace tessel::devicecontrol
