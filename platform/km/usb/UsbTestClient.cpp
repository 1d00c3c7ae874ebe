/*
 * Drives a USB device stack from the client side by building internal-IOCTL and PnP IRPs, sending
 * them to one PDO and collecting the results. Single requests funnel through Call or Pnp, which
 * block on a stack event that SignalEvent sets. Configure must succeed before the pipe lookups are
 * useful, because it fills the pipe table that SelectAlternate and Deconfigure later edit. The two
 * streaming classes instead own their IRPs for life and reuse them from completion routines, with
 * a mutex guarding the counters, the results and the flag that lets a finished transfer be sent
 * again.
 */
#include "UsbTestClient.h"

#include <core/Clock.h>

#include <cstring>

namespace tessel::usb::testing
{
namespace
{

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from going on with the IRP, so
// the waiting function can still read IoStatus and must free the IRP itself.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// An IRP of the major function for the device's stack, answering STATUS_NOT_SUPPORTED until a driver handles
// it.
PIRP AllocateIrp(PDEVICE_OBJECT pdo, UCHAR majorFunction)
{
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(pdo->StackSize + 1), FALSE);
    if (!irp)
        return nullptr;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IoGetNextIrpStackLocation(irp)->MajorFunction = majorFunction;
    return irp;
}

PIRP BuildInternalIoctl(PDEVICE_OBJECT pdo, ULONG ioctl, PVOID argument)
{
    PIRP irp = AllocateIrp(pdo, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    if (!irp)
        return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->Parameters.DeviceIoControl.IoControlCode = ioctl;
    // Argument1 is where the USB stack looks for the URB pointer. The URB stays the caller's
    // memory and has to live until the IRP completes.
    next->Parameters.Others.Argument1 = argument;
    return irp;
}

constexpr ULONG kUrbTag = 0x55747354; // "TstU"

LONGLONG Now()
{
    return core::Clock::Get().Now();
}

} // namespace

// Both outcomes end in the same place: the final status is read from the IRP after completion, not
// from what IoCallDriver returned. If no IRP can be allocated, timedOut and the last URB status
// are left as they were.
NTSTATUS UsbTestClient::Call(ULONG ioctl, PVOID argument, LONGLONG timeout, bool* timedOut)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = BuildInternalIoctl(pdo_, ioctl, argument);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(pdo_, irp);
    if (timedOut)
        *timedOut = false;
    if (status == STATUS_PENDING)
    {
        LARGE_INTEGER wait;
        // A negative due time is relative, in units of 100 ns, so the default 5 * kSecond becomes
        // -50,000,000.
        wait.QuadPart = -timeout;
        if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &wait) == STATUS_TIMEOUT)
        {
            if (timedOut)
                *timedOut = true;
            IoCancelIrp(irp);
            // This second wait has no limit, because the event is on this stack frame and the
            // driver may still use the IRP and URB until the cancelled request completes. Leaving
            // earlier would let the completion routine write to a dead frame.
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        }
    }
    status = irp->IoStatus.Status;
    // Other IOCTLs pass arguments that are not URBs, so only a submitted URB updates the status
    // that LastUrbStatus reports.
    if (ioctl == IOCTL_INTERNAL_USB_SUBMIT_URB && argument)
        lastUrbStatus_ = static_cast<PURB>(argument)->UrbHeader.Status;
    IoFreeIrp(irp);
    return status;
}

