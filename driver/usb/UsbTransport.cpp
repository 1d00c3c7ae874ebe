/*
 * Drives one USB device through the next driver in its stack: it reads and caches descriptors,
 * selects a configuration and alternate settings, keeps a list of pipes with their transfer
 * buffers, and sends class, clock, frame and port requests. URBs go through SubmitUrbSync and
 * LowerCall, so the caller blocks until the request is answered or cancelled. Initialize must come
 * first, then SelectConfiguration, which learns the bus speed and fills the descriptors that
 * SelectStreamingInterfaces and the clock calls rely on; Close comes last. m_mutex serializes
 * sending, and PipeListLock guards the pipe list and the buffer cache.
 */
#include "usb/UsbTransport.h"

#include "device/KernelMutexHold.h"
#include "PoolTags.h"
#include "engine/QueuedSpinLock.h"

namespace
{
// ReadDescriptor retries without a pause, so a silent device can hold its caller for 11 times the
// 5 s request timeout, 55 s, plus the time to cancel.
constexpr ULONG DescriptorAttempts = 11;
constexpr USHORT EnglishLanguage = 0x0409;
constexpr LONGLONG SyncRequestTimeout = -50000000LL;  // 5 s, relative
constexpr LONGLONG CompletionWaitTimeout = -150000LL; // 15 ms, relative
// Replies shorter than the buffer are accepted instead of being reported as an error.
constexpr ULONG ClassRequestIn = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;

// Completion of the driver's own synchronous IRPs: wake the waiter and keep the IRP.
NTSTATUS SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    // The event lives on the waiter's stack and the waiter frees the IRP once it wakes, so neither
    // may be touched after this call.
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Frees the slots that are filled and clears them, so a second call on the same array does
// nothing. The flag must match the way the buffers were allocated, because the two kinds of memory
// have different free routines.
void FreeTransferBuffers(PVOID* buffers, bool contiguous)
{
    for (ULONG i = 0; i < TransferBuffersPerPipe; ++i)
    {
        if (buffers[i] != nullptr)
        {
            if (contiguous)
            {
                MmFreeContiguousMemory(buffers[i]);
            }
            else
            {
                ExFreePoolWithTag(buffers[i], TagTransferData);
            }
            buffers[i] = nullptr;
        }
    }
}
} // namespace

// Prepares the locks and the event before any other method can use them. The packet figures are
// those SelectConfiguration picks for a device that is not high speed, and hold until it has
// learned the real speed.
void UsbTransport::Initialize(DeviceLink* device)
{
    m_device = device;
    KeInitializeMutex(&m_mutex, 0);
    KeInitializeEvent(&CompletionEvent, NotificationEvent, FALSE);
    KeInitializeSpinLock(&PipeListLock);
    m_nominalRate = 1;
    m_packetsPerFrame = 1;
    m_packetsPerSecond = 1000;
    m_packetsPerBuffer = 4;
    m_framesPerBuffer = FramesPerTransferBuffer;
}

// Sends one IRP to the next driver with the mutex held. The mutex is dropped when IoCallDriver
// returns, not when the request completes, so on its own it only keeps two sends from overlapping.
NTSTATUS UsbTransport::LowerCall(PIRP irp)
{
    KernelMutexHold hold(&m_mutex);
    // While streaming at high speed a control request goes out just after a completion of the
    // primary pipe, so that it does not delay the next isochronous transfer.
    if (m_highSpeed && TransfersRunning() && KeGetCurrentIrql() == PASSIVE_LEVEL)
    {
        // The event is a notification event and stays set after an earlier completion, so it is
        // cleared first to make the wait catch a new one. The result of the wait is ignored: if no
        // completion comes within 15 ms the request goes out anyway.
        KeClearEvent(&CompletionEvent);
        LARGE_INTEGER timeout;
        timeout.QuadPart = CompletionWaitTimeout;
        KeWaitForSingleObject(&CompletionEvent, Executive, KernelMode, FALSE, &timeout);
    }
    return IoCallDriver(m_device->NextDeviceObject, irp);
}

// Sends a URB and returns only when the lower stack has given the IRP back, even after a timeout.
// Callers depend on this when they keep the URB and its data on their own stack. It must run where
// waiting is allowed.
NTSTATUS UsbTransport::SubmitUrbSync(PURB urb)
{
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(m_device->NextDeviceObject->StackSize + 1), FALSE);
    if (irp == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // Without the remove lock the IRP is never sent and the call ends as STATUS_UNSUCCESSFUL. The
    // IRP serves as the lock's tag, so the lock is released before the IRP is freed.
    if (m_device->AcquireRemoveLock(irp))
    {
        status = LowerCall(irp);
        if (status == STATUS_PENDING)
        {
            LARGE_INTEGER timeout;
            timeout.QuadPart = SyncRequestTimeout;
            if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT)
            {
                // The device never answered: cancel and wait until the stack gives the IRP back.
                IoCancelIrp(irp);
                // This second wait has no limit on purpose: the event is on this stack and the URB
                // belongs to the caller, so returning earlier would let the lower driver write
                // into memory no longer in use.
                KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
                status = STATUS_IO_TIMEOUT;
            }
            else
            {
                status = irp->IoStatus.Status;
            }
        }
        else
        {
            // The completion routine kept the IRP, so its final status can still be read here
            // although the call did not pend.
            status = irp->IoStatus.Status;
        }
        m_device->ReleaseRemoveLock(irp);
    }
    IoFreeIrp(irp);
    return status;
}

