/*
 * Plays the host side of one attached USB device: it takes URBs from a driver and carries them out
 * against a device model as bus time advances. Submit checks a request and either finishes it at
 * once or queues it; Service moves queued transfers to Finished with a due time; CollectDue writes
 * the final status once that time has come. Pipes are found by handle at each use, because
 * selecting a configuration or interface replaces them. Finished IRPs are gathered in a
 * CompletionList and not completed here, and whoever removes an IRP's cancel routine first decides
 * who finishes it.
 */
#include "AttachedDevice.h"

#include "UsbBus.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessel::usb
{
namespace
{

constexpr LONGLONG kFrameTime = 10000;     // 1 ms in 100-ns units
// Eight microframes make a frame (8 * 1250 = 10,000), which is why the code below converts between
// the two with a factor of 8.
constexpr LONGLONG kMicroframeTime = 1250; // 125 us
constexpr ULONG kMaxIsochPacketsHigh = 1024;
constexpr ULONG kMaxIsochPacketsFull = 256;

// The pointers lead into the descriptor bytes that were searched, so a layout is valid only while
// that buffer stays in place.
struct InterfaceLayout
{
    const USB_INTERFACE_DESCRIPTOR* descriptor = nullptr;
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpoints;
};

// Finds an alternate setting and its endpoint descriptors; every descriptor on the way must lie inside
// wTotalLength and have a usable bLength.
USBD_STATUS FindInterface(const uint8_t* configuration, size_t size, UCHAR number, UCHAR alternate,
                          InterfaceLayout& out)
{
    out = {};
    // Steps from descriptor to descriptor by their length byte; two bytes must remain, as length
    // and type are read before anything else.
    for (size_t at = 0; at + 2 <= size;)
    {
        uint8_t length = configuration[at];
        uint8_t type = configuration[at + 1];
        // A length of 0 would keep the walk on the same spot forever, and one past the end would
        // let the casts below read outside the configuration.
        if (length < 2 || at + length > size)
            return USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR;
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR))
        {
            // The next interface descriptor ends the chosen one, so endpoints of a later interface
            // or alternate setting are not counted in.
            if (out.descriptor)
                break;
            auto d = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(configuration + at);
            if (d->bInterfaceNumber == number && d->bAlternateSetting == alternate)
                out.descriptor = d;
        }
        else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && out.descriptor &&
                 length >= sizeof(USB_ENDPOINT_DESCRIPTOR))
        {
            out.endpoints.push_back(reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(configuration + at));
            if (out.endpoints.size() == out.descriptor->bNumEndpoints)
                break;
        }
        at += length;
    }
    if (!out.descriptor)
        return USBD_STATUS_INTERFACE_NOT_FOUND;
    // Ending early with too few endpoints means the descriptor contradicts itself. Callers can
    // therefore rely on the list having exactly bNumEndpoints entries after success.
    if (out.endpoints.size() < out.descriptor->bNumEndpoints)
        return USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR;
    return USBD_STATUS_SUCCESS;
}

size_t ConfigurationSize(const USB_CONFIGURATION_DESCRIPTOR* c)
{
    return c->wTotalLength;
}

// The interface records of a select-configuration URB follow each other by their Length.
PUSBD_INTERFACE_INFORMATION NextInterface(PUSBD_INTERFACE_INFORMATION info)
{
    // Trusts Length as it stands. ValidateConfiguration checks each record before stepping past
    // it, and that is what keeps this pointer inside the URB.
    return reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<PUCHAR>(info) + info->Length);
}

