// One open handle of the control filter as a user-mode client sees it: found through SetupDi, opened
// with CreateFile and spoken to with DeviceIoControl.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace tessel::control_test
{

constexpr GUID DeviceSet = {0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
constexpr GUID AsioSet = {0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
constexpr GUID UsbSet = {0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};
constexpr GUID MidiSet = {0xA0634132, 0x2F7F, 0x4FDA, {0x93, 0xBA, 0xEA, 0x6D, 0x7D, 0x1B, 0xDD, 0x0D}};

#pragma pack(push, 1)
struct IndexedRequest
{
    KSPROPERTY Property;
    ULONG Index;
    ULONG Reserved;
};
#pragma pack(pop)

// The interface path of the control filter, or "" when there is none.
std::wstring ControlFilterPath();

class Client
{
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }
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
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    KSEVENTDATA data_{};
};

} // namespace tessel::control_test
