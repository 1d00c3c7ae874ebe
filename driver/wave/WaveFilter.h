// The wave filter of one audio endpoint: its descriptors built at run time from the endpoint, the filter
// and pin dispatch, the format checks of proposed and set formats, data intersection, and the position
// and component-id properties. Moving samples is the pin streams' job (WavePinStreams.h).
#pragma once

#include "KsMediaHeaders.h"

#include "device/DeviceContext.h"
#include "streams/FilterPinLists.h"
#include "wave/EndpointTopology.h"
#include "wave/WaveDataRanges.h"

class WavePinContext;

// The reference GUID of every wave filter descriptor: it tells the device's wave factories apart from its
// control and MIDI factories.
extern const GUID WaveFilterReferenceGuid;

constexpr ULONG WaveFilterMaxPins = 3;
constexpr ULONG WaveFilterMaxNodes = 2;
constexpr ULONG WaveFilterMaxConnections = 4;

// One per wave filter factory, in the factory's object bag and its context.
struct WaveFilterFactoryRecord
{
    PKSFILTERFACTORY Factory;
    bool Enabled;
    EndpointDescriptor Endpoint; // the factory's identity, its current channels and rate range
    KSFILTER_DESCRIPTOR* Descriptor;
    KSPIN_DESCRIPTOR_EX* Pins;
    KSNODE_DESCRIPTOR Nodes[WaveFilterMaxNodes];
    KSTOPOLOGY_CONNECTION Connections[WaveFilterMaxConnections];
    KSDATARANGE_AUDIO* RangeSets[WaveRangeSetCount];
    PKSDATARANGE* RangePointers[WaveRangeSetCount];
    ULONG RangeCounts[WaveRangeSetCount];

    // The object-bag free routine: the data-range sets, the pin descriptors, the filter descriptor, the
    // record.
    static void Destroy(PVOID record);
};

// Allocates a record for the endpoint with its filter and pin descriptors and data ranges; null when an
// allocation fails.
WaveFilterFactoryRecord* BuildWaveFilterDescriptor(const EndpointDescriptor& endpoint);

// Writes a new channel count and rate range into every data range of the record (a factory enabled again).
void UpdateWaveFilterRanges(WaveFilterFactoryRecord* record, ULONG channels, ULONG minimumRate,
                            ULONG maximumRate);

// One open wave filter, in the filter's object bag and in the device's audio-filter list.
class WaveFilterContext final : public AudioFilterLink
{
public:
    WaveFilterContext(PKSFILTER filter, DeviceContext* device, WaveFilterFactoryRecord* record);
    WaveFilterContext(const WaveFilterContext&) = delete;
    // The device's audio-filter list: linked at Create, unlinked at Close.
    void LinkToDevice();
    void UnlinkFromDevice();
    WaveFilterContext& operator=(const WaveFilterContext&) = delete;

    PKSFILTER Filter() const { return m_filter; }
    DeviceContext* Device() const { return m_device; }
    WaveFilterFactoryRecord* Record() const { return m_record; }

    // The pin lists, changed by the pin streams and walked at up to DISPATCH_LEVEL under the list lock.
    bool AddPin(WavePinContext* pin, bool capture);
    void RemovePin(WavePinContext* pin, bool capture);
    bool AnyPinActive() override;
    // Tells every pin of the render list with pin id 1 its new first device channel.
    void SetRenderFirstChannel(ULONG pinId, ULONG firstChannel);

    volatile LONG StreamingPins{};

private:
    PKSFILTER m_filter;
    DeviceContext* m_device;
    WaveFilterFactoryRecord* m_record;
    FilterPinLists<WavePinContext*> m_pins;
    AudioFilterNode m_deviceNode{};
};

// Copies the wave format of a pin's connection format into a zeroed 40-byte buffer in the pin's bag
// (tag "WFEX"); null when the format cannot be copied or the buffer cannot be had.
WAVEFORMATEXTENSIBLE* SavePinWaveFormat(PKSPIN pin);
