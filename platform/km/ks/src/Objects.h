// The class driver's objects: device, filter factory, filter and pin. Each carries the public record a
// minidriver sees (KSDEVICE, KSFILTERFACTORY, KSFILTER, KSPIN) right after a back pointer, so that the
// record leads to its object.
#pragma once

#include "Automation.h"
#include "Events.h"
#include "ObjectBag.h"
#include "StreamQueue.h"

#include <ks.h>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessel::ks
{

class Object;
class Device;
class FilterFactory;
class Filter;
class Pin;

template <class T> struct PublicSlot
{
    Object* owner;
    T record;
};

class Object
{
public:
    Object(KSOBJECTTYPE type, Object* parent) : type_(type), parent_(parent) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    static Object* FromRecord(const void* record)
    {
        return *reinterpret_cast<Object* const*>(static_cast<const char*>(record) - sizeof(Object*));
    }
    virtual void* Record() = 0;

    KSOBJECTTYPE Type() const { return type_; }
    Object* Parent() const { return parent_; }
    ObjectBag& Bag() { return bag_; }
    EventList& Events() { return events_; }
    Device& OwningDevice();
    // The mutex of KsAcquireControl: the device's for a device or factory, the filter's for a filter
    // and its pins.
    virtual std::recursive_mutex& ControlMutex() = 0;
    // The tables that answer an automation request on this object.
    virtual AutomationTables TablesFor(const KSIDENTIFIER* request, ULONG requestLength) const
    {
        static_cast<void>(request), static_cast<void>(requestLength);
        return {};
    }

private:
    const KSOBJECTTYPE type_;
    Object* const parent_;
    ObjectBag bag_;
    EventList events_;
};

template <class T> void BindSlot(PublicSlot<T>& slot, Object* owner)
{
    static_assert(offsetof(PublicSlot<T>, record) == sizeof(Object*), "record right after the back pointer");
    slot.owner = owner;
}

// A create item of the device: the name a file open gives after the device's name, and the factory
// that answers it.
struct CreateItem
{
    std::wstring name;
    FilterFactory* factory;
    ULONG flags;
};

class Device final : public Object
{
public:
    Device(const KSDEVICE_DESCRIPTOR* descriptor, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo,
           PDEVICE_OBJECT next);
    ~Device() override;

    static Device* FromRecord(PKSDEVICE device) { return static_cast<Device*>(Object::FromRecord(device)); }
    static Device* FromDeviceObject(PDEVICE_OBJECT fdo);
    void* Record() override { return &slot_.record; }
    PKSDEVICE Public() { return &slot_.record; }
    std::recursive_mutex& ControlMutex() override { return mutex_; }

    const KSDEVICE_DISPATCH* Dispatch() const { return slot_.record.Descriptor->Dispatch; }

    // Factories in creation order; guarded by the device mutex.
    std::list<std::unique_ptr<FilterFactory>>& Factories() { return factories_; }
    FilterFactory* NextFactory(FilterFactory* after);
    std::vector<CreateItem>& CreateItems() { return createItems_; }
    // The factories made so far are the descriptor's static ones.
    void MarkStaticFactories() { staticFactories_ = factories_.size(); }
    FilterFactory* FindCreateItem(const std::wstring& name);

    // Plug and Play.
    NTSTATUS DispatchPnp(PIRP irp);
    NTSTATUS DispatchPower(PIRP irp);

private:
    NTSTATUS ForwardAndWait(PIRP irp);
    NTSTATUS PassDown(PIRP irp);
    NTSTATUS Complete(PIRP irp, NTSTATUS status);
    void StopDevice(PIRP irp);
    void SetStaticInterfaces(bool enabled);

    PublicSlot<KSDEVICE> slot_{};
    std::recursive_mutex mutex_;
    std::list<std::unique_ptr<FilterFactory>> factories_;
    std::vector<CreateItem> createItems_;
    size_t staticFactories_ = 0;
    bool removed_ = false;
};

class FilterFactory final : public Object
{
public:
    FilterFactory(Device& device, const KSFILTER_DESCRIPTOR* descriptor, std::wstring referenceString);
    ~FilterFactory() override;

    static FilterFactory* FromRecord(PKSFILTERFACTORY factory)
    {
        return static_cast<FilterFactory*>(Object::FromRecord(factory));
    }
    void* Record() override { return &slot_.record; }
    PKSFILTERFACTORY Public() { return &slot_.record; }
    std::recursive_mutex& ControlMutex() override { return OwningDevice().ControlMutex(); }

    const std::wstring& ReferenceString() const { return referenceString_; }
    // Registers one device interface per category of the descriptor.
    NTSTATUS RegisterInterfaces();
    NTSTATUS SetInterfacesState(bool enabled);
    PUNICODE_STRING SymbolicLink() { return links_.empty() ? nullptr : &links_.front(); }

    // Open filters in creation order; guarded by the device mutex.
    std::list<Filter*>& Filters() { return filters_; }
    Filter* NextFilter(Filter* after);

private:
    PublicSlot<KSFILTERFACTORY> slot_{};
    std::wstring referenceString_;
    std::vector<UNICODE_STRING> links_;
    std::list<Filter*> filters_;
};

class Filter final : public Object
{
public:
    Filter(FilterFactory& factory);
    ~Filter() override;

    static Filter* FromRecord(PKSFILTER filter) { return static_cast<Filter*>(Object::FromRecord(filter)); }
    void* Record() override { return &slot_.record; }
    PKSFILTER Public() { return &slot_.record; }
    std::recursive_mutex& ControlMutex() override { return control_; }
    const KSFILTER_DESCRIPTOR& Descriptor() const { return *slot_.record.Descriptor; }
    FilterFactory& Factory() { return factory_; }

    // Pins by pin id in creation order; guarded by the control mutex.
    std::vector<std::list<Pin*>>& Pins() { return pins_; }
    Pin* NextPin(Pin* after);
    ULONG PinCount(ULONG pinId);

    // Requests on the filter's file object.
    NTSTATUS DeviceControl(PIRP irp);
    AutomationTables TablesFor(const KSIDENTIFIER* request, ULONG requestLength) const override;

private:
    PublicSlot<KSFILTER> slot_{};
    FilterFactory& factory_;
    std::recursive_mutex control_;
    std::vector<std::list<Pin*>> pins_;
};

class Pin final : public Object
{
public:
    Pin(Filter& filter, ULONG pinId, const KSPIN_CONNECT& connect);
    ~Pin() override;

    static Pin* FromRecord(PKSPIN pin) { return static_cast<Pin*>(Object::FromRecord(pin)); }
    void* Record() override { return &slot_.record; }
    PKSPIN Public() { return &slot_.record; }
    std::recursive_mutex& ControlMutex() override { return filter_.ControlMutex(); }
    Filter& ParentFilter() { return filter_; }
    const KSPIN_DESCRIPTOR_EX& Descriptor() const { return *slot_.record.Descriptor; }
    const KSPIN_DISPATCH* Dispatch() const { return Descriptor().Dispatch; }
    StreamQueue& Queue() { return queue_; }

    NTSTATUS DeviceControl(PIRP irp);
    AutomationTables TablesFor(const KSIDENTIFIER* request, ULONG requestLength) const override;

    // Moves the pin through the states between its state and `target`, one step at a time.
    NTSTATUS ChangeState(KSSTATE target);
    // Tries to run the minidriver's Process: now on this thread, or later from a DPC.
    void AttemptProcessing(bool asynchronous);
    std::mutex& ProcessingMutex() { return processingMutex_; }

private:
    bool CanProcess() const;
    void ProcessNow();
    NTSTATUS StreamRequest(PIRP irp, bool write);
    static void ProcessingDpc(PKDPC dpc, PVOID context, PVOID, PVOID);

    PublicSlot<KSPIN> slot_{};
    Filter& filter_;
    StreamQueue queue_;
    std::mutex processingMutex_;
    std::mutex processingState_;
    bool processing_ = false;
    bool processAgain_ = false;
    std::atomic<KSSTATE> state_{KSSTATE_STOP};
    KDPC processingDpc_;
    std::atomic<bool> dpcUsed_{false};
    std::atomic<bool> dpcQueued_{false}; // a DPC or work item will attempt processing
    // Shared with queued work items, which may outlive the pin; the last holder frees it.
    struct AsyncTicket
    {
        std::mutex lock;
        Pin* pin;
        std::atomic<int> holders;
        void Release()
        {
            if (holders.fetch_sub(1) == 1)
                delete this;
        }
    };
    AsyncTicket* ticket_ = nullptr;
};

// Class-driver properties answered for every filter and pin (pin descriptors, data ranges and
// intersection, component id; pin state and format).
extern const KSAUTOMATION_TABLE FilterBuiltinAutomation;
extern const KSAUTOMATION_TABLE PinBuiltinAutomation;

// The automation IOCTLs of a filter or pin (properties, enabling and disabling events), their request records
// copied into system memory as the class driver does; STATUS_INVALID_DEVICE_REQUEST for any other IOCTL.
NTSTATUS AutomationRequest(PIRP irp, Object& owner);

// Reads the file object's class-driver object.
Object* ObjectOfFile(PFILE_OBJECT file);

} // namespace tessel::ks
