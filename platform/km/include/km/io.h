// The I/O manager: driver and device objects, IRPs and their stack locations, completion and
// cancellation, device properties, MDLs and user buffers. Included by <wdm.h>.
// Stand-in extras (device properties of a physical device object, the 32-bit caller flag, device
// interface keys): <km/standin/IoManager.h>; user ranges for probes: <km/standin/UserMemory.h>.
#pragma once

#include <basetsd.h>
#include <guiddef.h>
#include <ntdef.h>
#include <ntstatus.h>

#include <stddef.h>
#include <string.h>

#include <km/ex.h>
#include <km/ke.h>

#ifndef FASTCALL
#define FASTCALL
#endif
#ifndef FORCEINLINE
#define FORCEINLINE static inline __attribute__((always_inline))
#endif
#define POINTER_ALIGNMENT __attribute__((aligned(8)))

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
    typedef struct _DRIVER_OBJECT DRIVER_OBJECT, *PDRIVER_OBJECT;
    typedef struct _IRP IRP, *PIRP;
    typedef struct _FILE_OBJECT FILE_OBJECT, *PFILE_OBJECT;
    typedef struct _ETHREAD* PETHREAD;
    typedef ULONG DEVICE_TYPE;

    typedef struct _IO_STATUS_BLOCK
    {
        union
        {
            NTSTATUS Status;
            PVOID Pointer;
        };
        ULONG_PTR Information;
    } IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

    // ---- Memory descriptor lists ----

    typedef struct _MDL
    {
        struct _MDL* Next;
        CSHORT Size;
        CSHORT MdlFlags;
        struct _EPROCESS* Process;
        PVOID MappedSystemVa;
        PVOID StartVa;
        ULONG ByteCount;
        ULONG ByteOffset;
    } MDL, *PMDL;
    static_assert(sizeof(MDL) == 48, "MDL layout");

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_ALLOCATED_FIXED_SIZE 0x0008
#define MDL_PARTIAL 0x0010
#define MDL_PARTIAL_HAS_BEEN_MAPPED 0x0020
#define MDL_IO_PAGE_READ 0x0040
#define MDL_WRITE_OPERATION 0x0080
#define MDL_LOCKED_PAGE_TABLES 0x0100
#define MDL_IO_SPACE 0x0800
#define MDL_MAPPING_CAN_FAIL 0x2000

    typedef enum _LOCK_OPERATION
    {
        IoReadAccess,
        IoWriteAccess,
        IoModifyAccess
    } LOCK_OPERATION;

    typedef enum _MM_PAGE_PRIORITY
    {
        LowPagePriority = 0,
        NormalPagePriority = 16,
        HighPagePriority = 32
    } MM_PAGE_PRIORITY;
#define MdlMappingNoExecute 0x40000000

#define PAGE_SHIFT 12
#define PAGE_ALIGN(Va) ((PVOID)((ULONG_PTR)(Va) & ~(ULONG_PTR)(PAGE_SIZE - 1)))
#define BYTE_OFFSET(Va) ((ULONG)((ULONG_PTR)(Va) & (PAGE_SIZE - 1)))
#define ADDRESS_AND_SIZE_TO_SPAN_PAGES(Va, Size)                                                             \
    ((ULONG)((((ULONG_PTR)(Va) & (PAGE_SIZE - 1)) + (Size) + (PAGE_SIZE - 1)) >> PAGE_SHIFT))