// Gives the IRP status that goes with a URB status. Mistakes in the request share
// STATUS_INVALID_PARAMETER; what is not listed becomes a general failure.
NTSTATUS StatusFor(USBD_STATUS status)
{
    switch (status)
    {
    case USBD_STATUS_SUCCESS:
        return STATUS_SUCCESS;
    case USBD_STATUS_CANCELED:
        return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE:
        return STATUS_NO_SUCH_DEVICE;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_URB_FUNCTION:
    case USBD_STATUS_INVALID_PIPE_HANDLE:
    case USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR:
    case USBD_STATUS_INTERFACE_NOT_FOUND:
    case USBD_STATUS_BUFFER_TOO_SMALL:
        return STATUS_INVALID_PARAMETER;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Number of microframes from one packet to the next. An isochronous bInterval is an exponent: at
// high speed 1 gives 1 microframe and 4 gives 2^3 = 8, while at full speed the unit is a frame, so
// 3 gives 8 * 4 = 32. Out-of-range intervals are clamped and the period ends at 8192. Other
// endpoint types get one frame.
uint32_t PacketPeriod(const USB_ENDPOINT_DESCRIPTOR& e, bool highSpeed)
{
    uint32_t exponent = std::clamp<uint32_t>(e.bInterval, 1, 16) - 1;
    if ((e.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_ISOCHRONOUS)
        return 8;
    return highSpeed ? std::min<uint32_t>(1u << exponent, 8 * 1024) : 8u << std::min<uint32_t>(exponent, 10);
}

// The host controller reads an OUT packet from the driver's memory as a bus master when the packet's
// microframe comes. That read is DMA, not a thread of the program: nothing orders it with the processor's
// stores but time, which is why a driver stops writing a packet before the bus comes near its frame, and why
// a write still going on when the frame comes reaches the wire torn, on a real controller as here. So the
// read stays outside the C++ memory model and the thread sanitizer's view: word by word through volatile
// loads, as a DMA engine does not tear the aligned 32-bit words it reads.
__attribute__((no_sanitize("thread"))) void BusMasterRead(uint8_t* to, const uint8_t* from, size_t bytes)
{
    // Whole words are read only if both the address and the size are multiples of 4: 192 aligned
    // bytes take 48 loads, whereas 190 bytes are read one at a time.
    if (reinterpret_cast<uintptr_t>(from) % 4 == 0 && bytes % 4 == 0)
    {
        auto words = reinterpret_cast<const volatile uint32_t*>(from);
        auto out = reinterpret_cast<uint32_t*>(to);
        for (size_t i = 0; i < bytes / 4; ++i)
            out[i] = words[i];
        return;
    }
    auto source = reinterpret_cast<const volatile uint8_t*>(from);
    for (size_t i = 0; i < bytes; ++i)
        to[i] = source[i];
}

} // namespace

AttachedDevice::AttachedDevice(UsbBus& bus, unsigned port, std::shared_ptr<UsbDevice> device)
    : bus_(bus), port_(port), device_(std::move(device))
{
}

// Returns the fault settings of an endpoint address, making an empty entry at first use. They hang
// on the address and not on a pipe, so they survive a new configuration.
EndpointFaults& AttachedDevice::FaultsFor(UCHAR address)
{
    for (auto& f : faults_)
        if (f.address == address)
            return f;
    faults_.push_back({address});
    return faults_.back();
}

// Ends a request without queueing it. The IRP is only added to the list, and its Information stays
// 0 because transfer lengths are reported in the URB. The URB may be null when it was unusable.
// Returning the status lets callers finish and return in one statement.
NTSTATUS AttachedDevice::Finish(PIRP irp, PURB urb, USBD_STATUS urbStatus, NTSTATUS status,
                                CompletionList& done)
{
    if (urb)
        urb->UrbHeader.Status = urbStatus;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    done.push_back(irp);
    return status;
}

// Puts a transfer into the list and makes it cancellable. The order matters: once the cancel
// routine is set it may run at any moment, and Cancel must then find the transfer in the list.
NTSTATUS AttachedDevice::Queue(Transfer transfer, CompletionList& done)
{
    PIRP irp = transfer.irp;
    PURB urb = transfer.urb;
    // A transfer that arrives already Finished is not marked pending in the URB; CollectDue writes
    // its status.
    if (transfer.state == State::Queued)
        urb->UrbHeader.Status = USBD_STATUS_PENDING;
    IoMarkIrpPending(irp);
    transfers_.push_back(std::move(transfer));
    IoSetCancelRoutine(irp, &UsbBus::CancelRoutine);
    // Cancelled before the cancel routine was in place: the cancel routine will not run, so finish it here.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr))
    {
        // The transfer was appended just above, so it is the last one. If the exchange had
        // returned null instead, the cancel routine would already be running and the entry would
        // have to stay for it.
        transfers_.pop_back();
        Finish(irp, urb, USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
    }
    // Also returned after the early cancellation, because an IRP that has been marked pending must
    // be answered with STATUS_PENDING.
    return STATUS_PENDING;
}

// Null means the handle was never given out or its pipe has since been replaced, so callers must
// check it.
Pipe* AttachedDevice::FindPipe(USBD_PIPE_HANDLE handle)
{
    auto h = reinterpret_cast<ULONG_PTR>(handle);
    for (auto& p : pipes_)
        if (p.handle == h)
            return &p;
    return nullptr;
}

const Pipe* AttachedDevice::FindPipe(ULONG_PTR handle) const
{
    for (const auto& p : pipes_)
        if (p.handle == handle)
            return &p;
    return nullptr;
}

std::optional<uint64_t> AttachedDevice::NextIsochMicroframe() const
{
    std::optional<uint64_t> next;
    for (const auto& t : transfers_)
    {
        if (t.function != URB_FUNCTION_ISOCH_TRANSFER || t.state != State::Queued)
            continue;
        const Pipe* pipe = FindPipe(t.pipe);
        // The next packet's place on the bus: a transfer that starts at microframe 800 with period
        // 8 and has sent 3 packets is due at 824.
        uint64_t m = t.firstMicroframe + uint64_t(t.nextPacket) * (pipe ? pipe->period : 1);
        next = next ? std::min(*next, m) : m;
    }
    return next;
}

// Hands a transfer's IRP to the completion list and erases the entry. Callers write the statuses
// beforehand and take the next iterator first, because this one may be gone afterwards.
void AttachedDevice::Complete(TransferList::iterator it, CompletionList& done)
{
    // A cancel routine that is already running owns the IRP; it finds the transfer and completes it.
    if (IoSetCancelRoutine(it->irp, nullptr) == nullptr)
    {
        // The mark keeps the other paths from finishing the transfer a second time until Cancel
        // removes it. Cancel also replaces the statuses already written with the cancelled ones.
        it->cancelling = true;
        return;
    }
    done.push_back(it->irp);
    transfers_.erase(it);
}

// Cancels the transfers of the picked pipes, whatever their state, so one that is Finished but not
// yet due is cancelled as well. Transfers without a pipe, such as control requests, are passed
// over; this protects a select request that calls here while it is itself in the list.
template <typename Predicate> void AttachedDevice::CancelPipes(Predicate pick, CompletionList& done)
{
    for (auto it = transfers_.begin(); it != transfers_.end();)
    {
        auto next = std::next(it);
        // The lookup needs the pipe to be known still, so callers cancel first and drop the pipe
        // afterwards.
        Pipe* pipe = it->pipe ? FindPipe(reinterpret_cast<USBD_PIPE_HANDLE>(it->pipe)) : nullptr;
        if (pipe && pick(*pipe) && !it->cancelling)
        {
            it->urb->UrbHeader.Status = USBD_STATUS_CANCELED;
            it->irp->IoStatus.Status = STATUS_CANCELLED;
            it->irp->IoStatus.Information = 0;
            Complete(it, done);
        }
        it = next;
    }
}

// Entry point for a driver's URB. Requests that need the device are queued even if it could answer
// at once and are carried out in Service; malformed ones, aborts and frame number queries end
// here.
NTSTATUS AttachedDevice::Submit(PIRP irp, PURB urb, CompletionList& done)
{
    // The header must be there before a status can be written into it, so this failure passes no
    // URB on.
    if (!urb || urb->UrbHeader.Length < sizeof(struct _URB_HEADER))
        return Finish(irp, nullptr, 0, STATUS_INVALID_PARAMETER, done);
    if (gone_)
        return Finish(irp, urb, USBD_STATUS_DEVICE_GONE, STATUS_NO_SUCH_DEVICE, done);

    USHORT function = urb->UrbHeader.Function;
    USHORT length = urb->UrbHeader.Length;
    auto invalid = [&]
    { return Finish(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, done); };
    switch (function)
    {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    {
        // wLength in a setup packet has 16 bits, so a longer buffer is refused rather than
        // silently cut.
        auto& r = urb->UrbControlDescriptorRequest;
        if (length < sizeof(r) || (r.TransferBufferLength && !r.TransferBuffer) ||
            r.TransferBufferLength > 0xFFFF)
            return invalid();
        Transfer t{irp, urb, function};
        // Standard device-to-host request, with the descriptor type in the high byte of wValue:
        // type 2 with index 0 gives 0x0200.
        t.setup = {0x80, kRequestGetDescriptor, static_cast<uint16_t>(r.DescriptorType << 8 | r.Index),
                   r.LanguageId, static_cast<uint16_t>(r.TransferBufferLength)};
        return Queue(std::move(t), done);
    }
    case URB_FUNCTION_CLASS_INTERFACE:
    {
        auto& r = urb->UrbControlVendorClassRequest;
        if (length < sizeof(r) || (r.TransferBufferLength && !r.TransferBuffer) ||
            r.TransferBufferLength > 0xFFFF)
            return invalid();
        // The direction flag becomes bit 7 of the request type: 0x21 is a class request to an
        // interface, and with the flag it is 0xA1.
        bool in = USBD_TRANSFER_DIRECTION(r.TransferFlags) == USBD_TRANSFER_DIRECTION_IN;
        Transfer t{irp, urb, function};
        t.setup = {static_cast<uint8_t>((in ? 0x80 : 0x00) | 0x21 | r.RequestTypeReservedBits), r.Request,
                   r.Value, r.Index, static_cast<uint16_t>(r.TransferBufferLength)};
        return Queue(std::move(t), done);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION:
    {
        // Asks only for the part before the interface records, since a request to deconfigure the
        // device has none.
        if (length < offsetof(struct _URB_SELECT_CONFIGURATION, Interface))
            return invalid();
        NTSTATUS status = ValidateConfiguration(urb);
        if (!NT_SUCCESS(status))
            return Finish(irp, urb, urb->UrbHeader.Status, status, done);
        return Queue({irp, urb, function}, done);
    }
    case URB_FUNCTION_SELECT_INTERFACE:
    {
        NTSTATUS status = ValidateInterface(urb);
        if (!NT_SUCCESS(status))
            return Finish(irp, urb, urb->UrbHeader.Status, status, done);
        return Queue({irp, urb, function}, done);
    }
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
    {
        if (length < sizeof(struct _URB_PIPE_REQUEST))
            return invalid();
        Pipe* pipe = FindPipe(urb->UrbPipeRequest.PipeHandle);
        if (!pipe)
            return Finish(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER, done);
        ULONG_PTR handle = pipe->handle;
        // The cancelled transfers enter the list ahead of the abort or reset request, so going
        // through it in order completes them first.
        CancelPipes([&](const Pipe& p) { return p.handle == handle; }, done);
        if (function == URB_FUNCTION_ABORT_PIPE)
            return Finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS, done);
        // Forgets where the last isochronous transfer ended, so the next ASAP transfer starts from
        // the current bus position.
        pipe->asapValid = false;
        Transfer t{irp, urb, function};
        // Clears the halt condition on the device too: the recipient is an endpoint, named by its
        // address in wIndex. The transfer carries no pipe handle, so a later abort of the pipe
        // leaves it alone.
        t.setup = {0x02, kRequestClearFeature, kFeatureEndpointHalt, pipe->address, 0};
        return Queue(std::move(t), done);
    }
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        if (length < sizeof(struct _URB_GET_CURRENT_FRAME_NUMBER))
            return invalid();
        urb->UrbGetCurrentFrameNumber.FrameNumber = bus_.CurrentFrame();
        return Finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS, done);
    case URB_FUNCTION_ISOCH_TRANSFER:
        return SubmitIsoch(irp, urb, done);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return SubmitBulk(irp, urb, done);
    default:
        return Finish(irp, urb, USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER, done);
    }
}

// Checks a select-configuration URB without changing anything. RunSelectConfiguration and
// OpenPipes later write into the interface records with no bounds checks of their own, so what
// they depend on has to be established here.
NTSTATUS AttachedDevice::ValidateConfiguration(PURB urb)
{
    auto& r = urb->UrbSelectConfiguration;
    auto fail = [&](USBD_STATUS status)
    {
        urb->UrbHeader.Status = status;
        return StatusFor(status);
    };
    PUSB_CONFIGURATION_DESCRIPTOR c = r.ConfigurationDescriptor;
    if (!c)
        return STATUS_SUCCESS; // deconfigure
    if (c->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
        c->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE || c->wTotalLength < c->bLength ||
        c->bNumInterfaces == 0)
        return fail(USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR);
    auto end = reinterpret_cast<PUCHAR>(urb) + urb->UrbHeader.Length;
    PUSBD_INTERFACE_INFORMATION info = &r.Interface;
    for (UCHAR i = 0; i < c->bNumInterfaces; ++i, info = NextInterface(info))
    {
        // The checks build on each other: first the fixed part must lie inside the URB, so that
        // Length can be read, then Length must cover it and end inside the URB too.
        auto at = reinterpret_cast<PUCHAR>(info);
        if (at + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > end ||
            info->Length < GET_USBD_INTERFACE_SIZE(0) || at + info->Length > end)
            return fail(USBD_STATUS_BUFFER_TOO_SMALL);
        InterfaceLayout layout;
        USBD_STATUS found = FindInterface(reinterpret_cast<const uint8_t*>(c), ConfigurationSize(c),
                                          info->InterfaceNumber, info->AlternateSetting, layout);
        if (!USBD_SUCCESS(found))
            return fail(found);
        // One pipe record per endpoint is filled in later, so a record with room for fewer is
        // refused now.
        if (info->Length < GET_USBD_INTERFACE_SIZE(layout.endpoints.size()))
            return fail(USBD_STATUS_BUFFER_TOO_SMALL);
    }
    return STATUS_SUCCESS;
}

NTSTATUS AttachedDevice::ValidateInterface(PURB urb)
{
    auto& r = urb->UrbSelectInterface;
    auto fail = [&](USBD_STATUS status)
    {
        urb->UrbHeader.Status = status;
        return StatusFor(status);
    };
    // The same layered size checks for the single interface record of this request.
    if (urb->UrbHeader.Length < offsetof(struct _URB_SELECT_INTERFACE, Interface.Pipes) ||
        r.Interface.Length < GET_USBD_INTERFACE_SIZE(0) ||
        offsetof(struct _URB_SELECT_INTERFACE, Interface) + r.Interface.Length > urb->UrbHeader.Length)
        return fail(USBD_STATUS_BUFFER_TOO_SMALL);
    // While the device is unconfigured the stored handle is 0, so the first test refuses a null
    // handle that would otherwise compare equal.
    if (!configurationHandle_ || reinterpret_cast<ULONG_PTR>(r.ConfigurationHandle) != configurationHandle_)
        return fail(USBD_STATUS_INVALID_PARAMETER);
    InterfaceLayout layout;
    // Searches the copy kept when the configuration was selected; this request brings no
    // descriptor of its own.
    USBD_STATUS found = FindInterface(configuration_.data(), configuration_.size(),
                                      r.Interface.InterfaceNumber, r.Interface.AlternateSetting, layout);
    if (!USBD_SUCCESS(found))
        return fail(found);
    if (r.Interface.Length < GET_USBD_INTERFACE_SIZE(layout.endpoints.size()))
        return fail(USBD_STATUS_BUFFER_TOO_SMALL);
    return STATUS_SUCCESS;
}

// Checks an isochronous URB, fixes its place on the bus and queues it. Packet lengths and statuses
// in the URB are rewritten on the way, so the driver's values for IN packets are lost.
NTSTATUS AttachedDevice::SubmitIsoch(PIRP irp, PURB urb, CompletionList& done)
{
    auto& r = urb->UrbIsochronousTransfer;
    auto invalid = [&]
    { return Finish(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, done); };
    if (urb->UrbHeader.Length < offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket))
        return invalid();
    Pipe* pipe = FindPipe(r.PipeHandle);
    if (!pipe || pipe->type != UsbdPipeTypeIsochronous)
        return Finish(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER, done);
    ULONG packets = r.NumberOfPackets;
    bool high = HighSpeed();
    // A transfer must fill whole frames. With a period of 1 microframe, 8 packets pass and 12 do
    // not; with a period of 8 each count passes. The packet limit is tested before the
    // multiplications, which keeps them small.
    if (packets == 0 || packets > (high ? kMaxIsochPacketsHigh : kMaxIsochPacketsFull) ||
        urb->UrbHeader.Length <
            offsetof(struct _URB_ISOCH_TRANSFER, IsoPacket) + packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR) ||
        (packets * pipe->period) % 8 != 0 || !r.TransferBuffer)
        return invalid();

    // Packet layout: offsets ascend inside the buffer; IN packets get the room up to the next offset.
    PUSBD_ISO_PACKET_DESCRIPTOR p = r.IsoPacket;
    for (ULONG i = 0; i < packets; ++i)
    {
        // A packet's room ends at the next offset, or at the buffer's end for the last. Offsets 0,
        // 192 and 384 in a buffer of 576 give 192 bytes each.
        ULONG end = i + 1 < packets ? p[i + 1].Offset : r.TransferBufferLength;
        if (p[i].Offset > end || end > r.TransferBufferLength)
            return invalid();
        // For IN this becomes the space offered to the device, which ServiceIsoch later replaces
        // with the count received. OUT lengths come from the driver and must fit both the room and
        // the endpoint.
        if (pipe->In())
            p[i].Length = std::min<ULONG>(end - p[i].Offset, pipe->maxPacket);
        else if (p[i].Length > end - p[i].Offset || p[i].Length > pipe->maxPacket)
            return invalid();
        p[i].Status = USBD_STATUS_PENDING;
    }
    r.ErrorCount = 0;

    uint64_t wire = bus_.WirePosition();
    ULONG current = bus_.CurrentFrame();
    if (r.TransferFlags & USBD_START_ISO_TRANSFER_ASAP)
    {
        // An ASAP transfer joins on to the previous one while that point is not yet past. With the
        // wire at microframe 805, a stored frame 101 (808) is used as it is; frame 100 (800) is
        // too late, so (805 + 7) / 8 = 101 is taken instead.
        bool continues = pipe->asapValid && uint64_t(pipe->asapFrame) * 8 >= wire;
        r.StartFrame = continues ? pipe->asapFrame : static_cast<ULONG>((wire + 7) / 8);
    }
    // Also noted for an explicit start frame, so an ASAP transfer can follow on from one.
    ULONG frames = (packets * pipe->period + 7) / 8;
    pipe->asapFrame = r.StartFrame + frames;
    pipe->asapValid = true;

    Transfer t{irp, urb, URB_FUNCTION_ISOCH_TRANSFER};
    t.pipe = pipe->handle;
    t.firstMicroframe = uint64_t(r.StartFrame) * 8;
    t.packets = packets;
    EndpointFaults& faults = FaultsFor(pipe->address);
    // Each exchange takes the setting and clears it, so an injected fault hits one transfer and
    // the next one runs normally.
    t.lateFrames = std::exchange(faults.lateFrames, 0);
    if (std::exchange(faults.fail, false))
        t.failure = TransferFailure{faults.urbStatus, faults.irpStatus};
    // Succeeds inside Submit without reaching the device; IN packets report no data. A failure
    // taken just above is dropped with the transfer.
    if (std::exchange(faults.completeInline, false))
    {
        for (ULONG i = 0; i < packets; ++i)
        {
            p[i].Status = USBD_STATUS_SUCCESS;
            if (pipe->In())
                p[i].Length = 0;
        }
        return Finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS, done);
    }
    // A start frame whose first microframe is already on the wire, or too far ahead, cannot be scheduled: the
    // transfer fails at the controller's next look at the schedule, every packet unaccessed.
    bool late = t.firstMicroframe < wire;
    // The signed difference is negative for a start in the past: frame 95 at frame 100 gives -5,
    // which is not too far and is left to the late test.
    bool tooFar = LONG(r.StartFrame - current) > LONG(USBD_ISO_START_FRAME_RANGE);
    if (late || tooFar)
    {
        for (ULONG i = 0; i < packets; ++i)
            p[i].Status = USBD_STATUS_BAD_START_FRAME;
        r.ErrorCount = packets;
        // Finished keeps Service away from the transfer, and a due time of 0 lets the next
        // CollectDue take it whatever the time is.
        t.state = State::Finished;
        t.due = 0;
        t.failure = TransferFailure{USBD_STATUS_BAD_START_FRAME, STATUS_UNSUCCESSFUL};
    }
    return Queue(std::move(t), done);
}