// Asks the bus driver for its direct-call table and stores it in m_bus. The query takes a
// reference on the interface, which Close gives back.
NTSTATUS UsbTransport::QueryBusInterface()
{
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(m_device->NextDeviceObject->StackSize + 1), FALSE);
    if (irp == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // A PnP request starts out as not supported. If no driver below handles it, this status comes
    // back unchanged and the caller sees a failure.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = IRP_MN_QUERY_INTERFACE;
    stack->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    stack->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V3);
    stack->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_3;
    stack->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&m_bus);
    stack->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (m_device->AcquireRemoveLock(irp))
    {
        if (LowerCall(irp) == STATUS_PENDING)
        {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
        status = irp->IoStatus.Status;
        m_device->ReleaseRemoveLock(irp);
    }
    IoFreeIrp(irp);
    return status;
}

// Reads one descriptor into a new pool buffer and tries again when the request fails or the reply
// does not pass IsDescriptorReplyValid. On success the caller owns the buffer and frees it with
// TagDescriptor; on failure *buffer is null and the status is that of the last attempt.
NTSTATUS UsbTransport::ReadDescriptor(UCHAR type, UCHAR index, USHORT languageId, ULONG length,
                                      PUCHAR* buffer)
{
    *buffer = nullptr;
    PUCHAR data = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, length, TagDescriptor));
    if (data == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (ULONG attempt = 0; attempt < DescriptorAttempts; ++attempt)
    {
        URB urb{};
        UsbBuildGetDescriptorRequest(&urb,
                                     static_cast<USHORT>(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST)),
                                     type, index, languageId, data, nullptr, length, nullptr);
        status = SubmitUrbSync(&urb);
        if (NT_SUCCESS(status))
        {
            // The USB stack replaces the requested length in the URB with the number of bytes
            // received, and the check needs both.
            const ULONG returned = urb.UrbControlDescriptorRequest.TransferBufferLength;
            if (IsDescriptorReplyValid(type, length, returned, data))
            {
                *buffer = data;
                return status;
            }
            status = STATUS_DEVICE_DATA_ERROR;
        }
    }
    ExFreePoolWithTag(data, TagDescriptor);
    return status;
}

// Reads a string in two steps, first four bytes to learn the length and then the whole descriptor.
// The result is null only when the fallback allocation fails too; otherwise the caller owns it and
// frees it without a tag, as FreeStrings does.
WCHAR* UsbTransport::ReadString(UCHAR index)
{
    PUCHAR head = nullptr;
    WCHAR* text = nullptr;
    if (NT_SUCCESS(ReadDescriptor(UsbDescriptor::StringType, index, EnglishLanguage, 4, &head)))
    {
        // The first byte of a descriptor is its own length in bytes. Text of four characters gives
        // 2 + 4 * 2 = 10, so the second read asks for 10 bytes and the copy is allocated with 5
        // units.
        const ULONG length = head[0];
        ExFreePoolWithTag(head, TagDescriptor);
        PUCHAR whole = nullptr;
        if (length >= 2 &&
            NT_SUCCESS(ReadDescriptor(UsbDescriptor::StringType, index, EnglishLanguage, length, &whole)))
        {
            // The reply may be shorter than its bLength or odd; count only whole units received.
            const ULONG units = StringDescriptorUnits(whole, length);
            text = static_cast<WCHAR*>(
                ExAllocatePoolWithTag(NonPagedPool, (units + 1) * sizeof(WCHAR), TagDescriptor));
            if (text != nullptr)
            {
                CopyStringDescriptor(whole, units, text);
            }
            ExFreePoolWithTag(whole, TagDescriptor);
        }
    }
    if (text == nullptr)
    {
        // An unreadable string becomes an empty one. This buffer carries a different tag and pool
        // type from the one above.
        text = static_cast<WCHAR*>(ExAllocatePoolWithTag(PagedPool, 2 * sizeof(WCHAR), TagPipe));
        if (text != nullptr)
        {
            RtlZeroMemory(text, 2 * sizeof(WCHAR));
        }
    }
    return text;
}

// Reads the descriptor on first use and keeps it until FreeResources, so callers must not free it.
// A failed read is not remembered, and the next call tries again.
const USB_DEVICE_DESCRIPTOR* UsbTransport::DeviceDescriptor()
{
    if (m_deviceDescriptor == nullptr)
    {
        PUCHAR data = nullptr;
        if (NT_SUCCESS(ReadDescriptor(UsbDescriptor::DeviceType, 0, 0, UsbDescriptor::DeviceDescriptorLength,
                                      &data)))
        {
            m_deviceDescriptor = reinterpret_cast<PUSB_DEVICE_DESCRIPTOR>(data);
        }
    }
    return m_deviceDescriptor;
}