// The setup callback fills the next stack location, the one the top driver will see, so it has to
// run before IoCallDriver. Unlike Call, the wait has no time-out and no cancellation.
template <typename Setup> NTSTATUS UsbTestClient::Pnp(UCHAR minor, Setup setup)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    PIRP irp = AllocateIrp(pdo_, IRP_MJ_PNP);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = minor;
    setup(*next);
    IoSetCompletionRoutine(irp, SignalEvent, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(pdo_, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

NTSTATUS UsbTestClient::QueryInterface(USB_BUS_INTERFACE_USBDI_V3& bus, USHORT version)
{
    return Pnp(IRP_MN_QUERY_INTERFACE,
               [&](IO_STACK_LOCATION& s)
               {
                   s.Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
                   s.Parameters.QueryInterface.Size = sizeof(bus);
                   s.Parameters.QueryInterface.Version = version;
                   // The driver writes its function table straight into bus, whose capacity is
                   // given by Size.
                   s.Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&bus);
                   s.Parameters.QueryInterface.InterfaceSpecificData = nullptr;
               });
}

NTSTATUS UsbTestClient::QueryCapabilities(DEVICE_CAPABILITIES& capabilities)
{
    return Pnp(IRP_MN_QUERY_CAPABILITIES,
               [&](IO_STACK_LOCATION& s) { s.Parameters.DeviceCapabilities.Capabilities = &capabilities; });
}

// The buffer starts at the full requested length and is then cut to the bytes transferred. Asking
// for 255 bytes of an 18-byte descriptor leaves 18 in out, and a failure leaves it empty.
NTSTATUS UsbTestClient::ReadDescriptor(UCHAR type, UCHAR index, USHORT language, ULONG length,
                                       std::vector<uint8_t>& out)
{
    out.assign(length, 0);
    URB urb{};
    UsbBuildGetDescriptorRequest(&urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language,
                                 out.data(), nullptr, length, nullptr);
    NTSTATUS status = Submit(&urb);
    out.resize(NT_SUCCESS(status) ? urb.UrbControlDescriptorRequest.TransferBufferLength : 0);
    return status;
}

// Selection takes two reads: the first 9 bytes give the total length, and the second fetches the
// interface and endpoint descriptors along with it. The stored pipes and handle are replaced only
// when the selection succeeds.
NTSTATUS UsbTestClient::Configure()
{
    std::vector<uint8_t> header;
    NTSTATUS status = ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 9, header);
    if (!NT_SUCCESS(status))
        return status;
    // Bytes 2 and 3 hold wTotalLength, low byte first: 0x22 and 0x01 give 0x0122, or 290 bytes.
    status =
        ReadDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, header[2] | header[3] << 8, configuration_);
    if (!NT_SUCCESS(status))
        return status;
    auto c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration_.data());
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    // Interface numbers may have gaps, so each possible number is tried until bNumInterfaces have
    // been found. With interfaces 0 and 2, number 1 finds nothing and the loop ends after 2.
    for (LONG number = 0; number < 256 && list.size() < c->bNumInterfaces; ++number)
        if (auto d = USBD_ParseConfigurationDescriptorEx(c, c, number, 0, -1, -1, -1))
            list.push_back({d, nullptr});
    // The null descriptor marks the end of the list for USBD_CreateConfigurationRequestEx, which
    // receives no count.
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(c, list.data());
    if (!urb)
        return STATUS_INSUFFICIENT_RESOURCES;
    status = Submit(urb);
    if (NT_SUCCESS(status))
    {
        configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        pipes_.clear();
        // Each entry.Interface points into the URB, so the pipes have to be copied out before the
        // URB is freed below.
        for (auto& entry : list)
            if (entry.Interface)
                RememberPipes(entry.Interface);
    }
    ExFreePool(urb);
    return status;
}

NTSTATUS UsbTestClient::Deconfigure()
{
    URB urb{};
    // A null configuration descriptor asks for the unconfigured state. The length stops before the
    // Interface member because no interface records follow.
    UsbBuildSelectConfigurationRequest(&urb, offsetof(struct _URB_SELECT_CONFIGURATION, Interface), nullptr);
    NTSTATUS status = Submit(&urb);
    if (NT_SUCCESS(status))
    {
        pipes_.clear();
        configurationHandle_ = nullptr;
    }
    return status;
}

// Only the pipes of the chosen interface are exchanged; those of other interfaces stay valid. If
// the descriptor is not found, the request still goes out with room for no pipes, and the driver's
// answer is returned.
NTSTATUS UsbTestClient::SelectAlternate(UCHAR interfaceNumber, UCHAR alternate)
{
    auto c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration_.data());
    PUSB_INTERFACE_DESCRIPTOR d =
        configuration_.empty()
            ? nullptr
            : USBD_ParseConfigurationDescriptorEx(c, c, interfaceNumber, alternate, -1, -1, -1);
    ULONG endpoints = d ? d->bNumEndpoints : 0;
    USHORT size = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints));
    // The buffer is zeroed and never smaller than a whole URB, even when the request itself is
    // shorter, so access through PURB stays inside it.
    std::vector<uint8_t> memory(std::max<size_t>(size, sizeof(URB)));
    auto urb = reinterpret_cast<PURB>(memory.data());
    UsbBuildSelectInterfaceRequest(urb, size, configurationHandle_, interfaceNumber, alternate);
    NTSTATUS status = Submit(urb);
    if (NT_SUCCESS(status))
    {
        std::erase_if(pipes_, [&](const auto& p) { return p.first == interfaceNumber; });
        RememberPipes(&urb->UrbSelectInterface.Interface);
    }
    return status;
}

