// The kernel-streaming class driver's services for AVStream minidrivers: devices, filter factories, filters,
// pins, automation (properties and events), object bags, stream pointers and cancelable IRP queues.
// Included by <ks.h> in kernel mode.
#pragma once

#include <wdm.h>

// Declares the contract between a kernel-streaming minidriver and the class driver. The minidriver
// describes itself in constant tables that nest from device to filter to pins, nodes and
// automation sets, and hands the root to KsInitializeDriver. The class driver then calls back
// through the dispatch tables, passing the object structures, whose Context field carries the
// minidriver's own state. Inside those callbacks the minidriver uses the services at the end to
// walk between objects, move stream data and hold IRPs. Descriptors are linked by pointer, so they
// must outlive the objects that refer to them.
struct _KSDEVICE;
struct _KSFILTERFACTORY;
struct _KSFILTER;
struct _KSPIN;
struct _KSSTREAM_POINTER;
struct _KSEVENT_ENTRY;
typedef struct _KSDEVICE KSDEVICE, *PKSDEVICE;
typedef struct _KSFILTERFACTORY KSFILTERFACTORY, *PKSFILTERFACTORY;
typedef struct _KSFILTER KSFILTER, *PKSFILTER;
typedef struct _KSPIN KSPIN, *PKSPIN;
typedef struct _KSSTREAM_POINTER KSSTREAM_POINTER, *PKSSTREAM_POINTER;
typedef struct _KSEVENT_ENTRY KSEVENT_ENTRY, *PKSEVENT_ENTRY;
// An untyped handle: the compiler accepts whatever pointer is passed, so take it from the Bag
// field of a device, filter factory, filter or pin.
typedef PVOID KSOBJECT_BAG;
typedef struct _KSPROCESSPIN_INDEXENTRY* PKSPROCESSPIN_INDEXENTRY;
typedef struct _KSATTRIBUTE_LIST KSATTRIBUTE_LIST;
typedef struct _KSALLOCATOR_FRAMING_EX KSALLOCATOR_FRAMING_EX;
typedef struct _CM_RESOURCE_LIST* PCM_RESOURCE_LIST;
typedef PVOID PSECURITY_DESCRIPTOR;

// ---------------------------------------------------------------------------------------------------------
// Automation: property, method and event sets.

typedef NTSTATUS (*PFNKSHANDLER)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);
typedef NTSTATUS (*PFNKSADDEVENT)(PIRP Irp, PKSEVENTDATA EventData, PKSEVENT_ENTRY EventEntry);
typedef VOID (*PFNKSREMOVEEVENT)(PFILE_OBJECT FileObject, PKSEVENT_ENTRY EventEntry);
// KsGenerateEvents asks this about an enabled event that matches; returning TRUE signals that
// entry and FALSE skips it.
typedef BOOLEAN (*PFNKSGENERATEEVENTCALLBACK)(PVOID Context, PKSEVENT_ENTRY EventEntry);

typedef struct
{
    ULONG PropertyId;
    // The flag overlays just the first byte of the pointer. On a little-endian machine a handler
    // at an address ending in 00 would read as GetSupported FALSE, so test the pointer when the
    // slot holds a handler.
    union
    {
        PFNKSHANDLER GetPropertyHandler;
        BOOLEAN GetSupported;
    };
    // The least number of bytes the request's identifier buffer must hold; MinData sets the same
    // floor for the value buffer. A handler that reads a longer structure needs the larger size
    // stated here, or it must check the length itself.
    ULONG MinProperty;
    ULONG MinData;
    union
    {
        PFNKSHANDLER SetPropertyHandler;
        BOOLEAN SetSupported;
    };
    const struct KSPROPERTY_VALUES* Values;
    ULONG RelationsCount;
    const KSPROPERTY* Relations;
    PFNKSHANDLER SupportHandler;
    ULONG SerializedSize;
} KSPROPERTY_ITEM, *PKSPROPERTY_ITEM;
// With 8-byte pointers: PropertyId and padding 8, get union 8, the two minimums 8, set union 8,
// Values 8, RelationsCount and padding 8, Relations 8, SupportHandler 8, SerializedSize and
// padding 8, which makes 72. With 4-byte pointers the first test is true and the size goes
// unchecked.
static_assert(sizeof(void*) != 8 || sizeof(KSPROPERTY_ITEM) == 72, "KSPROPERTY_ITEM layout");