// Fills the cached device descriptor, the strings and the configuration descriptors, and does
// nothing once a device descriptor and at least one configuration are present. FreeResources
// empties the cache and so forces a new read.
NTSTATUS UsbTransport::ReadDescriptors()
{
    if (m_deviceDescriptor != nullptr && m_configCount != 0)
    {
        return STATUS_SUCCESS;
    }
    const USB_DEVICE_DESCRIPTOR* device = DeviceDescriptor();
    if (device == nullptr)
    {
        return STATUS_DEVICE_DATA_ERROR;
    }
    // An earlier call may have stored strings and then found no configuration, so they are
    // released before being replaced.
    FreeStrings();
    m_productString = ReadString(device->iProduct);
    m_serialString = ReadString(device->iSerialNumber);

    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG index = 0; index < device->bNumConfigurations && m_configCount < MaxConfigurations; ++index)
    {
        PUCHAR header = nullptr;
        status = ReadDescriptor(UsbDescriptor::ConfigurationType, static_cast<UCHAR>(index), 0,
                                UsbDescriptor::ConfigurationHeaderLength, &header);
        if (!NT_SUCCESS(status))
        {
            break;
        }
        // Only the header is read at first because its wTotalLength tells how large the full
        // descriptor is. With a value of 300, the second read asks for 300 bytes.
        const ULONG total = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header)->wTotalLength;
        ExFreePoolWithTag(header, TagDescriptor);
        if (total < UsbDescriptor::ConfigurationHeaderLength)
        {
            status = STATUS_DEVICE_DATA_ERROR;
            break;
        }
        PUCHAR whole = nullptr;
        status =
            ReadDescriptor(UsbDescriptor::ConfigurationType, static_cast<UCHAR>(index), 0, total, &whole);
        if (!NT_SUCCESS(status))
        {
            break;
        }
        if (reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(whole)->wTotalLength > total)
        {
            // The device changed its mind about the length: keep what was read so far.
            ExFreePoolWithTag(whole, TagDescriptor);
            break;
        }
        m_configs[m_configCount] = whole;
        // The length comes from the second read and may be smaller than the first. If the header
        // said 300 and the full descriptor says 280, 280 is kept; a value of 320 has already been
        // rejected above, since only 300 bytes were read.
        m_configLengths[m_configCount] = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(whole)->wTotalLength;
        // The last configuration read becomes the one in use: with two of them the count ends at 2
        // and the index at 1.
        m_configInUse = m_configCount++;
    }
    return status;
}

// Learns the bus speed, reads the descriptors, selects the configuration and notes which streaming
// settings to use later. Nothing is switched to those settings here; SelectStreamingInterfaces
// does that. streamInterfaces is indexed by interface number and holds the alternate setting, with
// 0 meaning that the interface is left alone.
NTSTATUS UsbTransport::SelectConfiguration(const UCHAR streamInterfaces[StreamInterfaceSlots])
{
    m_busInterface = false;
    m_highSpeed = false;
    // Entries the bus driver does not fill must stay null, because later calls test each function
    // pointer before using it.
    RtlZeroMemory(&m_bus, sizeof(m_bus));
    if (NT_SUCCESS(QueryBusInterface()))
    {
        m_busInterface = true;
        m_highSpeed = m_bus.IsDeviceHighSpeed != nullptr && m_bus.IsDeviceHighSpeed(m_bus.BusContext);
    }
    // A high-speed bus has 8 microframes in each 1 ms frame, hence 8 * 1000 = 8000 packets a
    // second. A buffer covers 4 ms at either speed: 32 / 8000 s or 4 / 1000 s.
    m_packetsPerFrame = m_highSpeed ? 8 : 1;
    m_packetsPerSecond = m_highSpeed ? 8000 : 1000;
    m_packetsPerBuffer = m_highSpeed ? 32 : 4;
    m_framesPerBuffer = FramesPerTransferBuffer;

    NTSTATUS status = ReadDescriptors();
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    status = SelectConfigurationDescriptor();
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    RtlCopyMemory(m_streamInterfaces, streamInterfaces, StreamInterfaceSlots);
    // Clock entities are parsed only at high speed. Otherwise the cleared structure makes the
    // clock calls skip the device.
    m_clock = ClockEntities{};
    if (m_highSpeed)
    {
        ParseClockEntities(ConfigBytes(), ConfigLength(), &m_clock);
    }
    return status;
}

