// The bug check: the stand-in stops the process the way Windows stops the machine.
#include <wdm.h>

#include <cstdio>
#include <cstdlib>

extern "C" VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR BugCheckParameter1,
                                   ULONG_PTR BugCheckParameter2, ULONG_PTR BugCheckParameter3,
                                   ULONG_PTR BugCheckParameter4)
{
    // The casts match each argument to its format width: code 0xD1 prints as 0x000000D1 and a
    // parameter of 2 as 0x0000000000000002, which the death tests match literally.
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%016llX, 0x%016llX, 0x%016llX, 0x%016llX)\n",
                 static_cast<unsigned>(BugCheckCode), static_cast<unsigned long long>(BugCheckParameter1),
                 static_cast<unsigned long long>(BugCheckParameter2),
                 static_cast<unsigned long long>(BugCheckParameter3),
                 static_cast<unsigned long long>(BugCheckParameter4));
    // abort() need not flush stdio streams, so the report is pushed out first.
    std::fflush(stderr);
    std::abort();
}
