/*
 * Tests the cutting of configurations into endpoints, the reference strings and the component id.
 * In the fixture, Layout turns lists of channel tags into a configuration that points at the
 * fixture's own vectors, and Build runs BuildEndpointDescriptors on it and shrinks the result to
 * the number written. Pin names are compared as the text registered for their GUID, so these cases
 * also fail when a GUID has no entry in MediaCategoryNames.
 */
#include "wave/EndpointTopology.h"

#include "device/MediaCategoryNames.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace
{

// Upper-case hexadecimal matters, since the text is compared exactly with the registered key paths
// and with literals. It takes 38 characters and a terminator, which fit in the 40.
std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// The MediaCategories name registered for a pin-name GUID.
std::wstring PinNameText(const GUID* guid)
{
    // A null pointer and an unknown GUID give different texts, so a failed comparison shows which
    // of the two it was.
    if (guid == nullptr)
    {
        return L"(none)";
    }
    const std::wstring key = L"\\MediaCategories\\" + GuidText(*guid);
    for (const MediaCategoryName& name : MediaCategoryNames)
    {
        if (key == name.KeyPath)
        {
            return name.Name;
        }
    }
    return L"(unregistered)";
}

class EndpointTopology : public ::testing::Test
{
protected:
    std::vector<EndpointDescriptor> Build(const DeviceConfigRecord& config, ULONG outputs, ULONG inputs,
                                          const WCHAR* product = Product::NameW)
    {
        const EndpointTopologyFacts facts{0x0A000000,           product,       outputs, inputs,
                                          Product::SampleRates, MaxSampleRates};
        std::vector<EndpointDescriptor> endpoints(16);
        // The argument is evaluated first: the builder fills the 16 slots, then resize drops those
        // past its count.
        endpoints.resize(BuildEndpointDescriptors(config, facts, endpoints.data(), 16));
        return endpoints;
    }

    // The result points into m_outputTags and m_inputTags, so the next call changes what an
    // earlier result refers to; use each configuration before making another. An empty list gives
    // 0 channels, for which the walk writes nothing whatever data() answers.
    DeviceConfigRecord Layout(const std::vector<ULONG>& outputTags, const std::vector<ULONG>& inputTags)
    {
        m_outputTags = outputTags;
        m_inputTags = inputTags;
        DeviceConfigRecord config{};
        config.PlaybackChannelCount = static_cast<ULONG>(m_outputTags.size());
        config.OutputGroupTags = m_outputTags.data();
        config.InputChannelCount = static_cast<ULONG>(m_inputTags.size());
        config.InputGroupTags = m_inputTags.data();
        return config;
    }

    std::vector<ULONG> m_outputTags;
    std::vector<ULONG> m_inputTags;
};

TEST_F(EndpointTopology, TheTesselHasOneStereoEndpointEachWay)
{
    DeviceConfigRecord config;
    Product::FillDeviceConfig(1, &config);
    const auto endpoints = Build(config, Product::OutputChannels, Product::InputChannels);
    ASSERT_EQ(2u, endpoints.size());

    const EndpointDescriptor& out = endpoints[0];
    EXPECT_STREQ(L"Veltra Corvid Tessel Out 1-2", out.Name) << "the Stereo form exceeds 31 characters";
    EXPECT_EQ(EndpointRender, out.Direction);
    // Model and configuration both have two outputs, so the pair itself is the default.
    EXPECT_EQ(1, out.Default);
    EXPECT_EQ(0u, out.FirstChannel);
    EXPECT_EQ(2u, out.ChannelCount);
    EXPECT_EQ(EndpointKindLine, out.Kind);
    EXPECT_EQ(0, out.Digital);
    EXPECT_EQ(L"Line 1/2", PinNameText(out.PinName));
    // The first and the last of the product's sample rates.
    EXPECT_EQ(44100u, out.MinimumRate);
    EXPECT_EQ(192000u, out.MaximumRate);
    EXPECT_EQ(0x0A000000u, out.OsVersion);
    EXPECT_EQ(1, out.Enable);

    const EndpointDescriptor& in = endpoints[1];
    EXPECT_STREQ(L"Veltra Corvid Tessel In 1-2", in.Name);
    EXPECT_EQ(EndpointCapture, in.Direction);
    // The capture layout never allows a default, whatever its channel count.
    EXPECT_EQ(0, in.Default);
    EXPECT_EQ(2u, in.ChannelCount);
    EXPECT_EQ(L"Line 1/2", PinNameText(in.PinName));
}

// The topology may be walked before the device's configuration is in effect, or with a model that has more
// channels than the configuration tags: no tag is read that the configuration does not have.
TEST_F(EndpointTopology, ChannelsWithoutTagsAreNotRead)
{
    // A zeroed configuration has null tag pointers, which ends both walks at once although the
    // model has channels.
    EXPECT_TRUE(Build(DeviceConfigRecord{}, Product::OutputChannels, Product::InputChannels).empty());

    // The model has four outputs but two tags exist, so the pair at channel index 2 gets tag 0.
    const auto endpoints = Build(Layout({GroupTagLine, GroupTagLine}, {GroupTagLine, GroupTagLine}), 4, 2);
    ASSERT_EQ(4u, endpoints.size()); // two render pairs and the multichannel one, one capture pair
    EXPECT_EQ(EndpointKindLine, endpoints[0].Kind);
    EXPECT_EQ(EndpointKindUndetermined, endpoints[1].Kind) << "channels 3-4 have no tags";
    EXPECT_EQ(4u, endpoints[2].ChannelCount);
    EXPECT_EQ(EndpointCapture, endpoints[3].Direction);
}

TEST_F(EndpointTopology, MixedOutputsGetAnSpdifPairAndAMixedMultichannelEndpoint)
{
    const auto endpoints = Build(
        Layout({GroupTagLine, GroupTagLine, GroupTagSpdif, GroupTagSpdif}, {GroupTagLine, GroupTagLine}), 4,
        2);
    ASSERT_EQ(4u, endpoints.size());
    EXPECT_STREQ(L"Veltra Corvid Tessel Out 1-2", endpoints[0].Name);
    EXPECT_EQ(L"Line 1/2", PinNameText(endpoints[0].PinName));
    EXPECT_EQ(0, endpoints[0].Default) << "more than two outputs: the multichannel endpoint is the default";

    EXPECT_STREQ(L"Veltra Corvid Tessel Out 3-4", endpoints[1].Name);
    EXPECT_EQ(2u, endpoints[1].FirstChannel);
    EXPECT_EQ(EndpointKindSpdif, endpoints[1].Kind);
    EXPECT_EQ(1, endpoints[1].Digital);
    // The S/PDIF pair has a fixed pin name and takes no number from the line pairs.
    EXPECT_EQ(L"S/PDIF", PinNameText(endpoints[1].PinName));

    const EndpointDescriptor& multi = endpoints[2];
    // The "Multichannel" form would need 37 characters.
    EXPECT_STREQ(L"Veltra Corvid Tessel Multi Out", multi.Name);
    EXPECT_EQ(0u, multi.FirstChannel);
    EXPECT_EQ(4u, multi.ChannelCount);
    EXPECT_EQ(EndpointKindMixed, multi.Kind);
    // One S/PDIF channel in the group is enough to mark a render multichannel endpoint as digital.
    EXPECT_EQ(1, multi.Digital);
    EXPECT_EQ(1, multi.Default);
    EXPECT_EQ(L"Multichannel", PinNameText(multi.PinName));

    EXPECT_EQ(EndpointCapture, endpoints[3].Direction);
}

TEST_F(EndpointTopology, LinePairNamesArePaddedFromElevenChannels)
{
    const auto ten = Build(Layout({}, std::vector<ULONG>(10, GroupTagLine)), 0, 10);
    // Five pairs and the multichannel endpoint; sixteen channels below give 8 + 1 = 9.
    ASSERT_EQ(6u, ten.size());
    EXPECT_EQ(L"Line 1/2", PinNameText(ten[0].PinName));
    EXPECT_EQ(L"Line 9/10", PinNameText(ten[4].PinName));
    EXPECT_STREQ(L"Veltra Corvid Tessel In 9-10", ten[4].Name);
    EXPECT_STREQ(L"Veltra Corvid Tessel Multi In", ten[5].Name);
    EXPECT_EQ(0, ten[5].Default);
    EXPECT_EQ(0, ten[5].Digital);

    const auto sixteen = Build(Layout({}, std::vector<ULONG>(16, GroupTagLine)), 0, 16);
    ASSERT_EQ(9u, sixteen.size());
    EXPECT_EQ(L"Line 01/02", PinNameText(sixteen[0].PinName));
    EXPECT_EQ(L"Line 09/10", PinNameText(sixteen[4].PinName));
    // Position 5 lies past the five padded names and comes from the plain table.
    EXPECT_EQ(L"Line 11/12", PinNameText(sixteen[5].PinName));
    EXPECT_EQ(L"Line 15/16", PinNameText(sixteen[7].PinName));
    EXPECT_STREQ(L"Veltra Corvid Tessel In 15-16", sixteen[7].Name);
}

TEST_F(EndpointTopology, NamesFallBackToShorterForms)
{
    // "Veltra " + 16 characters + " Out 1-2" is exactly 31 characters.
    auto endpoints = Build(Layout({GroupTagLine, GroupTagLine}, {}), 2, 0, L"ABCDEFGHIJKLMNOP");
    ASSERT_EQ(1u, endpoints.size());
    EXPECT_STREQ(L"Veltra ABCDEFGHIJKLMNOP Out 1-2", endpoints[0].Name);
    // One more product character makes 32, so the brand is dropped.
    endpoints = Build(Layout({GroupTagLine, GroupTagLine}, {}), 2, 0, L"ABCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(L"ABCDEFGHIJKLMNOPQ Out 1-2", endpoints[0].Name);
    endpoints = Build(Layout({GroupTagLine, GroupTagLine}, {}), 2, 0, L"Tiny");
    // With a short product the longest form fits: 26 characters.
    EXPECT_STREQ(L"Veltra Tiny Stereo Out 1-2", endpoints[0].Name);
}

TEST_F(EndpointTopology, ListedEndpointsTakeTheirNamesAndPinNames)
{
    // All four channels are tagged as line, so the other pin names expected below can come only
    // from the list.
    DeviceConfigRecord config = Layout({GroupTagLine, GroupTagLine, GroupTagLine, GroupTagLine}, {});
    const ULONG channels[] = {2, 2};
    const WCHAR* const names[] = {L"Main", L"A rather long monitor name"};
    const GUID pinNames[] = {PinNameSpdif, PinNameMultichannel};
    config.OutputEndpointCount = 2;
    config.OutputEndpointChannels = channels;
    config.OutputEndpointNames = names;
    config.OutputEndpointPinNames = pinNames;
    const auto endpoints = Build(config, 4, 0);
    ASSERT_EQ(3u, endpoints.size());
    EXPECT_STREQ(L"Veltra Corvid Tessel Main", endpoints[0].Name);
    // Compares addresses, not GUID values: the descriptor refers to the configuration's own array,
    // which has to live as long as the endpoints are used.
    EXPECT_EQ(&pinNames[0], endpoints[0].PinName);
    // Even without the brand the text has 40 characters; the first 31 remain.
    EXPECT_STREQ(L"Corvid Tessel A rather long mon", endpoints[1].Name) << "cut to the field";
    EXPECT_EQ(2u, endpoints[1].FirstChannel);
    // Listed endpoints don't replace the multichannel one, which still follows because the model
    // has more than two outputs.
    EXPECT_STREQ(L"Veltra Corvid Tessel Multi Out", endpoints[2].Name);
}

TEST(EndpointReferenceString, KeepsUpperCaseLettersDigitsAndUnderscores)
{
    WCHAR reference[EndpointNameChars + 1];
    MakeEndpointReferenceString(L"Veltra Corvid Tessel Out 1-2", reference);
    EXPECT_STREQ(L"VELTRACORVIDTESSELOUT12", reference);
    // The no-break space becomes "_", while the plain space, the hyphen, the parentheses and the
    // accented letter disappear.
    MakeEndpointReferenceString(L"Stereo\u00A0Out 1-2 (\u00E9)", reference);
    EXPECT_STREQ(L"STEREO_OUT12", reference);
}

// Holds the positional initialiser of WaveComponentId to its fields: two swapped entries would
// fail here.
TEST(WaveComponentId, NamesTheMakerAndProduct)
{
    EXPECT_EQ(L"{D5A48096-6D98-11D1-A21A-00A0C9223196}", GuidText(WaveComponentId.Manufacturer));
    EXPECT_EQ(L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}", GuidText(WaveComponentId.Product));
    EXPECT_EQ(GUID{}, WaveComponentId.Component);
    EXPECT_EQ(0x00070000u, WaveComponentId.Version);
    EXPECT_EQ(3513u, WaveComponentId.Revision);
}

} // namespace
