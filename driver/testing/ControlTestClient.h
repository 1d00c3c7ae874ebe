// One open handle of the control filter as a user-mode client sees it: found through SetupDi, opened
// with CreateFile and spoken to with DeviceIoControl.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include "interface/ControlPropertyRecords.h"
#include "interface/ControlPropertySets.h"

#include <string>
#include <vector>

namespace tessel::control_test
{

// The control filter's private property sets.
constexpr GUID DeviceSet = DevicePropertySetGuid;
constexpr GUID AsioSet = AsioStreamPropertySetGuid;
constexpr GUID UsbSet = UsbRequestPropertySetGuid;
constexpr GUID MidiSet = MidiPortPropertySetGuid;

// The interface path of the control filter, or "" when there is none.
std::wstring ControlFilterPath();

class Client
{
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return m_handle; }
    void Close();

    // Sends a request of any length with a value of any length; answers the Win32 error (0 on success).
    DWORD Request(void* request, DWORD requestLength, void* value, DWORD valueLength,
                  DWORD* returned = nullptr);
    DWORD Property(const GUID& set, ULONG id, ULONG flags, void* value, DWORD valueLength,
                   DWORD* returned = nullptr);
    DWORD Indexed(const GUID& set, ULONG id, ULONG index, void* value, DWORD valueLength);
    // GET of a 32-bit value (0xCDCDCDCD when it fails).
    ULONG GetUlong(const GUID& set, ULONG id);
    DWORD SetUlong(const GUID& set, ULONG id, ULONG value);
    DWORD EnableEvent(const GUID& set, HANDLE event);

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    KSEVENTDATA m_data{};
};

} // namespace tessel::control_test
