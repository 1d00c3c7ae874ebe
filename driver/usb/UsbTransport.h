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

    const WCHAR* ProductString() const { return m_productString; }
    const WCHAR* SerialNumberString() const { return m_serialString; }
    bool IsHighSpeed() const { return m_highSpeed; }
    bool HasAudioStreaming() const { return m_hasAudioStreaming; }
    bool HasMidi() const { return m_hasMidi; }
    const ClockEntities& Clock() const { return m_clock; }
    ULONG NominalRate() const { return m_nominalRate; }
    ULONG CurrentRate() const { return m_currentRate; }
    ULONG PacketsPerFrame() const { return m_packetsPerFrame; }
    ULONG PacketsPerSecond() const { return m_packetsPerSecond; }
    ULONG PacketsPerTransferBuffer() const { return m_packetsPerBuffer; }
    ULONG AudioOutputPipeCount() const { return m_outputPipeCount; }
    ULONG AudioInputPipeCount() const { return m_inputPipeCount; }
    bool StreamingInterfacesSelected() const { return m_interfacesSelected; }
    PKMUTEX Mutex() { return &m_mutex; }
    // The device whose stack the streaming half sends its transfers down.
    DeviceLink* Device() const { return m_device; }

    // Shared with the streaming half: set while isochronous transfers run, and the event every
    // completion of the primary pipe sets.
    bool TransfersRunning() const { return InterlockedCompareExchange(&m_transfersRunning, 0, 0) != 0; }
    void SetTransfersRunning() { InterlockedExchange(&m_transfersRunning, 1); }
    // Clears the flag; true when this call cleared it.
    bool ClearTransfersRunning() { return InterlockedExchange(&m_transfersRunning, 0) != 0; }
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
    const UCHAR* ConfigBytes() const { return m_configs[m_configInUse]; }
    ULONG ConfigLength() const { return m_configLengths[m_configInUse]; }

    DeviceLink* m_device{};
    KMUTEX m_mutex{};
    USB_BUS_INTERFACE_USBDI_V3 m_bus{};
    bool m_busInterface{};
    bool m_highSpeed{};
    ULONG m_packetsPerFrame{};
    ULONG m_packetsPerSecond{};
    ULONG m_packetsPerBuffer{};
    ULONG m_framesPerBuffer{};
    PUSB_DEVICE_DESCRIPTOR m_deviceDescriptor{};
    WCHAR* m_productString{};
    WCHAR* m_serialString{};
    PUCHAR m_configs[MaxConfigurations]{};
    ULONG m_configLengths[MaxConfigurations]{};
    ULONG m_configCount{};
    ULONG m_configInUse{};
    USBD_CONFIGURATION_HANDLE m_configurationHandle{};
    bool m_hasAudioStreaming{};
    bool m_hasMidi{};
    ClockEntities m_clock{};
    ULONG m_nominalRate{};
    ULONG m_currentRate{};
    UCHAR m_streamInterfaces[StreamInterfaceSlots]{};
    bool m_interfacesSelected{};
    // Read by every completion and the control requests, cleared by the stop and the schedule checks.
    mutable volatile LONG m_transfersRunning{};
    UsbPipe* m_pipes[MaxPipes]{};
    ULONG m_pipeCount{};
    PipeBufferCacheEntry m_cache[MaxBufferCacheEntries]{};
    ULONG m_cacheCount{};
    ULONG m_outputPipeCount{};
    ULONG m_inputPipeCount{};
};