void UsbTestClient::RememberPipes(PUSBD_INTERFACE_INFORMATION info)
{
    PUSBD_PIPE_INFORMATION pipes = info->Pipes;
    // Pipe information is stored by value, tagged with its interface number so that
    // SelectAlternate can later remove just that interface's entries.
    for (ULONG i = 0; i < info->NumberOfPipes; ++i)
        pipes_.push_back({info->InterfaceNumber, pipes[i]});
}

USBD_PIPE_INFORMATION UsbTestClient::Pipe(UCHAR address) const
{
    for (const auto& p : pipes_)
        if (p.second.EndpointAddress == address)
            return p.second;
    return {};
}

// A zero flags value means an OUT transfer, and shortOk matters only for IN. The transferred count
// is written even when the request fails.
NTSTATUS UsbTestClient::ClassRequest(bool in, UCHAR request, USHORT value, USHORT index,
                                     std::span<uint8_t> data, ULONG* transferred, bool shortOk)
{
    URB urb{};
    ULONG flags = in ? (USBD_TRANSFER_DIRECTION_IN | (shortOk ? USBD_SHORT_TRANSFER_OK : 0)) : 0;
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_INTERFACE,
                          sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST), flags, 0, request, value,
                          index, data.empty() ? nullptr : data.data(), nullptr,
                          static_cast<ULONG>(data.size()), nullptr);
    NTSTATUS status = Submit(&urb);
    if (transferred)
        *transferred = urb.UrbControlVendorClassRequest.TransferBufferLength;
    return status;
}

NTSTATUS UsbTestClient::SetSampleRate(ULONG rate)
{
    uint8_t data[4];
    // The rate goes out as four bytes in memory order, which is little-endian here: 48000 is
    // 0x0000BB80 and is sent as 80 BB 00 00.
    std::memcpy(data, &rate, 4);
    return ClassRequest(false, 0x01, 0x0100, 0x29 << 8, data);
}

NTSTATUS UsbTestClient::PipeRequest(USHORT function, USBD_PIPE_HANDLE pipe)
{
    URB urb{};
    urb.UrbHeader.Length = sizeof(struct _URB_PIPE_REQUEST);
    urb.UrbHeader.Function = function;
    urb.UrbPipeRequest.PipeHandle = pipe;
    return Submit(&urb);
}

ULONG UsbTestClient::CurrentFrame()
{
    URB urb{};
    urb.UrbHeader.Length = sizeof(struct _URB_GET_CURRENT_FRAME_NUMBER);
    urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    // The status is dropped. As the URB starts zeroed, the result is 0 when no driver fills in a
    // frame number.
    Submit(&urb);
    return urb.UrbGetCurrentFrameNumber.FrameNumber;
}

// ---- IsochStream ----

IsochStream::IsochStream(PDEVICE_OBJECT pdo, const USBD_PIPE_INFORMATION& pipe, bool highSpeed,
                         ULONG packetsPerTransfer, ULONG inFlight)
    : pdo_(pdo), pipe_(pipe), packets_(packetsPerTransfer),
      frames_(highSpeed ? packetsPerTransfer / 8 : packetsPerTransfer), slots_(inFlight)
{
    // The slot vector gets its final size in the initializer list and is not resized, so slot
    // addresses can serve as completion contexts. At high speed a frame has 8 microframes, so 32
    // packets cover 4 frames; otherwise each packet takes a whole frame.
    for (auto& slot : slots_)
    {
        slot.stream = this;
        slot.irp = IoAllocateIrp(static_cast<CCHAR>(pdo->StackSize + 1), FALSE);
        slot.urb =
            static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, GET_ISO_URB_SIZE(packets_), kUrbTag));
        // Every packet gets room for the largest size the pipe allows: 8 packets of 200 bytes need
        // 1600.
        slot.buffer.assign(size_t(packets_) * pipe_.MaximumPacketSize, 0);
        slot.inCall = false;
    }
}

// Nothing is waited for here, so the stream has to be stopped and its transfers completed before
// destruction; a late completion would use freed memory.
IsochStream::~IsochStream()
{
    for (auto& slot : slots_)
    {
        IoFreeIrp(slot.irp);
        ExFreePool(slot.urb);
    }
}

ULONG IsochStream::Outstanding() const
{
    std::lock_guard guard(lock_);
    return outstanding_;
}

std::vector<CompletedTransfer> IsochStream::Completed() const
{
    std::lock_guard guard(lock_);
    return completed_;
}

