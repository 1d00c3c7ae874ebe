// The wave filter descriptors built from an endpoint, and the pairing of MIDI ports into MIDI filters.
#include <wdm.h>

#include "wave/FilterTopology.h"
#include "wave/WaveFilter.h"

#include <gtest/gtest.h>

#include <vector>

// Connections compare field by field (found by the standard algorithms through the global namespace).
static bool operator==(const KSTOPOLOGY_CONNECTION& a, const KSTOPOLOGY_CONNECTION& b)
{
    // All four fields count, so a connection with its ends swapped is unequal.
    return a.FromNode == b.FromNode && a.FromNodePin == b.FromNodePin && a.ToNode == b.ToNode &&
           a.ToNodePin == b.ToNodePin;
}

namespace
{

const GUID LinePairName = {0x6E7982E1, 0x055C, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};

// An endpoint with two channels and rates from 44100 to 192000; the range checks below rely on
// these numbers. Digital follows from the kind.
EndpointDescriptor Endpoint(EndpointDirection direction, LONG kind, UCHAR isDefault,
                            ULONG osVersion = 0x0A000000)
{
    EndpointDescriptor endpoint{};
    endpoint.OsVersion = osVersion;
    endpoint.ChannelCount = 2;
    endpoint.Kind = kind;
    endpoint.Default = isDefault;
    endpoint.Direction = direction;
    endpoint.Digital = kind == EndpointKindSpdif ? 1 : 0;
    endpoint.PinName = &LinePairName;
    endpoint.MinimumRate = 44100;
    endpoint.MaximumRate = 192000;
    endpoint.Enable = 1;
    return endpoint;
}

// Frees the descriptor when a test ends, also when an ASSERT leaves it early. A failed build gives
// a null Value, which each test checks before use.
struct Record
{
    explicit Record(const EndpointDescriptor& endpoint) : Value(BuildWaveFilterDescriptor(endpoint)) {}
    ~Record()
    {
        if (Value != nullptr)
        {
            WaveFilterFactoryRecord::Destroy(Value);
        }
    }
    WaveFilterFactoryRecord* Value;
};

// Copies the counted part of the array, so that a wrong ConnectionsCount fails the comparison too.
std::vector<KSTOPOLOGY_CONNECTION> Connections(const KSFILTER_DESCRIPTOR& descriptor)
{
    return {descriptor.Connections, descriptor.Connections + descriptor.ConnectionsCount};
}

// As a node number it stands for the filter itself, and the pin number beside it is then a filter
// pin.
constexpr ULONG F = KSFILTER_NODE;

TEST(WaveDescriptorsTest, CaptureFilterHasAnAdcBetweenBridgeAndStreamingPin)
{
    Record record(Endpoint(EndpointCapture, EndpointKindLine, 0));
    ASSERT_NE(record.Value, nullptr);
    const KSFILTER_DESCRIPTOR& d = *record.Value->Descriptor;
    EXPECT_EQ(d.Version, KSFILTER_DESCRIPTOR_VERSION);
    EXPECT_EQ(*d.ReferenceGuid, WaveFilterReferenceGuid);
    ASSERT_EQ(d.PinDescriptorsCount, 2u);
    // Differs from the render pins' 0x10001 by the flag that keeps arriving frames from starting
    // processing.
    EXPECT_EQ(d.PinDescriptors[0].Flags, 0x10011u);
    EXPECT_EQ(d.PinDescriptors[0].PinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(d.PinDescriptors[0].PinDescriptor.DataRangesCount, 2u);
    EXPECT_EQ(d.PinDescriptors[0].InstancesPossible, 1u);
    EXPECT_EQ(*d.PinDescriptors[1].PinDescriptor.Category, KSNODETYPE_LINE_CONNECTOR);
    EXPECT_EQ(*d.PinDescriptors[1].PinDescriptor.Name, LinePairName);
    ASSERT_EQ(d.NodeDescriptorsCount, 1u);
    EXPECT_EQ(*d.NodeDescriptors[0].Type, KSNODETYPE_ADC);
    // Audio runs from bridge pin 1 into the ADC's pin 1, and from the ADC's pin 0 out to streaming
    // pin 0.
    EXPECT_EQ(Connections(d), (std::vector<KSTOPOLOGY_CONNECTION>{{F, 1, 0, 1}, {0, 0, F, 0}}));
    EXPECT_EQ(d.Categories[1], KSCATEGORY_CAPTURE);
    const auto* range =
        reinterpret_cast<const KSDATARANGE_AUDIO*>(d.PinDescriptors[0].PinDescriptor.DataRanges[0]);
    EXPECT_EQ(range->MaximumChannels, 2u);
    EXPECT_EQ(range->MinimumSampleFrequency, 44100u);
    EXPECT_EQ(range->MaximumSampleFrequency, 192000u);
}

// The compressed pin takes index 1 and moves the bridge to index 2, where both paths end: pin 0
// through node 0 and pin 1 through node 1.
TEST(WaveDescriptorsTest, SpdifRenderFilterHasACompressedPinAndAnSpdifNode)
{
    Record record(Endpoint(EndpointRender, EndpointKindSpdif, 0));
    ASSERT_NE(record.Value, nullptr);
    const KSFILTER_DESCRIPTOR& d = *record.Value->Descriptor;
    ASSERT_EQ(d.PinDescriptorsCount, 3u);
    EXPECT_EQ(d.PinDescriptors[1].Flags, 0x10001u);
    EXPECT_EQ(d.PinDescriptors[1].PinDescriptor.DataRangesCount, 4u);
    EXPECT_EQ(*d.PinDescriptors[2].PinDescriptor.Category, KSNODETYPE_SPDIF_INTERFACE);
    ASSERT_EQ(d.NodeDescriptorsCount, 2u);
    EXPECT_EQ(*d.NodeDescriptors[1].Type, KSNODETYPE_SPDIF_INTERFACE);
    EXPECT_EQ(Connections(d),
              (std::vector<KSTOPOLOGY_CONNECTION>{{F, 0, 0, 1}, {0, 0, F, 2}, {F, 1, 1, 1}, {1, 0, F, 2}}));
}

// From Vista on, the default flag and the kind choose the bridge's category and the endpoint
// supplies its name. Before it, both are fixed.
TEST(WaveDescriptorsTest, RenderBridgeIsNamedByWindowsRelease)
{
    struct Case
    {
        LONG Kind;
        UCHAR Default;
        ULONG OsVersion;
        GUID Category;
        bool NamedByEndpoint;
    };
    const GUID legacySpeakers = {
        0x185FEDF7, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
    // The second and third rows differ only in the release: the same line endpoint is a line
    // connector under its own name on 0x06000000, but a speaker under the legacy name on
    // 0x05010000.
    const Case cases[] = {
        {EndpointKindLine, 1, 0x06000000, KSNODETYPE_SPEAKER, true},
        {EndpointKindLine, 0, 0x06000000, KSNODETYPE_LINE_CONNECTOR, true},
        {EndpointKindLine, 0, 0x05010000, KSNODETYPE_SPEAKER, false},
        {EndpointKindUndetermined, 0, 0x0A000000, KSNODETYPE_LINE_CONNECTOR, true},
    };
    for (const Case& test : cases)
    {
        Record record(Endpoint(EndpointRender, test.Kind, test.Default, test.OsVersion));
        ASSERT_NE(record.Value, nullptr);
        const KSFILTER_DESCRIPTOR& d = *record.Value->Descriptor;
        // An endpoint of an undetermined kind is a line endpoint of its own direction.
        ASSERT_EQ(d.PinDescriptorsCount, 2u);
        EXPECT_EQ(d.PinDescriptors[0].PinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
        const KSPIN_DESCRIPTOR& bridge = d.PinDescriptors[1].PinDescriptor;
        EXPECT_EQ(*bridge.Category, test.Category);
        EXPECT_EQ(*bridge.Name, test.NamedByEndpoint ? LinePairName : legacySpeakers);
    }
}

// Walks all three range sets, 2 + 2 + 4 = 8 ranges, because a record carries every set, including
// those its pins do not use.
TEST(WaveDescriptorsTest, ReEnabledRangesTakeTheNewChannelsAndRates)
{
    Record record(Endpoint(EndpointRender, EndpointKindSpdif, 0));
    ASSERT_NE(record.Value, nullptr);
    UpdateWaveFilterRanges(record.Value, 8, 48000, 96000);
    for (ULONG set = 0; set < WaveRangeSetCount; ++set)
    {
        for (ULONG i = 0; i < record.Value->RangeCounts[set]; ++i)
        {
            const KSDATARANGE_AUDIO& range = record.Value->RangeSets[set][i];
            EXPECT_EQ(range.MaximumChannels, 8u);
            EXPECT_EQ(range.MinimumSampleFrequency, 48000u);
            EXPECT_EQ(range.MaximumSampleFrequency, 96000u);
        }
    }
}

struct Pairing
{
    ULONG Kind;
    LONG Input;
    LONG Output;
    // Lets the vectors of pairings be compared as a whole, so the order of the reports is tested
    // as well.
    bool operator==(const Pairing&) const = default;
};

// Runs PairMidiPorts on two lists of port ids and collects its reports. The record points into the
// parameters, which live until the return.
std::vector<Pairing> Pair(std::vector<LONG> inputIds, std::vector<LONG> outputIds)
{
    MidiConfigRecord record{};
    record.InputPortCount = static_cast<ULONG>(inputIds.size());
    record.InputPortIds = inputIds.data();
    record.OutputPortCount = static_cast<ULONG>(outputIds.size());
    record.OutputPortIds = outputIds.data();
    std::vector<Pairing> pairs;
    // A lambda without captures converts to the plain function pointer, so the vector travels
    // through the context argument.
    PairMidiPorts(
        record,
        [](PVOID context, ULONG kind, LONG input, LONG output) {
            static_cast<std::vector<Pairing>*>(context)->push_back({kind, input, output});
        },
        &pairs);
    return pairs;
}

TEST(WaveDescriptorsTest, MidiPortsPairByIdAndPrivatePortsAreSkipped)
{
    EXPECT_EQ(Pair({0}, {0}), (std::vector<Pairing>{{2, 0, 0}}));
    EXPECT_EQ(Pair({-1}, {-1}), std::vector<Pairing>{});
    // The results are indexes, not ids. Output 0 has id 0 and finds it at input 1; output 1 with
    // id 2 has no partner; input 0 with id 1 is left over and comes last.
    EXPECT_EQ(Pair({1, 0}, {0, 2}), (std::vector<Pairing>{{2, 1, 0}, {1, -1, 1}, {0, 0, -1}}));
    // Without outputs, the input with id 3 stands alone and the negative id is skipped.
    EXPECT_EQ(Pair({3, -2}, {}), (std::vector<Pairing>{{0, 0, -1}}));
}

} // namespace
