// The C run-time library's file-sharing flags for _wsopen_s and _wsopen.
#pragma once

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
