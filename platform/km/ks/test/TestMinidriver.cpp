// A small AVStream minidriver for the class-driver tests: one static filter with a property set, an event
// set, a render pin that holds its frames in clones until told to let them go and a capture pin that fills
// its frames at once. It reports what kernel streaming asks of it through KsTestDriverLog.
#include <wdm.h>

#include "TestMinidriver.h"

#include <windef.h>
#include <ksmedia.h>

#include <cstdio>
#include <cstring>

namespace
{

// A device context is allocated under this tag, and both places that free one must pass the same
// tag.
constexpr ULONG kTag = 0x74734B54; // "TKst"

// One block per device, shared by the filter's property handlers and the render pin's processing.
// It belongs to the device's object bag, so nothing else frees it once DeviceAdd has succeeded.
struct DeviceContext
{
    // GET requests left pending by Hold, oldest at the head. Touch the list only through the
    // cancelable-queue calls with heldLock, because a cancel can take a request off it at any
    // moment.
    LIST_ENTRY held;
    KSPIN_LOCK heldLock;
    ULONG value;
    // Written while the render pin processes, read by property requests.
    volatile LONG received;
    // Sum of the byte values, kept beside the count: a frame holding 1, 2, 3 adds 3 to received
    // and 6 here.
    volatile LONG receivedSum;
};

// The unload routine that KsInitializeDriver installed, kept so that DriverUnloadHook can pass the
// call on.
PDRIVER_UNLOAD g_ksUnload = nullptr;

void Log(const char* event)
{
    KsTestDriverLog(event);
}

// Goes from the request to its filter, then to the device that owns it. Handlers use the result
// without a null check, so list them only in tables whose requests reach a filter.
DeviceContext* ContextOf(PIRP irp)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter == nullptr ? nullptr : static_cast<DeviceContext*>(KsGetDevice(filter)->Context);
}

// ---- Device ----

VOID FreeDeviceContext(PVOID context)
{
    Log("FreeContext");
    ExFreePoolWithTag(context, kTag);
}

// Sets up the context completely before publishing it in device->Context, the pointer through
// which handlers find it.
NTSTATUS DeviceAdd(PKSDEVICE device)
{
    auto* context =
        static_cast<DeviceContext*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DeviceContext), kTag));
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(context, 0, sizeof(*context));
    // An empty list head points to itself. The zeros left by memset would send the first insertion
    // through null pointers.
    context->held.Flink = context->held.Blink = &context->held;
    KeInitializeSpinLock(&context->heldLock);
    // The device's object bag may be changed only while the device mutex is held.
    KsAcquireDevice(device);
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeDeviceContext);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status))
    {
        // The bag did not take the block, so its free routine will not run and the block has to be
        // freed here.
        ExFreePoolWithTag(context, kTag);
        return status;
    }
    device->Context = context;
    Log("Add");
    return STATUS_SUCCESS;
}

NTSTATUS DeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    // The log text shows whether the class driver had already marked the device as started when it
    // made this call.
    Log(device->Started ? "Start(started)" : "Start");
    return STATUS_SUCCESS;
}

// Names the filter's interface the way audio drivers do, in its registry key.
NTSTATUS DevicePostStart(PKSDEVICE device)
{
    Log("PostStart");
    PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device);
    HANDLE key = nullptr;
    // The name is optional: without a factory or a key that opens, the start still succeeds.
    if (factory != nullptr && NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(
                                  KsFilterFactoryGetSymbolicLink(factory), KEY_WRITE, &key)))
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, L"FriendlyName");
        static const WCHAR text[] = L"Test Filter";
        // The size is in bytes and includes the terminator, as REG_SZ expects: 12 characters of 2
        // bytes give 24.
        ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<WCHAR*>(text), sizeof(text));
        ZwClose(key);
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceQueryStop(PKSDEVICE, PIRP)
{
    Log("QueryStop");
    return STATUS_SUCCESS;
}

VOID DeviceStop(PKSDEVICE, PIRP)
{
    Log(KeGetCurrentIrql() == PASSIVE_LEVEL ? "Stop" : "Stop(raised)");
}

VOID DeviceSurpriseRemoval(PKSDEVICE, PIRP)
{
    Log("SurpriseRemoval");
}

VOID DeviceRemove(PKSDEVICE, PIRP)
{
    Log("Remove");
}

