// The USB layer of the driver: one per device, inside the USB device controller. This header holds
// the configuration and control half (descriptors, configuration and interface selection, pipes,
// synchronous requests); the isochronous and MIDI transfers on these pipes are the streaming half.
#pragma once

#include <wdm.h>
#include <usb.h>
#include <usbdlib.h>
#include <usbioctl.h>
#include <usbbusif.h>

#include "device/DeviceLink.h"
#include "usb/UsbDescriptors.h"

constexpr ULONG MaxPipes = 30;
constexpr ULONG MaxBufferCacheEntries = 30;
constexpr ULONG TransferBuffersPerPipe = 15;
constexpr ULONG FramesPerTransferBuffer = 4;
constexpr ULONG MaxConfigurations = 4;
constexpr ULONG StreamInterfaceSlots = 8;

// One endpoint of a selected interface.
struct UsbPipe
{
    USBD_PIPE_INFORMATION Info;
    ULONG InterfaceNumber;
    UCHAR AlternateSetting;
    ULONG FirstChannel; // among the pipes of its direction
    EndpointFormat Format;
    PVOID Buffers[TransferBuffersPerPipe];
    ULONG BytesPerFrame;
    bool Contiguous;
    KEVENT IdleEvent;

    bool IsOutput() const { return (Info.EndpointAddress & 0x80) == 0; }
    bool IsBulkOrInterrupt() const
    {
        return Info.PipeType == UsbdPipeTypeBulk || Info.PipeType == UsbdPipeTypeInterrupt;
    }
};

// Transfer buffers kept from a pipe that was taken down, for the next selection of its setting.
struct PipeBufferCacheEntry
{
    ULONG InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR EndpointAddress;
    ULONG Contiguous;
    ULONG BytesPerFrame;
    PVOID Buffers[TransferBuffersPerPipe];
};

class UsbTransport
{
public:
    // Sets up the locks and events; the transport starts unconfigured.
    void Initialize(DeviceLink* device);

    // Reads the descriptors (once per device), selects the configuration and parses the clock
    // entities. streamInterfaces holds the alternate setting per interface number 0 to 7 to select
    // while streaming (0 = leave alone).
    NTSTATUS SelectConfiguration(const UCHAR streamInterfaces[StreamInterfaceSlots]);
    // Frees descriptors and pipes and returns the device to the unconfigured state.
    void Close();
    // Frees what the transport still holds (descriptors read by a start that failed); the last call.
    void FreeResources();
    // Selects the streaming alternate settings (or setting 0) and numbers the channels of the pipes.
    NTSTATUS SelectStreamingInterfaces(bool select);
    // Walks the pipe list: start with a null pipe and index 0.
    bool NextPipe(UsbPipe** pipe, ULONG* index);

    NTSTATUS SubmitUrbSync(PURB urb);
    // Class-interface request from a 12-byte pass-through setup record.
    // transferred (optional) receives the bytes the data stage moved.
    NTSTATUS ClassRequest(ULONG transferFlags, const UCHAR* setup, PVOID data, ULONG* transferred = nullptr);
    // CUR request of the audio class.
    NTSTATUS AudioControlRequest(USHORT value, USHORT index, PVOID data, ULONG length, bool hostToDevice);
    NTSTATUS SetClockFrequency(ULONG rate);
    NTSTATUS SelectClockInput(UCHAR input);
    NTSTATUS PipeRequest(USBD_PIPE_HANDLE pipe, bool reset);
    NTSTATUS GetCurrentFrame(ULONG* frameNumber);
    // The bus's current microframe, eight to a frame (the bus interface's QueryBusTimeEx); any IRQL up to
    // DISPATCH_LEVEL.
    NTSTATUS GetCurrentMicroframe(ULONG* microframe);
    NTSTATUS CyclePort();
    NTSTATUS GetTopologyAddress(USB_TOPOLOGY_ADDRESS* address);

    // The device descriptor, read on first use; null when it cannot be read.
    const USB_DEVICE_DESCRIPTOR* DeviceDescriptor();

