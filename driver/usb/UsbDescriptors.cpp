/*
 * Walks a configuration descriptor as a chain of length-prefixed records and extracts interfaces,
 * endpoint formats and clock ids from it. DescriptorAt decides whether a whole record starts at an
 * offset, NextDescriptor steps by its length, and the interface searches and the endpoint parser
 * are loops over these two. A caller first finds an interface offset and then passes it to
 * ParseEndpointFormat. The clock parser finds its interface the same way but walks the
 * class-specific block with its own end. Nothing is kept between calls; results go to the caller's
 * structures.
 */
#include "usb/UsbDescriptors.h"

namespace
{
// Descriptor numbers are stored low byte first: 0x26, 0x01 gives 0x0126, or 294. The caller must
// have checked that both bytes exist.
USHORT ReadU16(const UCHAR* p)
{
    return static_cast<USHORT>(p[0] | (p[1] << 8));
}

ULONG ReadU24(const UCHAR* p)
{
    return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16);
}

void ParseAudioStreamingGeneral(const UCHAR* d, ULONG length, EndpointFormat* format)
{
    // The length alone tells the two layouts apart. Only the longer one carries the channel count;
    // for class 1.0 it comes from the format descriptor instead.
    if (length == 16)
    {
        // Class 2.0 AS_GENERAL.
        format->TerminalLink = d[3];
        format->Channels = d[10];
        return;
    }
    // Class 1.0 AS_GENERAL: bTerminalLink, bDelay, wFormatTag.
    if (length >= 4)
    {
        format->TerminalLink = d[3];
    }
    if (length >= 5)
    {
        format->Delay = d[4];
    }
    if (length >= 7)
    {
        format->FormatTag = ReadU16(d + 5);
    }
}

void ParseFormatType(const UCHAR* d, ULONG length, EndpointFormat* format)
{
    // A descriptor too short for its type byte leaves the format as it was, so HasFormat stays 0.
    if (length < 4)
    {
        return;
    }
    const UCHAR formatType = d[3];
    if (length == 6)
    {
        // Class 2.0 FORMAT_TYPE_I: bSubslotSize, bBitResolution.
        if (formatType == 1)
        {
            format->SubslotSize = d[4];
            format->BitResolution = d[5];
            format->HasFormat = 1;
        }
        return;
    }
    // Class 1.0 FORMAT_TYPE I, III or the extended type.
    if ((formatType != 1 && formatType != 3 && formatType != 0x0F) || length < 8)
    {
        return;
    }
    format->Channels = d[4];
    format->SubslotSize = d[5];
    format->BitResolution = d[6];
    format->FrequencyType = d[7];
    format->HasFormat = 1;
    // A count of 0 stands for a continuous range, given as two entries: the lowest and the highest
    // rate.
    const ULONG listed = format->FrequencyType == 0 ? 2 : format->FrequencyType;
    // The list is limited by what the descriptor can hold: a length of 11 has room for (11 - 8) /
    // 3 = 1 rate even if it announces 4.
    const ULONG room = (length - 8) / 3;
    ULONG count = listed < room ? listed : room;
    // Frequencies has ten places; further rates are dropped while FrequencyType keeps the
    // announced number.
    if (count > 10)
    {
        count = 10;
    }
    for (ULONG i = 0; i < count; ++i)
    {
        format->Frequencies[i] = ReadU24(d + 8 + 3 * i);
    }
}
} // namespace

bool DescriptorAt(const UCHAR* config, ULONG totalLength, ULONG offset)
{
    // Length and type take two bytes, so both must be present before the length is read. Testing
    // offset first keeps the subtraction from wrapping.
    if (offset >= totalLength || totalLength - offset < 2)
    {
        return false;
    }
    const ULONG length = config[offset];
    return length >= 2 && length <= totalLength - offset;
}

bool NextDescriptor(const UCHAR* config, ULONG totalLength, ULONG offset, ULONG* next)
{
    if (!DescriptorAt(config, totalLength, offset))
    {
        return false;
    }
    // The length is at least 2 here, so each step moves forward and a walk must end. On failure
    // next is not written, which lets callers pass the address of their own offset.
    const ULONG following = offset + config[offset];
    if (!DescriptorAt(config, totalLength, following))
    {
        return false;
    }
    *next = following;
    return true;
}

