// The hook by which CreateFile on a device interface path ("\\?\..." or "\\.\...") reaches the kernel side:
// installed by the device access library of a program that hosts it. Deliverable code never includes this
// header.
#pragma once

#include <windef.h>

#include <string_view>

namespace tessel::um
{

using DeviceOpener = HANDLE (*)(std::wstring_view path, DWORD access, DWORD disposition, DWORD flags);
void SetDeviceOpener(DeviceOpener opener);

} // namespace tessel::um
