#include "AsioComObject.h"

#include "BoundedText.h"
#include "DriverSettings.h"

#include <cstring>
#include <new>

namespace tessel::asio
{

namespace
{

constexpr char kNoHardware[] = "No hardware was found.";

// Four-character selectors of future, first character in the most significant byte.
constexpr AsioLong FourCc(char a, char b, char c, char d)
{
    return static_cast<AsioLong>((static_cast<AsioULong>(a) << 24) | (static_cast<AsioULong>(b) << 16) |
                                 (static_cast<AsioULong>(c) << 8) | static_cast<AsioULong>(d));
}

constexpr AsioLong kSelectorDg01 = FourCc('D', 'g', '0', '1'); // read and reset the status-poll count
constexpr AsioLong kSelectorDg03 = FourCc('D', 'g', '0', '3'); // positions from the hardware
constexpr AsioLong kSelectorPT02 = FourCc('P', 'T', '0', '2');
constexpr AsioLong kSelectorPT03 = FourCc('P', 'T', '0', '3');
constexpr AsioLong kSelectorPT04 = FourCc('P', 'T', '0', '4');
constexpr AsioLong kSelectorPT05 = FourCc('P', 'T', '0', '5'); // set the private value
constexpr AsioLong kSelectorPT06 = FourCc('P', 'T', '0', '6'); // read the private value
constexpr AsioLong kSelectorPT07 = FourCc('P', 'T', '0', '7');

} // namespace

IUnknown* AsioComObject::CreateInstance(IUnknown* outer)
{
    auto* object = new (std::nothrow) AsioComObject(outer);
    return object != nullptr ? object->NonDelegatingUnknown() : nullptr;
}

AsioComObject::AsioComObject(IUnknown* outer) : ComUnknownBase(outer) {}

AsioComObject::~AsioComObject() = default;

HRESULT AsioComObject::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (object != nullptr && IsEqualGUID(riid, CLSID_TesselAsioDriver))
    {
        *object = static_cast<IAsio*>(this);
        AddRef();
        return S_OK;
    }
    return ComUnknownBase::NonDelegatingQueryInterface(riid, object);
}

void AsioComObject::SetErrorText(const char* text)
{
    CopyText(errorText_, sizeof errorText_, text);
}

AsioBool AsioComObject::init(void* /*sysHandle*/)
{
    SetErrorText(kNoHardware);
    if (openDeviceResult_ == 0)
        return 0;
    initialised_ = false;
    running_ = false;
    timeInfoMode_ = false;
    SetErrorText("");
    initialised_ = true;
    return 1;
}

void AsioComObject::getDriverName(char* name)
{
    if (name == nullptr)
        return;
    char displayName[32];
    GetDriverDisplayName(displayName);
    std::memcpy(name, displayName, sizeof displayName);
}

void AsioComObject::getErrorMessage(char* string)
{
    if (string != nullptr)
        std::memcpy(string, errorText_, kErrorTextBytes);
}

// Everything below that talks to a device answers as the driver does with no open device; the device paths
// come with device discovery and the property client.
AsioLong AsioComObject::getDriverVersion()
{
    return 0;
}

AsioError AsioComObject::start()
{
    return ASE_NotPresent;
}

AsioError AsioComObject::stop()
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getChannels(AsioLong* /*numInputChannels*/, AsioLong* /*numOutputChannels*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getLatencies(AsioLong* /*inputLatency*/, AsioLong* /*outputLatency*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getBufferSize(AsioLong* /*minSize*/, AsioLong* /*maxSize*/,
                                       AsioLong* /*preferredSize*/, AsioLong* /*granularity*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::canSampleRate(AsioSampleRate /*sampleRate*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getSampleRate(AsioSampleRate* /*sampleRate*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::setSampleRate(AsioSampleRate /*sampleRate*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getClockSources(AsioClockSource* /*clocks*/, AsioLong* /*numSources*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::setClockSource(AsioLong /*reference*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getSamplePosition(AsioSamples* /*sPos*/, AsioTimeStamp* /*tStamp*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::getChannelInfo(AsioChannelInfo* /*info*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::createBuffers(AsioBufferInfo* /*bufferInfos*/, AsioLong /*numChannels*/,
                                       AsioLong /*bufferSize*/, AsioCallbacks* /*callbacks*/)
{
    return ASE_NotPresent;
}

AsioError AsioComObject::disposeBuffers()
{
    return ASE_NotPresent;
}

AsioError AsioComObject::controlPanel()
{
    return ASE_NotPresent;
}

AsioError AsioComObject::outputReady()
{
    return ASE_NotPresent;
}

AsioError AsioComObject::future(AsioLong selector, void* opt)
{
    auto* words = static_cast<AsioLong*>(opt);
    switch (selector)
    {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
        return ASE_SUCCESS;
    case kSelectorDg01:
        if (words == nullptr)
            return ASE_InvalidParameter;
        words[0] = statusPollCount_.exchange(0);
        return ASE_SUCCESS;
    case kSelectorDg03:
        hardwarePosition_ = true;
        return ASE_SUCCESS;
    case kSelectorPT02:
        privateSelectors_ = true;
        return ASE_SUCCESS;
    case kSelectorPT03:
    case kSelectorPT04:
    case kSelectorPT07:
        privateSelectors_ = true;
        return ASE_InvalidParameter;
    case kSelectorPT05:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        privateValue_ = words[0];
        return ASE_SUCCESS;
    case kSelectorPT06:
        privateSelectors_ = true;
        if (words == nullptr)
            return ASE_InvalidParameter;
        words[0] = privateValue_;
        return ASE_SUCCESS;
    default:
        return ASE_NotPresent;
    }
}

} // namespace tessel::asio
