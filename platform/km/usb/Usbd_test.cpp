/*
 * Checks the USBD helper functions against configuration descriptors built by the simulated
 * device, without sending anything to a driver. The parser is tried with matching and missing
 * criteria, then with damaged lengths that must end the walk. The request builder is checked for
 * its exact size and for records that lie back to back. A last test pins the structure sizes on
 * which that arithmetic rests.
 */
#include <wdm.h>
#include <usbdlib.h>

#include "TesselDescriptors.h"

#include <gtest/gtest.h>

namespace
{

using tessel::sim::BuildTesselDescriptors;

// The result aliases the vector's storage, so the vector has to outlive it and must not be resized
// meanwhile.
PUSB_CONFIGURATION_DESCRIPTOR AsConfiguration(std::vector<uint8_t>& bytes)
{
    return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
}

TEST(Usbd, ParseConfigurationDescriptorFindsInterfacesByEveryCriterion)
{
    auto bytes = BuildTesselDescriptors({}).configuration;
    auto c = AsConfiguration(bytes);
    // Where several descriptors match, the first in order is expected: interface 2 with any
    // alternate gives alternate 0, and class 1, subclass 2 with alternate 1 gives interface 1. The
    // {2, 2} and {5, 0} rows name an alternate and an interface that don't exist.
    struct Case
    {
        LONG number, alternate, cls, subclass, protocol;
        int expectedNumber, expectedAlternate; // -1: not found
    } cases[] = {
        {0, 0, -1, -1, -1, 0, 0},   {1, 1, -1, -1, -1, 1, 1},   {-1, -1, 1, 3, -1, 3, 0},
        {-1, -1, 1, 1, 0x20, 0, 0}, {2, -1, -1, -1, -1, 2, 0},  {2, 2, -1, -1, -1, -1, -1},
        {-1, 1, 1, 2, -1, 1, 1},    {5, 0, -1, -1, -1, -1, -1},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.number << "/" << k.alternate);
        PUSB_INTERFACE_DESCRIPTOR d =
            USBD_ParseConfigurationDescriptorEx(c, c, k.number, k.alternate, k.cls, k.subclass, k.protocol);
        if (k.expectedNumber < 0)
        {
            EXPECT_EQ(d, nullptr);
            // A row that expects nothing stops here, as the checks below dereference the result.
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->bInterfaceNumber, k.expectedNumber);
        EXPECT_EQ(d->bAlternateSetting, k.expectedAlternate);
    }

    // Searching on from a found interface finds the next match.
    PUSB_INTERFACE_DESCRIPTOR first = USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, 1, 2, -1);
    ASSERT_NE(first, nullptr);
    // The start is moved past the found descriptor by its own length; starting on it would return
    // the same interface again.
    PUSB_INTERFACE_DESCRIPTOR next = USBD_ParseConfigurationDescriptorEx(
        c, reinterpret_cast<PUCHAR>(first) + first->bLength, -1, -1, 1, 2, -1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bAlternateSetting, 1);
}

TEST(Usbd, ParseStopsAtBrokenDescriptors)
{
    tessel::sim::TesselDescriptorOptions o;
    o.defect = tessel::sim::DescriptorDefect::ZeroLengthDescriptor;
    auto zero = BuildTesselDescriptors(o).configuration;
    auto c = AsConfiguration(zero);
    // Interface 0 lies ahead of the damaged descriptor, so it must still be found.
    EXPECT_NE(USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1), nullptr);
    // Everything after the zero-length descriptor is out of reach, and the walk ends instead of spinning.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 3, 0, -1, -1, -1), nullptr);

    // An interface descriptor cut by wTotalLength is not returned.
    auto bytes = BuildTesselDescriptors({}).configuration;
    auto whole = AsConfiguration(bytes);
    PUSB_INTERFACE_DESCRIPTOR midi = USBD_ParseConfigurationDescriptorEx(whole, whole, 3, 0, -1, -1, -1);
    ASSERT_NE(midi, nullptr);
    // Four bytes of the descriptor remain inside the total: enough for its two-byte header, so the
    // walk reaches it, but too few for the whole interface descriptor.
    whole->wTotalLength = static_cast<USHORT>(reinterpret_cast<PUCHAR>(midi) - bytes.data() + 4);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(whole, whole, 3, 0, -1, -1, -1), nullptr);
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(whole, nullptr, 3, 0, -1, -1, -1), nullptr);
}

TEST(Usbd, CreateConfigurationRequestLaysOutOneRecordPerInterface)
{
    auto bytes = BuildTesselDescriptors({}).configuration;
    auto c = AsConfiguration(bytes);
    // Four entries are used, and the fifth stays zeroed as the terminator.
    USBD_INTERFACE_LIST_ENTRY list[5] = {};
    for (LONG i = 0; i < 4; ++i)
        list[i].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, i, 0, -1, -1, -1);

    PURB urb = USBD_CreateConfigurationRequestEx(c, list);
    ASSERT_NE(urb, nullptr);
    // Three interfaces without endpoints and the MIDI interface with two.
    EXPECT_EQ(urb->UrbHeader.Length, GET_SELECT_CONFIGURATION_REQUEST_SIZE(4, 2));
    // Spelled out, that is 40 bytes ahead of the records, 72 for three records without pipes and
    // 72 for one with two pipes, 184 in all. It checks the macro above against plain numbers.
    EXPECT_EQ(urb->UrbHeader.Length, 40u + 3 * 24 + (24 + 2 * 24));
    EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, c);
    EXPECT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        PUSBD_INTERFACE_INFORMATION info = list[i].Interface;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->InterfaceNumber, i);
        EXPECT_EQ(info->AlternateSetting, 0);
        EXPECT_EQ(info->NumberOfPipes, i == 3 ? 2u : 0u);
        EXPECT_EQ(info->Length, GET_USBD_INTERFACE_SIZE(info->NumberOfPipes));
        if (i > 0)
        {
            // Each record must begin exactly where the previous one ends, because a driver steps
            // through them by Length.
            EXPECT_EQ(reinterpret_cast<PUCHAR>(info),
                      reinterpret_cast<PUCHAR>(list[i - 1].Interface) + list[i - 1].Interface->Length);
        }
    }
    ExFreePool(urb);

    USBD_INTERFACE_LIST_ENTRY empty[1] = {};
    // A list holding only the terminator yields no URB.
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(c, empty), nullptr);
}

TEST(Usbd, UrbLayoutsMatchWindowsX64)
{
    // The structure of 0x98 bytes already includes one packet descriptor, so eight packets add
    // seven of 12 bytes: 152 + 84 = 236.
    EXPECT_EQ(GET_ISO_URB_SIZE(8), 0x98u + 12 * 7);
    EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(1), sizeof(struct _URB_SELECT_INTERFACE));
    // One pipe is embedded in the same way, so only the second adds its 24 bytes.
    EXPECT_EQ(GET_SELECT_INTERFACE_REQUEST_SIZE(2), sizeof(struct _URB_SELECT_INTERFACE) + 24);
    // The isochronous request sets the size of the URB union, so a plain URB variable can hold any
    // of its fixed-size members.
    EXPECT_EQ(sizeof(URB), sizeof(struct _URB_ISOCH_TRANSFER));
}

} // namespace