#define MmGetMdlByteCount(Mdl) ((Mdl)->ByteCount)
#define MmGetMdlByteOffset(Mdl) ((Mdl)->ByteOffset)
#define MmGetMdlVirtualAddress(Mdl) ((PVOID)((PCHAR)((Mdl)->StartVa) + (Mdl)->ByteOffset))
// The system address of a locked MDL: its own mapping when it has one (or when it describes
// nonpaged pool), else a new mapping; NULL when mapping fails.
#define MmGetSystemAddressForMdlSafe(Mdl, Priority)                                                          \
    (((Mdl)->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))                             \
         ? ((Mdl)->MappedSystemVa)                                                                           \
         : MmMapLockedPagesSpecifyCache((Mdl), KernelMode, MmCached, NULL, FALSE, (Priority)))

    // Allocates an MDL (from pool, tag "Mdl ") describing [VirtualAddress, +Length). With an Irp the MDL
    // becomes Irp->MdlAddress (SecondaryBuffer FALSE) or is chained behind it (TRUE). NULL on failure.
    PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                             PIRP Irp);
    VOID NTAPI IoFreeMdl(PMDL Mdl);
    // Locks the pages. A UserMode probe of a range that is not accessible user memory (see
    // <km/standin/UserMemory.h>) raises STATUS_ACCESS_VIOLATION (catch it with __try/__except).
    // A UserMode probe needs APC_LEVEL or below, a KernelMode one DISPATCH_LEVEL or below; locking
    // an MDL twice stops the system.
    VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   LOCK_OPERATION Operation);
    // Unlocks; a system mapping made by MmMapLockedPagesSpecifyCache goes with it.
    VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList);
    // Kernel and user side share one address space, so the mapping is the locked range itself.
    // The pages must be locked.
    PVOID NTAPI MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                             MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                             ULONG BugCheckOnFailure, ULONG Priority);
    VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
    // Describes nonpaged memory: sets MDL_SOURCE_IS_NONPAGED_POOL and MappedSystemVa.
    VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);

    // ---- Power and Plug and Play records carried by stack locations ----

    typedef enum _SYSTEM_POWER_STATE
    {
        PowerSystemUnspecified = 0,
        PowerSystemWorking = 1,
        PowerSystemSleeping1 = 2,
        PowerSystemSleeping2 = 3,
        PowerSystemSleeping3 = 4,
        PowerSystemHibernate = 5,
        PowerSystemShutdown = 6,
        PowerSystemMaximum = 7
    } SYSTEM_POWER_STATE;

    typedef enum _DEVICE_POWER_STATE
    {
        PowerDeviceUnspecified = 0,
        PowerDeviceD0,
        PowerDeviceD1,
        PowerDeviceD2,
        PowerDeviceD3,
        PowerDeviceMaximum
    } DEVICE_POWER_STATE, *PDEVICE_POWER_STATE;

    typedef union _POWER_STATE
    {
        SYSTEM_POWER_STATE SystemState;
        DEVICE_POWER_STATE DeviceState;
    } POWER_STATE;

    typedef enum _POWER_STATE_TYPE
    {
        SystemPowerState = 0,
        DevicePowerState
    } POWER_STATE_TYPE;

    typedef enum _POWER_ACTION
    {
        PowerActionNone = 0,
        PowerActionReserved,
        PowerActionSleep,
        PowerActionHibernate,
        PowerActionShutdown,
        PowerActionShutdownReset,
        PowerActionShutdownOff,
        PowerActionWarmEject
    } POWER_ACTION;

    typedef struct _DEVICE_CAPABILITIES
    {
        USHORT Size;
        USHORT Version;
        ULONG DeviceD1 : 1;
        ULONG DeviceD2 : 1;
        ULONG LockSupported : 1;
        ULONG EjectSupported : 1;
        ULONG Removable : 1;
        ULONG DockDevice : 1;
        ULONG UniqueID : 1;
        ULONG SilentInstall : 1;
        ULONG RawDeviceOK : 1;
        ULONG SurpriseRemovalOK : 1;
        ULONG WakeFromD0 : 1;
        ULONG WakeFromD1 : 1;
        ULONG WakeFromD2 : 1;
        ULONG WakeFromD3 : 1;
        ULONG HardwareDisabled : 1;
        ULONG NonDynamic : 1;
        ULONG WarmEjectSupported : 1;
        ULONG NoDisplayInUI : 1;
        ULONG Reserved1 : 1;
        ULONG WakeFromInterrupt : 1;
        ULONG SecureDevice : 1;
        ULONG ChildOfVgaEnabledBridge : 1;
        ULONG DecodeIoOnBoot : 1;
        ULONG Reserved : 9;
        ULONG Address;
        ULONG UINumber;
        DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
        SYSTEM_POWER_STATE SystemWake;
        DEVICE_POWER_STATE DeviceWake;
        ULONG D1Latency;
        ULONG D2Latency;
        ULONG D3Latency;
    } DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;
    static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "DEVICE_CAPABILITIES layout");

    typedef VOID(NTAPI* PINTERFACE_REFERENCE)(PVOID Context);
    typedef VOID(NTAPI* PINTERFACE_DEREFERENCE)(PVOID Context);

    typedef struct _INTERFACE
    {
        USHORT Size;
        USHORT Version;
        PVOID Context;
        PINTERFACE_REFERENCE InterfaceReference;
        PINTERFACE_DEREFERENCE InterfaceDereference;
    } INTERFACE, *PINTERFACE;

    // ---- Stack locations ----

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_FLUSH_BUFFERS 0x09
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS 0x07
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_SURPRISE_REMOVAL 0x17