namespace
{
// The shared search behind both lookups. Match sees only interface descriptors of at least 9
// bytes, so it may read bytes 2 to 7 without a check; shorter ones are passed over. When nothing
// matches, found keeps its old value.
template <typename Match>
bool FindInterface(const UCHAR* config, ULONG totalLength, Match match, ULONG* found)
{
    ULONG offset = 0;
    if (!DescriptorAt(config, totalLength, offset))
    {
        return false;
    }
    do
    {
        const UCHAR* d = config + offset;
        if (d[1] == UsbDescriptor::InterfaceType && d[0] >= 9 && match(d))
        {
            *found = offset;
            return true;
        }
    } while (NextDescriptor(config, totalLength, offset, &offset));
    return false;
}
} // namespace

bool FindInterfaceDescriptor(const UCHAR* config, ULONG totalLength, UCHAR number, UCHAR alternate,
                             ULONG* offset)
{
    return FindInterface(
        config, totalLength, [&](const UCHAR* d) { return d[2] == number && d[3] == alternate; }, offset);
}

bool FindInterfaceByClass(const UCHAR* config, ULONG totalLength, UCHAR interfaceClass, UCHAR subclass,
                          UCHAR protocol, ULONG* offset)
{
    return FindInterface(
        config, totalLength,
        [&](const UCHAR* d) { return d[5] == interfaceClass && d[6] == subclass && d[7] == protocol; },
        offset);
}

// Walks forward from the interface and counts endpoints until the requested one. Class-specific
// descriptors describe the endpoint that follows them, so the format is complete when that
// endpoint is reached.
NTSTATUS ParseEndpointFormat(const UCHAR* config, ULONG totalLength, ULONG interfaceOffset,
                             ULONG endpointIndex, EndpointFormat* format)
{
    using namespace UsbDescriptor;
    *format = EndpointFormat{};
    UCHAR subclass = 0;
    ULONG endpointCount = 0;
    ULONG offset = interfaceOffset;
    if (!DescriptorAt(config, totalLength, offset))
    {
        return STATUS_UNSUCCESSFUL;
    }
    do
    {
        const UCHAR* d = config + offset;
        const ULONG length = d[0];
        switch (d[1])
        {
        case InterfaceType:
            if (length < 9)
            {
                return STATUS_UNSUCCESSFUL;
            }
            // An audio or vendor interface sets the subclass by which later class-specific
            // descriptors are read. A HID interface is passed over without changing it, and other
            // classes end the parse.
            if (d[5] == AudioClass || d[5] == VendorClass)
            {
                subclass = d[6];
                if (d[5] == AudioClass && subclass == MidiStreamingSubclass)
                {
                    format->IsMidi = 1;
                }
            }
            else if (d[5] != HidClass)
            {
                return STATUS_UNSUCCESSFUL;
            }
            break;
        case EndpointType:
            if (length < 7)
            {
                return STATUS_UNSUCCESSFUL;
            }
            if (d[2] & 0x80)
            {
                format->IsInput = 1;
                // Bit 0 belongs to the transfer type and bit 4 to the usage. Attributes 0x11 have
                // both and mark feedback; a data endpoint with 0x05 has only the first.
                if ((d[3] & 0x11) == 0x11)
                {
                    format->IsFeedback = 1;
                }
            }
            else
            {
                format->IsOutput = 1;
            }
            if (endpointCount == endpointIndex)
            {
                // The format is used as a divisor later: a stream without channels or sample size has none.
                if (format->Channels == 0 || format->SubslotSize == 0)
                {
                    format->HasFormat = 0;
                }
                return STATUS_SUCCESS;
            }
            ++endpointCount;
            break;
        case ClassInterfaceType:
            // Only descriptors directly before the requested endpoint count. For index 1, those
            // ahead of the first endpoint are skipped, so a feedback endpoint does not inherit the
            // stream's format.
            if (endpointCount != endpointIndex)
            {
                break;
            }
            if (subclass == AudioStreamingSubclass)
            {
                if (length < 3)
                {
                    break;
                }
                if (d[2] == 1)
                {
                    ParseAudioStreamingGeneral(d, length, format);
                }
                else if (d[2] == 2)
                {
                    ParseFormatType(d, length, format);
                }
            }
            else if (subclass != MidiStreamingSubclass)
            {
                return STATUS_UNSUCCESSFUL;
            }
            break;
        case ClassEndpointType:
            break;
        default:
            return STATUS_UNSUCCESSFUL;
        }
    } while (NextDescriptor(config, totalLength, offset, &offset));
    // The walk ended, at the last descriptor or at a malformed one, before the requested endpoint
    // came up.
    return STATUS_UNSUCCESSFUL;
}