NTSTATUS DeviceQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

VOID DeviceSetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    char text[48];
    // The enumeration starts with an unspecified state at 0, so D0 is 1 and D3 is 4. Waking from
    // D3 to D0 is therefore logged as "SetPower D0<-D3".
    std::snprintf(text, sizeof(text), "SetPower D%d<-D%d", static_cast<int>(to) - 1,
                  static_cast<int>(from) - 1);
    Log(text);
}

// The entries are positional. A null leaves that request to the class driver's default handling,
// as for cancel-stop, query-remove and query-power.
const KSDEVICE_DISPATCH kDeviceDispatch = {DeviceAdd,
                                           DeviceStart,
                                           DevicePostStart,
                                           DeviceQueryStop,
                                           nullptr,
                                           DeviceStop,
                                           nullptr,
                                           nullptr,
                                           DeviceRemove,
                                           DeviceQueryCapabilities,
                                           DeviceSurpriseRemoval,
                                           nullptr,
                                           DeviceSetPower,
                                           nullptr};

// ---- Filter ----

NTSTATUS FilterCreate(PKSFILTER, PIRP)
{
    Log("FilterCreate");
    return STATUS_SUCCESS;
}

NTSTATUS FilterClose(PKSFILTER, PIRP)
{
    Log("FilterClose");
    return STATUS_SUCCESS;
}

// The filter has no process routine, so data is processed pin by pin in RenderProcess and
// CaptureProcess.
const KSFILTER_DISPATCH kFilterDispatch = {FilterCreate, FilterClose, nullptr, nullptr};

NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    *static_cast<ULONG*>(value) = ContextOf(irp)->value;
    return STATUS_SUCCESS;
}

NTSTATUS SetValue(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    ContextOf(irp)->value = *static_cast<ULONG*>(value);
    return STATUS_SUCCESS;
}

NTSTATUS GetIs32Bit(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    *static_cast<ULONG*>(value) = IoIs32bitProcess(irp) ? 1 : 0;
    return STATUS_SUCCESS;
}

NTSTATUS Hold(PIRP irp, PKSIDENTIFIER, PVOID)
{
    DeviceContext* context = ContextOf(irp);
    // Queuing marks the request pending, and the null argument selects kernel streaming's own
    // cancel routine. From here on another thread may complete or cancel the request, so irp must
    // not be touched again.
    KsAddIrpToCancelableQueue(&context->held, &context->heldLock, irp, KsListEntryTail, nullptr);
    Log("Held");
    return STATUS_PENDING;
}

NTSTATUS Release(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    DeviceContext* context = ContextOf(irp);
    // Adding at the tail and removing at the head gives first in, first out. The call takes the
    // lock itself and returns null when no request is left to take; Release then still succeeds.
    PIRP held = KsRemoveIrpFromCancelableQueue(&context->held, &context->heldLock, KsListEntryHead,
                                               KsAcquireAndRemove);
    if (held != nullptr)
    {
        // The held GET's value lies at the start of its system buffer.
        *static_cast<ULONG*>(held->AssociatedIrp.SystemBuffer) = *static_cast<ULONG*>(value);
        // Tells the completion how many bytes of the system buffer go back to the waiting caller.
        held->IoStatus.Information = sizeof(ULONG);
        held->IoStatus.Status = STATUS_SUCCESS;
        // Finishes a request whose handler returned STATUS_PENDING. It may be freed at once, so
        // its fields are filled in first.
        KsCompletePendingRequest(held);
    }
    return STATUS_SUCCESS;
}

NTSTATUS Raise(PIRP irp, PKSIDENTIFIER, PVOID)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    KIRQL irql;
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    // Event id 0 is the one entry of kTestEvents. With no data and no callback to filter them,
    // every enabled instance on this filter is signalled.
    KsGenerateEvents(filter, &kTestEventSet, 0, 0, nullptr, nullptr, nullptr);
    KeLowerIrql(irql);
    return STATUS_SUCCESS;
}

