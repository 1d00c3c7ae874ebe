// Kernel streaming: the records user-mode clients exchange with kernel-streaming drivers, and (when the
// kernel headers are on the include path) the class driver's services for AVStream minidrivers.
// Shared by both modes as on Windows; only what this package uses.
#pragma once

#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>

// Named GUIDs as the driver kit declares them: the initialiser list STATIC_<name>, DEFINE_GUIDSTRUCT with the
// GUID's text, and the name itself defined as DEFINE_GUIDNAMED(<name>). The kit's compiler binds the name to
// a type's uuid; here DEFINE_GUIDSTRUCT defines a constant from the initialiser list, which code written for
// the kit cannot tell apart.
#define STATICGUIDOF(guid) STATIC_##guid
// The STATIC_ list alone sets the value: STATICGUIDOF pastes the name to find the list, which
// expands into the eleven arguments of GuidOfStaticList. The text argument is dropped, so the two
// spellings must be kept in step by hand. The constant is inline, so several source files can
// include the header and share one definition.
#define DEFINE_GUIDSTRUCT(guid, name) inline constexpr GUID name = GuidOfStaticList(STATICGUIDOF(name))

// The flat list as the GUID it names, braced as the record's layout asks (a flat list would initialise it by
// brace elision, which compilers rightly question).
constexpr GUID GuidOfStaticList(ULONG data1, USHORT data2, USHORT data3, UCHAR b0, UCHAR b1, UCHAR b2,
                                UCHAR b3, UCHAR b4, UCHAR b5, UCHAR b6, UCHAR b7)
{
    // The parameters have the field types, so a first number with an L suffix, which may be a
    // 64-bit long, is converted in the call and not inside the braces, where narrowing is
    // restricted.
    return GUID{data1, data2, data3, {b0, b1, b2, b3, b4, b5, b6, b7}};
}
// Once a name is defined as DEFINE_GUIDNAMED of itself, it expands to itself and stops, since the
// preprocessor does not expand a macro again inside its own expansion; the constant is what
// remains.
#define DEFINE_GUIDNAMED(name) name

// ---------------------------------------------------------------------------------------------------------
// I/O control codes (FILE_DEVICE_KS, METHOD_NEITHER).

#ifndef FILE_DEVICE_KS
#define FILE_DEVICE_KS 0x0000002f
#endif
// Each code packs device << 16, access << 14, function << 2 and method. Here the device is 0x2F,
// access and function are 0, and the method is 3, METHOD_NEITHER.
#define IOCTL_KS_PROPERTY 0x002F0003u
#define IOCTL_KS_ENABLE_EVENT 0x002F0007u
#define IOCTL_KS_DISABLE_EVENT 0x002F000Bu
#define IOCTL_KS_METHOD 0x002F000Fu
// 0x8013 splits into access 2 (write data), function 4 and method 3, so the handle must be open
// for writing.
#define IOCTL_KS_WRITE_STREAM 0x002F8013u
#define IOCTL_KS_READ_STREAM 0x002F4017u
#define IOCTL_KS_RESET_STATE 0x002F001Bu

// ---------------------------------------------------------------------------------------------------------
// Identifiers and requests.

typedef struct
{
    union
    {
        struct
        {
            GUID Set;
            ULONG Id;
            ULONG Flags;
        };
        // Raises the record's alignment to 8 bytes; the size is already 16 + 4 + 4 = 24.
        LONGLONG Alignment;
    };
} KSIDENTIFIER, *PKSIDENTIFIER;
static_assert(sizeof(KSIDENTIFIER) == 24, "KSIDENTIFIER layout");

// One type under several names, so the compiler cannot tell a property from a method or event; the
// I/O control code that carries the record does.
typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY, KSMETHOD, *PKSMETHOD, KSEVENT, *PKSEVENT;
typedef KSIDENTIFIER KSPIN_INTERFACE, *PKSPIN_INTERFACE;

#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
#define KSPROPERTY_TYPE_SETSUPPORT 0x00000100
#define KSPROPERTY_TYPE_BASICSUPPORT 0x00000200
// Added to the verb when the request addresses a node: a get on a node carries 0x10000001 and uses
// KSP_NODE.
#define KSPROPERTY_TYPE_TOPOLOGY 0x10000000

