// What the tests' user-mode clients of kernel-streaming filters do: find the filters' device interfaces
// through SetupDi, connect pins with KsCreatePin and send property requests with DeviceIoControl. User mode
// only.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace kstest
{

// The device paths of the present interfaces of a category.
inline std::vector<std::wstring> InterfacePaths(const GUID& category)
{
    std::vector<std::wstring> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &category, index, &data); ++index)
    {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
        {
            paths.push_back(detail->DevicePath);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Connects pin pinId of a filter in a data format (a KSDATAFORMAT and what its specifier adds): the pin,
// or null with the Win32 error left for GetLastError.
inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const void* format, size_t formatBytes)
{
    std::vector<unsigned char> request(sizeof(KSPIN_CONNECT) + formatBytes);
    KSPIN_CONNECT connect{};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.PinId = pinId;
    connect.Priority.PriorityClass = KSPRIORITY_NORMAL;
    std::memcpy(request.data(), &connect, sizeof(connect));
    std::memcpy(request.data() + sizeof(connect), format, formatBytes);
    HANDLE pin = nullptr;
    const ULONG error = KsCreatePin(filter, reinterpret_cast<PKSPIN_CONNECT>(request.data()),
                                    GENERIC_READ | GENERIC_WRITE, &pin);
    SetLastError(error);
    return error == ERROR_SUCCESS ? pin : nullptr;
}

// The same in a format that is a bare KSDATAFORMAT, without a specifier.
inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const GUID& majorFormat, const GUID& subFormat)
{
    KSDATAFORMAT format{};
    format.FormatSize = sizeof(format);
    format.MajorFormat = majorFormat;
    format.SubFormat = subFormat;
    format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return CreatePin(filter, pinId, &format, sizeof(format));
}

// A property request of any form to a filter or pin: the Win32 error (ERROR_SUCCESS on success), and the
// bytes returned in *returned when asked.
inline DWORD Property(HANDLE object, const void* request, DWORD requestBytes, void* value, DWORD valueBytes,
                      DWORD* returned = nullptr)
{
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(object, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestBytes,
                                    value, valueBytes, &bytes, nullptr);
    if (returned != nullptr)
    {
        *returned = bytes;
    }
    return ok ? ERROR_SUCCESS : GetLastError();
}

inline DWORD SetState(HANDLE pin, KSSTATE state)
{
    KSPROPERTY request{};
    request.Set = KSPROPSETID_Connection;
    request.Id = KSPROPERTY_CONNECTION_STATE;
    request.Flags = KSPROPERTY_TYPE_SET;
    return Property(pin, &request, sizeof(request), &state, sizeof(state));
}

} // namespace kstest
