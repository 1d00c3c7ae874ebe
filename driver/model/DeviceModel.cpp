#include "model/DeviceModel.h"

#include "device/KernelMutexHold.h"

namespace
{
constexpr ULONG ClockCheckPeriodMs = 750;
constexpr ULONG NoClockIndex = 0xFFFFFFFF;
constexpr ULONG KeepRate = 0xFFFFFFFF;
constexpr ULONG StartupWindowMs = 15;
constexpr HRESULT RingNotConfigured = -3;
constexpr ULONG MatrixSize = 64;
} // namespace

DeviceModel::DeviceModel(DeviceLink* device, const WCHAR* registryBasePath)
    : device_(device), configId_(0xFFFFFFFF), previousConfigId_(0xFFFFFFFF), midiConfigId_(0xFFFFFFFF),
      selectedClock_(0), flagA_(0), clockGuard_(0), clockState_(0), lastFollowedRate_(0),
      lastMeasuredRate_(0), lastStreaming_(false), sink_(nullptr), rateCount_(0), rates_(nullptr),
      portSettingsLoaded_(false)
{
    KeInitializeMutex(&configLock_, 0);
    periodTimer_.Initialize(device, ClockCheckPeriodMs, PeriodTimerCallback, this);
    registryBasePath_[0] = 0;
    AppendRegistryPath(registryBasePath_, registryBasePath);
}

NTSTATUS DeviceModel::Initialize(CreateStreamingPartsRoutine createParts)
{
    return controller_.Initialize(this, device_, registryBasePath_, createParts);
}

void DeviceModel::Teardown()
{
    controller_.Teardown();
    periodTimer_.Shutdown();
}

void DeviceModel::PeriodTimerCallback(PVOID argument)
{
    static_cast<DeviceModel*>(argument)->OnPeriodTimer();
}

void DeviceModel::SetSink(DeviceModelSink* sink)
{
    sink_ = sink;
}

