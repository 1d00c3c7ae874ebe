/*
 * Keeps the device's clock, sample rate and configuration state and passes the hardware work to
 * m_controller. TesselModel::Open gives the product's records to the engine and the MIDI side
 * first; OpenHardware then opens the controller and sets clock and rate from what the engine
 * reports. While a clock other than 0 is selected, the period timer calls UpdateClockState, which
 * compares the measured clock with the rate in effect, informs m_sink and may request a new rate.
 * ApplyDeviceConfig and ApplyMidiConfig share m_configLock, while m_clockGuard keeps clock updates
 * from overlapping. The sink is optional and is tested for null before each call.
 */
#include "model/DeviceModel.h"

#include "device/KernelMutexHold.h"

namespace
{
constexpr ULONG ClockCheckPeriodMs = 750;
// Marks that no clock is selected. It differs from 0, so IsExternalClock reports true while it is
// set.
constexpr ULONG NoClockIndex = 0xFFFFFFFF;
constexpr ULONG KeepRate = 0xFFFFFFFF;
constexpr ULONG StartupWindowMs = 15;
constexpr HRESULT RingNotConfigured = -3;
constexpr ULONG MatrixSize = 64;
} // namespace

// The configuration ids start at 0xFFFFFFFF so that the first configuration, which has id 0, is
// not mistaken for one already applied.
DeviceModel::DeviceModel(DeviceLink* device, const WCHAR* registryBasePath)
    : m_device(device), m_configId(0xFFFFFFFF), m_previousConfigId(0xFFFFFFFF), m_midiConfigId(0xFFFFFFFF),
      m_selectedClock(0), m_flagA(0), m_clockGuard(0), m_clockState(0), m_lastFollowedRate(0),
      m_lastMeasuredRate(0), m_lastStreaming(false), m_sink(nullptr), m_rateCount(0), m_rates(nullptr),
      m_portSettingsLoaded(false)
{
    KeInitializeMutex(&m_configLock, 0);
    m_periodTimer.Initialize(device, ClockCheckPeriodMs, PeriodTimerCallback, this);
    m_registryBasePath[0] = 0;
    AppendRegistryPath(m_registryBasePath, registryBasePath);
}

NTSTATUS DeviceModel::Initialize(CreateStreamingPartsRoutine createParts)
{
    return m_controller.Initialize(this, m_device, m_registryBasePath, createParts);
}

void DeviceModel::Teardown()
{
    m_controller.Teardown();
    m_periodTimer.Shutdown();
}

void DeviceModel::PeriodTimerCallback(PVOID argument)
{
    static_cast<DeviceModel*>(argument)->OnPeriodTimer();
}

void DeviceModel::SetSink(DeviceModelSink* sink)
{
    m_sink = sink;
}