typedef struct
{
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const VOID* FastIoTable;
} KSPROPERTY_SET, *PKSPROPERTY_SET;

typedef struct
{
    ULONG MethodId;
    PFNKSHANDLER MethodHandler;
    ULONG MinMethod;
    ULONG MinData;
    PFNKSHANDLER SupportHandler;
    ULONG Flags;
} KSMETHOD_ITEM, *PKSMETHOD_ITEM;

typedef struct
{
    const GUID* Set;
    ULONG MethodsCount;
    const KSMETHOD_ITEM* MethodItem;
    ULONG FastIoCount;
    const VOID* FastIoTable;
} KSMETHOD_SET, *PKSMETHOD_SET;

typedef struct
{
    ULONG EventId;
    ULONG DataInput;
    // Bytes the class driver allocates beyond the KSEVENT_ENTRY, so that AddHandler can keep
    // per-event data in the same block.
    ULONG ExtraEntryData;
    PFNKSADDEVENT AddHandler;
    PFNKSREMOVEEVENT RemoveHandler;
    PFNKSHANDLER SupportHandler;
} KSEVENT_ITEM, *PKSEVENT_ITEM;
// Three ULONGs take 12 bytes, padding brings them to 16, and three 8-byte pointers end at 40.
static_assert(sizeof(void*) != 8 || sizeof(KSEVENT_ITEM) == 40, "KSEVENT_ITEM layout");

typedef struct
{
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
} KSEVENT_SET, *PKSEVENT_SET;

typedef struct
{
    ULONG PropertySetsCount;
    // The stride in bytes from one property item to the next. It may exceed
    // sizeof(KSPROPERTY_ITEM) when a minidriver appends fields of its own, so step by this value
    // and not by array indexing.
    ULONG PropertyItemSize;
    const KSPROPERTY_SET* PropertySets;
    ULONG MethodSetsCount;
    ULONG MethodItemSize;
    const KSMETHOD_SET* MethodSets;
    ULONG EventSetsCount;
    ULONG EventItemSize;
    const KSEVENT_SET* EventSets;
#if UINTPTR_MAX <= 0xFFFFFFFFu
    // Three groups of two ULONGs and a 4-byte pointer come to 36 bytes; this field rounds the
    // table up to 40, a multiple of eight. With 8-byte pointers the groups fill 48 without it.
    PVOID Alignment;
#endif
} KSAUTOMATION_TABLE, *PKSAUTOMATION_TABLE;
static_assert(sizeof(KSAUTOMATION_TABLE) == (sizeof(void*) == 8 ? 48 : 40), "KSAUTOMATION_TABLE layout");

// An automation table is written as DEFINE_KSAUTOMATION_TABLE(name){properties, methods, events}, each part
// one of the following.
#define DEFINE_KSAUTOMATION_TABLE(table) const KSAUTOMATION_TABLE table =
// Expands to three initializers in the field order of KSAUTOMATION_TABLE: count, item size, sets.
// The count is of property sets, not of items, so an array of two sets gives 2,
// sizeof(KSPROPERTY_ITEM), table. The argument must be a true array.
#define DEFINE_KSAUTOMATION_PROPERTIES(table) SIZEOF_ARRAY(table), sizeof(KSPROPERTY_ITEM), table
#define DEFINE_KSAUTOMATION_METHODS(table) SIZEOF_ARRAY(table), sizeof(KSMETHOD_ITEM), table
#define DEFINE_KSAUTOMATION_EVENTS(table) SIZEOF_ARRAY(table), sizeof(KSEVENT_ITEM), table
// An absent part still has to supply its three values, because the initializers are positional and
// the next part would otherwise land in these fields.
#define DEFINE_KSAUTOMATION_PROPERTIES_NULL 0, sizeof(KSPROPERTY_ITEM), NULL
#define DEFINE_KSAUTOMATION_METHODS_NULL 0, sizeof(KSMETHOD_ITEM), NULL
#define DEFINE_KSAUTOMATION_EVENTS_NULL 0, sizeof(KSEVENT_ITEM), NULL

