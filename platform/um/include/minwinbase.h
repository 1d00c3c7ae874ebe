// Structures shared by several API areas.
#pragma once

#include <windef.h>

typedef struct _SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Overlapped I/O is not offered; calls take a null pointer.
typedef struct _OVERLAPPED* LPOVERLAPPED;