// Queues a bulk or interrupt transfer for a pipe of one of these two types. An armed failure is
// only recorded: the data still goes to or comes from the device, and CollectDue then reports the
// failure.
NTSTATUS AttachedDevice::SubmitBulk(PIRP irp, PURB urb, CompletionList& done)
{
    auto& r = urb->UrbBulkOrInterruptTransfer;
    if (urb->UrbHeader.Length < sizeof(r) || (r.TransferBufferLength && !r.TransferBuffer))
        return Finish(irp, urb, USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER, done);
    Pipe* pipe = FindPipe(r.PipeHandle);
    if (!pipe || (pipe->type != UsbdPipeTypeBulk && pipe->type != UsbdPipeTypeInterrupt))
        return Finish(irp, urb, USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER, done);
    Transfer t{irp, urb, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER};
    t.pipe = pipe->handle;
    EndpointFaults& faults = FaultsFor(pipe->address);
    if (std::exchange(faults.fail, false))
        t.failure = TransferFailure{faults.urbStatus, faults.irpStatus};
    if (std::exchange(faults.completeInline, false))
    {
        // An IN transfer that ends here received nothing, so its length becomes 0. An OUT transfer
        // keeps its length, as if all of it had been sent.
        if (pipe->In())
            r.TransferBufferLength = 0;
        return Finish(irp, urb, USBD_STATUS_SUCCESS, STATUS_SUCCESS, done);
    }
    return Queue(std::move(t), done);
}

