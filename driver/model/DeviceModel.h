// The one object that knows what the product is: identity, names, channels, rates, buffer limits,
// clock sources and latencies. The base class holds the common behaviour; TesselModel is the
// product. It embeds the USB device controller and a 750-ms timer for its clock check.
#pragma once

#include <wdm.h>

#include "usb/ClockSourceLink.h"
#include "interface/ControlPropertyRecords.h"
#include "model/DeviceConfig.h"
#include "device/DeviceLink.h"
#include "model/DeviceModelSink.h"
#include "device/DeviceTimers.h"
#include "device/RegistryText.h"
#include "usb/UsbDeviceController.h"

// The value of the matrix-window property: a window header and a 64 x 64 gain table.
using MatrixWindow = MatrixWindowRecord;

// Reasons for closing the hardware.
enum class CloseReason : ULONG
{
    FailedStart = 0,
    Stop = 5,
    SurpriseRemoval = 6,
    PowerDown = 8,
};

// The firmware layout flag the model passes to the controller (layout 0: major, minor = two digits).
constexpr ULONG FirmwareVersionLayout = 0;

class DeviceModel : public ClockSourceLink
{
public:
    DeviceModel(DeviceLink* device, const WCHAR* registryBasePath);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // Creates the controller's streaming side; Add fails when it cannot be had.
    NTSTATUS Initialize(CreateStreamingPartsRoutine createParts);
    // The controller's teardown, the timer; the memory goes with the caller.
    void Teardown();

    // Slots 0 to 57.
    virtual void SetSink(DeviceModelSink* sink);
    virtual NTSTATUS LoadPortSettings(ULONG flags);
    virtual NTSTATUS Open();
    virtual void CloseHardware(CloseReason reason);
    virtual bool IsOpen();
    virtual void GetChannelCounts(ULONG* outputs, ULONG* inputs);
    virtual void GetMidiPortCounts(ULONG* inputs, ULONG* outputs);
    virtual void GetCurrentConfig(DeviceConfigRecord* record);
    virtual void GetCurrentMidiConfig(MidiConfigRecord* record);
    virtual ULONGLONG GetInterruptTime();
    virtual const WCHAR* GetHardwareId();
    virtual USHORT GetVendorId();
    virtual USHORT GetProductId();
    virtual const WCHAR* GetProductNameW();
    virtual const CHAR* GetProductNameA();
    virtual ULONG GetInfoValueA();
    virtual ULONG GetInfoValueB();
    virtual void GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* inputFrames, ULONG* outputFrames);
    virtual LONG GetCallbackDelay();
    virtual void SetCallbackDelay(LONG delay);
    void GetClockSource(ULONG clockSource[3]) override;
    virtual NTSTATUS GetClockSourceEntry(ULONG index, UCHAR entry[16]);
    bool IsExternalClock() override;
    virtual ULONG GetClockSources(ClockSourceList* list);
    virtual NTSTATUS SelectClockSource(ULONG index);
    virtual ULONG UpdateClockState();
    virtual ULONG GetClockState();
    virtual ULONG GetSampleRate();
    // PASSIVE_LEVEL: waits until the rates asked for are set on the device or refused by it; answers the
    // engine's rate then (a refused rate is no longer it), or 0 when the device does not answer in time.
    virtual ULONG AwaitSampleRate();
    virtual ULONG GetSampleRateIndex(ULONG* configId);
    virtual bool IsSampleRateSupported(ULONG rate);
    virtual ULONG FindNearestSampleRate(ULONG rate, ULONG* configId);
    virtual ULONG GetBufferGranularity(ULONG rateIndex);
    virtual ULONG GetMinBufferGranularity();
    virtual void GetFirmwareVersion(ULONG version[4]);
    // transferred (optional) receives the bytes the data stage moved.
    virtual NTSTATUS GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred = nullptr);
    virtual NTSTATUS SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred = nullptr);
    virtual NTSTATUS ExecuteCommand(ULONG command, PVOID data);
    virtual NTSTATUS ExecuteCommandEx(ULONG command, PVOID data);
    virtual UCHAR GetFlagA();
    virtual bool IsHighSpeed();
    virtual HRESULT SetMonitor(ULONG value);
    virtual HRESULT GetModelValue(ULONG id, ULONG* value);
    virtual NTSTATUS GetModelBlock(UCHAR block[1024]);
    virtual NTSTATUS GetMatrixWindow(MatrixWindow* window);
    virtual NTSTATUS SetMatrixWindow(const MatrixWindow* window);
    virtual NTSTATUS ReadMeterTableA(ULONG peaks[64]);
    virtual NTSTATUS ReadMeterTableB(ULONG peaks[64]);
    virtual bool GetEngineSwitch();
    virtual NTSTATUS SetEngineSwitch(bool on);
    virtual void GetStreamInfo(ULONG* count, const ULONG** rates);
    virtual void GetDeviceConfig(ULONG configId, DeviceConfigRecord* record);
    virtual void GetMidiConfig(ULONG configId, MidiConfigRecord* record);
    // PASSIVE_LEVEL.
    virtual HRESULT ApplyDeviceConfig(const DeviceConfigRecord& record, ULONG rateIndex);
    virtual HRESULT ApplyMidiConfig(const MidiConfigRecord& record);
    virtual UsbDeviceController* GetController() = 0;
    virtual const UsbDeviceController* GetController() const = 0;
    virtual void InitSampleRates();
    virtual void OnPeriodTimer();

protected:
    ~DeviceModel() = default;
    NTSTATUS OpenHardware();

    DeviceLink* m_device{};
    ULONG m_configId{};
    ULONG m_previousConfigId{};
    ULONG m_midiConfigId{};
    // Read by control requests on other processors while Plug and Play closes the hardware.
    InterlockedFlag m_open;
    ULONG m_selectedClock{};
    UCHAR m_flagA{};
    volatile LONG m_clockGuard{};
    ULONG m_clockState{};
    ULONG m_lastFollowedRate{};
    ULONG m_lastMeasuredRate{};
    bool m_lastStreaming{};
    // Serialises configuration changes. A mutex: the engine resizes its rings, and frees their
    // memory, at PASSIVE_LEVEL.
    KMUTEX m_configLock{};
    PeriodTimer m_periodTimer{};
    DeviceModelSink* m_sink{};
    WCHAR m_registryBasePath[RegistryPathChars]{};
    ULONG m_rateCount{};
    const ULONG* m_rates{};
    bool m_portSettingsLoaded{};
    UsbDeviceController m_controller{};

private:
    // Copies the window's rows between the window and the engine's matrix.
    NTSTATUS CopyMatrixWindow(MatrixWindow* window, bool intoEngine);
    static void PeriodTimerCallback(PVOID argument);
};

// The Corvid Tessel.
class TesselModel final : public DeviceModel
{
public:
    using DeviceModel::DeviceModel;

    NTSTATUS Open() override;
    const WCHAR* GetHardwareId() override;
    ULONG GetClockSources(ClockSourceList* list) override;
    NTSTATUS SelectClockSource(ULONG index) override;
    UsbDeviceController* GetController() override { return &m_controller; }
    const UsbDeviceController* GetController() const override { return &m_controller; }
};