    const WCHAR* ProductString() const { return productString_; }
    const WCHAR* SerialNumberString() const { return serialString_; }
    bool IsHighSpeed() const { return highSpeed_; }
    bool HasAudioStreaming() const { return hasAudioStreaming_; }
    bool HasMidi() const { return hasMidi_; }
    const ClockEntities& Clock() const { return clock_; }
    ULONG NominalRate() const { return nominalRate_; }
    ULONG CurrentRate() const { return currentRate_; }
    ULONG PacketsPerFrame() const { return packetsPerFrame_; }
    ULONG PacketsPerSecond() const { return packetsPerSecond_; }
    ULONG PacketsPerTransferBuffer() const { return packetsPerBuffer_; }
    ULONG AudioOutputPipeCount() const { return outputPipeCount_; }
    ULONG AudioInputPipeCount() const { return inputPipeCount_; }
    bool StreamingInterfacesSelected() const { return interfacesSelected_; }
    PKMUTEX Mutex() { return &mutex_; }
    // The device whose stack the streaming half sends its transfers down.
    DeviceLink* Device() const { return device_; }

    // Shared with the streaming half: set while isochronous transfers run, and the event every
    // completion of the primary pipe sets.
    bool TransfersRunning() const { return InterlockedCompareExchange(&transfersRunning_, 0, 0) != 0; }
    void SetTransfersRunning() { InterlockedExchange(&transfersRunning_, 1); }
    // Clears the flag; true when this call cleared it.
    bool ClearTransfersRunning() { return InterlockedExchange(&transfersRunning_, 0) != 0; }
    KEVENT CompletionEvent{};
    // The pipe-list lock guards the pipe list, the buffer cache and the pipe counts.
    KSPIN_LOCK PipeListLock{};

private:
    NTSTATUS LowerCall(PIRP irp);
    NTSTATUS QueryBusInterface();
    NTSTATUS ReadDescriptor(UCHAR type, UCHAR index, USHORT languageId, ULONG length, PUCHAR* buffer);
    NTSTATUS ReadDescriptors();
    WCHAR* ReadString(UCHAR index);
    NTSTATUS SelectConfigurationDescriptor();
    NTSTATUS SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternate);
    UsbPipe* CreatePipe(const USBD_PIPE_INFORMATION& info, UCHAR interfaceNumber, UCHAR alternate,
                        ULONG interfaceOffset, ULONG endpointIndex, NTSTATUS* status);
    NTSTATUS AttachBuffers(UsbPipe* pipe);
    void ReleasePipe(UsbPipe* pipe, bool toCache);
    void FreePipes();
    void FreeStrings();
    const UCHAR* ConfigBytes() const { return configs_[configInUse_]; }
    ULONG ConfigLength() const { return configLengths_[configInUse_]; }

    DeviceLink* device_{};
    KMUTEX mutex_{};
    USB_BUS_INTERFACE_USBDI_V3 bus_{};
    bool busInterface_{};
    bool highSpeed_{};
    ULONG packetsPerFrame_{};
    ULONG packetsPerSecond_{};
    ULONG packetsPerBuffer_{};
    ULONG framesPerBuffer_{};
    PUSB_DEVICE_DESCRIPTOR deviceDescriptor_{};
    WCHAR* productString_{};
    WCHAR* serialString_{};
    PUCHAR configs_[MaxConfigurations]{};
    ULONG configLengths_[MaxConfigurations]{};
    ULONG configCount_{};
    ULONG configInUse_{};
    USBD_CONFIGURATION_HANDLE configurationHandle_{};
    bool hasAudioStreaming_{};
    bool hasMidi_{};
    ClockEntities clock_{};
    ULONG nominalRate_{};
    ULONG currentRate_{};
    UCHAR streamInterfaces_[StreamInterfaceSlots]{};
    bool interfacesSelected_{};
    // Read by every completion and the control requests, cleared by the stop and the schedule checks.
    mutable volatile LONG transfersRunning_{};
    UsbPipe* pipes_[MaxPipes]{};
    ULONG pipeCount_{};
    PipeBufferCacheEntry cache_[MaxBufferCacheEntries]{};
    ULONG cacheCount_{};
    ULONG outputPipeCount_{};
    ULONG inputPipeCount_{};
};