#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

// Control flags of a stack location.
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

// What a completion routine returns to let completion go on upward.
#define STATUS_CONTINUE_COMPLETION STATUS_SUCCESS

    typedef NTSTATUS(NTAPI* PIO_COMPLETION_ROUTINE)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
    typedef PIO_COMPLETION_ROUTINE IO_COMPLETION_ROUTINE_POINTER;

    typedef struct _IO_STACK_LOCATION
    {
        UCHAR MajorFunction;
        UCHAR MinorFunction;
        UCHAR Flags;
        UCHAR Control;
        union
        {
            struct
            {
                PVOID SecurityContext;
                ULONG Options;
                USHORT POINTER_ALIGNMENT FileAttributes;
                USHORT ShareAccess;
                ULONG POINTER_ALIGNMENT EaLength;
            } Create;
            struct
            {
                ULONG Length;
                ULONG POINTER_ALIGNMENT Key;
                ULONG Flags;
                LARGE_INTEGER ByteOffset;
            } Read;
            struct
            {
                ULONG Length;
                ULONG POINTER_ALIGNMENT Key;
                ULONG Flags;
                LARGE_INTEGER ByteOffset;
            } Write;
            struct
            {
                ULONG OutputBufferLength;
                ULONG POINTER_ALIGNMENT InputBufferLength;
                ULONG POINTER_ALIGNMENT IoControlCode;
                PVOID Type3InputBuffer;
            } DeviceIoControl;
            struct
            {
                const GUID* InterfaceType;
                USHORT Size;
                USHORT Version;
                PINTERFACE Interface;
                PVOID InterfaceSpecificData;
            } QueryInterface;
            struct
            {
                PDEVICE_CAPABILITIES Capabilities;
            } DeviceCapabilities;
            struct
            {
                ULONG SystemContext;
                POWER_STATE_TYPE POINTER_ALIGNMENT Type;
                POWER_STATE POINTER_ALIGNMENT State;
                POWER_ACTION POINTER_ALIGNMENT ShutdownType;
            } Power;
            struct
            {
                PVOID Argument1;
                PVOID Argument2;
                PVOID Argument3;
                PVOID Argument4;
            } Others;
        } Parameters;
        PDEVICE_OBJECT DeviceObject;
        PFILE_OBJECT FileObject;
        PIO_COMPLETION_ROUTINE CompletionRoutine;
        PVOID Context;
    } IO_STACK_LOCATION, *PIO_STACK_LOCATION;
    static_assert(sizeof(IO_STACK_LOCATION) == 72, "IO_STACK_LOCATION layout");

    // ---- IRPs ----

    typedef VOID(NTAPI* PDRIVER_CANCEL)(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// IRP flags.
#define IRP_NOCACHE 0x00000001
#define IRP_PAGING_IO 0x00000002
#define IRP_SYNCHRONOUS_API 0x00000004
#define IRP_BUFFERED_IO 0x00000010
#define IRP_DEALLOCATE_BUFFER 0x00000020
#define IRP_INPUT_OPERATION 0x00000040

#define IO_TYPE_IRP 6
#define IO_TYPE_DEVICE 3
#define IO_TYPE_DRIVER 4
#define IO_TYPE_FILE 5
#define IO_NO_INCREMENT 0
#define IO_SOUND_INCREMENT 8

    struct _IRP
    {
        CSHORT Type;
        USHORT Size;
        PMDL MdlAddress;
        ULONG Flags;
        union
        {
            struct _IRP* MasterIrp;
            LONG IrpCount;
            PVOID SystemBuffer;
        } AssociatedIrp;
        LIST_ENTRY ThreadListEntry;
        IO_STATUS_BLOCK IoStatus;
        KPROCESSOR_MODE RequestorMode;
        BOOLEAN PendingReturned;
        CHAR StackCount;
        CHAR CurrentLocation;
        BOOLEAN Cancel;
        KIRQL CancelIrql;
        CCHAR ApcEnvironment;
        UCHAR AllocationFlags;
        PIO_STATUS_BLOCK UserIosb;
        PKEVENT UserEvent;
        union
        {
            struct
            {
                PVOID UserApcRoutine;
                PVOID UserApcContext;
            } AsynchronousParameters;
            LARGE_INTEGER AllocationSize;
        } Overlay;
        volatile PDRIVER_CANCEL CancelRoutine;
        PVOID UserBuffer;
        union
        {
            struct
            {
                PVOID DriverContext[4];
                PETHREAD Thread;
                PCHAR AuxiliaryBuffer;
                struct
                {
                    LIST_ENTRY ListEntry;
                    union
                    {
                        struct _IO_STACK_LOCATION* CurrentStackLocation;
                        ULONG PacketType;
                    };
                };
                PFILE_OBJECT OriginalFileObject;
            } Overlay;
            PVOID CompletionKey;
        } Tail;
    };

    // ---- Driver, device and file objects ----

    typedef NTSTATUS(NTAPI* PDRIVER_DISPATCH)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
    typedef NTSTATUS(NTAPI* PDRIVER_ADD_DEVICE)(PDRIVER_OBJECT DriverObject,
                                                PDEVICE_OBJECT PhysicalDeviceObject);
    typedef VOID(NTAPI* PDRIVER_UNLOAD)(PDRIVER_OBJECT DriverObject);
    typedef NTSTATUS(NTAPI* PDRIVER_INITIALIZE)(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

    typedef struct _DRIVER_EXTENSION
    {
        PDRIVER_OBJECT DriverObject;
        PDRIVER_ADD_DEVICE AddDevice;
        ULONG Count;
        UNICODE_STRING ServiceKeyName;
    } DRIVER_EXTENSION, *PDRIVER_EXTENSION;

    struct _DRIVER_OBJECT
    {
        CSHORT Type;
        CSHORT Size;
        PDEVICE_OBJECT DeviceObject; // the driver's devices, newest first (NextDevice links them)
        ULONG Flags;
        PVOID DriverStart;
        ULONG DriverSize;
        PVOID DriverSection;
        PDRIVER_EXTENSION DriverExtension;
        UNICODE_STRING DriverName;
        PUNICODE_STRING HardwareDatabase;
        PVOID FastIoDispatch;
        PDRIVER_INITIALIZE DriverInit;
        PVOID DriverStartIo;
        PDRIVER_UNLOAD DriverUnload;
        PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
    };

// Device object flags.
#define DO_BUFFERED_IO 0x00000004
#define DO_EXCLUSIVE 0x00000008
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000

#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_KS 0x0000002f
#define FILE_DEVICE_BUS_EXTENDER 0x0000002a
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN
#define FILE_AUTOGENERATED_DEVICE_NAME 0x00000080
#define FILE_DEVICE_SECURE_OPEN 0x00000100

    struct _DEVICE_OBJECT
    {
        CSHORT Type;
        USHORT Size;
        LONG ReferenceCount;
        PDRIVER_OBJECT DriverObject;
        PDEVICE_OBJECT NextDevice;
        PDEVICE_OBJECT AttachedDevice; // the device attached above this one
        PIRP CurrentIrp;
        PVOID Timer;
        ULONG Flags;
        ULONG Characteristics;
        PVOID Vpb;
        PVOID DeviceExtension;
        DEVICE_TYPE DeviceType;
        CCHAR StackSize;
        ULONG AlignmentRequirement;
        struct _DEVOBJ_EXTENSION* DeviceObjectExtension; // the I/O manager's own record of the device
    };

    struct _FILE_OBJECT
    {
        CSHORT Type;
        CSHORT Size;
        PDEVICE_OBJECT DeviceObject;
        PVOID Vpb;
        PVOID FsContext;
        PVOID FsContext2;
        PVOID SectionObjectPointer;
        PVOID PrivateCacheMap;
        NTSTATUS FinalStatus;
        struct _FILE_OBJECT* RelatedFileObject;
        BOOLEAN LockOperation;
        BOOLEAN DeletePending;
        BOOLEAN ReadAccess;
        BOOLEAN WriteAccess;
        BOOLEAN DeleteAccess;
        BOOLEAN SharedRead;
        BOOLEAN SharedWrite;
        BOOLEAN SharedDelete;
        ULONG Flags;
        UNICODE_STRING FileName;
        LARGE_INTEGER CurrentByteOffset;
    };

    // ---- Stack location helpers ----

    FORCEINLINE PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp)
    {
        return Irp->Tail.Overlay.CurrentStackLocation;
    }
    FORCEINLINE PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp)
    {
        return Irp->Tail.Overlay.CurrentStackLocation - 1;
    }
    FORCEINLINE VOID IoSkipCurrentIrpStackLocation(PIRP Irp)
    {
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
    }
    FORCEINLINE VOID IoSetNextIrpStackLocation(PIRP Irp)
    {
        Irp->CurrentLocation--;
        Irp->Tail.Overlay.CurrentStackLocation--;
    }
    // Copies the current location's parameters (not its completion routine) to the next one.
    FORCEINLINE VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp)
    {
        PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
        memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
        next->Control = 0;
    }
    FORCEINLINE VOID IoMarkIrpPending(PIRP Irp)
    {
        IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED;
    }
    FORCEINLINE VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                            BOOLEAN InvokeOnCancel)
    {
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
        next->CompletionRoutine = CompletionRoutine;
        next->Context = Context;
        next->Control = 0;
        if (InvokeOnSuccess)
            next->Control |= SL_INVOKE_ON_SUCCESS;
        if (InvokeOnError)
            next->Control |= SL_INVOKE_ON_ERROR;
        if (InvokeOnCancel)
            next->Control |= SL_INVOKE_ON_CANCEL;
    }
    FORCEINLINE PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL CancelRoutine)
    {
        return __atomic_exchange_n(&Irp->CancelRoutine, CancelRoutine, __ATOMIC_SEQ_CST);
    }

    // As IoSetCompletionRoutine; the device object keeps its driver loaded until the routine ran
    // (drivers never unload under the stand-in, so nothing more is needed).
    NTSTATUS NTAPI IoSetCompletionRoutineEx(PDEVICE_OBJECT DeviceObject, PIRP Irp,
                                            PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                            BOOLEAN InvokeOnCancel);

    // ---- IRP life ----

    // The bytes an IRP with StackSize locations takes (for IoInitializeIrp on caller memory).
    USHORT NTAPI IoSizeOfIrp(CCHAR StackSize);
    // From pool (tag "Irp "); NULL on failure.
    PIRP NTAPI IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
    VOID NTAPI IoInitializeIrp(PIRP Irp, USHORT PacketSize, CCHAR StackSize);
    // Makes a completed IRP ready for another request; IoStatus.Status = Status.
    VOID NTAPI IoReuseIrp(PIRP Irp, NTSTATUS Iostatus);
    VOID NTAPI IoFreeIrp(PIRP Irp);

    // Moves to the next stack location and calls the dispatch routine of DeviceObject's driver for
    // its major function. The IRP may complete (and completion routines run) before this returns.
    // Running out of stack locations stops the system (NO_MORE_IRP_STACK_LOCATIONS).
    NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