// Builds a list of the interfaces at alternate setting 0, sends the select request and creates a
// pipe for each endpoint returned. The pipe list is replaced only after the device has accepted
// the configuration.
NTSTATUS UsbTransport::SelectConfigurationDescriptor()
{
    if (m_configCount == 0)
    {
        return STATUS_UNSUCCESSFUL;
    }
    const PUCHAR config = m_configs[m_configInUse];
    const ULONG length = m_configLengths[m_configInUse];
    const ULONG interfaceCount = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config)->bNumInterfaces;

    // The extra zeroed entry has a null descriptor, which marks the end of the list for
    // USBD_CreateConfigurationRequestEx.
    const SIZE_T listBytes = (interfaceCount + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY);
    auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(
        ExAllocatePoolWithTag(NonPagedPool, listBytes, TagInterfaceList));
    if (list == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(list, listBytes);
    m_hasAudioStreaming = false;
    m_hasMidi = false;
    ULONG found = 0;
    // Interface numbers need not be consecutive, so each byte value is tried until the promised
    // number is found. With two interfaces numbered 0 and 3, the loop passes over 1 and 2 and
    // stops after 3.
    for (ULONG number = 0; number < 256 && found < interfaceCount; ++number)
    {
        ULONG offset;
        if (!FindInterfaceDescriptor(config, length, static_cast<UCHAR>(number), 0, &offset))
        {
            continue;
        }
        auto* descriptor = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(config + offset);
        if (descriptor->bInterfaceClass == UsbDescriptor::AudioClass)
        {
            m_hasAudioStreaming |= descriptor->bInterfaceSubClass == UsbDescriptor::AudioStreamingSubclass;
            m_hasMidi |= descriptor->bInterfaceSubClass == UsbDescriptor::MidiStreamingSubclass;
        }
        list[found++].InterfaceDescriptor = descriptor;
    }
    // The descriptor promises more interfaces than it contains, so no request is sent.
    if (found < interfaceCount)
    {
        ExFreePoolWithTag(list, TagInterfaceList);
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    PURB urb =
        USBD_CreateConfigurationRequestEx(reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config), list);
    if (urb == nullptr)
    {
        ExFreePoolWithTag(list, TagInterfaceList);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = SubmitUrbSync(urb);
    if (NT_SUCCESS(status))
    {
        m_configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        FreePipes();
        for (ULONG i = 0; i < found && NT_SUCCESS(status); ++i)
        {
            // This information lies inside the URB, where the USB stack has filled in the pipe
            // handles. The URB must therefore outlive the loop; CreatePipe copies what it needs.
            PUSBD_INTERFACE_INFORMATION info = list[i].Interface;
            ULONG interfaceOffset =
                static_cast<ULONG>(reinterpret_cast<PUCHAR>(list[i].InterfaceDescriptor) - config);
            for (ULONG p = 0; p < info->NumberOfPipes && NT_SUCCESS(status); ++p)
            {
                if (m_pipeCount >= MaxPipes)
                {
                    break;
                }
                UsbPipe* pipe =
                    CreatePipe(info->Pipes[p], info->InterfaceNumber, 0, interfaceOffset, p, &status);
                // A null pipe with a good status is one that was left out on purpose, and the loop
                // goes on. A failed status ends both loops.
                if (pipe != nullptr)
                {
                    QueuedSpinLockGuard hold(&PipeListLock);
                    m_pipes[m_pipeCount++] = pipe;
                }
            }
        }
    }
    // The USB library allocated this URB with a tag of its own, so it is freed without one.
    ExFreePool(urb);
    ExFreePoolWithTag(list, TagInterfaceList);
    return status;
}

// Builds a pipe object without buffers and without adding it to the list; the caller does both.
// Null has two meanings: if *status is untouched the endpoint is to be skipped, and if it holds an
// error the allocation failed.
UsbPipe* UsbTransport::CreatePipe(const USBD_PIPE_INFORMATION& info, UCHAR interfaceNumber, UCHAR alternate,
                                  ULONG interfaceOffset, ULONG endpointIndex, NTSTATUS* status)
{
    EndpointFormat format;
    ParseEndpointFormat(ConfigBytes(), ConfigLength(), interfaceOffset, endpointIndex, &format);
    const bool bulkOrInterrupt = info.PipeType == UsbdPipeTypeBulk || info.PipeType == UsbdPipeTypeInterrupt;
    if (format.IsMidi && bulkOrInterrupt && !IsMidiPacketSizeUsable(info.MaximumPacketSize))
    {
        // A MIDI pipe must carry whole 4-byte event packets.
        return nullptr;
    }
    auto* pipe = static_cast<UsbPipe*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbPipe), TagPipe));
    if (pipe == nullptr)
    {
        *status = STATUS_INSUFFICIENT_RESOURCES;
        return nullptr;
    }
    // Cleared buffer slots matter, because FreeTransferBuffers frees any slot that is not null.
    RtlZeroMemory(pipe, sizeof(UsbPipe));
    pipe->Info = info;
    pipe->InterfaceNumber = interfaceNumber;
    pipe->AlternateSetting = alternate;
    pipe->Format = format;
    KeInitializeEvent(&pipe->IdleEvent, NotificationEvent, FALSE);
    return pipe;
}