NTSTATUS DeviceModel::LoadPortSettings(ULONG)
{
    m_controller.SetCallbackDelay(m_controller.ReadPortCallbackDelay());
    m_portSettingsLoaded = true;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::Open()
{
    return OpenHardware();
}

// Does nothing when the hardware is already open. If the controller fails to open, m_open stays
// false and a later call tries again.
NTSTATUS DeviceModel::OpenHardware()
{
    if (m_open.Get())
    {
        return STATUS_SUCCESS;
    }
    const NTSTATUS status = m_controller.Open();
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    InitSampleRates();
    DeviceConfigRecord config;
    GetCurrentConfig(&config);
    // A configuration without channels, such as the fallback of ApplyDeviceConfig, has no audio
    // clock or rate to set up.
    if (config.PlaybackChannelCount != 0 || config.InputChannelCount != 0)
    {
        ULONG configId = 0;
        ULONG rateIndex = 0;
        m_controller.Engine()->GetRateInfo(&configId, &rateIndex);
        // TesselModel::SelectClockSource succeeds only when the selection changes, so the
        // selection is cleared first; otherwise choosing clock 0 again would count as a failure.
        m_selectedClock = NoClockIndex;
        if (NT_SUCCESS(SelectClockSource(0)))
        {
            m_controller.SetSampleRate(configId, rateIndex);
        }
        else
        {
            // Second attempt in the other order: the rate is set with clock 0 assumed, then the
            // selection is tried again. Whatever the outcome, m_selectedClock is 0 afterwards and
            // the clock counts as internal.
            m_selectedClock = 0;
            if (NT_SUCCESS(m_controller.SetSampleRate(configId, rateIndex)))
            {
                m_selectedClock = NoClockIndex;
                if (!NT_SUCCESS(SelectClockSource(0)))
                {
                    m_selectedClock = 0;
                }
            }
        }
    }
    if (m_sink != nullptr)
    {
        m_sink->OnHardwareOpened();
    }
    // Set after the sink was told, so IsOpen still reports false inside OnHardwareOpened.
    m_open.Set(true);
    // This is the status of the controller's Open. A clock or rate that could not be set does not
    // fail the call.
    return status;
}

void DeviceModel::CloseHardware(CloseReason reason)
{
    m_controller.Close(reason == CloseReason::SurpriseRemoval);
    m_periodTimer.Cancel();
    m_open.Set(false);
}

bool DeviceModel::IsOpen()
{
    return m_open.Get();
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

// Reads the configuration the engine is using, which may be the channel-less fallback.
// GetDeviceConfig builds the product's own record instead.
void DeviceModel::GetCurrentConfig(DeviceConfigRecord* record)
{
    m_controller.Engine()->GetConfig(record);
}

void DeviceModel::GetCurrentMidiConfig(MidiConfigRecord* record)
{
    m_controller.Midi()->GetMidiConfig(record);
}

ULONGLONG DeviceModel::GetInterruptTime()
{
    return KeQueryInterruptTime();
}

// A derived model has to supply this; the base version stops the system.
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
    // An estimate for when the table does not apply: 48000 gives 50 frames.
    ULONG framesPerUsbFrame = rate / 1000 + 2;
    ULONG configId = 0;
    const ULONG nearest = FindNearestSampleRate(rate, &configId);
    const DeviceConfigRecord& config = m_controller.Config();
    // The index belongs to the engine's configuration and the table to the controller's, so it is
    // used only if both ids agree. The range test also rejects an empty rate list, for which the
    // index is 0.
    if (config.ConfigId == configId && nearest < config.SampleRateCount)
    {
        framesPerUsbFrame = config.FramesPerMillisecond[nearest];
    }
    ComputeLatencies(rate, bufferFrames, framesPerUsbFrame, m_controller.GetCallbackDelay(), inputFrames,
                     outputFrames);
}

LONG DeviceModel::GetCallbackDelay()
{
    return m_controller.GetCallbackDelay();
}

void DeviceModel::SetCallbackDelay(LONG delay)
{
    m_controller.SetCallbackDelay(delay);
}

void DeviceModel::GetClockSource(ULONG clockSource[3])
{
    clockSource[0] = 0;
    clockSource[1] = 1;
    clockSource[2] = m_selectedClock;
}

// Clock 0 is the single entry; for other indexes the caller's buffer is left untouched.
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
    return m_selectedClock != 0;
}

ULONG DeviceModel::GetClockSources(ClockSourceList* list)
{
    RtlZeroMemory(list, sizeof(*list));
    return m_selectedClock;
}

