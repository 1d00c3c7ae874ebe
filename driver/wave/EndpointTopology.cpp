/*
 * Turns a device configuration into the list of audio endpoints, and derives the texts that go
 * with an endpoint. BuildEndpointDescriptors prepares one base record and a layout per direction,
 * then runs WalkDirection for render and again for capture, the second run writing where the first
 * one stopped. A walk takes the endpoints the configuration lists or, without a list, cuts the
 * channels into pairs, and adds a multichannel endpoint when the model has more than two channels.
 * Names go through FormatEndpointName, whose failure moves the caller on to a shorter form.
 */
#include "wave/EndpointTopology.h"

#include <ntstrsafe.h>
#include <stdarg.h>

const WCHAR EndpointBrand[] = L"Veltra";
const WCHAR WaveInterfaceClsidValue[] = L"CLSID";
const WCHAR WaveInterfaceFriendlyNameValue[] = L"FriendlyName";
const WCHAR KsProxyClsid[] = L"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// The initialisers are positional: manufacturer, product, component, name, version, revision.
const KSCOMPONENTID WaveComponentId = {
    {0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
    {0x67FC8579, 0x9993, 0x4ADB, {0xBE, 0xB1, 0xCF, 0x5F, 0xCA, 0x2D, 0xF1, 0x0D}},
    GUID{},
    GUID{},
    0x00070000,
    3513,
};

namespace
{

constexpr GUID MediaCategory(ULONG first, USHORT second)
{
    return {first, second, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};
}

// "Line 1/2" to "Line 15/16", then "Line 01/02" to "Line 09/10".
const GUID LinePairNames[] = {
    MediaCategory(0x6E7982E1, 0x055C), MediaCategory(0x6E7982E2, 0x055C), MediaCategory(0x6E7982E3, 0x055C),
    MediaCategory(0x6E7982E4, 0x055C), MediaCategory(0x6E7982EC, 0x055C), MediaCategory(0x6E7982ED, 0x055C),
    MediaCategory(0x6E7982EE, 0x055C), MediaCategory(0x6E7982EF, 0x055C),
};
const GUID PaddedLinePairNames[] = {
    MediaCategory(0x6E7982F0, 0x055C), MediaCategory(0x6E7982F1, 0x055C), MediaCategory(0x6E7982F2, 0x055C),
    MediaCategory(0x6E7982F3, 0x055C), MediaCategory(0x6E7982F4, 0x055C),
};
constexpr ULONG LinePairNameCount = sizeof(LinePairNames) / sizeof(LinePairNames[0]);
constexpr ULONG PaddedLinePairNameCount = sizeof(PaddedLinePairNames) / sizeof(PaddedLinePairNames[0]);
constexpr ULONG PaddedNamesFromChannels = 11;
// Stands for both the minimum and the maximum rate when the model lists no rates.
constexpr ULONG DefaultRate = 44100;

bool IsSpdifTag(ULONG tag)
{
    return tag == GroupTagSpdif || tag == GroupTagSpdifOut;
}

// An untagged channel, which TagOf answers as 0, comes out as undetermined.
LONG KindOfTag(ULONG tag)
{
    if (tag == GroupTagLine)
    {
        return EndpointKindLine;
    }
    return IsSpdifTag(tag) ? EndpointKindSpdif : EndpointKindUndetermined;
}

// One direction of the device as the walk sees it.
struct DirectionLayout
{
    EndpointDirection Direction;
    ULONG Channels;       // the model's channel count of the direction
    ULONG ConfigChannels; // the configuration's
    // Null until a configuration is in effect; otherwise it has ConfigChannels entries, which can
    // be fewer than Channels.
    const ULONG* Tags;
    // Zero makes the walk cut pairs; above zero the three arrays below are read with one shared
    // index.
    ULONG ListedCount;
    const ULONG* ListedChannels;
    const WCHAR* const* ListedNames;
    const GUID* ListedPinNames;
    const WCHAR* Word; // "Out" or "In"
    bool MayBeDefault; // render only
};

// Tries three forms, longest first, and keeps the first that fits in 31 characters. The channel
// first counts from 0 and the name from 1, so first = 2 gives "3-4". The result of the last form
// is not checked: if that is too long as well, the name stays cut to the field.
void NamePair(EndpointDescriptor& endpoint, const WCHAR* product, const WCHAR* word, ULONG first)
{
    if (!FormatEndpointName(endpoint.Name, L"%s %s Stereo %s %d-%d", EndpointBrand, product, word, first + 1,
                            first + 2) &&
        !FormatEndpointName(endpoint.Name, L"%s %s %s %d-%d", EndpointBrand, product, word, first + 1,
                            first + 2))
    {
        FormatEndpointName(endpoint.Name, L"%s %s %d-%d", product, word, first + 1, first + 2);
    }
}

// Falls back like NamePair: "Veltra Corvid Tessel Multichannel Out" has 37 characters, so that
// product gets "Veltra Corvid Tessel Multi Out" with 30.
void NameMultichannel(EndpointDescriptor& endpoint, const WCHAR* product, const WCHAR* word)
{
    if (!FormatEndpointName(endpoint.Name, L"%s %s Multichannel %s", EndpointBrand, product, word) &&
        !FormatEndpointName(endpoint.Name, L"%s %s Multi %s", EndpointBrand, product, word))
    {
        FormatEndpointName(endpoint.Name, L"%s Multi %s", product, word);
    }
}

// The tag of channel c: the configuration lists one for each of its channels, and none past them.
ULONG TagOf(const DirectionLayout& layout, ULONG c)
{
    return c < layout.ConfigChannels ? layout.Tags[c] : 0;
}

ULONG WalkDirection(const DirectionLayout& layout, const EndpointTopologyFacts& facts,
                    const EndpointDescriptor& base, EndpointDescriptor* endpoints, ULONG capacity)
{
    // Before the device's configuration is in effect there are no channel tags, and no endpoints to name.
    if (layout.Tags == nullptr)
    {
        return 0;
    }
    // A stereo endpoint may be the default only if neither the model nor the configuration has
    // more than two channels; with more model outputs the multichannel endpoint takes that role
    // further down.
    const bool fewChannels = layout.MayBeDefault && layout.ConfigChannels <= 2 && layout.Channels <= 2;
    ULONG count = 0;
    ULONG linePairs = 0;
    ULONG listed = 0;
    // One place stays free for the multichannel endpoint.
    for (ULONG c = 0; c < layout.Channels && count + 1 < capacity;)
    {
        EndpointDescriptor& endpoint = endpoints[count++];
        // Overwrites the whole slot, so the caller's array may be uninitialised and a field not
        // set below keeps the base value, such as a null PinName.
        endpoint = base;
        // The tag of an endpoint's first channel alone decides its kind and its digital flag.
        const ULONG tag = TagOf(layout, c);
        endpoint.FirstChannel = c;
        endpoint.Kind = KindOfTag(tag);
        endpoint.Direction = layout.Direction;
        endpoint.Digital = layout.Direction == EndpointRender && IsSpdifTag(tag) ? 1 : 0;
        if (layout.ListedCount > 0)
        {
            endpoint.ChannelCount = layout.ListedChannels[listed];
            // Points into the configuration's array, which therefore has to outlive the
            // descriptor.
            endpoint.PinName = &layout.ListedPinNames[listed];
            if (!FormatEndpointName(endpoint.Name, L"%s %s %s", EndpointBrand, facts.ProductName,
                                    layout.ListedNames[listed]))
            {
                FormatEndpointName(endpoint.Name, L"%s %s", facts.ProductName, layout.ListedNames[listed]);
            }
            endpoint.Default = listed == 0 && fewChannels ? 1 : 0;
            c += endpoint.ChannelCount;
            // The list ends the walk, even when channels are left over after its last entry.
            if (++listed == layout.ListedCount)
            {
                break;
            }
            continue;
        }
        endpoint.ChannelCount = 2;
        NamePair(endpoint, facts.ProductName, layout.Word, c);
        if (tag == GroupTagLine)
        {
            endpoint.Default = linePairs == 0 && fewChannels ? 1 : 0;
            endpoint.PinName = LinePairPinName(linePairs++, layout.Channels);
        }
        else if (IsSpdifTag(tag))
        {
            endpoint.PinName = &PinNameSpdif;
        }
        c += endpoint.ChannelCount;
    }
    if (layout.Channels > 2 && count < capacity)
    {
        EndpointDescriptor& endpoint = endpoints[count++];
        endpoint = base;
        NameMultichannel(endpoint, facts.ProductName, layout.Word);
        endpoint.FirstChannel = 0;
        endpoint.ChannelCount = layout.Channels;
        endpoint.Direction = layout.Direction;
        endpoint.PinName = &PinNameMultichannel;
        bool line = false;
        bool spdif = false;
        for (ULONG c = 1; c < layout.Channels; ++c)
        {
            line = line || TagOf(layout, c) == GroupTagLine;
            spdif = spdif || IsSpdifTag(TagOf(layout, c));
        }
        // Tags of both sorts give the mixed kind, as with line, line, spdf, spdf; a direction with
        // neither sort stays undetermined.
        endpoint.Kind = line && spdif ? EndpointKindMixed
                                      : (line ? EndpointKindLine
                                              : (spdif ? EndpointKindSpdif : EndpointKindUndetermined));
        // A capture endpoint keeps the zeros of the base record for both flags.
        if (layout.Direction == EndpointRender)
        {
            endpoint.Default = 1;
            endpoint.Digital = spdif ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// The extern declarations in the header give these two constants external linkage; without them a
// const at namespace scope would be local to this source.
const GUID PinNameMultichannel = MediaCategory(0x6E7982E0, 0x055C);
const GUID PinNameSpdif = MediaCategory(0x6E7982E6, 0x055C);

const GUID* LinePairPinName(ULONG position, ULONG directionChannels)
{
    if (directionChannels >= PaddedNamesFromChannels && position < PaddedLinePairNameCount)
    {
        return &PaddedLinePairNames[position];
    }
    return &LinePairNames[position < LinePairNameCount ? position : LinePairNameCount - 1];
}

// On overflow the text is cut but still terminated, and stays in name; callers either overwrite it
// with a shorter form or keep it as their last resort.
bool FormatEndpointName(WCHAR (&name)[EndpointNameChars], const WCHAR* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const NTSTATUS status = RtlStringCchVPrintfW(name, EndpointNameChars, format, arguments);
    va_end(arguments);
    return NT_SUCCESS(status);
}

ULONG BuildEndpointDescriptors(const DeviceConfigRecord& config, const EndpointTopologyFacts& facts,
                               EndpointDescriptor* endpoints, ULONG capacity)
{
    EndpointDescriptor base{};
    base.OsVersion = facts.OsVersion;
    // Relies on the rates being in ascending order: the first is the lowest and the last the
    // highest.
    base.MinimumRate = facts.RateCount > 0 ? facts.Rates[0] : DefaultRate;
    base.MaximumRate = facts.RateCount > 0 ? facts.Rates[facts.RateCount - 1] : DefaultRate;
    base.Enable = 1;

    const DirectionLayout render{EndpointRender,
                                 facts.ModelOutputChannels,
                                 config.PlaybackChannelCount,
                                 config.OutputGroupTags,
                                 config.OutputEndpointCount,
                                 config.OutputEndpointChannels,
                                 config.OutputEndpointNames,
                                 config.OutputEndpointPinNames,
                                 L"Out",
                                 true};
    const DirectionLayout capture{EndpointCapture,
                                  facts.ModelInputChannels,
                                  config.InputChannelCount,
                                  config.InputGroupTags,
                                  config.InputEndpointCount,
                                  config.InputEndpointChannels,
                                  config.InputEndpointNames,
                                  config.InputEndpointPinNames,
                                  L"In",
                                  false};
    const ULONG renderCount = WalkDirection(render, facts, base, endpoints, capacity);
    // The subtraction can't wrap, because a walk answers at most the capacity it was given. Render
    // endpoints come first, so capture gets the places they leave.
    return renderCount + WalkDirection(capture, facts, base, endpoints + renderCount, capacity - renderCount);
}

// The buffer has one place more than the 32 characters read, so the terminator fits even if name
// has none within its field and no character is dropped.
void MakeEndpointReferenceString(const WCHAR* name, WCHAR (&reference)[EndpointNameChars + 1])
{
    ULONG length = 0;
    for (ULONG i = 0; i < EndpointNameChars && name[i] != L'\0'; ++i)
    {
        WCHAR c = name[i];
        // Folding comes before the filter below, which lets only upper-case letters through; in
        // the other order lower-case letters would be lost.
        if (c >= L'a' && c <= L'z')
        {
            c = static_cast<WCHAR>(c - L'a' + L'A');
        }
        else if (c == 0x00A0)
        {
            c = L'_';
        }
        if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_')
        {
            reference[length++] = c;
        }
    }
    reference[length] = L'\0';
}

// Needs PASSIVE_LEVEL, as the registry calls do. Once the key is open, success and failure both
// pass through the ZwClose at the end.
NTSTATUS WriteWaveInterfaceValues(PUNICODE_STRING symbolicLink, const WCHAR* name)
{
    HANDLE key;
    NTSTATUS status = IoOpenDeviceInterfaceRegistryKey(symbolicLink, KEY_WRITE, &key);
    if (!NT_SUCCESS(status))
    {
        return status;
    }
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, WaveInterfaceClsidValue);
    // The size is in bytes and includes the terminator, as REG_SZ data should: 39 characters make
    // 78 bytes.
    status =
        ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<WCHAR*>(KsProxyClsid), sizeof(KsProxyClsid));
    if (NT_SUCCESS(status))
    {
        ULONG length = 0;
        while (name[length] != L'\0')
        {
            ++length;
        }
        RtlInitUnicodeString(&valueName, WaveInterfaceFriendlyNameValue);
        // A name of 28 characters is written as 29 * 2 = 58 bytes, terminator included.
        status =
            ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<WCHAR*>(name), (length + 1) * sizeof(WCHAR));
    }
    ZwClose(key);
    return status;
}