// Gives the pipe its transfer buffers, taking them from the cache when the same interface, setting
// and endpoint were in use before, and allocating them otherwise. Buffers cached for another
// setting of the interface are dropped on the way.
NTSTATUS UsbTransport::AttachBuffers(UsbPipe* pipe)
{
    // Unfit buffers are only collected under the spin lock and freed after it is released. Each
    // cache entry is collected at most once, so the arrays cannot overflow.
    PVOID stale[MaxBufferCacheEntries][TransferBuffersPerPipe];
    bool staleContiguous[MaxBufferCacheEntries];
    ULONG staleCount = 0;
    bool reused = false;
    {
        QueuedSpinLockGuard hold(&PipeListLock);
        for (ULONG i = 0; i < m_cacheCount;)
        {
            PipeBufferCacheEntry& entry = m_cache[i];
            if (entry.InterfaceNumber != pipe->InterfaceNumber)
            {
                ++i;
                continue;
            }
            if (entry.AlternateSetting == pipe->AlternateSetting &&
                entry.EndpointAddress == pipe->Info.EndpointAddress && !reused)
            {
                pipe->BytesPerFrame = entry.BytesPerFrame;
                pipe->Contiguous = entry.Contiguous != 0;
                RtlCopyMemory(pipe->Buffers, entry.Buffers, sizeof(pipe->Buffers));
                reused = true;
            }
            else if (entry.AlternateSetting != pipe->AlternateSetting)
            {
                // Another setting of this interface: its buffers no longer fit.
                RtlCopyMemory(stale[staleCount], entry.Buffers, sizeof(entry.Buffers));
                staleContiguous[staleCount++] = entry.Contiguous != 0;
            }
            else
            {
                // Same setting but another endpoint: the entry stays for the pipe it belongs to.
                ++i;
                continue;
            }
            // The last entry fills the gap and i does not advance, so the moved entry is examined
            // next.
            m_cache[i] = m_cache[--m_cacheCount];
        }
    }
    for (ULONG i = 0; i < staleCount; ++i)
    {
        FreeTransferBuffers(stale[i], staleContiguous[i]);
    }
    if (reused)
    {
        return STATUS_SUCCESS;
    }

    // At high speed with packets of 200 bytes, a frame takes 8 * 200 = 1600 bytes, and each buffer
    // holds m_framesPerBuffer times that.
    pipe->BytesPerFrame = m_packetsPerFrame * pipe->Info.MaximumPacketSize;
    pipe->Contiguous = pipe->IsOutput();
    const SIZE_T bytes = m_framesPerBuffer * pipe->BytesPerFrame;
    for (ULONG i = 0; i < TransferBuffersPerPipe; ++i)
    {
        if (pipe->Contiguous)
        {
            PHYSICAL_ADDRESS highest;
            // Keeps output buffers within the first 4 GB of physical memory.
            highest.QuadPart = 0xFFFFFFFF;
            pipe->Buffers[i] = MmAllocateContiguousMemory(bytes, highest);
        }
        else
        {
            pipe->Buffers[i] = ExAllocatePoolWithTag(NonPagedPool, bytes, TagTransferData);
        }
        if (pipe->Buffers[i] == nullptr)
        {
            // Slots not reached yet are still null, so only the buffers already allocated are
            // freed.
            FreeTransferBuffers(pipe->Buffers, pipe->Contiguous);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

// Frees a pipe that is no longer in the list, or was never added. With toCache its buffers move to
// the cache if there is room, so that selecting the same setting again needs no new allocation.
void UsbTransport::ReleasePipe(UsbPipe* pipe, bool toCache)
{
    if (toCache && !pipe->Format.IsFeedback && pipe->Buffers[0] != nullptr)
    {
        QueuedSpinLockGuard hold(&PipeListLock);
        if (m_cacheCount < MaxBufferCacheEntries)
        {
            PipeBufferCacheEntry& entry = m_cache[m_cacheCount++];
            entry.InterfaceNumber = pipe->InterfaceNumber;
            entry.AlternateSetting = pipe->AlternateSetting;
            entry.EndpointAddress = pipe->Info.EndpointAddress;
            entry.Contiguous = pipe->Contiguous ? 1 : 0;
            entry.BytesPerFrame = pipe->BytesPerFrame;
            RtlCopyMemory(entry.Buffers, pipe->Buffers, sizeof(entry.Buffers));
            // The cache owns the buffers now. Clearing the slots keeps the free below from
            // releasing them; when the cache is full they are still set and do get freed.
            RtlZeroMemory(pipe->Buffers, sizeof(pipe->Buffers));
        }
    }
    FreeTransferBuffers(pipe->Buffers, pipe->Contiguous);
    ExFreePoolWithTag(pipe, TagPipe);
}

// Empties the pipe list and the buffer cache. Both are copied and their counts reset under the
// lock, so others see empty lists before any memory is freed.
void UsbTransport::FreePipes()
{
    UsbPipe* pipes[MaxPipes];
    ULONG count;
    PipeBufferCacheEntry cache[MaxBufferCacheEntries];
    ULONG cached;
    {
        QueuedSpinLockGuard hold(&PipeListLock);
        count = m_pipeCount;
        RtlCopyMemory(pipes, m_pipes, count * sizeof(UsbPipe*));
        cached = m_cacheCount;
        RtlCopyMemory(cache, m_cache, cached * sizeof(PipeBufferCacheEntry));
        m_pipeCount = 0;
        m_cacheCount = 0;
        m_outputPipeCount = 0;
        m_inputPipeCount = 0;
    }
    // Contiguous memory is released at PASSIVE_LEVEL, outside the spin lock.
    for (ULONG i = 0; i < count; ++i)
    {
        // Passing false keeps the buffers from going back into the cache that was just emptied.
        ReleasePipe(pipes[i], false);
    }
    for (ULONG i = 0; i < cached; ++i)
    {
        FreeTransferBuffers(cache[i].Buffers, cache[i].Contiguous != 0);
    }
}

// Switches one interface to an alternate setting and rebuilds its pipes, leaving those of other
// interfaces in place. It needs the configuration handle from SelectConfigurationDescriptor.
// Setting 0 ends with no pipes for the interface, while its old buffers may wait in the cache.
NTSTATUS UsbTransport::SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternate)
{
    const UCHAR* config = ConfigBytes();
    ULONG interfaceOffset;
    if (m_configCount == 0 ||
        !FindInterfaceDescriptor(config, ConfigLength(), interfaceNumber, alternate, &interfaceOffset))
    {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG endpoints =
        reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(config + interfaceOffset)->bNumEndpoints;
    // The request structure has room for at least one pipe even when the setting has no endpoints.
    const USHORT urbSize = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints ? endpoints : 1));
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, urbSize, TagUrb));
    if (urb == nullptr)
    {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(urb, urbSize);
    UsbBuildSelectInterfaceRequest(urb, urbSize, m_configurationHandle, interfaceNumber, alternate);
    urb->UrbSelectInterface.Interface.NumberOfPipes = endpoints;
    for (ULONG p = 0; p < endpoints; ++p)
    {
        urb->UrbSelectInterface.Interface.Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    const NTSTATUS status = SubmitUrbSync(urb);

    // Whatever the result, the pipes of the interface's previous setting are gone.
    UsbPipe* old[MaxPipes];
    ULONG oldCount = 0;
    {
        QueuedSpinLockGuard hold(&PipeListLock);
        ULONG kept = 0;
        for (ULONG i = 0; i < m_pipeCount; ++i)
        {
            if (m_pipes[i]->InterfaceNumber == interfaceNumber)
            {
                old[oldCount++] = m_pipes[i];
            }
            else
            {
                // Kept pipes move down over the removed ones, in the same order.
                m_pipes[kept++] = m_pipes[i];
            }
        }
        m_pipeCount = kept;
    }
    for (ULONG i = 0; i < oldCount; ++i)
    {
        // This has to happen before the new pipes are created, because AttachBuffers looks for
        // these buffers in the cache.
        ReleasePipe(old[i], true);
    }

    if (NT_SUCCESS(status) && alternate != 0)
    {
        const PUSBD_INTERFACE_INFORMATION info = &urb->UrbSelectInterface.Interface;
        // The URB has room for only as many pipes as the descriptor listed, so a larger count is
        // cut down.
        const ULONG returned = info->NumberOfPipes < endpoints ? info->NumberOfPipes : endpoints;
        for (ULONG p = 0; p < returned && m_pipeCount < MaxPipes; ++p)
        {
            NTSTATUS pipeStatus = STATUS_SUCCESS;
            UsbPipe* pipe =
                CreatePipe(info->Pipes[p], interfaceNumber, alternate, interfaceOffset, p, &pipeStatus);
            if (pipe == nullptr)
            {
                if (!NT_SUCCESS(pipeStatus))
                {
                    break;
                }
                continue;
            }
            if (!pipe->Format.IsInput && !pipe->Format.IsOutput)
            {
                ReleasePipe(pipe, false);
                continue;
            }
            // Only pipes with a format and at least one channel get buffers here; others are
            // listed without them.
            if (pipe->Format.HasFormat && pipe->Format.Channels != 0 && !NT_SUCCESS(AttachBuffers(pipe)))
            {
                ReleasePipe(pipe, false);
                break;
            }
            // The pipe joins the list last, when it is complete, so a walk over the list does not
            // meet a half-built one.
            QueuedSpinLockGuard hold(&PipeListLock);
            m_pipes[m_pipeCount++] = pipe;
        }
    }
    ExFreePoolWithTag(urb, TagUrb);
    return status;
}

// Switches the interfaces noted by SelectConfiguration to their streaming settings, or back to 0,
// and stops at the first failure. Afterwards it renumbers the channels over whatever pipes are
// listed.
NTSTATUS UsbTransport::SelectStreamingInterfaces(bool select)
{
    NTSTATUS status = STATUS_SUCCESS;
    for (UCHAR number = 0; number < StreamInterfaceSlots && NT_SUCCESS(status); ++number)
    {
        if (m_streamInterfaces[number] != 0)
        {
            status = SelectAlternateSetting(number, select ? m_streamInterfaces[number] : 0);
        }
    }
    {
        QueuedSpinLockGuard hold(&PipeListLock);
        ULONG channels[2] = {0, 0};
        ULONG counts[2] = {0, 0};
        for (ULONG i = 0; i < m_pipeCount; ++i)
        {
            UsbPipe* pipe = m_pipes[i];
            if (!pipe->Format.HasFormat)
            {
                continue;
            }
            const ULONG direction = pipe->Format.IsInput ? 1 : 0;
            // Channels are numbered separately for each direction, in list order. Two output pipes
            // with 2 and 6 channels get first channels 0 and 2, and an input pipe between them
            // still starts at 0.
            pipe->FirstChannel = channels[direction];
            channels[direction] += pipe->Format.Channels;
            ++counts[direction];
        }
        m_outputPipeCount = counts[0];
        m_inputPipeCount = counts[1];
    }
    m_interfacesSelected = select;
    return status;
}

// Steps through the pipe list without holding the lock between calls. Start with *pipe null and
// *index 0 and pass both back unchanged; the call returns false and a null pipe at the end.
bool UsbTransport::NextPipe(UsbPipe** pipe, ULONG* index)
{
    QueuedSpinLockGuard hold(&PipeListLock);
    ULONG next = *index;
    if (*pipe != nullptr)
    {
        // In the list A, B, C with B last returned at index 1, losing A moves B to 0 and the
        // search resumes at 1 with C. If B itself is gone, index 1 is kept and already holds C.
        if (next < m_pipeCount && m_pipes[next] == *pipe)
        {
            ++next;
        }
        else
        {
            // The list changed: continue after the pipe if it is still there.
            for (ULONG i = 0; i < m_pipeCount; ++i)
            {
                if (m_pipes[i] == *pipe)
                {
                    next = i + 1;
                    break;
                }
            }
        }
    }
    if (next >= m_pipeCount)
    {
        *pipe = nullptr;
        return false;
    }
    *pipe = m_pipes[next];
    *index = next;
    return true;
}

void UsbTransport::FreeStrings()
{
    if (m_productString != nullptr)
    {
        // The strings may carry either of the two tags used by ReadString, so they are freed
        // without naming one.
        ExFreePool(m_productString);
        m_productString = nullptr;
    }
    if (m_serialString != nullptr)
    {
        ExFreePool(m_serialString);
        m_serialString = nullptr;
    }
}

// Undoes SelectConfiguration: frees the cached data, puts the device back into the unconfigured
// state and returns the bus interface. The status of the request is ignored so that the cleanup
// runs to its end.
void UsbTransport::Close()
{
    FreeResources();
    URB urb{};
    UsbBuildSelectConfigurationRequest(&urb, static_cast<USHORT>(sizeof(struct _URB_SELECT_CONFIGURATION)),
                                       nullptr);
    SubmitUrbSync(&urb);
    m_configurationHandle = nullptr;
    m_interfacesSelected = false;
    FreePipes();
    if (m_busInterface && m_bus.InterfaceDereference != nullptr)
    {
        m_bus.InterfaceDereference(m_bus.BusContext);
    }
    // The function pointers in m_bus are left as they were, so this flag is what stops later frame
    // queries from calling through them.
    m_busInterface = false;
}

// Drops the strings, descriptors, pipes and buffers without sending anything to the device.
// Pointers and counts are cleared, so it can be called again, and ReadDescriptors will then read
// afresh.
void UsbTransport::FreeResources()
{
    FreeStrings();
    for (ULONG i = 0; i < m_configCount; ++i)
    {
        ExFreePoolWithTag(m_configs[i], TagDescriptor);
        m_configs[i] = nullptr;
    }
    m_configCount = 0;
    m_configInUse = 0;
    if (m_deviceDescriptor != nullptr)
    {
        ExFreePoolWithTag(m_deviceDescriptor, TagDescriptor);
        m_deviceDescriptor = nullptr;
    }
    FreePipes();
}

// Sends a class request described by a raw setup block of at least 12 bytes. The direction comes
// from transferFlags, and *transferred is 0 unless the request succeeds. A null data pointer is
// refused even for a length of 0.
NTSTATUS UsbTransport::ClassRequest(ULONG transferFlags, const UCHAR* setup, PVOID data, ULONG* transferred)
{
    if (transferred != nullptr)
    {
        *transferred = 0;
    }
    if (data == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    const UCHAR request = setup[0];
    const USHORT value = static_cast<USHORT>(setup[2] | setup[3] << 8);
    const USHORT index = static_cast<USHORT>(setup[4] | setup[5] << 8);
    // The length is a 32-bit little-endian value at bytes 8 to 11: 00 01 00 00 gives 256. Each
    // byte is widened first, since shifting a promoted int by 24 could overflow.
    const ULONG length = static_cast<ULONG>(setup[8]) | static_cast<ULONG>(setup[9]) << 8 |
                         static_cast<ULONG>(setup[10]) << 16 | static_cast<ULONG>(setup[11]) << 24;
    // Held until the request has completed, so other senders wait for the whole exchange.
    // LowerCall takes the same mutex again, which a kernel mutex allows for the thread that owns
    // it.
    KernelMutexHold hold(&m_mutex);
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          static_cast<USHORT>(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST)),
                          transferFlags, 0, request, value, index, data, nullptr, length, nullptr);
    const NTSTATUS status = SubmitUrbSync(&urb);
    if (NT_SUCCESS(status) && transferred != nullptr)
    {
        *transferred = urb.UrbControlVendorClassRequest.TransferBufferLength;
    }
    return status;
}