void ParseClockEntities(const UCHAR* config, ULONG totalLength, ClockEntities* clock)
{
    using namespace UsbDescriptor;
    *clock = ClockEntities{};
    ULONG interfaceOffset;
    if (!FindInterfaceByClass(config, totalLength, AudioClass, AudioControlSubclass, Audio20Protocol,
                              &interfaceOffset))
    {
        return;
    }
    ULONG headerOffset;
    // The class-specific header is expected right behind the interface descriptor; anything else
    // there leaves the entities at 0.
    if (!NextDescriptor(config, totalLength, interfaceOffset, &headerOffset))
    {
        return;
    }
    const UCHAR* header = config + headerOffset;
    // Class 2.0 header: bcdADC, bCategory, then wTotalLength of the class-specific descriptors. Its
    // length is checked first: the descriptor may end the configuration after two bytes.
    if (header[0] < 8 || header[1] != ClassInterfaceType || header[2] != 1)
    {
        return;
    }
    const ULONG classLength = ReadU16(header + 6);
    if (interfaceOffset + classLength > totalLength)
    {
        return;
    }
    // The block is counted from the header, while the check above counted from the interface
    // before it, so the end can still pass totalLength and is capped. A header at 18 with length
    // 26 ends the block at 44.
    const ULONG end = headerOffset + classLength < totalLength ? headerOffset + classLength : totalLength;
    bool sourceFound = false;
    bool selectorFound = false;
    ULONG offset = headerOffset;
    while (end - offset >= 2)
    {
        const UCHAR* d = config + offset;
        const ULONG length = d[0];
        // Keeps offset from passing end, on which the unsigned subtraction in the loop condition
        // relies.
        if (length < 2 || length > end - offset)
        {
            break;
        }
        // A descriptor's subtype and fields are read only when its length covers them.
        if (length >= 3 && d[1] == ClassInterfaceType)
        {
            // The first clock source wins, and so does the first selector below; later ones are
            // ignored.
            if (d[2] == 0x0A && !sourceFound && length >= 8)
            {
                clock->ClockSourceId = d[3];
                // The low two bits give the clock type, where 1 is an internal clock of fixed
                // rate.
                clock->ClockSourceInternalFixed = (d[4] & 3) == 1;
                sourceFound = true;
            }
            else if (d[2] == 0x0B && !selectorFound && length >= 5)
            {
                clock->ClockSelectorId = d[3];
                selectorFound = true;
            }
        }
        offset += length;
    }
}

bool IsDescriptorReplyValid(UCHAR type, ULONG requestedLength, ULONG returnedLength, const UCHAR* data)
{
    if (type == UsbDescriptor::StringType)
    {
        return true;
    }
    // The length comparison comes first so that byte 1 is read only from a reply that has it.
    return returnedLength == requestedLength && returnedLength >= 2 && data[1] == type;
}

ULONG StringDescriptorUnits(const UCHAR* reply, ULONG returnedLength)
{
    if (returnedLength < 2 || reply[0] < 2)
    {
        return 0;
    }
    // With a length byte of 10 but 7 bytes returned, 7 counts: (7 - 2) / 2 gives 2 units.
    const ULONG length = reply[0] < returnedLength ? reply[0] : returnedLength;
    return (length - 2) / 2;
}

// units should come from StringDescriptorUnits for the same reply, since nothing here checks the
// read against its end.
void CopyStringDescriptor(const UCHAR* reply, ULONG units, WCHAR* text)
{
    for (ULONG i = 0; i < units; ++i)
    {
        text[i] = static_cast<WCHAR>(ReadU16(reply + 2 + 2 * i));
    }
    text[units] = 0;
}

bool IsMidiPacketSizeUsable(USHORT maxPacketSize)
{
    return maxPacketSize >= 4;
}
