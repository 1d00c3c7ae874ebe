// The records of the driver's static tables keep the Windows x64 layouts (the list the driver's syntax check
// also holds mingw-w64's headers to), and the stand-in's headers need what the Windows headers need.
#include <wdm.h>
#include <windef.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>

#include <gtest/gtest.h>

#include <cstddef>

TEST(KsRecordLayouts, MatchWindows)
{
#define RECORD_SIZE(record, bytes) EXPECT_EQ(sizeof(record), size_t{bytes}) << #record;
#define FIELD_OFFSET_IS(record, field, bytes)                                                                \
    EXPECT_EQ(offsetof(record, field), size_t{bytes}) << #record "." #field;
#include "KsRecordLayouts.h"
#undef RECORD_SIZE
#undef FIELD_OFFSET_IS
}