// This is the live transfer buffer, not a copy, so writes can reach a transfer that is already in
// flight.
std::span<uint8_t> IsochStream::Buffer(size_t slot)
{
    return slots_[slot].buffer;
}

PIRP IsochStream::Irp(size_t slot)
{
    return slots_[slot].irp;
}

void IsochStream::Start(ULONG startFrame, bool asap)
{
    {
        std::lock_guard guard(lock_);
        running_ = true;
        nextFrame_ = startFrame;
    }
    for (auto& slot : slots_)
    {
        // Each slot reserves its frames under the lock, because a completion of an earlier slot
        // may already be reserving more. Starting at 100 with 4 frames per transfer and three
        // slots gives 100, 104 and 108, and the first resubmission then takes 112 if none came
        // sooner. The lock is released before Send, which takes it again.
        ULONG frame;
        {
            std::lock_guard guard(lock_);
            frame = nextFrame_;
            nextFrame_ += frames_;
        }
        Send(slot, frame, asap);
    }
}

void IsochStream::Stop(bool cancel)
{
    {
        std::lock_guard guard(lock_);
        // The flag is cleared before cancelling so that no completion caused by the cancellation
        // sends its slot again. Cancelling happens outside the lock because the IRP may complete
        // on this very thread, and OnCompletion needs the lock.
        running_ = false;
    }
    if (cancel)
        for (auto& slot : slots_)
            IoCancelIrp(slot.irp);
}

