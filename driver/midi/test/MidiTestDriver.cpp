// A minidriver that serves the MIDI filter on a test device: the engine object and the device side
// of the MIDI byte streams as the driver builds them, with the USB device controller replaced by the
// test program pulling and pushing USB-MIDI events.
#include <wdm.h>

#include <new>

#include "model/DeviceConfig.h"
#include "midi/EngineObject.h"
#include "midi/MidiDeviceSide.h"
#include "midi/MidiFilter.h"
#include "midi/test/MidiTestDriver.h"
#include "streams/PerfCounterTime.h"

namespace
{

constexpr ULONG TestTag = 0x74644D54; // "TMdt"

// The context of the test device, standing on both sides of the MIDI code: host for the filter and
// its pins, and controller link for the device side. It lives in nonpaged pool and is destroyed by
// FreeDevice.
class MidiTestDevice final : public MidiDeviceHost, public MidiControllerLink
{
public:
    explicit MidiTestDevice(PKSDEVICE device) : m_Device(device) { KeInitializeSpinLock(&m_Lock); }
    // The engine goes first because it was built on m_Side. Either pointer may be null when Init
    // failed halfway.
    ~MidiTestDevice()
    {
        if (m_Engine != nullptr)
        {
            m_Engine->~EngineObject();
            ExFreePoolWithTag(m_Engine, TestTag);
        }
        if (m_Side != nullptr)
        {
            m_Side->Teardown();
        }
    }

    // On failure it leaves what it has built to the destructor, so the caller must destroy the
    // object. The engine needs m_Side, and the configuration is applied last, once both exist.
    NTSTATUS Init()
    {
        IoInitializeRemoveLockEx(&m_RemoveLock, TestTag, 0, 1000, sizeof(IO_REMOVE_LOCK));
        NTSTATUS status = MidiDeviceSide::Create(this, 1, 1, &m_Side);
        if (!NT_SUCCESS(status))
        {
            return status;
        }
        void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(EngineObject), TestTag);
        if (memory == nullptr)
        {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        m_Engine = new (memory) EngineObject(m_Side);
        MidiConfigRecord record;
        Product::FillMidiConfig(0, &record);
        m_Side->ApplyMidiConfig(record);
        return STATUS_SUCCESS;
    }

    // MidiDeviceHost.
    EngineObject* MidiEngine() override { return m_Engine; }
    bool IsMidiDeviceUsable() override { return m_Started; }
    // Fails once Remove has begun its wait, so no new work can start on a device that is going
    // away.
    bool AcquireMidiRemoveLock() override
    {
        return NT_SUCCESS(
            IoAcquireRemoveLockEx(&m_RemoveLock, nullptr, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK)));
    }
    void ReleaseMidiRemoveLock() override
    {
        IoReleaseRemoveLockEx(&m_RemoveLock, nullptr, sizeof(IO_REMOVE_LOCK));
    }
    PDEVICE_OBJECT MidiFunctionalDevice() override { return m_Device->FunctionalDeviceObject; }
    ULONG MidiOsVersion() override { return 0x0A000000; }
    // Takes the first free slot. With all eight in use the filter is refused with
    // STATUS_INSUFFICIENT_RESOURCES.
    NTSTATUS OnMidiFilterCreated(PKSFILTER filter) override
    {
        KIRQL irql;
        KeAcquireSpinLock(&m_Lock, &irql);
        NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
        for (PKSFILTER& slot : m_Filters)
        {
            if (slot == nullptr)
            {
                slot = filter;
                status = STATUS_SUCCESS;
                break;
            }
        }
        KeReleaseSpinLock(&m_Lock, irql);
        return status;
    }
    void OnMidiFilterClosed(PKSFILTER filter) override
    {
        KIRQL irql;
        KeAcquireSpinLock(&m_Lock, &irql);
        for (PKSFILTER& slot : m_Filters)
        {
            if (slot == filter)
            {
                slot = nullptr;
            }
        }
        KeReleaseSpinLock(&m_Lock, irql);
    }
    // The lock is kept during the whole search, so OnMidiFilterClosed can't clear a slot while
    // that filter is being asked about its pins. MidiFilterHoldsPin therefore runs at
    // DISPATCH_LEVEL.
    bool IsMidiPinRegistered(PKSPIN pin) override
    {
        KIRQL irql;
        KeAcquireSpinLock(&m_Lock, &irql);
        bool found = false;
        for (PKSFILTER filter : m_Filters)
        {
            found = found || (filter != nullptr && MidiFilterHoldsPin(filter, pin));
        }
        KeReleaseSpinLock(&m_Lock, irql);
        return found;
    }

    // MidiControllerLink.
    void EnsureMidiRunning(ULONG) override { InterlockedIncrement(&m_EnsureCalls); }
    // No controller runs here: the answer is always no, and requests to start one are only counted
    // for the test program.
    bool IsMidiRunning() override { return false; }
    void SetMidiConfig(const MidiConfigRecord&) override {}