// The base model cannot switch clocks; it only confirms the one already selected.
NTSTATUS DeviceModel::SelectClockSource(ULONG index)
{
    return index == m_selectedClock ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Returns 0 when the clock is not valid, 1 when the rate to follow equals the rate in effect and 2
// when they differ. The internal clock is reported as 1 without asking the hardware.
ULONG DeviceModel::UpdateClockState()
{
    if (!IsExternalClock())
    {
        m_clockState = 1;
        return m_clockState;
    }
    // Whoever finds the guard taken returns the last known state and does not wait, so two updates
    // never work on the m_last fields together.
    if (InterlockedExchange(&m_clockGuard, 1) != 0)
    {
        return m_clockState;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    const ULONG rateInEffect = m_controller.Engine()->GetRateInfo(&configId, &rateIndex);
    bool valid = false;
    ULONG measured = 0;
    if (!NT_SUCCESS(m_controller.QueryClock(&valid, &measured)))
    {
        // A failed query is not treated as a lost clock: the transport's nominal rate stands in if
        // it is above 1, otherwise the engine's rate.
        valid = true;
        measured = m_controller.Transport().NominalRate() > 1 ? m_controller.Transport().NominalRate()
                                                              : rateInEffect;
    }
    ULONG nearestId = 0;
    // The rate to follow is a listed one, starting from the lowest. A measured 47000 is nearest to
    // 48000, so 48000 is followed; with 44100 in effect the state becomes 2. Without a rate list
    // it stays 0.
    ULONG follow = m_rates != nullptr && m_rateCount != 0 ? m_rates[0] : 0;
    const ULONG followIndex = FindNearestSampleRate(measured, &nearestId);
    if (m_rates != nullptr && followIndex < m_rateCount && measured > follow)
    {
        follow = m_rates[followIndex];
    }
    const ULONG state = !valid ? 0 : follow == rateInEffect ? 1 : 2;
    const bool streaming = m_controller.IsStreaming();
    // No rate is requested while streaming. Forgetting the followed rate when streaming ends makes
    // it look new below, so a change held back until then is requested now.
    if (m_lastStreaming && !streaming)
    {
        m_lastFollowedRate = 0;
    }
    m_lastStreaming = streaming;
    ULONG clockSource[3];
    GetClockSource(clockSource);
    // Entered on a new state, or on a new rate to follow from a valid clock, so an unchanged clock
    // does not notify the sink on every timer tick.
    if (state != m_clockState || (valid && follow != m_lastFollowedRate))
    {
        m_clockState = state;
        if (m_sink != nullptr)
        {
            m_sink->OnClockChanged(clockSource, state, follow);
        }
        // Changes the rate only while nothing streams and only if the engine is not already at it.
        if (valid && follow != m_lastFollowedRate && !streaming && follow != rateInEffect)
        {
            ULONG requestId = configId;
            m_controller.Engine()->RequestSampleRate(&requestId, followIndex);
        }
    }
    else if (measured != m_lastMeasuredRate && m_sink != nullptr)
    {
        // The measured rate moved without a new state or a new valid rate to follow: going from
        // 48000 to 48010 still follows 48000.
        m_sink->OnClockRateChanged(clockSource, state, measured);
    }
    // Stored after the comparisons above, which need the previous values. The guard is released
    // last, once both are up to date.
    m_lastFollowedRate = follow;
    m_lastMeasuredRate = measured;
    InterlockedExchange(&m_clockGuard, 0);
    return m_clockState;
}

ULONG DeviceModel::GetClockState()
{
    return m_clockState;
}

ULONG DeviceModel::GetSampleRate()
{
    return m_controller.GetCurrentSampleRate();
}

// Returns 0 when waiting for the rate fails, otherwise the rate the engine reports afterwards.
ULONG DeviceModel::AwaitSampleRate()
{
    if (!NT_SUCCESS(m_controller.AwaitSampleRate()))
    {
        return 0;
    }
    ULONG configId = 0;
    ULONG rateIndex = 0;
    return m_controller.Engine()->GetRateInfo(&configId, &rateIndex);
}

ULONG DeviceModel::GetSampleRateIndex(ULONG* configId)
{
    ULONG rateIndex = 0;
    m_controller.Engine()->GetRateInfo(configId, &rateIndex);
    return rateIndex;
}

bool DeviceModel::IsSampleRateSupported(ULONG rate)
{
    // While the router runs or the clock is external the rate cannot be chosen freely, so only the
    // one in effect counts as supported.
    if (m_controller.Engine()->IsRouterRunning() || IsExternalClock())
    {
        ULONG configId = 0;
        ULONG rateIndex = 0;
        return m_controller.Engine()->GetRateInfo(&configId, &rateIndex) == rate;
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

// The id and the index come from the same copy of the configuration, so the caller can tell which
// rate list the index belongs to.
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
    m_controller.GetFirmwareVersion(FirmwareVersionLayout, &version[0], &version[1], &version[2],
                                    &version[3]);
}

NTSTATUS DeviceModel::GetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return m_controller.GetClassRequest(request, data, transferred);
}

NTSTATUS DeviceModel::SetClassRequest(const UCHAR* request, PVOID data, ULONG* transferred)
{
    return m_controller.SetClassRequest(request, data, transferred);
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
    return m_flagA;
}

bool DeviceModel::IsHighSpeed()
{
    return m_controller.Transport().IsHighSpeed();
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

// Copies row by row, in either direction. Gains is indexed by absolute matrix position, not
// relative to the window. A window with FirstRow 62 and RowCount 4 copies rows 62 and 63, then
// stops at 64 and fails, with the first two rows already transferred.
NTSTATUS DeviceModel::CopyMatrixWindow(MatrixWindow* window, bool intoEngine)
{
    NTSTATUS status = STATUS_SUCCESS;
    // Added in 64 bits because a 32-bit sum could wrap: 0xFFFFFFFF + 2 would become 1 and pass the
    // limit.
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
        if (!m_controller.Engine()->CopyMatrixRow(static_cast<ULONG>(row), window->FirstColumn,
                                                  window->ColumnCount,
                                                  &window->Gains[row][window->FirstColumn], intoEngine))
        {
            // A row the engine refuses makes the result a failure, but the remaining rows are
            // still copied.
            status = STATUS_UNSUCCESSFUL;
        }
    }
    return status;
}

NTSTATUS DeviceModel::ReadMeterTableA(ULONG peaks[64])
{
    m_controller.Engine()->ReadMeters(0, peaks, 64);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceModel::ReadMeterTableB(ULONG peaks[64])
{
    m_controller.Engine()->ReadMeters(1, peaks, 64);
    return STATUS_SUCCESS;
}

bool DeviceModel::GetEngineSwitch()
{
    return m_controller.Engine()->GetEngineSwitch();
}

NTSTATUS DeviceModel::SetEngineSwitch(bool on)
{
    return m_controller.Engine()->SetEngineSwitch(on) < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// Gives a count of 0 and a null list until OpenHardware has run InitSampleRates.
void DeviceModel::GetStreamInfo(ULONG* count, const ULONG** rates)
{
    *count = m_rateCount;
    *rates = m_rates;
}

void DeviceModel::GetDeviceConfig(ULONG configId, DeviceConfigRecord* record)
{
    Product::FillDeviceConfig(configId, record);
}

void DeviceModel::GetMidiConfig(ULONG configId, MidiConfigRecord* record)
{
    Product::FillMidiConfig(configId, record);
}

// Returns S_FALSE, without touching the engine or the sink, when the id is the one already
// applied. A change to a record's contents therefore needs a new id to take effect.
HRESULT DeviceModel::ApplyDeviceConfig(const DeviceConfigRecord& record, ULONG rateIndex)
{
    if (record.SampleRateCount > MaxSampleRates)
    {
        return E_INVALIDARG;
    }
    HRESULT status;
    {
        // The inner scope releases the lock before the sink is called, so the sink's handler does
        // not run under m_configLock.
        KernelMutexHold hold(&m_configLock);
        if (record.ConfigId == m_configId)
        {
            return S_FALSE;
        }
        m_previousConfigId = m_configId;
        m_configId = record.ConfigId;
        status = m_controller.Engine()->ConfigureEngine(record, rateIndex);
        if (status == RingNotConfigured)
        {
            // The rings cannot hold this configuration: run with no channels instead.
            DeviceConfigRecord empty = record;
            // The fallback gets an id of its own, 0x7FFFFFFF for id 0, so applying the original
            // record again is not skipped as unchanged. The rate list stays as copied; only the
            // channel, endpoint and group counts are cleared.
            empty.ConfigId = record.ConfigId + 0x7FFFFFFF;
            empty.ConfigKind = 0;
            empty.PlaybackChannelCount = 0;
            empty.OutputEndpointCount = 0;
            empty.OutputGroupCount = 0;
            empty.InputHardwareChannelCount = 0;
            empty.InputChannelCount = 0;
            empty.InputEndpointCount = 0;
            empty.InputGroupCount = 0;
            m_configId = empty.ConfigId;
            status = m_controller.Engine()->ConfigureEngine(empty, KeepRate);
        }
    }
    if (status >= 0 && m_sink != nullptr)
    {
        m_sink->OnConfigurationApplied();
    }
    return status;
}

// Unlike ApplyDeviceConfig, this applies a record even if its id has not changed.
HRESULT DeviceModel::ApplyMidiConfig(const MidiConfigRecord& record)
{
    KernelMutexHold hold(&m_configLock);
    m_midiConfigId = record.ConfigId;
    return m_controller.Midi()->ApplyMidiConfig(record);
}

void DeviceModel::InitSampleRates()
{
    m_rates = Product::SampleRates;
    m_rateCount = MaxSampleRates;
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
    m_controller.GetProductId();
    DeviceConfigRecord config;
    MidiConfigRecord midi;
    GetDeviceConfig(0, &config);
    GetMidiConfig(0, &midi);
    // Both records must be in place before OpenHardware, which reads the channel counts,
    // configuration id and rate index back from the engine. On a second Open, id 0 is normally
    // already applied and this call returns S_FALSE; after the fallback it is tried afresh.
    ApplyDeviceConfig(config, KeepRate);
    ApplyMidiConfig(midi);
    m_controller.Engine()->SetStartupWindow(StartupWindowMs);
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
    // Reads 0 while the selection is cleared during OpenHardware, though the source is still
    // listed.
    list->Entries[0].IsCurrent = m_selectedClock == 0 ? 1 : 0;
    const CHAR name[] = "Internal";
    // The size of 9 includes the terminating zero.
    RtlCopyMemory(list->Entries[0].Name, name, sizeof(name));
    return m_selectedClock;
}

// Reports success only for an actual change to clock 0. Selecting it again, or asking for another
// index, fails and leaves the selection as it was.
NTSTATUS TesselModel::SelectClockSource(ULONG index)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (index == 0 && index != m_selectedClock)
    {
        m_selectedClock = 0;
        status = STATUS_SUCCESS;
        if (m_sink != nullptr)
        {
            ULONG clockSource[3];
            GetClockSource(clockSource);
            // Passes the state from the last UpdateClockState; it is not measured anew here.
            m_sink->OnClockChanged(clockSource, m_clockState, m_controller.GetCurrentSampleRate());
        }
    }
    // Runs for refused requests too, so the timer always matches the selection: armed for a clock
    // other than 0, cancelled for the internal one.
    if (m_selectedClock != 0)
    {
        m_periodTimer.Arm(0);
    }
    else
    {
        m_periodTimer.Cancel();
    }
    return status;
}