NTSTATUS CompleteFrames(PIRP irp, PKSIDENTIFIER, PVOID)
{
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    // The control mutex keeps the filter's pins from coming and going while one is looked up and
    // used. It is taken before the processing mutex and released after it.
    KsAcquireControl(filter);
    if (PKSPIN pin = KsFilterGetFirstChildPin(filter, TestPinRender))
    {
        // Keeps RenderProcess from adding clones while they are being deleted.
        KsPinAcquireProcessingMutex(pin);
        // Deleting a clone invalidates it, so the loop asks for the first one again instead of
        // stepping to the next.
        while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin))
            KsStreamPointerDelete(clone);
        KsPinReleaseProcessingMutex(pin);
    }
    KsReleaseControl(filter);
    return STATUS_SUCCESS;
}

NTSTATUS GetReceived(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    DeviceContext* context = ContextOf(irp);
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. RenderProcess adds to the
    // sum before the count, and the count is read first here, so every byte counted is already in
    // the sum.
    static_cast<ULONG*>(value)[0] = static_cast<ULONG>(InterlockedCompareExchange(&context->received, 0, 0));
    static_cast<ULONG*>(value)[1] =
        static_cast<ULONG>(InterlockedCompareExchange(&context->receivedSum, 0, 0));
    return STATUS_SUCCESS;
}

NTSTATUS SetInterfaces(PIRP irp, PKSIDENTIFIER, PVOID value)
{
    // A filter's parent object is its factory, which owns the device interfaces, so the change
    // affects the whole factory and not just this open filter.
    auto* factory = static_cast<PKSFILTERFACTORY>(KsGetParent(KsGetFilterFromIrp(irp)));
    return KsFilterFactorySetDeviceClassesState(factory, *static_cast<ULONG*>(value) != 0);
}

// A block the driver never frees, for the unload's leak report.
NTSTATUS Leak(PIRP, PKSIDENTIFIER, PVOID value)
{
    constexpr ULONG kLeakTag = 0x6B61654C; // "Leak"
    return ExAllocatePoolWithTag(NonPagedPoolNx, *static_cast<ULONG*>(value), kLeakTag) != nullptr
               ? STATUS_SUCCESS
               : STATUS_INSUFFICIENT_RESOURCES;
}

// Each entry gives the GET handler, the least request size, the least data size and the SET
// handler. A null handler means that direction is unsupported. The class driver refuses shorter
// buffers before calling a handler, which is why the handlers cast value without checking its
// length.
DEFINE_KSPROPERTY_TABLE(kTestProperties){
    DEFINE_KSPROPERTY_ITEM(TestPropertyValue, GetValue, sizeof(KSPROPERTY), sizeof(ULONG), SetValue, nullptr,
                           0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyIs32Bit, GetIs32Bit, sizeof(KSPROPERTY), sizeof(ULONG), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyHold, Hold, sizeof(KSPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyRelease, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), Release, nullptr,
                           0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyRaise, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), Raise, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyCompleteFrames, nullptr, sizeof(KSPROPERTY), sizeof(ULONG),
                           CompleteFrames, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyReceived, GetReceived, sizeof(KSPROPERTY), 2 * sizeof(ULONG), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyInterfaces, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), SetInterfaces,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(TestPropertyLeak, nullptr, sizeof(KSPROPERTY), sizeof(ULONG), Leak, nullptr, 0,
                           nullptr, nullptr, 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kFilterPropertySets){
    DEFINE_KSPROPERTY_SET(&kTestPropertySet, SIZEOF_ARRAY(kTestProperties), kTestProperties, 0, nullptr),
};

DEFINE_KSEVENT_TABLE(kTestEvents){
    // Without an add handler the class driver keeps enabled events on the filter's own list, where
    // KsGenerateEvents finds them for Raise.
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};

DEFINE_KSEVENT_SET_TABLE(kFilterEventSets){
    DEFINE_KSEVENT_SET(&kTestEventSet, SIZEOF_ARRAY(kTestEvents), kTestEvents),
};

DEFINE_KSAUTOMATION_TABLE(kFilterAutomation){DEFINE_KSAUTOMATION_PROPERTIES(kFilterPropertySets),
                                             DEFINE_KSAUTOMATION_METHODS_NULL,
                                             DEFINE_KSAUTOMATION_EVENTS(kFilterEventSets)};

// A node request starts with the ordinary property identifier, followed by the node id. Node 0
// answers 100.
NTSTATUS GetNodeValue(PIRP, PKSIDENTIFIER request, PVOID value)
{
    *static_cast<ULONG*>(value) = 100 + reinterpret_cast<PKSNODEPROPERTY>(request)->NodeId;
    return STATUS_SUCCESS;
}