#define IoCallDriver(DeviceObject, Irp) IofCallDriver(DeviceObject, Irp)

    // Completes an IRP: runs the completion routines from the current location upward (each as its
    // SL_INVOKE_ON_* flags and the IRP's status and Cancel flag select); a routine answering
    // STATUS_MORE_PROCESSING_REQUIRED stops the walk and keeps the IRP for its owner. An IRP built by
    // IoBuildDeviceIoControlRequest that completes all the way is finished by the I/O manager: output
    // copied, I/O status stored, the event set and the IRP freed. Completing with STATUS_PENDING, twice,
    // or with a cancel routine still set stops the system.
    VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
#define IoCompleteRequest(Irp, PriorityBoost) IofCompleteRequest(Irp, PriorityBoost)

    // Sets Irp->Cancel and calls the IRP's cancel routine, if one is set, with the cancel spin lock held
    // (the routine releases it with IoReleaseCancelSpinLock(Irp->CancelIrql)). TRUE when a routine ran.
    BOOLEAN NTAPI IoCancelIrp(PIRP Irp);
    VOID NTAPI IoAcquireCancelSpinLock(PKIRQL Irql);
    VOID NTAPI IoReleaseCancelSpinLock(KIRQL Irql);

    // A threaded IRP for DeviceObject's stack with the buffering the control code's method asks for
    // (METHOD_BUFFERED: a system buffer; METHOD_IN/OUT_DIRECT: the output buffer locked in an MDL;
    // METHOD_NEITHER: Type3InputBuffer and UserBuffer). The caller sends it with IoCallDriver and must
    // not free it: at completion IoStatusBlock receives the status, Event is set and the IRP is freed.
    PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                             PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                             ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                             PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);

    // TRUE when the request comes from a 32-bit process (a flag the user-mode side sets on the requests
    // of a handle a 32-bit process opened). NULL asks about the current process, which is 64-bit.
    BOOLEAN NTAPI IoIs32bitProcess(PIRP Irp);

    // ---- Devices ----

    // A device object with a zeroed extension of DeviceExtensionSize bytes, StackSize 1,
    // DO_DEVICE_INITIALIZING set, linked into DriverObject's device list. The name is recorded only.
    NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                  PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                                  ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                                  PDEVICE_OBJECT* DeviceObject);
    VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
    // Attaches SourceDevice on top of TargetDevice's stack; returns the device it was attached to
    // (the previous top), whose StackSize + 1 becomes SourceDevice's.
    PDEVICE_OBJECT NTAPI IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                                     PDEVICE_OBJECT TargetDevice);
    // Detaches the device attached above TargetDevice.
    VOID NTAPI IoDetachDevice(PDEVICE_OBJECT TargetDevice);
    // The highest device attached above DeviceObject (DeviceObject itself when none is), read under the
    // device database lock; no reference is taken.
    PDEVICE_OBJECT NTAPI IoGetAttachedDevice(PDEVICE_OBJECT DeviceObject);

    typedef enum _DEVICE_REGISTRY_PROPERTY
    {
        DevicePropertyDeviceDescription = 0,
        DevicePropertyHardwareID = 1,
        DevicePropertyCompatibleIDs = 2,
        DevicePropertyClassName = 5,
        DevicePropertyClassGuid = 6,
        DevicePropertyDriverKeyName = 7,
        DevicePropertyManufacturer = 8,
        DevicePropertyFriendlyName = 9,
        DevicePropertyLocationInformation = 10,
        DevicePropertyPhysicalDeviceObjectName = 11,
        DevicePropertyEnumeratorName = 15,
        DevicePropertyAddress = 16,
    } DEVICE_REGISTRY_PROPERTY;

    // A property of a physical device object (set by its bus driver, see <km/standin/IoManager.h>).
    // STATUS_BUFFER_TOO_SMALL with *ResultLength = the size needed when BufferLength is short (a NULL
    // buffer with length 0 probes the size); STATUS_INVALID_DEVICE_REQUEST for a device that is not a
    // physical device object; STATUS_OBJECT_NAME_NOT_FOUND for a property it does not have.
    NTSTATUS NTAPI IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                                       ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength);

    // Opens (creating it when missing) the "Device Parameters" key of a registered device interface
    // (the interface's key must exist: kernel streaming creates it when it registers the interface).
    // STATUS_OBJECT_NAME_NOT_FOUND for an unknown interface, STATUS_OBJECT_NAME_INVALID for a malformed
    // link. The handle is a registry key handle (ZwClose).
    NTSTATUS NTAPI IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING SymbolicLinkName,
                                                    ACCESS_MASK DesiredAccess, PHANDLE DeviceInterfaceKey);

    // ---- I/O control codes ----

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#define CTL_CODE(DeviceType, Function, Method, Access)                                                       \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define METHOD_FROM_CTL_CODE(ctrlCode) ((ULONG)((ctrlCode)&3))

#ifdef __cplusplus
}
#endif