#define KSEVENTS_NONE 0
#define KSEVENTS_SPINLOCK 1

// An enabled event. The class driver owns it from enable to disable.
struct _KSEVENT_ENTRY
{
    // Links the entry into the list of enabled events, so the entry must stay in place until it
    // has been removed from that list.
    LIST_ENTRY ListEntry;
    PVOID Object;
    PVOID Reserved0;
    PKSEVENTDATA EventData;
    ULONG NotificationType;
    const KSEVENT_SET* EventSet;
    const KSEVENT_ITEM* EventItem;
    PFILE_OBJECT FileObject;
    ULONG SemaphoreAdjustment;
    ULONG Reserved;
    ULONG Flags;
};

// The inner braces initialize the first member of each union, the handler. The casts let a handler
// take typed parameters or let TRUE stand in for one: TRUE becomes pointer value 1, whose first
// byte reads back as GetSupported TRUE on a little-endian machine. They also silence signature
// mismatches, so compare a handler with PFNKSHANDLER by hand.
#define DEFINE_KSPROPERTY_ITEM(PropertyId, GetHandler, MinProperty, MinData, SetHandler, Values,             \
                               RelationsCount, Relations, SupportHandler, SerializedSize)                    \
    {                                                                                                        \
        PropertyId, {(PFNKSHANDLER)(GetHandler)}, MinProperty, MinData, {(PFNKSHANDLER)(SetHandler)},        \
            Values, RelationsCount, Relations, (PFNKSHANDLER)(SupportHandler), SerializedSize                \
    }
#define DEFINE_KSPROPERTY_TABLE(tablename) const KSPROPERTY_ITEM tablename[] =
#define DEFINE_KSPROPERTY_SET(Set, PropertiesCount, PropertyItem, FastIoCount, FastIoTable)                  \
    {                                                                                                        \
        Set, PropertiesCount, PropertyItem, FastIoCount, FastIoTable                                         \
    }
#define DEFINE_KSPROPERTY_SET_TABLE(tablename) const KSPROPERTY_SET tablename[] =

// Unlike the property macro this one casts nothing, so a handler with the wrong signature fails to
// compile.
#define DEFINE_KSEVENT_ITEM(EventId, DataInput, ExtraEntryData, AddHandler, RemoveHandler, SupportHandler)   \
    {                                                                                                        \
        EventId, DataInput, ExtraEntryData, AddHandler, RemoveHandler, SupportHandler                        \
    }
#define DEFINE_KSEVENT_TABLE(tablename) const KSEVENT_ITEM tablename[] =
#define DEFINE_KSEVENT_SET(Set, EventsCount, EventItem)                                                      \
    {                                                                                                        \
        Set, EventsCount, EventItem                                                                          \
    }
#define DEFINE_KSEVENT_SET_TABLE(tablename) const KSEVENT_SET tablename[] =

// Works on arrays alone. Given a pointer to KSPROPERTY_ITEM it still compiles, but on a 64-bit
// build yields 8 / 72 = 0, and the table would look empty.
#define SIZEOF_ARRAY(a) (sizeof(a) / sizeof((a)[0]))

// ---------------------------------------------------------------------------------------------------------
// Descriptors.

typedef NTSTATUS (*PFNKSINTERSECTHANDLEREX)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                            PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                            PULONG DataSize);

typedef struct
{
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    // Holds pointers rather than the ranges themselves, because ranges differ in length: a
    // specific format's range extends KSDATARANGE with further fields.
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    // A positional initializer reaches Reserved, the first member. Writing 0 there also clears
    // ConstrainedDataRangesCount, which says there are no constrained ranges.
    union
    {
        LONGLONG Reserved;
        struct
        {
            ULONG ConstrainedDataRangesCount;
            PKSDATARANGE* ConstrainedDataRanges;
        };
    };
} KSPIN_DESCRIPTOR, *PKSPIN_DESCRIPTOR;

