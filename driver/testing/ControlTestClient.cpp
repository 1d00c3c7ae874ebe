/*
 * Lets tests talk to the driver's control filter through its device interface. The constructor
 * finds and opens the filter, and property calls build a KS request that goes out through Request,
 * so they share one handle and one way of reporting errors. EnableEvent issues its own control
 * call on the same handle.
 */
#include "testing/ControlTestClient.h"

#include <KsClient.h>

namespace tessel::control_test
{

std::wstring ControlFilterPath()
{
    for (const std::wstring& path : kstest::InterfacePaths(KSCATEGORY_TOPOLOGY))
    {
        // The search is case-sensitive, so both spellings of the GUID are tried.
        if (path.find(L"{67FC8579-9993-4ADB-BEB1-CF5FCA2DF10D}") != std::wstring::npos ||
            path.find(L"{67fc8579-9993-4adb-beb1-cf5fca2df10d}") != std::wstring::npos)
        {
            return path;
        }
    }
    return {};
}

Client::Client()
{
    const std::wstring path = ControlFilterPath();
    // With no filter present the path is empty, the open fails and IsOpen answers false. Share
    // mode 0 asks for exclusive access.
    m_handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

Client::~Client()
{
    Close();
}

void Client::Close()
{
    if (m_handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_handle);
        // Resetting the handle lets a test call Close itself before the destructor does.
        m_handle = INVALID_HANDLE_VALUE;
    }
}

DWORD Client::Request(void* request, DWORD requestLength, void* value, DWORD valueLength, DWORD* returned)
{
    return kstest::Property(m_handle, request, requestLength, value, valueLength, returned);
}

DWORD Client::Property(const GUID& set, ULONG id, ULONG flags, void* value, DWORD valueLength,
                       DWORD* returned)
{
    KSPROPERTY property{};
    property.Set = set;
    property.Id = id;
    property.Flags = flags;
    return Request(&property, sizeof(property), value, valueLength, returned);
}

DWORD Client::Indexed(const GUID& set, ULONG id, ULONG index, void* value, DWORD valueLength)
{
    IndexedPropertyRequest request{};
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Index = index;
    return Request(&request, sizeof(request), value, valueLength);
}

ULONG Client::GetUlong(const GUID& set, ULONG id)
{
    ULONG value = 0;
    // A property that really holds 0xCDCDCDCD looks the same as a failure.
    return Property(set, id, KSPROPERTY_TYPE_GET, &value, sizeof(value)) == ERROR_SUCCESS ? value
                                                                                          : 0xCDCDCDCD;
}

DWORD Client::SetUlong(const GUID& set, ULONG id, ULONG value)
{
    return Property(set, id, KSPROPERTY_TYPE_SET, &value, sizeof(value));
}

DWORD Client::EnableEvent(const GUID& set, HANDLE event)
{
    KSEVENT request{};
    request.Set = set;
    request.Id = 0;
    request.Flags = KSEVENT_TYPE_ENABLE;
    // KS identifies an enabled event by its KSEVENTDATA, so this is a member that outlives the
    // call; a second EnableEvent overwrites it.
    m_data.NotificationType = KSEVENTF_EVENT_HANDLE;
    m_data.EventHandle.Event = event;
    DWORD bytes = 0;
    return DeviceIoControl(m_handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &m_data,
                           sizeof(m_data), &bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

} // namespace tessel::control_test
