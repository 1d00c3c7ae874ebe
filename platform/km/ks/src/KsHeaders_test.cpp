// The kernel-streaming records keep their Windows layouts and values: clients and drivers exchange them
// byte for byte.
#include <windef.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cstddef>

TEST(KsHeaders, RequestRecordsHaveWindowsLayouts)
{
    EXPECT_EQ(sizeof(KSPROPERTY), 24u);
    EXPECT_EQ(offsetof(KSPROPERTY, Id), 16u);
    EXPECT_EQ(offsetof(KSPROPERTY, Flags), 20u);
    EXPECT_EQ(sizeof(KSP_PIN), 32u);
    EXPECT_EQ(offsetof(KSP_PIN, PinId), 24u);
    EXPECT_EQ(sizeof(KSNODEPROPERTY), 32u);
    EXPECT_EQ(offsetof(KSNODEPROPERTY, NodeId), 24u);
    // The 4-byte notification type is padded to 8 so that the pointer-sized union starts aligned,
    // and the union's 24 bytes end the record at 32.
    EXPECT_EQ(sizeof(KSEVENTDATA), 32u);
    EXPECT_EQ(offsetof(KSEVENTDATA, EventHandle.Event), 8u);
    EXPECT_EQ(sizeof(KSDATAFORMAT), 64u);
    EXPECT_EQ(offsetof(KSDATAFORMAT, MajorFormat), 16u);
    EXPECT_EQ(offsetof(KSDATAFORMAT, Specifier), 48u);
    // The 64-byte range header and five ULONGs end at 84, and 8-byte alignment rounds the record
    // up to 88.
    EXPECT_EQ(sizeof(KSDATARANGE_AUDIO), 88u);
    EXPECT_EQ(sizeof(KSDATARANGE_MUSIC), 96u);
    EXPECT_EQ(sizeof(KSCOMPONENTID), 72u);
    EXPECT_EQ(sizeof(KSSTREAM_HEADER), 56u);
    EXPECT_EQ(offsetof(KSSTREAM_HEADER, DataUsed), 36u);
    EXPECT_EQ(offsetof(KSSTREAM_HEADER, Data), 40u);
    EXPECT_EQ(sizeof(KSPIN_CONNECT), 72u);
    // The wave format is byte-packed; natural alignment would round its 18 bytes up to 20.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(sizeof(WAVEFORMATEXTENSIBLE), 40u);
}

TEST(KsHeaders, ControlCodesAndIdentifiers)
{
    EXPECT_EQ(IOCTL_KS_PROPERTY, 0x2F0003u);
    EXPECT_EQ(IOCTL_KS_ENABLE_EVENT, 0x2F0007u);
    EXPECT_EQ(IOCTL_KS_DISABLE_EVENT, 0x2F000Bu);
    // CTL_CODE puts the device type at bit 16, the access at bit 14, the function at bit 2 and the
    // method in the low two bits: 0x2F, write access, function 4 and METHOD_NEITHER make 0x2F8013.
    EXPECT_EQ(IOCTL_KS_WRITE_STREAM, 0x2F8013u);
    EXPECT_EQ(IOCTL_KS_READ_STREAM, 0x2F4017u);
    EXPECT_EQ(KSCATEGORY_TOPOLOGY.Data1, 0xDDA54A40u);
    EXPECT_EQ(KSCATEGORY_TOPOLOGY.Data4[7], 0x00);
    EXPECT_EQ(KSCATEGORY_AUDIO.Data2, 0x93EF);
    EXPECT_EQ(KSDATAFORMAT_SUBTYPE_PCM.Data1, 1u);
    EXPECT_EQ(KSDATAFORMAT_SPECIFIER_NONE.Data4[7], 0x96);
}