typedef NTSTATUS (*PFNKSPINIRP)(PKSPIN Pin, PIRP Irp);
typedef NTSTATUS (*PFNKSPIN)(PKSPIN Pin);
typedef VOID (*PFNKSPINVOID)(PKSPIN Pin);
// When the pin is being created OldFormat is null, and the proposed format is already in
// Pin->ConnectionFormat. Returning STATUS_NO_MATCH lets the class driver try another data range.
typedef NTSTATUS (*PFNKSPINSETDATAFORMAT)(PKSPIN Pin, PKSDATAFORMAT OldFormat,
                                          PKSMULTIPLE_ITEM OldAttributeList, const KSDATARANGE* DataRange,
                                          const KSATTRIBUTE_LIST* AttributeRange);
// The target state comes before the current one. Both have the same type, so swapped arguments
// compile. Changes go step by step through stop, acquire, pause and run, upward or downward.
typedef NTSTATUS (*PFNKSPINSETDEVICESTATE)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);

typedef struct
{
    PFNKSPINIRP Create;
    PFNKSPINIRP Close;
    // Returning STATUS_SUCCESS lets the class driver call again while data is waiting;
    // STATUS_PENDING stops the calls until a new trigger.
    PFNKSPIN Process;
    PFNKSPINVOID Reset;
    PFNKSPINSETDATAFORMAT SetDataFormat;
    PFNKSPINSETDEVICESTATE SetDeviceState;
    PFNKSPIN Connect;
    PFNKSPINVOID Disconnect;
    const VOID* Clock;
    const VOID* Allocator;
} KSPIN_DISPATCH, *PKSPIN_DISPATCH;

typedef struct
{
    const KSPIN_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR PinDescriptor;
    ULONG Flags;
    // Caps the pins of this type that may be open at once on one filter, whereas
    // InstancesNecessary is the number the filter needs in order to work.
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    // Turns two overlapping ranges into one concrete format. With DataBufferSize 0 the handler
    // puts the needed size in DataSize and returns STATUS_BUFFER_OVERFLOW; the caller then comes
    // back with a buffer.
    PFNKSINTERSECTHANDLEREX IntersectHandler;
} KSPIN_DESCRIPTOR_EX, *PKSPIN_DESCRIPTOR_EX;
// With 8-byte pointers: two pointers 16, PinDescriptor 88, three ULONGs and padding 16, two more
// pointers 16, in total 136.
static_assert(sizeof(void*) != 8 || sizeof(KSPIN_DESCRIPTOR_EX) == 136, "KSPIN_DESCRIPTOR_EX layout");

// The pin flags are separate bits to be combined with OR. This one lets Process run at
// DISPATCH_LEVEL, where it must neither wait nor touch pageable code or data.
#define KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING 0x00000001
#define KSPIN_FLAG_CRITICAL_PROCESSING 0x00000002
#define KSPIN_FLAG_HYPERCRITICAL_PROCESSING 0x00000004
#define KSPIN_FLAG_ASYNCHRONOUS_PROCESSING 0x00000008
// Arriving frames no longer start processing, so the minidriver has to call KsPinAttemptProcessing
// itself.
#define KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING 0x00000010
// Without this bit a frame triggers processing when the queue had no data at its leading edge;
// with it, frames that join a waiting queue do so too.
#define KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL 0x00000020
#define KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING 0x00000040
#define KSPIN_FLAG_ENFORCE_FIFO 0x00000080
#define KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY 0x00010000

