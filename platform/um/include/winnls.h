// National language support: the user's and the system's default language.
#pragma once

#include <windef.h>

// The primary language takes the low 10 bits and the sublanguage the 6 above: LANG_ENGLISH with
// SUBLANG_DEFAULT is 0x0409.
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
// The sort order sits above the 16-bit language, so with SORT_DEFAULT the locale has the same
// number as its language.
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define SORT_DEFAULT 0x0

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_FRENCH 0x0c
#define LANG_GERMAN 0x07
#define LANG_JAPANESE 0x11
#define SUBLANG_DEFAULT 0x01

#ifdef __cplusplus
extern "C"
{
#endif

    LANGID WINAPI GetUserDefaultLangID(void);
    LANGID WINAPI GetSystemDefaultLangID(void);
    LCID WINAPI GetUserDefaultLCID(void);

#ifdef __cplusplus
}
#endif
