// Holds mingw-w64's kernel-streaming headers to the record layouts the stand-in's tests hold its own headers
// to.
#include <wdm.h>
#include <windef.h>
#define NOBITMAP
#include <mmreg.h>
#undef NOBITMAP
#include <ks.h>
#include <ksmedia.h>

#include <cstddef>

#define RECORD_SIZE(record, bytes) static_assert(sizeof(record) == (bytes), #record);
#define FIELD_OFFSET_IS(record, field, bytes)                                                                \
    static_assert(offsetof(record, field) == (bytes), #record "." #field);
#include "../../platform/km/ks/src/KsRecordLayouts.h"