    // The hooks are static functions that get the object back through the device pointer. This one
    // returns 1 with a packet, or 0 when the code byte is 0xFF, which marks an empty event;
    // notYetDue is not passed on.
    static int NextPacket(void* device, unsigned char packet[4])
    {
        bool notYetDue;
        auto* self = static_cast<MidiTestDevice*>(device);
        self->m_Side->NextOutputPacket(0, 0x7FFFFFFFFFFFFFFF, packet, &notYetDue);
        return packet[0] != 0xFF ? 1 : 0;
    }
    // Stamps the packet with the current performance-counter time in 100 ns units, as there is no
    // transfer to take a time from.
    static int Deliver(void* device, const unsigned char packet[4])
    {
        auto* self = static_cast<MidiTestDevice*>(device);
        return self->m_Side->DeliverInput(static_cast<LONGLONG>(PerfCounterNow100ns()), 0, packet);
    }
    static int EnsureCalls(void* device) { return static_cast<MidiTestDevice*>(device)->m_EnsureCalls; }

    // The device counts as usable before the test program gets its hooks.
    void Start()
    {
        m_Started = true;
        const MidiTestHooks hooks = {this, NextPacket, Deliver, EnsureCalls};
        MidiTestDriverAttach(&hooks);
    }
    // Takes back both steps of Start, the flag first. It runs twice when a removal follows a
    // surprise removal, since Remove calls it too.
    void SurpriseRemoval()
    {
        m_Started = false;
        MidiTestDriverAttach(nullptr);
    }
    // Waits until no delivery work item holds the remove lock.
    void Remove()
    {
        SurpriseRemoval();
        // The wait call gives up one hold of its caller, so a hold must be acquired first. It then
        // makes later acquires fail and blocks until the remaining holders have released theirs.
        if (NT_SUCCESS(
                IoAcquireRemoveLockEx(&m_RemoveLock, nullptr, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))))
        {
            IoReleaseRemoveLockAndWaitEx(&m_RemoveLock, nullptr, sizeof(IO_REMOVE_LOCK));
        }
    }

private:
    PKSDEVICE m_Device;
    MidiDeviceSide* m_Side = nullptr;
    EngineObject* m_Engine = nullptr;
    IO_REMOVE_LOCK m_RemoveLock{};
    // Guards m_Filters.
    KSPIN_LOCK m_Lock = 0;
    PKSFILTER m_Filters[8] = {};
    volatile LONG m_EnsureCalls = 0;
    volatile bool m_Started = false;
};

// The unload routine that KsInitializeDriver installed; DriverUnloadHook passes the call on to it.
PDRIVER_UNLOAD g_ksUnload = nullptr;

MidiTestDevice* DeviceOf(PKSDEVICE device)
{
    return static_cast<MidiTestDevice*>(device->Context);
}

// Frees the context for the object bag, and for DeviceAdd when setup fails. Placement new in pool
// memory calls for an explicit destructor call and a free with the same tag.
VOID FreeDevice(PVOID context)
{
    auto* device = static_cast<MidiTestDevice*>(context);
    device->~MidiTestDevice();
    ExFreePoolWithTag(device, TestTag);
}

NTSTATUS DeviceAdd(PKSDEVICE device)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiTestDevice), TestTag);
    if (memory == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* context = new (memory) MidiTestDevice(device);
    NTSTATUS status = context->Init();
    if (NT_SUCCESS(status))
    {
        // The object bag may only be changed while the device mutex is held.
        KsAcquireDevice(device);
        status = KsAddItemToObjectBag(device->Bag, context, FreeDevice);
        KsReleaseDevice(device);
    }
    // Covers a failed Init and a failed bag insertion alike: in both cases the bag doesn't own the
    // context, so it is freed here. After a successful insertion the bag frees it.
    if (!NT_SUCCESS(status))
    {
        FreeDevice(context);
        return status;
    }
    device->Context = context;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    // A start that finds the device marked as started must not create a second filter factory.
    if (device->Started)
    {
        return STATUS_SUCCESS;
    }
    MidiConfigRecord record;
    Product::FillMidiConfig(0, &record);
    // The hooks are attached only after the factory exists; if it can't be created, the start
    // fails and Start is not called.
    if (CreateMidiFilterFactory(device, DeviceOf(device), MidiFilterKind::Both, 0, 0,
                                record.OutputPortNames[0]) == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    DeviceOf(device)->Start();
    return STATUS_SUCCESS;
}

VOID DeviceRemove(PKSDEVICE device, PIRP)
{
    DeviceOf(device)->Remove();
}

VOID DeviceSurpriseRemoval(PKSDEVICE device, PIRP)
{
    DeviceOf(device)->SurpriseRemoval();
}

NTSTATUS DeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    // Tells the Plug and Play manager that the device may disappear without being ejected first.
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

// The entries go by position; a null one means that the driver has no callback for that event.
const KSDEVICE_DISPATCH DeviceDispatch = {DeviceAdd,
                                          DeviceStart,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          DeviceRemove,
                                          DeviceQueryCapabilities,
                                          DeviceSurpriseRemoval,
                                          nullptr,
                                          nullptr,
                                          nullptr};

// Lists no static filter descriptors, because DeviceStart creates the factory at run time.
const KSDEVICE_DESCRIPTOR Device = {&DeviceDispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

VOID DriverUnloadHook(PDRIVER_OBJECT driver)
{
    if (g_ksUnload != nullptr)
    {
        g_ksUnload(driver);
    }
    g_ksUnload = nullptr;
}

} // namespace

// The unload routine can be wrapped only after KsInitializeDriver has set it. The hook must
// forward to it, or the cleanup of the kernel-streaming library would be skipped.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    NTSTATUS status = KsInitializeDriver(driver, registryPath, &Device);
    if (NT_SUCCESS(status))
    {
        g_ksUnload = driver->DriverUnload;
        driver->DriverUnload = DriverUnloadHook;
    }
    return status;
}
