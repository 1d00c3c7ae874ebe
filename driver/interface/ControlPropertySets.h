// The control filter's private property sets as a client addresses them: each set's GUID and its
// property ids. The driver and its user-mode clients include this one definition; it declares plain values
// only and comes after <windows.h> (user mode) or <wdm.h> (kernel mode).
#pragma once

// {55A8C0F3-67A0-4AF8-9C0D-EC86AE3F6789}
inline constexpr GUID DevicePropertySetGuid = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
// {EC564D60-879D-44B9-8AFF-9B9656A80B36}
inline constexpr GUID AsioStreamPropertySetGuid = {
    0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
// {3961234E-B801-4B28-8FAA-5BB5DC0EF610}
inline constexpr GUID UsbRequestPropertySetGuid = {
    0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};
// {A0634132-2F7F-4FDA-93BA-EA6D7D1BDD0D}
inline constexpr GUID MidiPortPropertySetGuid = {
    0xA0634132, 0x2F7F, 0x4FDA, {0x93, 0xBA, 0xEA, 0x6D, 0x7D, 0x1B, 0xDD, 0x0D}};

enum class DeviceProperty : ULONG
{
    DeviceInfo = 0,
    Version = 1,
    ClientMode = 2,
    SampleRate = 4,
    BufferSize = 5,
    RemovalEvent = 7,
    ReleaseRemovalEvent = 8,
    StreamingState = 9,
    ClockLockState = 10,
    MonitorSetting = 11,
    ClockSource = 12,
    ClockSourceEntry = 13,
    SampleRateState = 14,
    SampleRateEntry = 15,
    ModelCommand = 16,
    ModelFlagA = 17,
    ModelFlagB = 18,
    ModelBlock = 19,
    ModelValue = 20,
    MatrixWindow = 21,
    MeterTableA = 22,
    MeterTableB = 23,
    EngineSwitch = 24,
};

enum class AsioStreamProperty : ULONG
{
    ClockSources = 0,
    Running = 1,
    Unsupported = 2,
    InputBuffers = 3,
    OutputBuffers = 4,
    BufferEvents = 5,
    ReleaseBufferEvents = 6,
    ReleaseInputBuffers = 7,
    ReleaseOutputBuffers = 8,
    BufferDone = 9,
    Start = 10,
    Stop = 11,
    StatusFlags = 12,
    WaitEvent = 13,
    CompleteWait = 14,
    SamplePosition = 15,
    InputChannelInfo = 16,
    OutputChannelInfo = 17,
    CheckSampleRate = 18,
    Latencies = 19,
    BufferSizeRange = 20,
};

enum class UsbRequestProperty : ULONG
{
    ClassRequest = 0,
};

enum class MidiPortProperty : ULONG
{
    InputPortCount = 0,
    OutputPortCount = 1,
    DataEvent = 2,
    ReleaseDataEvent = 3,
    OpenInputPort = 4,
    OpenOutputPort = 5,
    CloseInputPort = 6,
    CloseOutputPort = 7,
    CloseAllPorts = 8,
    OpenPortsHigh = 9,
    OpenPortsLow = 10,
    PendingPorts = 11,
    Read = 12,
    Write = 13,
    InputPortName = 14,
    OutputPortName = 15,
};