typedef struct
{
    const KSAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
#if UINTPTR_MAX <= 0xFFFFFFFFu
    // Pads three 4-byte pointers from 12 to 16 bytes. The first form of DEFINE_NODE_DESCRIPTOR
    // supplies a NULL for it.
    PVOID Alignment;
#endif
} KSNODE_DESCRIPTOR, *PKSNODE_DESCRIPTOR;
static_assert(sizeof(KSNODE_DESCRIPTOR) == (sizeof(void*) == 8 ? 24 : 16), "KSNODE_DESCRIPTOR layout");
#if UINTPTR_MAX <= 0xFFFFFFFFu
#define DEFINE_NODE_DESCRIPTOR(automation, type, name)                                                       \
    {                                                                                                        \
        (automation), (type), (name), NULL                                                                   \
    }
#else
#define DEFINE_NODE_DESCRIPTOR(automation, type, name)                                                       \
    {                                                                                                        \
        (automation), (type), (name)                                                                         \
    }
#endif

typedef NTSTATUS (*PFNKSFILTERIRP)(PKSFILTER Filter, PIRP Irp);
typedef NTSTATUS (*PFNKSFILTERPROCESS)(PKSFILTER Filter, PKSPROCESSPIN_INDEXENTRY Index);
typedef NTSTATUS (*PFNKSFILTERVOID)(PKSFILTER Filter);

typedef struct
{
    PFNKSFILTERIRP Create;
    PFNKSFILTERIRP Close;
    // Setting this chooses filter-centric processing, where one call handles the pins together
    // through an index ordered by pin ID. Leave it null when the pins have their own Process.
    PFNKSFILTERPROCESS Process;
    PFNKSFILTERVOID Reset;
} KSFILTER_DISPATCH, *PKSFILTER_DISPATCH;

typedef struct
{
    const KSFILTER_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    ULONG Version;
    ULONG Flags;
    const GUID* ReferenceGuid;
    ULONG PinDescriptorsCount;
    // The stride between pin descriptors, normally sizeof(KSPIN_DESCRIPTOR_EX). An entry's
    // position in the array is the pin ID that connections and KsFilterGetFirstChildPin use.
    ULONG PinDescriptorSize;
    const KSPIN_DESCRIPTOR_EX* PinDescriptors;
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG NodeDescriptorsCount;
    ULONG NodeDescriptorSize;
    const KSNODE_DESCRIPTOR* NodeDescriptors;
    ULONG ConnectionsCount;
    const KSTOPOLOGY_CONNECTION* Connections;
    const KSCOMPONENTID* ComponentId;
} KSFILTER_DESCRIPTOR, *PKSFILTER_DESCRIPTOR;

// The cast turns -1 into 0xFFFFFFFF, the largest ULONG. The device descriptor has a version
// constant of its own, so the two must not be exchanged.
#define KSFILTER_DESCRIPTOR_VERSION ((ULONG)-1)

typedef NTSTATUS (*PFNKSDEVICECREATE)(PKSDEVICE Device);
typedef NTSTATUS (*PFNKSDEVICEPNPSTART)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                                        PCM_RESOURCE_LIST UntranslatedResourceList);
typedef NTSTATUS (*PFNKSDEVICE)(PKSDEVICE Device);
typedef NTSTATUS (*PFNKSDEVICEIRP)(PKSDEVICE Device, PIRP Irp);
typedef VOID (*PFNKSDEVICEIRPVOID)(PKSDEVICE Device, PIRP Irp);
typedef NTSTATUS (*PFNKSDEVICEQUERYCAPABILITIES)(PKSDEVICE Device, PIRP Irp,
                                                 PDEVICE_CAPABILITIES Capabilities);
typedef NTSTATUS (*PFNKSDEVICEQUERYPOWER)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE DeviceTo,
                                          DEVICE_POWER_STATE DeviceFrom, SYSTEM_POWER_STATE SystemTo,
                                          SYSTEM_POWER_STATE SystemFrom, POWER_ACTION Action);
// As with pin states, the new power state comes first and the old one second. The callback returns
// nothing, so it cannot refuse the change; QueryPower is the place to object.
typedef VOID (*PFNKSDEVICESETPOWER)(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To,
                                    DEVICE_POWER_STATE From);