// Like ClassRequest, but for the fixed CUR request with value and index given directly. It also
// holds the mutex until the device has answered.
NTSTATUS UsbTransport::AudioControlRequest(USHORT value, USHORT index, PVOID data, ULONG length,
                                           bool hostToDevice)
{
    KernelMutexHold hold(&m_mutex);
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          static_cast<USHORT>(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST)),
                          hostToDevice ? 0 : ClassRequestIn, 0, 1 /* CUR */, value, index, data, nullptr,
                          length, nullptr);
    return SubmitUrbSync(&urb);
}

// Sets the clock source to the given rate. A device without a clock source, or with a fixed one,
// is sent nothing and the rate is only recorded; if the request fails, the recorded rates keep
// their old values.
NTSTATUS UsbTransport::SetClockFrequency(ULONG rate)
{
    NTSTATUS status = STATUS_SUCCESS;
    if (m_clock.ClockSourceId != 0 && !m_clock.ClockSourceInternalFixed)
    {
        // The rate travels as four bytes, lowest first: 48000 is 0xBB80 and becomes 80 BB 00 00.
        UCHAR data[4] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8),
                         static_cast<UCHAR>(rate >> 16), static_cast<UCHAR>(rate >> 24)};
        // The clock's ID goes into the high byte of the index, so ID 5 gives 0x0500.
        status = AudioControlRequest(0x0100, static_cast<USHORT>(m_clock.ClockSourceId << 8), data,
                                     sizeof(data), true);
    }
    if (NT_SUCCESS(status))
    {
        m_nominalRate = rate;
        m_currentRate = rate;
    }
    return status;
}