// Runs one control request on the device model. The data stage is limited to the smaller of the
// buffer and wLength, and the reported length is cut to the buffer, so callers can use it
// unchecked. Without an acknowledgement the length is 0.
Handshake AttachedDevice::ControlTransfer(const SetupPacket& setup, std::span<uint8_t> data, size_t& length)
{
    TransferResult result = device_->Control(setup, data.first(std::min<size_t>(data.size(), setup.wLength)));
    length = result.handshake == Handshake::Ack ? std::min(result.length, data.size()) : 0;
    // A control transfer is never NAKed for good: the host controller retries, which is a device that never
    // answers as far as the driver can tell.
    return result.handshake == Handshake::Nak ? Handshake::NoResponse : result.handshake;
}

// Carries out a queued request that is neither isochronous nor bulk. The two select requests have
// their own functions; the rest differ only in their data buffer, and a pipe reset has none.
void AttachedDevice::RunControl(Transfer& t, LONGLONG now, CompletionList& done)
{
    switch (t.function)
    {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return RunSelectConfiguration(t, done);
    case URB_FUNCTION_SELECT_INTERFACE:
        return RunSelectInterface(t, done);
    default:
        break;
    }
    std::span<uint8_t> data;
    ULONG* transferred = nullptr;
    bool shortOk = true;
    if (t.function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
    {
        auto& r = t.urb->UrbControlDescriptorRequest;
        data = {static_cast<uint8_t*>(r.TransferBuffer), r.TransferBufferLength};
        transferred = &r.TransferBufferLength;
    }
    else if (t.function == URB_FUNCTION_CLASS_INTERFACE)
    {
        auto& r = t.urb->UrbControlVendorClassRequest;
        data = {static_cast<uint8_t*>(r.TransferBuffer), r.TransferBufferLength};
        transferred = &r.TransferBufferLength;
        // Only reading can fall short. A descriptor read always may, as shortOk starts out true,
        // while a class read needs the driver's flag.
        shortOk = !t.setup.DeviceToHost() || (r.TransferFlags & USBD_SHORT_TRANSFER_OK);
    }
    size_t length = 0;
    Handshake h = ControlTransfer(t.setup, data, length);
    if (h == Handshake::NoResponse)
    {
        // A stuck transfer has no due time and is not tried again. It leaves the list only when
        // its IRP is cancelled or the device is removed.
        t.state = State::Stuck;
        return;
    }
    t.state = State::Finished;
    t.due = now;
    if (h == Handshake::Stall)
    {
        t.failure = TransferFailure{USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
        if (transferred)
            *transferred = 0;
        return;
    }
    if (transferred)
    {
        if (t.setup.DeviceToHost())
            *transferred = static_cast<ULONG>(length);
        // The span still holds the requested size although the URB field has been overwritten. A
        // class read of 26 bytes that gets 8 fails without the flag, yet reports the 8.
        if (!shortOk && length < data.size())
            t.failure = TransferFailure{USBD_STATUS_ERROR_SHORT_TRANSFER, STATUS_UNSUCCESSFUL};
    }
}

// Adds the pipes of one interface setting and fills in the driver's record. Existing pipes are not
// looked for, so the interface's old ones must already be removed, and the record must have room
// for all endpoints.
bool AttachedDevice::OpenPipes(PUSBD_INTERFACE_INFORMATION info, const std::vector<uint8_t>& configuration)
{
    InterfaceLayout layout;
    if (!USBD_SUCCESS(FindInterface(configuration.data(), configuration.size(), info->InterfaceNumber,
                                    info->AlternateSetting, layout)))
        return false;
    const USB_INTERFACE_DESCRIPTOR& d = *layout.descriptor;
    info->Class = d.bInterfaceClass;
    info->SubClass = d.bInterfaceSubClass;
    info->Protocol = d.bInterfaceProtocol;
    info->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(bus_.NewHandle());
    info->NumberOfPipes = static_cast<ULONG>(layout.endpoints.size());
    PUSBD_PIPE_INFORMATION out = info->Pipes;
    for (size_t i = 0; i < layout.endpoints.size(); ++i)
    {
        const USB_ENDPOINT_DESCRIPTOR& e = *layout.endpoints[i];
        Pipe pipe{};
        pipe.handle = bus_.NewHandle();
        pipe.interfaceNumber = d.bInterfaceNumber;
        pipe.alternateSetting = d.bAlternateSetting;
        pipe.address = e.bEndpointAddress;
        pipe.type = static_cast<USBD_PIPE_TYPE>(e.bmAttributes & USB_ENDPOINT_TYPE_MASK);
        // The low 11 bits are the packet size; at high speed the next two give extra isochronous
        // transactions per microframe. 0x1400 means 1024 bytes with 2 extra, so 1024 * 3 = 3072.
        USHORT size = e.wMaxPacketSize & 0x7FF;
        if (HighSpeed() && pipe.type == UsbdPipeTypeIsochronous)
            size = static_cast<USHORT>(size * (1 + ((e.wMaxPacketSize >> 11) & 3)));
        pipe.maxPacket = size;
        pipe.interval = e.bInterval;
        pipe.period = PacketPeriod(e, HighSpeed());
        pipes_.push_back(pipe);

        out[i].MaximumPacketSize = pipe.maxPacket;
        out[i].EndpointAddress = pipe.address;
        out[i].Interval = pipe.interval;
        out[i].PipeType = pipe.type;
        out[i].PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(pipe.handle);
        // A size chosen by the driver is kept; just a zero is replaced by the default.
        if (out[i].MaximumTransferSize == 0)
            out[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    }
    return true;
}

// Sends the configuration request and, once the device has accepted it, replaces all pipes and the
// stored configuration. With no answer or a stall it returns before that, so the previous pipes
// and handles remain usable.
void AttachedDevice::RunSelectConfiguration(Transfer& t, CompletionList& done)
{
    auto& r = t.urb->UrbSelectConfiguration;
    PUSB_CONFIGURATION_DESCRIPTOR c = r.ConfigurationDescriptor;
    // Without a descriptor the value is 0, which returns the device to its unconfigured state.
    SetupPacket set{0x00, kRequestSetConfiguration, static_cast<uint16_t>(c ? c->bConfigurationValue : 0), 0,
                    0};
    size_t length = 0;
    Handshake h = ControlTransfer(set, {}, length);
    if (h == Handshake::NoResponse)
    {
        t.state = State::Stuck;
        return;
    }
    t.state = State::Finished;
    t.due = 0;
    if (h == Handshake::Stall)
    {
        t.failure = TransferFailure{USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
        return;
    }
    // Every old pipe handle dies with the old configuration.
    CancelPipes([](const Pipe&) { return true; }, done);
    // Cleared only after the cancellation, which finds transfers through their pipes.
    pipes_.clear();
    configuration_.clear();
    configurationHandle_ = 0;
    r.ConfigurationHandle = nullptr;
    if (!c)
        return;

    auto bytes = reinterpret_cast<const uint8_t*>(c);
    // A private copy, because the driver's descriptor need not exist any longer when an interface
    // is selected later.
    configuration_.assign(bytes, bytes + ConfigurationSize(c));
    configurationHandle_ = bus_.NewHandle();
    r.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(configurationHandle_);
    PUSBD_INTERFACE_INFORMATION info = &r.Interface;
    for (UCHAR i = 0; i < c->bNumInterfaces; ++i, info = NextInterface(info))
    {
        // A device starts a configuration with alternate setting 0 on each interface, so a request
        // goes out only for another setting.
        if (info->AlternateSetting != 0)
        {
            SetupPacket alt{0x01, kRequestSetInterface, info->AlternateSetting, info->InterfaceNumber, 0};
            if (ControlTransfer(alt, {}, length) != Handshake::Ack)
            {
                t.failure = TransferFailure{USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
                return;
            }
        }
        OpenPipes(info, configuration_);
    }
}

// Changes the alternate setting of one interface. Pipes of other interfaces keep their handles and
// transfers.
void AttachedDevice::RunSelectInterface(Transfer& t, CompletionList& done)
{
    auto& r = t.urb->UrbSelectInterface;
    t.state = State::Finished;
    t.due = 0;
    // The configuration may have changed since the request was queued.
    if (reinterpret_cast<ULONG_PTR>(r.ConfigurationHandle) != configurationHandle_ || !configurationHandle_)
    {
        t.failure = TransferFailure{USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER};
        return;
    }
    SetupPacket alt{0x01, kRequestSetInterface, r.Interface.AlternateSetting, r.Interface.InterfaceNumber, 0};
    size_t length = 0;
    Handshake h = ControlTransfer(alt, {}, length);
    if (h == Handshake::NoResponse)
    {
        t.state = State::Stuck;
        return;
    }
    if (h == Handshake::Stall)
    {
        t.failure = TransferFailure{USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
        return;
    }
    UCHAR number = r.Interface.InterfaceNumber;
    // The order is fixed: cancel while the pipes can be found, remove them, then add the new ones.
    // Opening first would let the removal take the new pipes too, since they have the same
    // interface number.
    CancelPipes([&](const Pipe& p) { return p.interfaceNumber == number; }, done);
    std::erase_if(pipes_, [&](const Pipe& p) { return p.interfaceNumber == number; });
    OpenPipes(&r.Interface, configuration_);
}

// Moves at most one packet, the one that belongs to microframe m. With a start at 800 and period
// 8, microframe 816 is packet 2, and it goes out only if packets 0 and 1 have gone. Serving a
// microframe twice does not repeat a packet, but the caller must not skip one in which a packet is
// due.
void AttachedDevice::ServiceIsoch(Transfer& t, uint64_t m)
{
    Pipe* pipe = FindPipe(reinterpret_cast<USBD_PIPE_HANDLE>(t.pipe));
    if (!pipe || m < t.firstMicroframe || (m - t.firstMicroframe) % pipe->period != 0)
        return;
    uint64_t index = (m - t.firstMicroframe) / pipe->period;
    if (index != t.nextPacket)
        return;
    auto& r = t.urb->UrbIsochronousTransfer;
    PUSBD_ISO_PACKET_DESCRIPTOR packets = r.IsoPacket;
    USBD_ISO_PACKET_DESCRIPTOR& p = packets[index];
    auto base = static_cast<uint8_t*>(r.TransferBuffer) + p.Offset;
    if (pipe->In())
    {
        IsochInResult in = device_->IsochIn(pipe->address, m, {base, p.Length});
        p.Length = USBD_SUCCESS(in.status) ? static_cast<ULONG>(std::min<size_t>(in.length, p.Length)) : 0;
        p.Status = in.status;
    }
    else
    {
        // The buffer grows and is never shrunk, so steady streaming stops allocating. The device
        // gets this snapshot and not the driver's memory.
        dmaBuffer_.resize(std::max<size_t>(dmaBuffer_.size(), p.Length));
        BusMasterRead(dmaBuffer_.data(), base, p.Length);
        device_->IsochOut(pipe->address, m, {dmaBuffer_.data(), p.Length});
        p.Status = USBD_STATUS_SUCCESS;
    }
    if (!USBD_SUCCESS(p.Status))
        ++t.errors;
    if (++t.nextPacket < t.packets)
        return;
    t.state = State::Finished;
    // Completion comes at the end of the frame that holds the last packet. Ten packets of period 8
    // from microframe 800 end in frame (800 + 72) / 8 = 109, so the transfer is due at frame 110,
    // or 1,100,000 units, plus late frames and the bus's completion delay.
    uint64_t lastFrame = (t.firstMicroframe + uint64_t(t.packets - 1) * pipe->period) / 8;
    t.due = LONGLONG(lastFrame + 1 + t.lateFrames) * kFrameTime + bus_.completionDelay_;
    r.ErrorCount = t.errors;
}

// Offers each waiting bulk or interrupt transfer to the device once. Several transfers of a pipe
// can finish in one call as long as the device accepts them.
void AttachedDevice::ServiceBulk(uint64_t m, LONGLONG now)
{
    // Each pipe's transfers go in order; a NAK holds the pipe until a later frame.
    std::vector<ULONG_PTR> blocked;
    for (auto& t : transfers_)
    {
        if (t.function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER || t.state != State::Queued ||
            std::find(blocked.begin(), blocked.end(), t.pipe) != blocked.end())
            continue;
        Pipe* pipe = FindPipe(reinterpret_cast<USBD_PIPE_HANDLE>(t.pipe));
        if (!pipe)
            continue;
        auto& r = t.urb->UrbBulkOrInterruptTransfer;
        std::span<uint8_t> data{static_cast<uint8_t*>(r.TransferBuffer), r.TransferBufferLength};
        TransferResult result =
            pipe->In() ? device_->BulkIn(pipe->address, m, data) : device_->BulkOut(pipe->address, m, data);
        if (result.handshake == Handshake::Nak || result.handshake == Handshake::NoResponse)
        {
            // Later transfers of this pipe are skipped in this pass, as letting them overtake
            // would reorder the data. The refused one stays Queued and is tried again.
            blocked.push_back(t.pipe);
            continue;
        }
        t.state = State::Finished;
        t.due = now;
        if (result.handshake == Handshake::Stall)
        {
            r.TransferBufferLength = 0;
            t.failure = TransferFailure{USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL};
            continue;
        }
        // The device's count is cut to the buffer. Reading less than asked is an error unless the
        // driver allowed it, but the URB still reports the bytes that came.
        size_t n = std::min<size_t>(result.length, data.size());
        if (pipe->In() && n < data.size() && !(r.TransferFlags & USBD_SHORT_TRANSFER_OK))
            t.failure = TransferFailure{USBD_STATUS_ERROR_SHORT_TRANSFER, STATUS_UNSUCCESSFUL};
        r.TransferBufferLength = static_cast<ULONG>(n);
    }
}

// Does the bus work of one microframe. Isochronous and control transfers are looked at each time,
// bulk and interrupt ones only at the start of a frame.
void AttachedDevice::Service(uint64_t m, LONGLONG now, CompletionList& done)
{
    if (gone_)
        return;
    // A select request run from here may erase other entries. The loop survives this because the
    // current entry has no pipe and so is not cancelled, and its successor is read only after the
    // body.
    for (auto& t : transfers_)
    {
        if (t.state != State::Queued)
            continue;
        if (t.function == URB_FUNCTION_ISOCH_TRANSFER)
            ServiceIsoch(t, m);
        else if (t.function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
            RunControl(t, now, done);
    }
    if (m % 8 == 0)
        ServiceBulk(m, now);
}

// Finishes the transfers whose due time has come. The state may have been set much earlier, and
// this delay is what the driver sees as completion latency.
void AttachedDevice::CollectDue(LONGLONG now, CompletionList& done)
{
    for (auto it = transfers_.begin(); it != transfers_.end();)
    {
        auto next = std::next(it);
        if (it->state == State::Finished && it->due <= now && !it->cancelling)
        {
            USBD_STATUS urbStatus = USBD_STATUS_SUCCESS;
            NTSTATUS status = STATUS_SUCCESS;
            // A partly failed transfer still succeeds and shows its errors per packet: 3 bad
            // packets of 8 count as success, 8 of 8 as failure.
            if (it->function == URB_FUNCTION_ISOCH_TRANSFER && it->errors == it->packets)
            {
                urbStatus = USBD_STATUS_ISOCH_REQUEST_FAILED;
                status = STATUS_UNSUCCESSFUL;
            }
            // Comes last so that a recorded failure, whether injected or from the device,
            // overrides the result worked out above.
            if (it->failure)
            {
                urbStatus = it->failure->urbStatus;
                status = it->failure->irpStatus;
            }
            it->urb->UrbHeader.Status = urbStatus;
            it->irp->IoStatus.Status = status;
            it->irp->IoStatus.Information = 0;
            Complete(it, done);
        }
        it = next;
    }
}

// Tells when this device next needs attention, or nothing if no transfer is waiting for time to
// pass. Times are in 100 ns units, whereas serviced is a microframe number below which no bus work
// is placed.
std::optional<LONGLONG> AttachedDevice::NextWork(uint64_t serviced, LONGLONG now) const
{
    std::optional<LONGLONG> next;
    auto consider = [&](LONGLONG t) { next = next ? std::min(*next, t) : t; };
    for (const auto& t : transfers_)
    {
        switch (t.state)
        {
        case State::Stuck:
            break;
        case State::Finished:
            // A due time in the past, including the 0 used for immediate completion, is raised to
            // now. Entries owned by a cancel routine need no wake-up.
            if (!t.cancelling)
                consider(std::max(t.due, now));
            break;
        case State::Queued:
            if (t.function == URB_FUNCTION_ISOCH_TRANSFER)
            {
                const Pipe* pipe = FindPipe(t.pipe);
                uint64_t m = t.firstMicroframe + uint64_t(t.nextPacket) * (pipe ? pipe->period : 1);
                consider(LONGLONG(std::max(m, serviced)) * kMicroframeTime);
            }
            else if (t.function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                consider(LONGLONG((serviced + 7) / 8 * 8) * kMicroframeTime);
            else
                consider(LONGLONG(serviced) * kMicroframeTime);
            break;
        }
    }
    return next;
}

// The cancel routine's half of the handover in Complete: it takes the transfer out and sets the
// cancelled statuses. The IRP is not put on a list, so completing it is left to the caller; false
// means no transfer here has this IRP.
bool AttachedDevice::Cancel(PIRP irp)
{
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it)
    {
        if (it->irp != irp)
            continue;
        it->urb->UrbHeader.Status = USBD_STATUS_CANCELED;
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        transfers_.erase(it);
        return true;
    }
    return false;
}

// Ends the waiting transfers, stuck ones included, as the device goes away. Setting the flag first
// makes later calls to Submit and Service turn back at once.
void AttachedDevice::Remove(CompletionList& done)
{
    gone_ = true;
    for (auto it = transfers_.begin(); it != transfers_.end();)
    {
        auto next = std::next(it);
        // An entry owned by a running cancel routine stays in the list, so that Cancel can still
        // find it after removal.
        if (!it->cancelling)
        {
            it->urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
            it->irp->IoStatus.Status = STATUS_NO_SUCH_DEVICE;
            it->irp->IoStatus.Information = 0;
            Complete(it, done);
        }
        it = next;
    }
}

} // namespace tessel::usb