NTSTATUS DeviceModel::LoadPortSettings(ULONG)
{
    controller_.SetCallbackDelay(controller_.ReadPortCallbackDelay());
    portSettingsLoaded_ = true;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::Open()
{
    return OpenHardware();
}

NTSTATUS DeviceModel::OpenHardware()
{
    if (open_.Get())
    {
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = controller_.Open();
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    InitSampleRates();
    DeviceConfigRecord config;
    GetCurrentConfig(&config);
    if (config.PlaybackChannelCount != 0 || config.InputChannelCount != 0)
    {
        ULONG configId = 0;
        ULONG rateIndex = 0;
        controller_.Engine()->GetRateInfo(&configId, &rateIndex);
        selectedClock_ = NoClockIndex;
        if (NT_SUCCESS(SelectClockSource(0)))
        {
            controller_.SetSampleRate(configId, rateIndex);
        }
        else
        {
            selectedClock_ = 0;
            if (NT_SUCCESS(controller_.SetSampleRate(configId, rateIndex)))
            {
                selectedClock_ = NoClockIndex;
                if (!NT_SUCCESS(SelectClockSource(0)))
                {
                    selectedClock_ = 0;
                }
            }
        }
    }
    if (sink_ != nullptr)
    {
        sink_->OnHardwareOpened();
    }
    open_.Set(true);
    return status;
}

void DeviceModel::CloseHardware(CloseReason reason)
{
    controller_.Close(reason == CloseReason::SurpriseRemoval);
    periodTimer_.Cancel();
    open_.Set(false);
}

bool DeviceModel::IsOpen()
{
    return open_.Get();
}

void DeviceModel::GetChannelCounts(ULONG* outputs, ULONG* inputs)
{
    *outputs = Product::OutputChannels;
    *inputs = Product::InputChannels;
}

void DeviceModel::GetMidiPortCounts(ULONG* inputs, ULONG* outputs)
{
    *inputs = Product::MidiInputPorts;
    *outputs = Product::MidiOutputPorts;
}

void DeviceModel::GetCurrentConfig(DeviceConfigRecord* record)
{
    controller_.Engine()->GetConfig(record);
}

void DeviceModel::GetCurrentMidiConfig(MidiConfigRecord* record)
{
    controller_.Midi()->GetMidiConfig(record);
}

ULONGLONG DeviceModel::GetInterruptTime()
{
    return KeQueryInterruptTime();
}

const WCHAR* DeviceModel::GetHardwareId()
{
    // Every product names its hardware.
    KeBugCheckEx(ENGINE_BUGCHECK_CODE, 0, 0, 0, 0);
}

USHORT DeviceModel::GetVendorId()
{
    return Product::VendorId;
}

USHORT DeviceModel::GetProductId()
{
    return Product::ProductId;
}

const WCHAR* DeviceModel::GetProductNameW()
{
    return Product::NameW;
}

const CHAR* DeviceModel::GetProductNameA()
{
    return Product::NameA;
}

ULONG DeviceModel::GetInfoValueA()
{
    return Product::InfoValueA;
}

ULONG DeviceModel::GetInfoValueB()
{
    return Product::InfoValueB;
}

void DeviceModel::GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* inputFrames, ULONG* outputFrames)
{
    ULONG framesPerUsbFrame = rate / 1000 + 2;
    ULONG configId = 0;
    const ULONG nearest = FindNearestSampleRate(rate, &configId);
    const DeviceConfigRecord& config = controller_.Config();
    if (config.ConfigId == configId && nearest < config.SampleRateCount)
    {
        framesPerUsbFrame = config.FramesPerMillisecond[nearest];
    }
    ComputeLatencies(rate, bufferFrames, framesPerUsbFrame, controller_.GetCallbackDelay(), inputFrames,
                     outputFrames);
}

LONG DeviceModel::GetCallbackDelay()
{
    return controller_.GetCallbackDelay();
}

void DeviceModel::SetCallbackDelay(LONG delay)
{
    controller_.SetCallbackDelay(delay);
}

void DeviceModel::GetClockSource(ULONG clockSource[3])
{
    clockSource[0] = 0;
    clockSource[1] = 1;
    clockSource[2] = selectedClock_;
}

NTSTATUS DeviceModel::GetClockSourceEntry(ULONG index, UCHAR entry[16])
{
    if (index != 0)
    {
        return STATUS_UNSUCCESSFUL;
    }
    RtlZeroMemory(entry, 16);
    return STATUS_SUCCESS;
}

bool DeviceModel::IsExternalClock()
{
    return selectedClock_ != 0;
}

ULONG DeviceModel::GetClockSources(ClockSourceList* list)
{
    RtlZeroMemory(list, sizeof(*list));
    return selectedClock_;
}

NTSTATUS DeviceModel::SelectClockSource(ULONG index)
{
    return index == selectedClock_ ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

ULONG DeviceModel::UpdateClockState()
{
    if (!IsExternalClock())
    {
        clockState_ = 1;
        return clockState_;
    }
    if (InterlockedExchange(&clockGuard_, 1) != 0)
    {
        return clockState_;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    const ULONG rateInEffect = controller_.Engine()->GetRateInfo(&configId, &rateIndex);
    bool valid = false;
    ULONG measured = 0;
    if (!NT_SUCCESS(controller_.QueryClock(&valid, &measured)))
    {
        valid = true;
        measured =
            controller_.Transport().NominalRate() > 1 ? controller_.Transport().NominalRate() : rateInEffect;
    }
    ULONG nearestId = 0;
    ULONG follow = rates_ != nullptr && rateCount_ != 0 ? rates_[0] : 0;
    const ULONG followIndex = FindNearestSampleRate(measured, &nearestId);
    if (rates_ != nullptr && followIndex < rateCount_ && measured > follow)
    {
        follow = rates_[followIndex];
    }
    const ULONG state = !valid ? 0 : follow == rateInEffect ? 1 : 2;
    const bool streaming = controller_.IsStreaming();
    if (lastStreaming_ && !streaming)
    {
        lastFollowedRate_ = 0;
    }
    lastStreaming_ = streaming;
    ULONG clockSource[3];
    GetClockSource(clockSource);
    if (state != clockState_ || (valid && follow != lastFollowedRate_))
    {
        clockState_ = state;
        if (sink_ != nullptr)
        {
            sink_->OnClockChanged(clockSource, state, follow);
        }
        if (valid && follow != lastFollowedRate_ && !streaming && follow != rateInEffect)
        {
            ULONG requestId = configId;
            controller_.Engine()->RequestSampleRate(&requestId, followIndex);
        }
    }
    else if (measured != lastMeasuredRate_ && sink_ != nullptr)
    {
        sink_->OnClockRateChanged(clockSource, state, measured);
    }
    lastFollowedRate_ = follow;
    lastMeasuredRate_ = measured;
    InterlockedExchange(&clockGuard_, 0);
    return clockState_;
}

ULONG DeviceModel::GetClockState()
{
    return clockState_;
}

ULONG DeviceModel::GetSampleRate()
{
    return controller_.GetCurrentSampleRate();
}

ULONG DeviceModel::AwaitSampleRate()
{
    if (!NT_SUCCESS(controller_.AwaitSampleRate()))
    {
        return 0;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    return controller_.Engine()->GetRateInfo(&configId, &rateIndex);
}

ULONG DeviceModel::GetSampleRateIndex(ULONG* configId)
{
    ULONG rateIndex = 0;
    controller_.Engine()->GetRateInfo(configId, &rateIndex);
    return rateIndex;
}

bool DeviceModel::IsSampleRateSupported(ULONG rate)
{
    if (controller_.Engine()->IsRouterRunning() || IsExternalClock())
    {
        ULONG configId = 0;
        ULONG rateIndex = 0;
        return controller_.Engine()->GetRateInfo(&configId, &rateIndex) == rate;
    }
    DeviceConfigRecord config;
    GetCurrentConfig(&config);
    for (ULONG i = 0; i < config.SampleRateCount; ++i)
    {
        if (config.SampleRates[i] == rate)
        {
            return true;
        }
    }
    return false;
}

ULONG DeviceModel::FindNearestSampleRate(ULONG rate, ULONG* configId)
{
    DeviceConfigRecord config;
    GetCurrentConfig(&config);
    *configId = config.ConfigId;
    return FindNearestRateIndex(config.SampleRates, config.SampleRateCount, rate);
}

ULONG DeviceModel::GetBufferGranularity(ULONG)
{
    return Product::MinBufferGranularity;
}

ULONG DeviceModel::GetMinBufferGranularity()
{
    return Product::MinBufferGranularity;
}

void DeviceModel::GetFirmwareVersion(ULONG version[4])
{
    controller_.GetFirmwareVersion(FirmwareVersionLayout, &version[0], &version[1], &version[2], &version[3]);
}

NTSTATUS DeviceModel::GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return controller_.GetClassRequest(request, data, transferred);
}

NTSTATUS DeviceModel::SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return controller_.SetClassRequest(request, data, transferred);
}

NTSTATUS DeviceModel::ExecuteCommand(ULONG, PVOID)
{
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS DeviceModel::ExecuteCommandEx(ULONG, PVOID)
{
    return STATUS_UNSUCCESSFUL;
}

UCHAR DeviceModel::GetFlagA()
{
    return flagA_;
}

bool DeviceModel::IsHighSpeed()
{
    return controller_.Transport().IsHighSpeed();
}

HRESULT DeviceModel::SetMonitor(ULONG)
{
    return E_FAIL;
}

HRESULT DeviceModel::GetModelValue(ULONG, ULONG* value)
{
    *value = 0;
    return static_cast<HRESULT>(0x80004001L); // E_NOTIMPL
}

NTSTATUS DeviceModel::GetModelBlock(UCHAR block[1024])
{
    RtlZeroMemory(block, 1024);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::GetMatrixWindow(MatrixWindow* window)
{
    return CopyMatrixWindow(window, false);
}

NTSTATUS DeviceModel::SetMatrixWindow(const MatrixWindow* window)
{
    // Writing into the engine only reads the window.
    return CopyMatrixWindow(const_cast<MatrixWindow*>(window), true);
}

NTSTATUS DeviceModel::CopyMatrixWindow(MatrixWindow* window, bool intoEngine)
{
    NTSTATUS status = STATUS_SUCCESS;
    const ULONGLONG lastColumn = static_cast<ULONGLONG>(window->FirstColumn) + window->ColumnCount;
    for (ULONG i = 0; i < window->RowCount; ++i)
    {
        const ULONGLONG row = static_cast<ULONGLONG>(window->FirstRow) + i;
        // The value's own table is 64 x 64: rows and columns past it fail like rows past the matrix.
        if (row >= MatrixSize || lastColumn > MatrixSize)
        {
            status = STATUS_UNSUCCESSFUL;
            break;
        }
        if (!controller_.Engine()->CopyMatrixRow(static_cast<ULONG>(row), window->FirstColumn,
                                                 window->ColumnCount,
                                                 &window->Gains[row][window->FirstColumn], intoEngine))
        {
            status = STATUS_UNSUCCESSFUL;
        }
    }
    return status;
}

NTSTATUS DeviceModel::ReadMeterTableA(ULONG peaks[64])
{
    controller_.Engine()->ReadMeters(0, peaks, 64);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::ReadMeterTableB(ULONG peaks[64])
{
    controller_.Engine()->ReadMeters(1, peaks, 64);
    return STATUS_SUCCESS;
}

bool DeviceModel::GetEngineSwitch()
{
    return controller_.Engine()->GetEngineSwitch();
}

NTSTATUS DeviceModel::SetEngineSwitch(bool on)
{
    return controller_.Engine()->SetEngineSwitch(on) < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

void DeviceModel::GetStreamInfo(ULONG* count, const ULONG** rates)
{
    *count = rateCount_;
    *rates = rates_;
}

void DeviceModel::GetDeviceConfig(ULONG configId, DeviceConfigRecord* record)
{
    Product::FillDeviceConfig(configId, record);
}

void DeviceModel::GetMidiConfig(ULONG configId, MidiConfigRecord* record)
{
    Product::FillMidiConfig(configId, record);
}

HRESULT DeviceModel::ApplyDeviceConfig(const DeviceConfigRecord& record, ULONG rateIndex)
{
    if (record.SampleRateCount > MaxSampleRates)
    {
        return E_INVALIDARG;
    }
    HRESULT status;
    {
        KernelMutexHold hold(&configLock_);
        if (record.ConfigId == configId_)
        {
            return S_FALSE;
        }
        previousConfigId_ = configId_;
        configId_ = record.ConfigId;
        status = controller_.Engine()->ConfigureEngine(record, rateIndex);
        if (status == RingNotConfigured)
        {
            // The rings cannot hold this configuration: run with no channels instead.
            DeviceConfigRecord empty = record;
            empty.ConfigId = record.ConfigId + 0x7FFFFFFF;
            empty.ConfigKind = 0;
            empty.PlaybackChannelCount = 0;
            empty.OutputEndpointCount = 0;
            empty.OutputGroupCount = 0;
            empty.InputHardwareChannelCount = 0;
            empty.InputChannelCount = 0;
            empty.InputEndpointCount = 0;
            empty.InputGroupCount = 0;
            configId_ = empty.ConfigId;
            status = controller_.Engine()->ConfigureEngine(empty, KeepRate);
        }
    }
    if (status >= 0 && sink_ != nullptr)
    {
        sink_->OnConfigurationApplied();
    }
    return status;
}

HRESULT DeviceModel::ApplyMidiConfig(const MidiConfigRecord& record)
{
    KernelMutexHold hold(&configLock_);
    midiConfigId_ = record.ConfigId;
    return controller_.Midi()->ApplyMidiConfig(record);
}

void DeviceModel::InitSampleRates()
{
    rates_ = Product::SampleRates;
    rateCount_ = MaxSampleRates;
}

void DeviceModel::OnPeriodTimer()
{
    if (IsExternalClock())
    {
        UpdateClockState();
    }
}

NTSTATUS TesselModel::Open()
{
    controller_.GetProductId();
    DeviceConfigRecord config;
    MidiConfigRecord midi;
    GetDeviceConfig(0, &config);
    GetMidiConfig(0, &midi);
    ApplyDeviceConfig(config, KeepRate);
    ApplyMidiConfig(midi);
    controller_.Engine()->SetStartupWindow(StartupWindowMs);
    return OpenHardware();
}

const WCHAR* TesselModel::GetHardwareId()
{
    return Product::HardwareId;
}

ULONG TesselModel::GetClockSources(ClockSourceList* list)
{
    RtlZeroMemory(list, sizeof(*list));
    list->Count = 1;
    list->Entries[0].IsCurrent = selectedClock_ == 0 ? 1 : 0;
    const CHAR name[] = "Internal";
    RtlCopyMemory(list->Entries[0].Name, name, sizeof(name));
    return selectedClock_;
}

NTSTATUS TesselModel::SelectClockSource(ULONG index)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (index == 0 && index != selectedClock_)
    {
        selectedClock_ = 0;
        status = STATUS_SUCCESS;
        if (sink_ != nullptr)
        {
            ULONG clockSource[3];
            GetClockSource(clockSource);
            sink_->OnClockChanged(clockSource, clockState_, controller_.GetCurrentSampleRate());
        }
    }
    if (selectedClock_ != 0)
    {
        periodTimer_.Arm(0);
    }
    else
    {
        periodTimer_.Cancel();
    }
    return status;
}
