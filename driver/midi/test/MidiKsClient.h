// What the MIDI tests' user-mode clients do with the MIDI filter: find it, connect and run its pins,
// and build KSMUSICFORMAT frames. User mode only.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace midi_client
{

using Bytes = std::vector<unsigned char>;

enum MidiPin : ULONG
{
    PinMidiRender = 0,
    PinDirectMusicRender = 1,
    PinCapture = 4,
};

// The reference string of the product's MIDI port, which names its MIDI filter's interface.
constexpr wchar_t MidiFilterReference[] = L"\\CORVIDTESSEL";

// The device path of the MIDI filter among the audio-category interfaces.
inline std::wstring FilterPath()
{
    std::wstring path;
    HDEVINFO set =
        SetupDiGetClassDevsW(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; path.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_AUDIO, i, &data);
         ++i)
    {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
        {
            const std::wstring candidate = detail->DevicePath;
            const std::wstring reference = MidiFilterReference;
            if (candidate.size() >= reference.size() &&
                candidate.compare(candidate.size() - reference.size(), reference.size(), reference) == 0)
                path = candidate;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return path;
}

inline HANDLE CreatePin(HANDLE filter, ULONG pinId, const GUID& subFormat)
{
    struct
    {
        KSPIN_CONNECT connect;
        KSDATAFORMAT format;
    } request{};
    request.connect.Interface.Set = KSINTERFACESETID_Standard;
    request.connect.Medium.Set = KSMEDIUMSETID_Standard;
    request.connect.PinId = pinId;
    request.connect.Priority.PriorityClass = KSPRIORITY_NORMAL;
    request.format.FormatSize = sizeof(KSDATAFORMAT);
    request.format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
    request.format.SubFormat = subFormat;
    request.format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    HANDLE pin = nullptr;
    const ULONG error = KsCreatePin(filter, &request.connect, GENERIC_READ | GENERIC_WRITE, &pin);
    SetLastError(error);
    return error == ERROR_SUCCESS ? pin : nullptr;
}

inline DWORD SetState(HANDLE pin, KSSTATE state)
{
    KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    DWORD bytes = 0;
    return DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &bytes,
                           nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

// A pin connected and running, or null.
inline HANDLE RunningPin(HANDLE filter, ULONG pinId, const GUID& subFormat)
{
    HANDLE pin = CreatePin(filter, pinId, subFormat);
    if (pin != nullptr && SetState(pin, KSSTATE_RUN) != ERROR_SUCCESS)
    {
        CloseHandle(pin);
        pin = nullptr;
    }
    return pin;
}

// A KSMUSICFORMAT event: header, bytes, padding to 4.
inline void AppendMusicEvent(Bytes* frame, ULONG deltaMs, const Bytes& bytes)
{
    const KSMUSICFORMAT header = {deltaMs, static_cast<ULONG>(bytes.size())};
    const auto* raw = reinterpret_cast<const unsigned char*>(&header);
    frame->insert(frame->end(), raw, raw + sizeof(header));
    frame->insert(frame->end(), bytes.begin(), bytes.end());
    while (frame->size() % 4 != 0)
        frame->push_back(0);
}

} // namespace midi_client