#define KSEVENT_TYPE_ENABLE 0x00000001
#define KSEVENT_TYPE_ONESHOT 0x00000002
#define KSEVENT_TYPE_SETSUPPORT 0x00000100
#define KSEVENT_TYPE_BASICSUPPORT 0x00000200
#define KSEVENT_TYPE_TOPOLOGY 0x10000000

typedef struct
{
    // First in the record, so a pointer to the request can be read as a KSPROPERTY before the code
    // knows that a pin id follows it, at byte 24.
    KSPROPERTY Property;
    ULONG PinId;
    ULONG Reserved;
} KSP_PIN, *PKSP_PIN;
static_assert(sizeof(KSP_PIN) == 32, "KSP_PIN layout");

typedef struct
{
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
} KSP_NODE, *PKSP_NODE, KSNODEPROPERTY, *PKSNODEPROPERTY;
static_assert(sizeof(KSNODEPROPERTY) == 32, "KSNODEPROPERTY layout");

typedef struct
{
    KSEVENT Event;
    ULONG NodeId;
    ULONG Reserved;
} KSE_NODE, *PKSE_NODE;

typedef struct
{
    // Counts the whole block, this header included: two 64-byte data ranges give Size 8 + 2 * 64 =
    // 136 and Count 2.
    ULONG Size;
    ULONG Count;
} KSMULTIPLE_ITEM, *PKSMULTIPLE_ITEM;

// How the driver tells a client that an enabled event fired.
#define KSEVENTF_EVENT_HANDLE 0x00000001
#define KSEVENTF_SEMAPHORE_HANDLE 0x00000002
#define KSEVENTF_EVENT_OBJECT 0x00000004