// Does nothing and reports success when there is no clock selector. The address of the parameter
// can be passed on because the request has finished before this method returns.
NTSTATUS UsbTransport::SelectClockInput(UCHAR input)
{
    if (m_clock.ClockSelectorId == 0)
    {
        return STATUS_SUCCESS;
    }
    return AudioControlRequest(0x0100, static_cast<USHORT>(m_clock.ClockSelectorId << 8), &input, 1, true);
}

// Either resets the pipe and clears its stall, or aborts the transfers pending on it, and waits
// for the request to finish.
NTSTATUS UsbTransport::PipeRequest(USBD_PIPE_HANDLE pipe, bool reset)
{
    URB urb{};
    urb.UrbHeader.Length = static_cast<USHORT>(sizeof(struct _URB_PIPE_REQUEST));
    urb.UrbHeader.Function = reset ? URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL : URB_FUNCTION_ABORT_PIPE;
    urb.UrbPipeRequest.PipeHandle = pipe;
    return SubmitUrbSync(&urb);
}

// At PASSIVE_LEVEL the frame number is fetched with a URB, which may wait. At a raised IRQL
// waiting is not an option, so the bus driver's function is called directly, which works only if
// QueryBusInterface succeeded.
NTSTATUS UsbTransport::GetCurrentFrame(ULONG* frameNumber)
{
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
    {
        URB urb{};
        urb.UrbHeader.Length = static_cast<USHORT>(sizeof(struct _URB_GET_CURRENT_FRAME_NUMBER));
        urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
        const NTSTATUS status = SubmitUrbSync(&urb);
        if (NT_SUCCESS(status))
        {
            *frameNumber = urb.UrbGetCurrentFrameNumber.FrameNumber;
        }
        return status;
    }
    if (!m_busInterface || m_bus.QueryBusTime == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    return m_bus.QueryBusTime(m_bus.BusContext, frameNumber);
}

// Uses the direct call at any IRQL and has no URB to fall back on, so it fails without the bus
// interface.
NTSTATUS UsbTransport::GetCurrentMicroframe(ULONG* microframe)
{
    if (!m_busInterface || m_bus.QueryBusTimeEx == nullptr)
    {
        return STATUS_UNSUCCESSFUL;
    }
    return m_bus.QueryBusTimeEx(m_bus.BusContext, microframe);
}

// Asks the hub driver to cycle the port, as if the device had been unplugged and plugged in again.
// The mutex address serves as the remove lock's tag, because the lock is taken before there is an
// IRP; the release must use the same tag.
NTSTATUS UsbTransport::CyclePort()
{
    if (!m_device->AcquireRemoveLock(&m_mutex))
    {
        return STATUS_UNSUCCESSFUL;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_CYCLE_PORT, m_device->NextDeviceObject,
                                             nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (irp != nullptr)
    {
        status = LowerCall(irp);
        if (status == STATUS_PENDING)
        {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
        // The I/O manager frees an IRP built this way when it completes, so the result is read
        // from the status block and the IRP must not be touched or freed here.
        status = ioStatus.Status;
    }
    m_device->ReleaseRemoveLock(&m_mutex);
    return status;
}

// Lets the driver below fill in *address, which must stay valid until the call returns and also
// serves as the remove lock's tag. The IRP is sent directly and not through LowerCall, so it
// neither takes the mutex nor waits for a streaming completion.
NTSTATUS UsbTransport::GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address)
{
    if (!m_device->AcquireRemoveLock(address))
    {
        return STATUS_UNSUCCESSFUL;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp =
        IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, m_device->NextDeviceObject,
                                      nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (irp != nullptr)
    {
        // This internal request takes its output pointer in the stack location, not in the buffers
        // given above, so it is set before the IRP is sent.
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = address;
        status = IoCallDriver(m_device->NextDeviceObject, irp);
        if (status == STATUS_PENDING)
        {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
        status = ioStatus.Status;
    }
    m_device->ReleaseRemoveLock(address);
    return status;
}