typedef struct
{
    PFNKSDEVICECREATE Add;
    PFNKSDEVICEPNPSTART Start;
    // Runs after Start, for work that needs the device to be in its started state already.
    PFNKSDEVICE PostStart;
    // A query may be refused by returning a failure. After it comes either the matching cancel,
    // which must undo the preparation, or the real stop or remove; those return VOID because they
    // can no longer be refused.
    PFNKSDEVICEIRP QueryStop;
    PFNKSDEVICEIRPVOID CancelStop;
    PFNKSDEVICEIRPVOID Stop;
    PFNKSDEVICEIRP QueryRemove;
    PFNKSDEVICEIRPVOID CancelRemove;
    PFNKSDEVICEIRPVOID Remove;
    PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
    // The hardware is already gone when this runs, so it must not wait for the device to answer.
    // Remove comes later, after open handles are closed.
    PFNKSDEVICEIRPVOID SurpriseRemoval;
    PFNKSDEVICEQUERYPOWER QueryPower;
    PFNKSDEVICESETPOWER SetPower;
    PFNKSDEVICEIRP QueryInterface;
} KSDEVICE_DISPATCH, *PKSDEVICE_DISPATCH;

typedef struct
{
    const KSDEVICE_DISPATCH* Dispatch;
    ULONG FilterDescriptorsCount;
    // An array of pointers to descriptors, not of descriptors. The count may be 0 when the
    // minidriver makes its factories at run time with KsCreateFilterFactory.
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
    ULONG Version;
    ULONG Flags;
} KSDEVICE_DESCRIPTOR, *PKSDEVICE_DESCRIPTOR;

#define KSDEVICE_DESCRIPTOR_VERSION 0x100

// ---------------------------------------------------------------------------------------------------------
// Objects.

struct _KSDEVICE
{
    const KSDEVICE_DESCRIPTOR* Descriptor;
    // Items added here are freed when the device object goes away; the bags of factories, filters
    // and pins follow their own object's lifetime in the same way.
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    // The next lower device in the stack, the target for IRPs passed down. Sending them to
    // FunctionalDeviceObject would bring them back to this driver.
    PDEVICE_OBJECT NextDeviceObject;
    BOOLEAN Started;
    SYSTEM_POWER_STATE SystemPowerState;
    DEVICE_POWER_STATE DevicePowerState;
};