DEFINE_KSPROPERTY_TABLE(kNodeProperties){
    // The least request size is the larger node structure. With only KSPROPERTY here, GetNodeValue
    // could read NodeId past the end of a short request.
    DEFINE_KSPROPERTY_ITEM(0, GetNodeValue, sizeof(KSNODEPROPERTY), sizeof(ULONG), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kNodePropertySets){
    DEFINE_KSPROPERTY_SET(&kTestNodePropertySet, SIZEOF_ARRAY(kNodeProperties), kNodeProperties, 0, nullptr),
};

DEFINE_KSAUTOMATION_TABLE(kNodeAutomation){DEFINE_KSAUTOMATION_PROPERTIES(kNodePropertySets),
                                           DEFINE_KSAUTOMATION_METHODS_NULL, DEFINE_KSAUTOMATION_EVENTS_NULL};

// A node's id is its index in this array.
const KSNODE_DESCRIPTOR kNodes[] = {DEFINE_NODE_DESCRIPTOR(&kNodeAutomation, &KSNODETYPE_DAC, nullptr)};

// ---- Pins ----

NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from)
{
    char text[48];
    // States run from 0 (stop) to 3 (run), so the render pin going from pause to run logs "Pin0
    // 2->3".
    std::snprintf(text, sizeof(text), "Pin%u %d->%d", pin->Id, static_cast<int>(from), static_cast<int>(to));
    Log(text);
    // Stopping lets go of every frame the pin still holds.
    if (to == KSSTATE_STOP)
    {
        while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin))
            KsStreamPointerDelete(clone);
    }
    return STATUS_SUCCESS;
}

NTSTATUS RenderProcess(PKSPIN pin)
{
    // The pins ask for processing at DISPATCH_LEVEL in AudioPin; a line in the log shows that a
    // call came in lower.
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        Log("Process below DISPATCH_LEVEL");
    auto* context = static_cast<DeviceContext*>(KsGetDevice(pin)->Context);
    // The pointer is null when no frame is queued. The loop has no step of its own, as the advance
    // at its end moves the same pointer on.
    for (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
         leading != nullptr;)
    {
        const PUCHAR data = leading->OffsetIn.Data;
        LONG sum = 0;
        for (ULONG i = 0; i < leading->OffsetIn.Remaining; ++i)
            sum += data[i];
        InterlockedExchangeAdd(&context->receivedSum, sum);
        InterlockedExchangeAdd(&context->received, static_cast<LONG>(leading->OffsetIn.Remaining));
        // The frame stays with the device (in its clone) until the test lets it go.
        PKSSTREAM_POINTER clone = nullptr;
        // The clone has to exist before the leading edge advances: its reference is what keeps the
        // frame from completing when the edge moves on.
        if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, 0, &clone)))
            break;
        // This status means there is no further frame, so the pointer must not be used again.
        if (KsStreamPointerAdvance(leading) == STATUS_DEVICE_NOT_READY)
            break;
    }
    // Asks the class driver to wait for new data before calling again, where STATUS_SUCCESS would
    // ask it to continue.
    return STATUS_PENDING;
}

NTSTATUS CaptureProcess(PKSPIN pin)
{
    for (PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
         leading != nullptr;)
    {
        // Each pass starts again at 0xA0, so a buffer reads A0, A1, A2 and so on. The cast wraps:
        // index 96 gives 0x00.
        for (ULONG i = 0; i < leading->OffsetOut.Remaining; ++i)
            leading->OffsetOut.Data[i] = static_cast<UCHAR>(0xA0 + i);
        // Using up all the remaining output moves the edge to the next frame. No clone holds the
        // old one, so it can complete at once, unlike on the render pin.
        if (KsStreamPointerAdvanceOffsets(leading, 0, leading->OffsetOut.Remaining, FALSE) ==
            STATUS_DEVICE_NOT_READY)
            break;
    }
    return STATUS_PENDING;
}

