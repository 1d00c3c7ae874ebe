// The kernel-streaming media headers in the order the Windows headers need them: <ksmedia.h> takes the types
// of <windef.h>, and its wave format records the wave formats of <mmreg.h> (without mmreg's bitmap records).
#pragma once

#include <wdm.h>
#include <windef.h>
#define NOBITMAP
#include <mmreg.h>
#undef NOBITMAP
#include <ks.h>
#include <ksmedia.h>
