// The ASIO driver interface as hosts and drivers see it: result codes, the records exchanged with the host
// and the driver interface itself. Both sides of this package (the driver and the test hosts) include this
// header. Every ASIO integer is 32 bits wide on every target; interfaces have no virtual destructor, so slot
// order is declaration order.
#pragma once

#include <unknwn.h>

#include <cstdint>

using AsioLong = std::int32_t;
using AsioULong = std::uint32_t;
using AsioBool = AsioLong;
using AsioError = AsioLong;
using AsioSampleRate = double;
using AsioSampleType = AsioLong;

// The driver's class identifier; hosts also pass it as the interface identifier of the driver interface.
// {67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}
DEFINE_GUID(CLSID_TesselAsioDriver, 0x67FC8579, 0x9993, 0x4ADB, 0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1,
            0x0D);

enum : AsioError
{
    ASE_OK = 0,
    ASE_SUCCESS = 0x3F4847A0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994,
};

enum : AsioSampleType
{
    ASIOSTInt32LSB = 18,
};

// Selectors of the host's asioMessage callback.
enum : AsioLong
{
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
};

// This driver's own asioMessage selectors, sent to hosts that turned them on through the private future
// selectors: the channel's status bits and the device's removal and clock state.
enum : AsioLong
{
    kTesselMessageStatus01 = 201,
    kTesselMessageInputDropped = 204, // status 0x02
    kTesselMessageOutputFailed = 205, // status 0x04
    kTesselMessageInputFailed = 206,  // status 0x08
    kTesselMessageRemoval = 207,
    kTesselMessageClockOtherRate = 208, // status 0x40
    kTesselMessageNoClock = 209,        // status 0x80
};

// Selectors of the driver's future operation.
enum : AsioLong
{
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead = 2,
    kAsioSetInputMonitor = 3,
    kAsioCanInputMonitor = 9,
    kAsioCanTimeInfo = 10,
    kAsioCanTimeCode = 11,
};

// A 64-bit count carried as two 32-bit words.
struct AsioSamples
{
    AsioULong hi;
    AsioULong lo;
};
using AsioTimeStamp = AsioSamples;
static_assert(sizeof(AsioSamples) == 8);

struct AsioClockSource
{
    AsioLong index;
    AsioLong associatedChannel;
    AsioLong associatedGroup;
    AsioBool isCurrentSource;
    char name[32];
};
static_assert(sizeof(AsioClockSource) == 48);

struct AsioChannelInfo
{
    AsioLong channel;
    AsioBool isInput;
    AsioBool isActive;
    AsioLong channelGroup;
    AsioSampleType type;
    char name[32];
};
static_assert(sizeof(AsioChannelInfo) == 52);

struct AsioBufferInfo
{
    AsioBool isInput;
    AsioLong channelNum;
    void* buffers[2];
};

// Flags of AsioTimeInfo::flags.
enum : AsioULong
{
    kSystemTimeValid = 1u << 0,
    kSamplePositionValid = 1u << 1,
    kSampleRateValid = 1u << 2,
    kSpeedValid = 1u << 3,
    kSampleRateChanged = 1u << 4,
    kClockSourceChanged = 1u << 5,
};

struct AsioTimeInfo
{
    double speed;
    AsioTimeStamp systemTime;
    AsioSamples samplePosition;
    AsioSampleRate sampleRate;
    AsioULong flags;
    char reserved[12];
};
static_assert(sizeof(AsioTimeInfo) == 48);

struct AsioTimeCode
{
    double speed;
    AsioSamples timeCodeSamples;
    AsioULong flags;
    char future[64];
};
static_assert(sizeof(AsioTimeCode) == 88);

struct AsioTime
{
    AsioLong reserved[4];
    AsioTimeInfo timeInfo;
    AsioTimeCode timeCode;
};
static_assert(sizeof(AsioTime) == 152);

// The host's callbacks, given to createBuffers.
struct AsioCallbacks
{
    void (*bufferSwitch)(AsioLong doubleBufferIndex, AsioBool directProcess);
    void (*sampleRateDidChange)(AsioSampleRate sRate);
    AsioLong (*asioMessage)(AsioLong selector, AsioLong value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, AsioLong doubleBufferIndex, AsioBool directProcess);
};

// The parameter of future (kAsioSetInputMonitor).
struct AsioInputMonitor
{
    AsioLong input;
    AsioLong output;
    AsioLong gain;
    AsioBool state;
    AsioLong pan;
};
static_assert(sizeof(AsioInputMonitor) == 20);

struct IAsio : public IUnknown
{
    virtual AsioBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0;
    virtual AsioLong getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(AsioLong* numInputChannels, AsioLong* numOutputChannels) = 0;
    virtual AsioError getLatencies(AsioLong* inputLatency, AsioLong* outputLatency) = 0;
    virtual AsioError getBufferSize(AsioLong* minSize, AsioLong* maxSize, AsioLong* preferredSize,
                                    AsioLong* granularity) = 0;
    virtual AsioError canSampleRate(AsioSampleRate sampleRate) = 0;
    virtual AsioError getSampleRate(AsioSampleRate* sampleRate) = 0;
    virtual AsioError setSampleRate(AsioSampleRate sampleRate) = 0;
    virtual AsioError getClockSources(AsioClockSource* clocks, AsioLong* numSources) = 0;
    virtual AsioError setClockSource(AsioLong reference) = 0;
    virtual AsioError getSamplePosition(AsioSamples* sPos, AsioTimeStamp* tStamp) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* bufferInfos, AsioLong numChannels, AsioLong bufferSize,
                                    AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    virtual AsioError future(AsioLong selector, void* opt) = 0;
    virtual AsioError outputReady() = 0;
};