typedef struct
{
    // Selects the union member below that holds the data: KSEVENTF_EVENT_HANDLE means EventHandle,
    // KSEVENTF_SEMAPHORE_HANDLE means SemaphoreHandle.
    ULONG NotificationType;
    union
    {
        struct
        {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        struct
        {
            HANDLE Semaphore;
            ULONG Reserved;
            LONG Adjustment;
        } SemaphoreHandle;
        struct
        {
            PVOID Unused;
            LONG_PTR Alignment[2];
        } Alignment;
    };
} KSEVENTDATA, *PKSEVENTDATA;
// The union needs 8-byte alignment, so four bytes of padding follow NotificationType: 4 + 4 + 24 =
// 32 with 8-byte pointers.
static_assert(sizeof(KSEVENTDATA) == 32, "KSEVENTDATA layout");

// ---------------------------------------------------------------------------------------------------------
// Data formats and ranges.

typedef union
{
    struct
    {
        // The size of the whole format with the block that follows this head, so it exceeds 64
        // when, for instance, a WAVEFORMATEX follows.
        ULONG FormatSize;
        ULONG Flags;
        ULONG SampleSize;
        ULONG Reserved;
        GUID MajorFormat;
        GUID SubFormat;
        GUID Specifier;
    };
    // Makes the union 8-byte aligned, which also rounds up the size of records that embed it.
    LONGLONG Alignment;
} KSDATAFORMAT, *PKSDATAFORMAT, KSDATARANGE, *PKSDATARANGE;
static_assert(sizeof(KSDATAFORMAT) == 64, "KSDATAFORMAT layout");

#define KSDATAFORMAT_ATTRIBUTES 0x00000002
#define KSDATARANGE_ATTRIBUTES 0x00000002

typedef KSIDENTIFIER KSPIN_MEDIUM, *PKSPIN_MEDIUM;

typedef enum
{
    // Starts at 1, so a zeroed field names neither direction.
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT
} KSPIN_DATAFLOW, *PKSPIN_DATAFLOW;

typedef enum
{
    KSPIN_COMMUNICATION_NONE,
    KSPIN_COMMUNICATION_SINK,
    KSPIN_COMMUNICATION_SOURCE,
    KSPIN_COMMUNICATION_BOTH,
    KSPIN_COMMUNICATION_BRIDGE
} KSPIN_COMMUNICATION, *PKSPIN_COMMUNICATION;

// In order of activity, 0 to 3: a stream climbs from STOP through ACQUIRE and PAUSE to RUN and
// comes down the same way.
typedef enum
{
    KSSTATE_STOP,
    KSSTATE_ACQUIRE,
    KSSTATE_PAUSE,
    KSSTATE_RUN
} KSSTATE, *PKSSTATE;

typedef enum
{
    KSRESET_BEGIN,
    KSRESET_END
} KSRESET;

typedef struct
{
    ULONG PriorityClass;
    ULONG PrioritySubClass;
} KSPRIORITY, *PKSPRIORITY;

#define KSPRIORITY_NORMAL 0x40000000

// The create request of a pin: this record, then the KSDATAFORMAT the pin is to use.
typedef struct
{
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    HANDLE PinToHandle;
    KSPRIORITY Priority;
} KSPIN_CONNECT, *PKSPIN_CONNECT;
// Two 24-byte identifiers, 4 for PinId, 4 of padding, 8 for the handle and 8 for the priority. The
// data format of a create request therefore begins at byte 72.
static_assert(sizeof(KSPIN_CONNECT) == 72, "KSPIN_CONNECT layout");

typedef struct
{
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
} KSTOPOLOGY_CONNECTION, *PKSTOPOLOGY_CONNECTION;

// 0xFFFFFFFF in FromNode or ToNode stands for the filter itself; the pin number next to it is then
// one of the filter's own pins, not a node's.
#define KSFILTER_NODE ((ULONG)-1)

typedef struct
{
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
} KSCOMPONENTID, *PKSCOMPONENTID;
static_assert(sizeof(KSCOMPONENTID) == 72, "KSCOMPONENTID layout");

// ---------------------------------------------------------------------------------------------------------
// Streaming.

typedef struct
{
    // Counted in units of Numerator / Denominator times 100 ns. With Numerator 10000000 and
    // Denominator 48000, a Time of 48000 is 10000000 units of 100 ns, one second.
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
} KSTIME, *PKSTIME;

typedef struct
{
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    // Capacity of the buffer at Data, while DataUsed is the part that holds stream data; DataUsed
    // must not exceed it.
    ULONG FrameExtent;
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
#if defined(_WIN64) || UINTPTR_MAX > 0xFFFFFFFFu
    // Explicit padding on 64-bit targets: 4 + 4 + 16 + 8 + 4 + 4 + 8 + 4 + 4 = 56.
    ULONG Reserved;
#endif
} KSSTREAM_HEADER, *PKSSTREAM_HEADER;
static_assert(sizeof(KSSTREAM_HEADER) == (sizeof(void*) == 8 ? 56 : 48), "KSSTREAM_HEADER layout");

#define KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT 0x00000001
#define KSSTREAM_HEADER_OPTIONSF_PREROLL 0x00000002
#define KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY 0x00000004
#define KSSTREAM_HEADER_OPTIONSF_TYPECHANGED 0x00000008
// PresentationTime counts only with this flag, as Duration does only with
// KSSTREAM_HEADER_OPTIONSF_DURATIONVALID. The bits are not contiguous: 0x20 has no name here.
#define KSSTREAM_HEADER_OPTIONSF_TIMEVALID 0x00000010
#define KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY 0x00000040
#define KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE 0x00000080
#define KSSTREAM_HEADER_OPTIONSF_DURATIONVALID 0x00000100
#define KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM 0x00000200

// ---------------------------------------------------------------------------------------------------------
// Well-known sets, categories and formats.

#define STATIC_KSNAME_Pin 0x146F1A80L, 0x4791, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("146F1A80-4791-11D0-A5D6-28DB04C10000", KSNAME_Pin);
#define KSNAME_Pin DEFINE_GUIDNAMED(KSNAME_Pin)
// Text form of KSNAME_Pin, in braces, for use in a name; the two must stay equal.
#define KSSTRING_Pin L"{146F1A80-4791-11D0-A5D6-28DB04C10000}"

#define STATIC_KSINTERFACESETID_Standard                                                                     \
    0x1A8766A0L, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("1A8766A0-62CE-11CF-A5D6-28DB04C10000", KSINTERFACESETID_Standard);
#define KSINTERFACESETID_Standard DEFINE_GUIDNAMED(KSINTERFACESETID_Standard)
#define KSINTERFACE_STANDARD_STREAMING 0
#define KSINTERFACE_STANDARD_LOOPED_STREAMING 1

#define STATIC_KSMEDIUMSETID_Standard                                                                        \
    0x4747B320L, 0x62CE, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("4747B320-62CE-11CF-A5D6-28DB04C10000", KSMEDIUMSETID_Standard);
#define KSMEDIUMSETID_Standard DEFINE_GUIDNAMED(KSMEDIUMSETID_Standard)
#define KSMEDIUM_TYPE_ANYINSTANCE 0

#define STATIC_KSDATAFORMAT_TYPE_WILDCARD 0x00000000L, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0
DEFINE_GUIDSTRUCT("00000000-0000-0000-0000-000000000000", KSDATAFORMAT_TYPE_WILDCARD);
#define KSDATAFORMAT_TYPE_WILDCARD DEFINE_GUIDNAMED(KSDATAFORMAT_TYPE_WILDCARD)
// The three wildcards share one list, so they compare equal whichever of the format's GUID fields
// they stand in.
#define STATIC_KSDATAFORMAT_SUBTYPE_WILDCARD STATIC_KSDATAFORMAT_TYPE_WILDCARD
DEFINE_GUIDSTRUCT("00000000-0000-0000-0000-000000000000", KSDATAFORMAT_SUBTYPE_WILDCARD);
#define KSDATAFORMAT_SUBTYPE_WILDCARD DEFINE_GUIDNAMED(KSDATAFORMAT_SUBTYPE_WILDCARD)
#define STATIC_KSDATAFORMAT_SPECIFIER_WILDCARD STATIC_KSDATAFORMAT_TYPE_WILDCARD
DEFINE_GUIDSTRUCT("00000000-0000-0000-0000-000000000000", KSDATAFORMAT_SPECIFIER_WILDCARD);
#define KSDATAFORMAT_SPECIFIER_WILDCARD DEFINE_GUIDNAMED(KSDATAFORMAT_SPECIFIER_WILDCARD)
#define STATIC_KSDATAFORMAT_SPECIFIER_NONE                                                                   \
    0x0F6417D6L, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
DEFINE_GUIDSTRUCT("0F6417D6-C318-11D0-A43F-00A0C9223196", KSDATAFORMAT_SPECIFIER_NONE);
#define KSDATAFORMAT_SPECIFIER_NONE DEFINE_GUIDNAMED(KSDATAFORMAT_SPECIFIER_NONE)

#define STATIC_KSPROPSETID_General 0x1464EDA5L, 0x6A8F, 0x11D1, 0x9A, 0xA7, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96
DEFINE_GUIDSTRUCT("1464EDA5-6A8F-11D1-9AA7-00A0C9223196", KSPROPSETID_General);
#define KSPROPSETID_General DEFINE_GUIDNAMED(KSPROPSETID_General)
enum
{
    KSPROPERTY_GENERAL_COMPONENTID
};

#define STATIC_KSPROPSETID_Pin 0x8C134960L, 0x51AD, 0x11CF, 0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("8C134960-51AD-11CF-878A-94F801C10000", KSPROPSETID_Pin);
#define KSPROPSETID_Pin DEFINE_GUIDNAMED(KSPROPSETID_Pin)
// Numbered by position from 0 to 14; removing an entry would shift the ids of those after it, and
// a request for one property would reach another.
typedef enum
{
    KSPROPERTY_PIN_CINSTANCES,
    KSPROPERTY_PIN_CTYPES,
    KSPROPERTY_PIN_DATAFLOW,
    KSPROPERTY_PIN_DATARANGES,
    KSPROPERTY_PIN_DATAINTERSECTION,
    KSPROPERTY_PIN_INTERFACES,
    KSPROPERTY_PIN_MEDIUMS,
    KSPROPERTY_PIN_COMMUNICATION,
    KSPROPERTY_PIN_GLOBALCINSTANCES,
    KSPROPERTY_PIN_NECESSARYINSTANCES,
    KSPROPERTY_PIN_PHYSICALCONNECTION,
    KSPROPERTY_PIN_CATEGORY,
    KSPROPERTY_PIN_NAME,
    KSPROPERTY_PIN_CONSTRAINEDDATARANGES,
    KSPROPERTY_PIN_PROPOSEDATAFORMAT
} KSPROPERTY_PIN;

typedef struct
{
    ULONG PossibleCount;
    ULONG CurrentCount;
} KSPIN_CINSTANCES, *PKSPIN_CINSTANCES;

#define STATIC_KSPROPSETID_Connection                                                                        \
    0x1D58C920L, 0xAC9B, 0x11CF, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("1D58C920-AC9B-11CF-A5D6-28DB04C10000", KSPROPSETID_Connection);
#define KSPROPSETID_Connection DEFINE_GUIDNAMED(KSPROPSETID_Connection)
typedef enum
{
    KSPROPERTY_CONNECTION_STATE,
    KSPROPERTY_CONNECTION_PRIORITY,
    KSPROPERTY_CONNECTION_DATAFORMAT
} KSPROPERTY_CONNECTION;

#define STATIC_KSPROPSETID_Topology                                                                          \
    0x720D4AC0L, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00
DEFINE_GUIDSTRUCT("720D4AC0-7533-11D0-A5D6-28DB04C10000", KSPROPSETID_Topology);
#define KSPROPSETID_Topology DEFINE_GUIDNAMED(KSPROPSETID_Topology)
typedef enum
{
    KSPROPERTY_TOPOLOGY_CATEGORIES,
    KSPROPERTY_TOPOLOGY_NODES,
    KSPROPERTY_TOPOLOGY_CONNECTIONS,
    KSPROPERTY_TOPOLOGY_NAME
} KSPROPERTY_TOPOLOGY;

#define STATIC_KSMEMORY_TYPE_KERNEL_NONPAGED                                                                 \
    0x4A6D5FC4L, 0x7895, 0x11D1, 0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02
DEFINE_GUIDSTRUCT("4A6D5FC4-7895-11D1-B069-00A0C9062802", KSMEMORY_TYPE_KERNEL_NONPAGED);
#define KSMEMORY_TYPE_KERNEL_NONPAGED DEFINE_GUIDNAMED(KSMEMORY_TYPE_KERNEL_NONPAGED)

// Allocator framing of a pin: its frame sizes and memory.
typedef struct
{
    // Allowed frame sizes run from here to MaxFrameSize in steps of Stepping: 128, 512 and 128
    // allow 128, 256, 384 and 512.
    ULONG MinFrameSize;
    ULONG MaxFrameSize;
    ULONG Stepping;
} KS_FRAMING_RANGE, *PKS_FRAMING_RANGE;

typedef struct
{
    KS_FRAMING_RANGE Range;
    ULONG InPlaceWeight;
    ULONG NotInPlaceWeight;
} KS_FRAMING_RANGE_WEIGHTED, *PKS_FRAMING_RANGE_WEIGHTED;

typedef struct
{
    ULONG RatioNumerator;
    ULONG RatioDenominator;
    ULONG RatioConstantMargin;
} KS_COMPRESSION, *PKS_COMPRESSION;

typedef struct
{
    GUID MemoryType;
    GUID BusType;
    ULONG MemoryFlags;
    ULONG BusFlags;
    ULONG Flags;
    ULONG Frames;
    union
    {
        ULONG FileAlignment;
        LONG FramePitch;
    };
    ULONG MemoryTypeWeight;
    KS_FRAMING_RANGE PhysicalRange;
    KS_FRAMING_RANGE_WEIGHTED FramingRange;
} KS_FRAMING_ITEM, *PKS_FRAMING_ITEM;
static_assert(sizeof(KS_FRAMING_ITEM) == 88, "KS_FRAMING_ITEM layout");

typedef struct _KSALLOCATOR_FRAMING_EX
{
    ULONG CountItems;
    ULONG PinFlags;
    KS_COMPRESSION OutputCompression;
    ULONG PinWeight;
    // Declared with one element but followed by CountItems - 1 more: the block takes 24 +
    // CountItems * 88 bytes, so two items need 200, not the 112 that sizeof gives.
    KS_FRAMING_ITEM FramingItem[1];
} KSALLOCATOR_FRAMING_EX, *PKSALLOCATOR_FRAMING_EX;
static_assert(sizeof(KSALLOCATOR_FRAMING_EX) == 112, "KSALLOCATOR_FRAMING_EX layout");

#define KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER 0x00000001
#define KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY 0x00000002
#define KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY 0x80000000

// ---------------------------------------------------------------------------------------------------------
// User mode: ksuser's pin creation on an open filter handle; answers a Win32 error code.

extern "C" ULONG KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess,
                             PHANDLE ConnectionHandle);

// Kernel mode (code that included <wdm.h> or <ntddk.h> first): the AVStream class-driver services.
#if defined(_WDMDDK_)
#include <km/avstream.h>
#endif