struct _KSFILTERFACTORY
{
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct _KSFILTER
{
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct _KSPIN
{
    const KSPIN_DESCRIPTOR_EX* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    // The index of this pin's descriptor in the filter's PinDescriptors. Several open pins can
    // share one Id.
    ULONG Id;
    KSPIN_COMMUNICATION Communication;
    BOOLEAN ConnectionIsExternal;
    KSPIN_INTERFACE ConnectionInterface;
    KSPIN_MEDIUM ConnectionMedium;
    KSPRIORITY ConnectionPriority;
    // Points to a block of varying length that starts with KSDATAFORMAT. Check FormatSize and the
    // format GUIDs before casting to a longer structure.
    PKSDATAFORMAT ConnectionFormat;
    PKSMULTIPLE_ITEM AttributeList;
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState;
    KSRESET ResetState;
    // The state the client last asked for. DeviceState is what the device has reached, so the two
    // can differ while a change is under way.
    KSSTATE ClientState;
};

typedef struct
{
    // Data advances as Remaining falls, while Count keeps the frame's total. With Count 4096 and
    // 1024 bytes used, Data has moved 1024 bytes and Remaining is 3072.
    PUCHAR Data;
    ULONG Count;
    ULONG Remaining;
} KSSTREAM_POINTER_OFFSET, *PKSSTREAM_POINTER_OFFSET;

struct _KSSTREAM_POINTER
{
    PVOID Context;
    PKSPIN Pin;
    // Use the header and the data pointers only while the stream pointer is locked; once unlocked,
    // the frame may be cancelled and its memory released.
    PKSSTREAM_HEADER StreamHeader;
    // Refers to OffsetIn or OffsetOut inside this same structure, according to the pin's data
    // flow, so a bytewise copy would still point into the original.
    PKSSTREAM_POINTER_OFFSET Offset;
    KSSTREAM_POINTER_OFFSET OffsetIn;
    KSSTREAM_POINTER_OFFSET OffsetOut;
};

typedef enum
{
    KSSTREAM_POINTER_STATE_UNLOCKED = 0,
    KSSTREAM_POINTER_STATE_LOCKED
} KSSTREAM_POINTER_STATE;

typedef VOID (*PFNKSSTREAMPOINTER)(PKSSTREAM_POINTER StreamPointer);

typedef enum
{
    KsObjectTypeDevice,
    KsObjectTypeFilterFactory,
    KsObjectTypeFilter,
    KsObjectTypePin
} KSOBJECTTYPE;

#define KSCREATE_ITEM_SECURITYCHANGED 0x00000001
#define KSCREATE_ITEM_WILDCARD 0x00000002
#define KSCREATE_ITEM_NOPARAMETERS 0x00000004
#define KSCREATE_ITEM_FREEONSTOP 0x00000008

typedef VOID (*PFNKSFREE)(PVOID Data);
typedef NTSTATUS (*PFNKSFILTERFACTORYPOWER)(PKSFILTERFACTORY FilterFactory, DEVICE_POWER_STATE State);
typedef PVOID KSDEVICE_HEADER;

// The reference clock a pin may have been given. Release it with its Release method.
struct IKsReferenceClock
{
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual LONGLONG GetTime() = 0;
    virtual LONGLONG GetPhysicalTime() = 0;
    // Returns the clock time and writes the system time taken at the same moment, both in
    // 100-nanosecond units, so one can be converted to the other without the drift of two separate
    // calls.
    virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
};
typedef IKsReferenceClock* PIKSREFERENCECLOCK;

// Cancelable IRP queues.
typedef enum
{
    // Adding at the tail and removing from the head gives first-in, first-out order.
    KsListEntryTail,
    KsListEntryHead
} KSLIST_ENTRY_LOCATION;

typedef enum
{
    // The IRP stays in the queue but cannot be cancelled until it is given back with
    // KsReleaseIrpOnCancelableQueue or taken out with KsRemoveSpecificIrpFromCancelableQueue. The
    // AndRemove forms unlink it at once, and the SingleItem forms return nothing while another IRP
    // is held acquired.
    KsAcquireOnly,
    KsAcquireAndRemove,
    KsAcquireOnlySingleItem,
    KsAcquireAndRemoveOnlySingleItem
} KSIRP_REMOVAL_OPERATION;

// ---------------------------------------------------------------------------------------------------------
// Services.

#ifdef __cplusplus
extern "C"
{
#endif

    // Called from DriverEntry, whose result should be this status. It installs the class driver's
    // entry points in DriverObject, so assigning them afterwards would cut the class driver off.
    NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                const KSDEVICE_DESCRIPTOR* Descriptor);

    // Takes the device mutex; pair it with KsReleaseDevice on every path. Hold it while walking
    // factories and filters, or a sibling may vanish between two calls.
    VOID KsAcquireDevice(PKSDEVICE Device);
    VOID KsReleaseDevice(PKSDEVICE Device);
    PKSDEVICE KsGetDevice(PVOID Object);
    PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);
    PVOID KsGetParent(PVOID Object);
    PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE Device);
    PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY FilterFactory);
    PKSFILTER KsFilterFactoryGetFirstChildFilter(PKSFILTERFACTORY FilterFactory);
    PKSFILTER KsFilterGetNextSiblingFilter(PKSFILTER Filter);
    // Starts the list of open pins with this ID, which KsPinGetNextSiblingPin continues; null
    // means there are none. Hold the filter's control mutex for the whole walk.
    PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId);
    PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin);
    PKSFILTER KsPinGetParentFilter(PKSPIN Pin);
    ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId);

    // A null Free means the item is released with ExFreePool, so memory from another source needs
    // its own function. On failure the bag has not taken the item and the caller must free it.
    NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
    // Returns the item's reference count before removal, 0 if the bag did not hold it. With Free
    // FALSE ownership returns to the caller.
    ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);

    NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                                   PWSTR RefString, PSECURITY_DESCRIPTOR SecurityDescriptor,
                                   ULONG CreateItemFlags, PFNKSFILTERFACTORYPOWER SleepCallback,
                                   PFNKSFILTERFACTORYPOWER WakeCallback, PKSFILTERFACTORY* FilterFactory);
    // TRUE enables the factory's device interfaces so that clients can find it; FALSE withdraws
    // them.
    NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState);
    PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory);
    NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER Header, PVOID Context);
    KSDEVICE_HEADER KsGetDeviceHeader(PKSDEVICE Device);

    VOID KsAcquireControl(PVOID Object);
    VOID KsReleaseControl(PVOID Object);

    PKSFILTER KsGetFilterFromIrp(PIRP Irp);
    // A request made on a filter handle has no pin, so check for null before using the result.
    // KsGetFilterFromIrp serves requests on either kind of handle.
    PKSPIN KsGetPinFromIrp(PIRP Irp);

    // Signals the object's enabled events that match the set and ID. A null CallBack signals them
    // without further selection.
    VOID KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG DataSize, PVOID Data,
                          PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext);
    NTSTATUS KsGenerateEvent(PKSEVENT_ENTRY EntryEvent);

    // Streaming.
    PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
    PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
    // Fetch the next clone before deleting the current one, since the walk continues from the
    // pointer passed in.
    PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
    NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
    // With Eject TRUE the pointer also moves on to the next frame; with FALSE it stays and can be
    // locked again.
    VOID KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
    // ContextSize bytes are allocated along with the clone and its Context points to them. The
    // clone keeps its frame, and so the frame's IRP, from completing until KsStreamPointerDelete.
    NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                                  ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer);
    // Fails when no further frame is queued, so a loop over frames has to test the status.
    NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
    // InUsed and OutUsed are subtracted from the Remaining of OffsetIn and OffsetOut, so neither
    // may exceed it. A Remaining of 3072 with 1024 used leaves 2048; Eject TRUE gives up that rest
    // and moves to the next frame.
    NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                           BOOLEAN Eject);
    VOID KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER StreamPointer, ULONG InUsed, ULONG OutUsed,
                                                BOOLEAN Eject);
    VOID KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);
    NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER StreamPointer, NTSTATUS Status);
    // With Asynchronous FALSE Process may run inside this call, so do not hold a lock that Process
    // also takes; TRUE leaves it to a worker thread.
    VOID KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);
    NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);
    // Keeps Process from running until the matching release, for changing state that Process
    // reads. Calling it from code that Process waits on would deadlock.
    VOID KsPinAcquireProcessingMutex(PKSPIN Pin);
    VOID KsPinReleaseProcessingMutex(PKSPIN Pin);

    // Cancelable IRP queues held by minidrivers.
    VOID KsAddIrpToCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock, PIRP Irp,
                                   KSLIST_ENTRY_LOCATION ListLocation, PDRIVER_CANCEL DriverCancel);
    // Returns null when the queue holds no IRP that can be acquired, which includes a queue whose
    // IRPs are being cancelled.
    PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY QueueHead, PKSPIN_LOCK SpinLock,
                                        KSLIST_ENTRY_LOCATION ListLocation,
                                        KSIRP_REMOVAL_OPERATION RemovalOperation);
    VOID KsRemoveSpecificIrpFromCancelableQueue(PIRP Irp);
    // The IRP can be cancelled again from here on, perhaps before this call returns, so do not
    // touch it afterwards. A null DriverCancel selects KsCancelRoutine.
    VOID KsReleaseIrpOnCancelableQueue(PIRP Irp, PDRIVER_CANCEL DriverCancel);
    VOID KsCancelRoutine(PDEVICE_OBJECT DeviceObject, PIRP Irp);
    // For a request whose handler returned STATUS_PENDING. Set the IRP's IoStatus first, and do
    // not use the IRP after the call.
    VOID KsCompletePendingRequest(PIRP Irp);

#ifdef __cplusplus
}
#endif
