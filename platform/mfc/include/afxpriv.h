// MFC's private messages that applications use: the modal loops' idle message and the system timer.
#pragma once

#include <afxwin.h>

#ifndef WM_KICKIDLE
#define WM_KICKIDLE 0x036A
#endif
#define WM_SYSTIMER 0x0118
