// I/O control code construction.
#pragma once

#ifndef CTL_CODE
// The method takes bits 0 and 1, the function starts at bit 2, the access at bit 14 and the device
// type at bit 16. Device type FILE_DEVICE_KS, function 1, METHOD_NEITHER and FILE_ANY_ACCESS give
// 0x002F0007.
#define CTL_CODE(DeviceType, Function, Method, Access)                                                       \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#endif
#ifndef METHOD_BUFFERED
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#endif
#ifndef FILE_ANY_ACCESS
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#endif
#ifndef FILE_DEVICE_KS
#define FILE_DEVICE_KS 0x0000002f
#endif