// Rebuilds the IRP and URB from scratch for every round, since the previous trip through the stack
// used up the stack locations and overwrote the URB.
void IsochStream::Send(Slot& slot, ULONG startFrame, bool asap)
{
    IoReuseIrp(slot.irp, STATUS_NOT_SUPPORTED);
    USHORT size = static_cast<USHORT>(GET_ISO_URB_SIZE(packets_));
    std::memset(slot.urb, 0, size);
    auto& r = slot.urb->UrbIsochronousTransfer;
    r.Hdr.Length = size;
    r.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    r.PipeHandle = pipe_.PipeHandle;
    bool in = USB_ENDPOINT_DIRECTION_IN(pipe_.EndpointAddress);
    r.TransferFlags = (in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0) |
                      (asap ? USBD_START_ISO_TRANSFER_ASAP : 0);
    r.StartFrame = startFrame;
    r.NumberOfPackets = packets_;
    r.TransferBuffer = slot.buffer.data();
    r.TransferBufferLength = static_cast<ULONG>(slot.buffer.size());
    PUSBD_ISO_PACKET_DESCRIPTOR p = r.IsoPacket;
    for (ULONG i = 0; i < packets_; ++i)
    {
        // Offsets are spaced by the maximum packet size, for example 0, 96 and 192. IN lengths
        // start at 0 for the stack to report what arrived, while OUT lengths start full and the
        // filler may shorten them.
        p[i].Offset = i * pipe_.MaximumPacketSize;
        p[i].Length = in ? 0 : pipe_.MaximumPacketSize;
    }
    if (!in && filler_)
        filler_(startFrame, {p, packets_}, slot.buffer);

    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(slot.irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = slot.urb;
    IoSetCompletionRoutine(slot.irp, OnCompletion, &slot, TRUE, TRUE, TRUE);
    {
        std::lock_guard guard(lock_);
        // Counting comes before the call because the transfer can complete inside IoCallDriver;
        // the decrement would otherwise come first and wrap the unsigned counter.
        ++outstanding_;
    }
    // OnCompletion reads this flag to record whether the transfer finished before IoCallDriver
    // returned.
    slot.inCall = true;
    IoCallDriver(pdo_, slot.irp);
    slot.inCall = false;
}

// Everything worth keeping is copied out of the URB and buffer first, because Send reuses both for
// the next round.
NTSTATUS IsochStream::OnCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto& slot = *static_cast<Slot*>(context);
    IsochStream& s = *slot.stream;
    auto& r = slot.urb->UrbIsochronousTransfer;
    CompletedTransfer c{r.StartFrame, Now(), irp->IoStatus.Status, r.Hdr.Status, slot.inCall, {}, {}};
    PUSBD_ISO_PACKET_DESCRIPTOR p = r.IsoPacket;
    c.packets.assign(p, p + r.NumberOfPackets);
    // Received bytes are joined without the gaps between packets: lengths 90 and 96 at offsets 0
    // and 96 give 186 bytes of data.
    if (USB_ENDPOINT_DIRECTION_IN(s.pipe_.EndpointAddress))
        for (const auto& packet : c.packets)
            c.data.insert(c.data.end(), slot.buffer.begin() + packet.Offset,
                          slot.buffer.begin() + packet.Offset + packet.Length);
    // The callback runs without the lock, so it may call Stop or the getters. At that moment this
    // transfer still counts as outstanding and is not yet in the completed list.
    if (s.onComplete)
        s.onComplete(c);
    bool resubmit;
    ULONG frame = 0;
    {
        std::lock_guard guard(s.lock_);
        s.completed_.push_back(std::move(c));
        --s.outstanding_;
        // A failed or cancelled transfer retires its slot, while the others carry on. The frame is
        // reserved in the same locked section, so two completions can't take the same one.
        resubmit = s.running_ && NT_SUCCESS(irp->IoStatus.Status);
        if (resubmit)
        {
            frame = s.nextFrame_;
            s.nextFrame_ += s.frames_;
        }
    }
    if (resubmit)
        s.Send(slot, frame, false);
    // The IRP may already be in flight again by now, so the I/O manager must not continue
    // completing it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- BulkReader ----

BulkReader::BulkReader(PDEVICE_OBJECT pdo, const USBD_PIPE_INFORMATION& pipe, ULONG reads)
    : pdo_(pdo), pipe_(pipe)
{
    // Each read is allocated separately, so its address stays fixed as the completion context
    // while the vector grows. A buffer of one maximum packet lets a read complete as soon as one
    // packet arrives.
    for (ULONG i = 0; i < reads; ++i)
    {
        auto read = std::make_unique<Read>();
        read->reader = this;
        read->irp = IoAllocateIrp(static_cast<CCHAR>(pdo->StackSize + 1), FALSE);
        read->buffer.assign(pipe.MaximumPacketSize, 0);
        reads_.push_back(std::move(read));
    }
}

BulkReader::~BulkReader()
{
    // As with the isochronous stream, no read may still be pending when the IRPs are freed.
    for (auto& read : reads_)
        IoFreeIrp(read->irp);
}

void BulkReader::Start()
{
    {
        std::lock_guard guard(lock_);
        running_ = true;
    }
    for (auto& read : reads_)
        Send(*read);
}

void BulkReader::Stop()
{
    {
        std::lock_guard guard(lock_);
        // Cleared before the cancellations, so that a read completing meanwhile is not sent again.
        running_ = false;
    }
    for (auto& read : reads_)
        IoCancelIrp(read->irp);
}

std::vector<std::vector<uint8_t>> BulkReader::Received() const
{
    std::lock_guard guard(lock_);
    return received_;
}

std::vector<NTSTATUS> BulkReader::Statuses() const
{
    std::lock_guard guard(lock_);
    return statuses_;
}

ULONG BulkReader::Outstanding() const
{
    std::lock_guard guard(lock_);
    return outstanding_;
}

void BulkReader::Send(Read& read)
{
    IoReuseIrp(read.irp, STATUS_NOT_SUPPORTED);
    read.urb = {};
    UsbBuildInterruptOrBulkTransferRequest(&read.urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe_.PipeHandle, read.buffer.data(), nullptr,
                                           static_cast<ULONG>(read.buffer.size()),
                                           USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(read.irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = &read.urb;
    IoSetCompletionRoutine(read.irp, OnCompletion, &read, TRUE, TRUE, TRUE);
    {
        std::lock_guard guard(lock_);
        ++outstanding_;
    }
    IoCallDriver(pdo_, read.irp);
}

// Every completion adds a status, but only a successful one adds data, so the two lists need not
// line up by index. The data is copied at its transferred length, 5 bytes for a 5-byte packet,
// before Send clears the URB and reuses the buffer.
NTSTATUS BulkReader::OnCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto& read = *static_cast<Read*>(context);
    BulkReader& r = *read.reader;
    bool again;
    {
        std::lock_guard guard(r.lock_);
        --r.outstanding_;
        r.statuses_.push_back(irp->IoStatus.Status);
        if (NT_SUCCESS(irp->IoStatus.Status))
            r.received_.emplace_back(read.buffer.begin(),
                                     read.buffer.begin() +
                                         read.urb.UrbBulkOrInterruptTransfer.TransferBufferLength);
        again = r.running_ && NT_SUCCESS(irp->IoStatus.Status);
    }
    if (again)
        r.Send(read);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace tessel::usb::testing