NTSTATUS PinIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE, ULONG bufferSize,
                      PVOID data, PULONG dataSize)
{
    // A zero size is a query: the caller learns the size it needs and calls again with a buffer.
    // Sizes from 1 to 63 are refused below, since the format header takes 64 bytes.
    if (bufferSize == 0)
    {
        *dataSize = sizeof(KSDATAFORMAT);
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < sizeof(KSDATAFORMAT))
        return STATUS_BUFFER_TOO_SMALL;
    // A data range and a data format share the same header layout, so the caller's range can be
    // copied as the resulting format.
    std::memcpy(data, callerRange, sizeof(KSDATAFORMAT));
    // The caller's range may be longer than the header, so its own size must not be carried over
    // with the copy.
    static_cast<PKSDATAFORMAT>(data)->FormatSize = sizeof(KSDATAFORMAT);
    *dataSize = sizeof(KSDATAFORMAT);
    return STATUS_SUCCESS;
}

// The entries are positional: the third is the process routine and the sixth the state change,
// which both pins share.
const KSPIN_DISPATCH kRenderDispatch = {nullptr,           nullptr, RenderProcess, nullptr, nullptr,
                                        PinSetDeviceState, nullptr, nullptr,       nullptr, nullptr};
const KSPIN_DISPATCH kCaptureDispatch = {nullptr,           nullptr, CaptureProcess, nullptr, nullptr,
                                         PinSetDeviceState, nullptr, nullptr,        nullptr, nullptr};

// Not const, because PKSDATARANGE in the table below points to modifiable data.
KSDATARANGE kAnalogRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                             KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE kRanges[] = {&kAnalogRange};

// The filter's two audio pins differ only in their dispatch and the direction their data flows.
KSPIN_DESCRIPTOR_EX AudioPin(const KSPIN_DISPATCH* dispatch, KSPIN_DATAFLOW dataFlow)
{
    // Zero interfaces and mediums select kernel streaming's standard ones. Frames queued before
    // the run state wait, as processing happens only while running. At most one instance of each
    // pin can be open, so CompleteFrames needs to look only at the first render pin.
    return {dispatch,
            nullptr,
            {0,
             nullptr,
             0,
             nullptr,
             SIZEOF_ARRAY(kRanges),
             kRanges,
             dataFlow,
             KSPIN_COMMUNICATION_SINK,
             &KSCATEGORY_AUDIO,
             nullptr,
             {0}},
            KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY,
            1,
            0,
            nullptr,
            PinIntersect};
}

// The index is the pin id, so the order must match TestPinRender (0) and TestPinCapture (1).
const KSPIN_DESCRIPTOR_EX kPins[] = {AudioPin(&kRenderDispatch, KSPIN_DATAFLOW_IN),
                                     AudioPin(&kCaptureDispatch, KSPIN_DATAFLOW_OUT)};

const GUID kCategories[] = {kTestCategory, KSCATEGORY_TOPOLOGY};

// The element sizes let the class driver step through the pin and node arrays, so they must be
// those of the actual array types.
const KSFILTER_DESCRIPTOR kFilter = {&kFilterDispatch,
                                     &kFilterAutomation,
                                     KSFILTER_DESCRIPTOR_VERSION,
                                     0,
                                     &kTestFilterReference,
                                     SIZEOF_ARRAY(kPins),
                                     sizeof(KSPIN_DESCRIPTOR_EX),
                                     kPins,
                                     SIZEOF_ARRAY(kCategories),
                                     kCategories,
                                     SIZEOF_ARRAY(kNodes),
                                     sizeof(KSNODE_DESCRIPTOR),
                                     kNodes,
                                     0,
                                     nullptr,
                                     nullptr};

const KSFILTER_DESCRIPTOR* const kFilters[] = {&kFilter};

const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, SIZEOF_ARRAY(kFilters), kFilters,
                                     KSDEVICE_DESCRIPTOR_VERSION, 0};

VOID DriverUnloadHook(PDRIVER_OBJECT driver)
{
    // Logged before the class driver's unload runs, so whatever that reports comes later in the
    // log.
    Log("Unload");
    if (g_ksUnload != nullptr)
        g_ksUnload(driver);
    g_ksUnload = nullptr;
}

} // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    Log("DriverEntry");
    // This fills in the driver object's routines, its unload routine among them. The hook can
    // therefore go in only afterwards: set earlier, it would be overwritten, and there would be
    // nothing to save.
    NTSTATUS status = KsInitializeDriver(driver, registryPath, &kDevice);
    if (NT_SUCCESS(status))
    {
        g_ksUnload = driver->DriverUnload;
        driver->DriverUnload = DriverUnloadHook;
    }
    return status;
}
