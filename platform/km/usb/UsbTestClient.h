// A test-only client of the simulated bus that plays a USB client driver's part: it sends IRPs with URBs to a
// PDO, waits for them with the time-out a driver uses, and keeps isochronous streams running from completion
// routines.
#pragma once

#include <wdm.h>
#include <usbbusif.h>
#include <usbdlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tessel::usb::testing
{

inline constexpr LONGLONG kSecond = 10'000'000;

class UsbTestClient
{
public:
    explicit UsbTestClient(PDEVICE_OBJECT pdo) : pdo_(pdo) {}

    // Sends an internal IOCTL and waits for it; after the time-out the IRP is cancelled and waited for.
    NTSTATUS Call(ULONG ioctl, PVOID argument, LONGLONG timeout = 5 * kSecond, bool* timedOut = nullptr);
    NTSTATUS Submit(PURB urb, LONGLONG timeout = 5 * kSecond, bool* timedOut = nullptr)
    {
        return Call(IOCTL_INTERNAL_USB_SUBMIT_URB, urb, timeout, timedOut);
    }
    NTSTATUS QueryInterface(USB_BUS_INTERFACE_USBDI_V3& bus, USHORT version = USB_BUSIF_USBDI_VERSION_3);
    NTSTATUS QueryCapabilities(DEVICE_CAPABILITIES& capabilities);

    NTSTATUS ReadDescriptor(UCHAR type, UCHAR index, USHORT language, ULONG length,
                            std::vector<uint8_t>& out);
    // Reads the whole configuration descriptor and selects it with every interface at alternate setting 0.
    NTSTATUS Configure();
    NTSTATUS Deconfigure();
    NTSTATUS SelectAlternate(UCHAR interfaceNumber, UCHAR alternate);
    NTSTATUS ClassRequest(bool in, UCHAR request, USHORT value, USHORT index, std::span<uint8_t> data,
                          ULONG* transferred = nullptr, bool shortOk = true);
    NTSTATUS SetSampleRate(ULONG rate);
    NTSTATUS PipeRequest(USHORT function, USBD_PIPE_HANDLE pipe);
    ULONG CurrentFrame();

    const std::vector<uint8_t>& Configuration() const { return configuration_; }
    USBD_CONFIGURATION_HANDLE ConfigurationHandle() const { return configurationHandle_; }
    // The pipe of an endpoint as the last selection reported it; PipeHandle is null when there is none.
    USBD_PIPE_INFORMATION Pipe(UCHAR address) const;
    USBD_STATUS LastUrbStatus() const { return lastUrbStatus_; }
    PDEVICE_OBJECT Pdo() const { return pdo_; }

private:
    void RememberPipes(PUSBD_INTERFACE_INFORMATION info);
    // Sends a PnP request prepared by setup and waits for it.
    template <typename Setup> NTSTATUS Pnp(UCHAR minor, Setup setup);

    PDEVICE_OBJECT pdo_;
    std::vector<uint8_t> configuration_;
    USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
    std::vector<std::pair<UCHAR, USBD_PIPE_INFORMATION>> pipes_; // by interface number
    USBD_STATUS lastUrbStatus_ = 0;
};

// One completed transfer as the client saw it.
struct CompletedTransfer
{
    ULONG startFrame;
    LONGLONG completedAt; // interrupt time
    NTSTATUS irpStatus;
    USBD_STATUS urbStatus;
    bool insideCall; // completed before IofCallDriver returned
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
    std::vector<uint8_t> data;
};

// Keeps isochronous transfers of one (micro)frame group each in flight on a pipe; every completion records
// the transfer and submits it again for the frame after the last one scheduled, as a streaming driver does.
class IsochStream
{
public:
    // fill: called before each OUT transfer is submitted, with its start frame and packet descriptors to size
    // and its buffer to fill.
    using Filler =
        std::function<void(ULONG startFrame, std::span<USBD_ISO_PACKET_DESCRIPTOR>, std::span<uint8_t>)>;

    IsochStream(PDEVICE_OBJECT pdo, const USBD_PIPE_INFORMATION& pipe, bool highSpeed,
                ULONG packetsPerTransfer, ULONG inFlight);
    ~IsochStream();

    void SetFiller(Filler filler) { filler_ = std::move(filler); }
    // Submits the transfers back to back from a start frame, or ASAP.
    void Start(ULONG startFrame, bool asap = false);
    // Stops resubmitting; the transfers in flight complete on their own (or are cancelled).
    void Stop(bool cancel);
    ULONG Outstanding() const;
    std::vector<CompletedTransfer> Completed() const;
    // The buffer of the transfer in a slot, to change OUT data after submission.
    std::span<uint8_t> Buffer(size_t slot);
    PIRP Irp(size_t slot);
    // Resubmission happens in the completion routine; this runs just before (the routine's IRQL).
    std::function<void(const CompletedTransfer&)> onComplete;

private:
    struct Slot
    {
        IsochStream* stream;
        PIRP irp;
        PURB urb;
        std::vector<uint8_t> buffer;
        std::atomic<bool> inCall;
    };
    static NTSTATUS OnCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    void Send(Slot& slot, ULONG startFrame, bool asap);

    PDEVICE_OBJECT pdo_;
    USBD_PIPE_INFORMATION pipe_;
    ULONG packets_;
    ULONG frames_; // USB frames one transfer covers
    std::vector<Slot> slots_;
    Filler filler_;
    mutable std::mutex lock_;
    bool running_ = false;
    ULONG nextFrame_ = 0;
    ULONG outstanding_ = 0;
    std::vector<CompletedTransfer> completed_;
};

// Keeps bulk reads pending on an IN pipe and records what arrives.
class BulkReader
{
public:
    BulkReader(PDEVICE_OBJECT pdo, const USBD_PIPE_INFORMATION& pipe, ULONG reads);
    ~BulkReader();
    void Start();
    void Stop(); // cancels and waits
    std::vector<std::vector<uint8_t>> Received() const;
    std::vector<NTSTATUS> Statuses() const;
    ULONG Outstanding() const;

private:
    struct Read
    {
        BulkReader* reader;
        PIRP irp;
        URB urb;
        std::vector<uint8_t> buffer;
    };
    static NTSTATUS OnCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context);
    void Send(Read& read);

    PDEVICE_OBJECT pdo_;
    USBD_PIPE_INFORMATION pipe_;
    std::vector<std::unique_ptr<Read>> reads_;
    mutable std::mutex lock_;
    bool running_ = false;
    ULONG outstanding_ = 0;
    std::vector<std::vector<uint8_t>> received_;
    std::vector<NTSTATUS> statuses_;
};

} // namespace tessel::usb::testing
